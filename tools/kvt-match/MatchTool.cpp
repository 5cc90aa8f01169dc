/*
 * Runs the kvt-match commands. A table maps each command name to a function that checks its
 * options and operands, brings the game's systems up with MatchToolStartUp, raises match events or
 * reads the loaded data, and takes the systems down again with MatchToolShutDown. The run command
 * queues whatever is due at a tick, advances a scripted clock by one MatchToolTick, then prints
 * counts, state and a hash of the entities. Results go to standard output, while the game's own
 * messages are routed to standard error for as long as the systems are up. State lives in the
 * game's singletons, so start-up and shutdown must pair, and event hooks must be unsubscribed
 * before the shutdown.
 */
#include "MatchTool.h"
#include "ActionScript.h"

#include "FormationOptions.h"
#include "MatchScript.h"
#include "GlintetOptions.h"
#include "ModeOptions.h"
#include "PitchQueries.h"
#include "TeamOptions.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ActorKinds.h"
#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "GameSystem/Application.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/KernelSystem.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/NormalMatch.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationTasks.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/HeightMaps.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "GameUpdate/CameraSystem/CameraSystemSpline.h"
#include "Platform/GameInput.h"
#include "Common/Random.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "LowLevel/Print.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{

// Every message of the game code goes to standard error; standard output is the description.
void ConsoleToStderr(int, const char* text)
{
    // Written with fputs, so a percent sign in the game's text comes out as it is and isn't taken
    // for a format.
    std::fputs(text, stderr);
}

// The hook the animation system prints through while the tool runs. MatchToolStartUp sets it, and
// MatchToolShutDown puts null back in its place.
void AnimTextToStderr(const char* text)
{
    std::fputs(text, stderr);
}

// Takes the place of AnimTextToStderr on the way out of a refused run, so the animation system's
// shutdown text doesn't bury the one line that explains the refusal.
void AnimTextDropped(const char*) {}

// Has the shape ConsoleOutput::SetWriter asks for. The first argument is the target given at
// registration, which is null here, so it goes unused.
void ConsoleTextToStderr(void*, const char* text)
{
    std::fputs(text, stderr);
}

// Runs every --exec value through the command tree, in order.
void RunExecOptions(const tool::Args& args)
{
    // Entries without an option are passed over. Walking the given list, and not asking for a
    // single value, is what lets --exec be repeated and keeps the commands in their given order.
    for (const tool::Args::Given& given : args.given)
        if (given.option && std::strcmp(given.option->name, "--exec") == 0)
            CLIRegistry::Get().ExecuteString(given.value.c_str(), &ConsoleErrorSink::Instance());
}

// Counts a motion's linked keys but gives up one past the limit, so a list that is too long, or
// that loops back on itself, still ends. The result is at most kFormotionKeys + 1, and that value
// means the list holds more keys than the limit; PrintFormotions prints no more than
// kFormotionKeys key lines for it.
int CountKeys(const FormotionRecord& r)
{
    int n = 0;
    for (const FormotionKeyLink* l = r.Keys; l && n <= kFormotionKeys; l = l->Next)
        ++n;
    return n;
}

// Prints the match description, then one line per player entry, ball entry and team. The counts in
// the first line are the ones read from the data, unclamped, so they can exceed the number of
// lines that follow.
void PrintMatch(std::FILE* out, const CGameDatabase& db)
{
    const MatchDescription& m = db.match;
    std::fprintf(out, "match flag=%d type=%d subtype=%d name=\"%s\" savepath=\"%s\" players=%d balls=%d\n",
                 m.flag, m.matchType, m.matchSubtype, m.name, m.savePath, m.playerCount, m.ballCount);
    // The count comes from loaded data, so the array's size bounds the loop too. A count above
    // kMatchPlayerEntries prints just the entries that exist, and a negative one prints none.
    for (int i = 0; i < m.playerCount && i < kMatchPlayerEntries; ++i)
        std::fprintf(out, "player index=%d type=%d team=%d subtype=%d\n", i, m.players[i].entityType,
                     m.players[i].teamIndex, m.players[i].indexWithinType);
    for (int i = 0; i < m.ballCount && i < kMatchBallEntries; ++i)
        std::fprintf(out, "ball index=%d type=%d subtype=%d\n", i, m.balls[i].entityType, m.balls[i].subtype);
    for (int t = 0; t < 2; ++t)
    {
        const TeamRecord& r = db.teams[t];
        std::fprintf(
            out,
            "team index=%d flag=%d type=%d name=\"%s\" colour=0x%08X uber=\"%s\" dodge=%g ramball=%g "
            "tackle=%g uber_cost=%g\n",
            t, r.flag, r.teamType, r.name, r.colour, r.uberName, r.dodgeCost, r.ramballCost, r.tackleCost,
            r.uberCost);
    }
}

// Goes through the description slots in order and skips those that are empty or not active, so the
// printed slot numbers can have gaps.
void PrintDescriptions(std::FILE* out)
{
    const CEntityDescTable& table = GetEntityDescTable();
    for (std::int32_t s = 0; s < kDescSlots; ++s)
    {
        const CEntityDesc* d = table.Slot(s);
        if (!d || !d->active)
            continue;
        if (d->IsPlayer())
        {
            // The downcast rests on IsPlayer having just said yes. The ball branch below rests on
            // IsBall in the same way, so neither cast may move out from under its test.
            const auto* p = static_cast<const CPlayerDesc*>(d);
            std::fprintf(
                out,
                "desc slot=%d kind=player type=%d team=%d teamtype=%d number=%d position=%d audio=%d "
                "gender=%d captain=%d animbank=%d hair=%d global=%d name=\"%s\" model=\"%s\" "
                "skeleton=\"%s\" animset=\"%s\"\n",
                s, p->entityType, p->teamIndex, p->teamType, p->number, p->position, p->audioType, p->gender,
                p->captain, p->useAnimBank, p->hair, p->globalNumber, p->name, p->model, p->skeleton,
                p->animSet);
        }
        else if (d->IsBall())
        {
            const auto* b = static_cast<const CBallDesc*>(d);
            std::fprintf(out, "desc slot=%d kind=ball type=%d counter=%d subtype=%d\n", s, b->entityType,
                         b->EntityCounter, b->subtype);
        }
        else
        {
            // The tests run in order and the first that holds names the kind. A description that
            // passes none of them, and is neither player nor ball, is printed as a model.
            const char* kind = d->IsBat()                 ? "bat"
                               : d->IsTeamEntity()        ? "team"
                               : d->IsCutsceneCharacter() ? "cutscene"
                                                          : "model";
            std::fprintf(out, "desc slot=%d kind=%s type=%d\n", s, kind, d->entityType);
        }
    }
}

void PrintHeightMaps(std::FILE* out)
{
    for (int m = 0; m < kHeightMaps; ++m)
        for (int r = 0; r < kHeightMapRows; ++r)
        {
            std::fprintf(out, "height map=%d row=%d values=", m, r);
            // The format is picked by column, so column 0 has no comma before it and the row ends
            // without a trailing one. The other value lists in this file are joined the same way.
            for (int c = 0; c < kHeightMapColumns; ++c)
                std::fprintf(out, c ? ",%g" : "%g", g_HeightMaps[m][r][c]);
            std::fputc('\n', out);
        }
}

// Prints each formation database as a header, its motions with their keys, then one line per
// formation type's name table. Counts that come from the data are clamped to the array sizes
// before they are used as loop limits.
void PrintFormotions(std::FILE* out)
{
    for (int d = 0; d < kFormationDBs; ++d)
    {
        const FormationDB& db = g_FormationDBs[d];
        // The motions figure in the header is this clamped number, while the version and key count
        // are printed as they were read.
        const int records = db.RecordCount < kFormotionRecords ? db.RecordCount : kFormotionRecords;
        std::fprintf(out, "formotion db=%d version=%d motions=%d keys=%d\n", d, db.Version, records,
                     db.KeyCount);
        for (int i = 0; i < records; ++i)
        {
            const FormotionRecord& r = db.Records[i];
            std::fprintf(
                out,
                "motion db=%d index=%d name=\"%s\" partner=\"%s\" flags=%u frames=%d defend=%d group=%d "
                "keys=%d\n",
                d, i, r.Name, r.FollowOn, r.Flags, r.Frames, r.Defend, r.Group, CountKeys(r));
            int j = 0;
            // j is both the printed key index and the guard that stops an overlong or circular
            // list after kFormotionKeys lines.
            for (const FormotionKeyLink* l = r.Keys; l && j < kFormotionKeys; l = l->Next, ++j)
            {
                const FormotionKey& k = *l->Key;
                std::fprintf(out,
                             "key db=%d motion=%d index=%d fraction=%g offset=%g,%g,%g arrival=%g,%g,%g "
                             "heading=%g,%g,%g flags=%d\n",
                             d, i, j, k.Fraction, k.OffsetA, k.OffsetB, k.OffsetC, k.ArrivalA, k.ArrivalB,
                             k.ArrivalC, k.HeadingA, k.HeadingB, k.HeadingC, k.KeyFlags);
            }
        }
        for (int t = 0; t < kFormationTypes; ++t)
        {
            const NamedSlotTable& table = db.Tables[t];
            const int count = table.Count < kSlotNames ? table.Count : kSlotNames;
            // Counts the names whose item pointer is set. With three names of which two have an
            // item, the line ends in bound=2, so a name without an item shows up as a difference
            // from count.
            int bound = 0;
            std::fprintf(out, "table db=%d type=%s count=%d names=", d, FormationType_Name(t), count);
            for (int i = 0; i < count; ++i)
            {
                std::fprintf(out, i ? ",%s" : "%s", table.Name[i]);
                bound += table.Item[i] != nullptr;
            }
            std::fprintf(out, " bound=%d\n", bound);
        }
    }
}

// The animation loadset ("ROOT\\Anims"): the animation sets and bodies.
constexpr std::uint32_t kAnimationLoadset = 91;

// The console output function and writer that were in place before start-up. MatchToolStartUp
// saves them and MatchToolShutDown puts them back, and as there is just one pair, a second
// start-up before the shutdown would overwrite them with the tool's own.
PRINT_OUTPUT g_previousConsole = nullptr;
ConsoleWriter g_previousWriter = nullptr;

// Describe: brings up what loading a match needs, loads the match batch, prints, shuts down.
int Describe(const tool::Args& args)
{
    int error = 0;
    // Start-up fails before it has changed anything, so this path returns without a shutdown.
    if (!MatchToolStartUp(args.operands[0], &error))
        return tool::SystemError(args.operands[0], error);
    MatchToolPrintDescription(stdout);
    std::fflush(stdout);
    MatchToolShutDown();
    return tool::kExitOk;
}

// Counts the match events raised while a run's period (its start, a tick, its end) lasts, in
// raise order; the tool's own MatchStartEvent and MatchEndEvent are left out.
struct EventLog
{
    // The router hands a handler back nothing but its target pointer, so each subscription gets
    // its own Hook that says which log it belongs to and which event type it stands for. That lets
    // one Heard function serve all the match events.
    struct Hook
    {
        EventLog* log;
        int index;
    };
    // The router is given the addresses of these elements, so a log must stay where it is, neither
    // moved nor destroyed, between Subscribe and Unsubscribe.
    Hook hooks[kMatchEventTypes];
    std::vector<int> raised;
    int skip = -1;      // the index of the tool's own event, until it has been seen once
    bool muted = false; // the tool raises events of its own
    std::uint64_t total = 0;

    // Appends the event's index to raised unless the log is muted or the event is the one to skip.
    // The muted test comes first, so an event raised while muted doesn't use up the skip.
    static void Heard(void* target, const void*)
    {
        Hook* h = static_cast<Hook*>(target);
        EventLog* log = h->log;
        if (log->muted)
            return;
        if (h->index == log->skip)
        {
            // Skips a single event. Had the game raised a second event of the same type during the
            // same call, that one would be counted.
            log->skip = -1;
            return;
        }
        log->raised.push_back(h->index);
    }

    void Subscribe()
    {
        for (int i = 0; i < kMatchEventTypes; ++i)
        {
            hooks[i] = Hook{this, i};
            Router::Subscribe(MatchEventChannel(i), &hooks[i], &EventLog::Heard);
        }
    }
    // Passes the same channel, target and handler as Subscribe did, so that each subscription is
    // matched by its removal.
    void Unsubscribe()
    {
        for (int i = 0; i < kMatchEventTypes; ++i)
            Router::Unsubscribe(MatchEventChannel(i), &hooks[i], &EventLog::Heard);
    }
    // Returns the number of events in the current period and adds it to the run's total, but
    // leaves the list for Print. Each period must therefore call Take once and then Print once: a
    // second Take before Print would add the same events to the total again.
    std::size_t Take()
    {
        total += raised.size();
        return raised.size();
    }
    void Print(bool on)
    {
        if (on)
            for (int i : raised)
                std::printf("event name=%s\n", kMatchEventNames[i]);
        // Clears the list even when nothing is printed, because this is what ends the period.
        // Suppose one tick raises 2 events and the next raises 1: without the clear the second
        // would report 3, and the total would grow by 5 and not by 3.
        raised.clear();
    }
};

// Counts the AnimPoseEvents raised while a period lasts.
struct PoseCounter
{
    std::uint64_t count = 0;
    static void Heard(void* target, const void*) { ++static_cast<PoseCounter*>(target)->count; }
    void Subscribe()
    {
        // A null channel leaves the counter unsubscribed, and the count then stays at 0.
        // Unsubscribe makes the same test, so the two stay matched.
        if (EventChannel* c = EventType<AnimPoseEvent>::channel)
            Router::Subscribe(c, this, &PoseCounter::Heard);
    }
    void Unsubscribe()
    {
        if (EventChannel* c = EventType<AnimPoseEvent>::channel)
            Router::Unsubscribe(c, this, &PoseCounter::Heard);
    }
    // Returns the count and starts a new period in one step, unlike EventLog::Take, which leaves
    // its list for Print to clear.
    std::uint64_t Take()
    {
        const std::uint64_t n = count;
        count = 0;
        return n;
    }
};

// Finds an event type by its exact name. The -1 for an unknown name is also the value
// EventLog::skip uses for skipping nothing, so the result can be stored there unchecked.
int MatchEventIndex(const char* name)
{
    for (int i = 0; i < kMatchEventTypes; ++i)
        if (std::strcmp(kMatchEventNames[i], name) == 0)
            return i;
    return -1;
}

// Reads an optional unsigned option. When it wasn't given, *out keeps the caller's default and the
// result is true. On a bad value the complaint is reported, *status gets the exit status to
// return, and *out is not to be used.
bool UnsignedOption(const tool::Args& args, const char* name, std::uint64_t lo, std::uint64_t hi,
                    std::uint64_t* out, const char* wants, int* status)
{
    const std::string* v = args.Value(name);
    if (!v)
        return true;
    // The parser is given the upper bound, and the lower one is tested here once there is a
    // number. For --every with a lower bound of 1, the text 0 parses but is then refused, which
    // keeps the remainder by every in Run from dividing by zero.
    if (!tool::ParseUnsigned(*v, hi, out) || *out < lo)
    {
        *status = tool::BadValue(name, *v, wants);
        return false;
    }
    return true;
}

// Run: starts a match with a seed and runs its ticks on the scripted clock, one line a tick.
int Run(const tool::Args& args)
{
    // These are the values used when the options are absent. They are 64 bits wide to suit the
    // parser, and the limits below keep seed and mode within 32 bits, so the later casts lose
    // nothing.
    std::uint64_t seed = 1, ticks = 240, mode = 0, every = 1;
    int status = tool::kExitOk;
    // The tests stop at the first option that is refused, so one bad value gives one message and
    // its status is the one returned.
    if (!UnsignedOption(args, "--seed", 0, 0xFFFFFFFFu, &seed, "a seed 0..4294967295", &status) ||
        !UnsignedOption(args, "--ticks", 0, 1000000, &ticks, "a tick count 0..1000000", &status) ||
        !UnsignedOption(args, "--mode", 0, 0xFFFFFFFFu, &mode, "a mode 0..4294967295", &status) ||
        !UnsignedOption(args, "--every", 1, 0xFFFFFFFFu, &every, "a tick interval 1..4294967295", &status))
        return status;
    const bool summaryOnly = args.Has("--summary");
    const bool dump = args.Has("--dump");
    const bool events = args.Has("--events");
    const bool poses = args.Has("--poses");
    const bool records = args.Has("--records");

    // The command file is read and checked whole before anything starts.
    std::vector<MatchDirective> directives;
    if (const std::string* file = args.Value("--commands"))
    {
        std::vector<std::uint8_t> bytes;
        if (!tool::ReadWholeFile(*file, &bytes))
            return tool::SystemError(*file, errno);
        std::string reason;
        if (!ParseMatchScript(std::string(bytes.begin(), bytes.end()), &directives, &reason))
            return tool::Refused(*file, reason);
    }

    // The action file likewise; its slots, balls and hoops are checked once the match has started.
    std::vector<ActionDirective> actions;
    // Kept as a pointer, because the file's name is needed again for the refusal message if the
    // check after the match start fails.
    const std::string* actFile = args.Value("--act");
    if (actFile)
    {
        std::vector<std::uint8_t> bytes;
        if (!tool::ReadWholeFile(*actFile, &bytes))
            return tool::SystemError(*actFile, errno);
        std::string reason;
        if (!ParseActionScript(std::string(bytes.begin(), bytes.end()), &actions, &reason))
            return tool::Refused(*actFile, reason);
    }
    const bool queued = args.Has("--queued");

    // The DataStore fields, and the input script read and checked whole, before anything starts.
    std::vector<StoreField> fields;
    // --store may be repeated, so the whole given list is walked. Parsing and the test for a
    // repeated field both finish before start-up, so a mistake here costs no loading and needs no
    // shutdown.
    for (const tool::Args::Given& given : args.given)
    {
        if (!given.option || std::strcmp(given.option->name, "--store") != 0)
            continue;
        StoreField f;
        std::string why;
        if (!ParseStoreField(given.value, &f, &why))
            return tool::BadValue("--store", given.value, why);
        // Compares the new field with those already accepted. A second value for the same ID is
        // refused, so the order of the options never decides which value counts.
        for (const StoreField& other : fields)
            if (other.id == f.id)
                return tool::UsageError("--store " + given.value + ": the field is given twice");
        fields.push_back(f);
    }
    std::vector<InputChange> inputs;
    if (const std::string* file = args.Value("--input"))
    {
        std::vector<std::uint8_t> bytes;
        if (!tool::ReadWholeFile(*file, &bytes))
            return tool::SystemError(*file, errno);
        std::string reason;
        if (!ParseInputScript(std::string(bytes.begin(), bytes.end()), &inputs, &reason))
            return tool::Refused(*file, reason);
    }
    std::vector<FormationRequest> formationRequests;
    for (const tool::Args::Given& given : args.given)
    {
        if (!given.option || std::strcmp(given.option->name, "--formation") != 0)
            continue;
        FormationRequest r;
        std::string why;
        if (!ParseFormationRequest(given.value, &r, &why))
            return tool::BadValue("--formation", given.value, why);
        formationRequests.push_back(r);
    }
    const bool formations = args.Has("--formations");
    const bool teams = args.Has("--teams");
    const bool controls = args.Has("--controls");
    const bool matchLines = args.Has("--match");
    const bool glintetLines = args.Has("--glintet");
    ReleaseRequest release;
    for (const tool::Args::Given& given : args.given)
    {
        if (!given.option || std::strcmp(given.option->name, "--release") != 0)
            continue;
        std::string why;
        // Unlike --store and --formation this option holds a single request. The given flag shows
        // that an earlier one was accepted, and a second is refused rather than replacing it.
        if (release.given)
            return tool::UsageError("--release given twice");
        if (!ParseRelease(given.value, &release, &why))
            return tool::BadValue("--release", given.value, why);
    }
    KickOffChoice kickOff;
    if (const std::string* value = args.Value("--kickoff"))
    {
        std::string why;
        if (!ParseKickOff(*value, &kickOff, &why))
            return tool::BadValue("--kickoff", *value, why);
    }

    int error = 0;
    // All the options and files have been parsed by now. From here on the game's systems are up,
    // so each way out of this function has to undo them.
    if (!MatchToolStartUp(args.operands[0], &error))
        return tool::SystemError(args.operands[0], error);
    std::string storeError;
    // A store that can't be opened is a warning and not a refusal, and the run goes on. The fields
    // have to be declared before MatchStartEvent is raised, so that they are there when the match
    // starts.
    if (!OpenStore(fields, &storeError))
        tool::Warning(storeError);
    GameInput::Get().Reset();
    InputFeed feed(inputs);
    CGameplay& g = CGameplay::Get();
    EventLog log;
    // Subscribed after start-up and before the match start, so events raised while loading are not
    // counted but those raised by the start are.
    log.Subscribe();
    PoseCounter posesRaised;
    posesRaised.Subscribe();
    // With --idle this turns the mode's updates off. CGameplay is shared, so each way out below
    // turns them on again.
    g.SetModeUpdateEnabled(!args.Has("--idle"));

    RunExecOptions(args);
    // Seeds after the --exec lines have run, so random numbers drawn by those commands don't shift
    // the sequence the match starts from.
    Random_Seed(static_cast<std::uint32_t>(seed));
    MatchStartEvent start;
    start.mode = static_cast<std::uint32_t>(mode);
    // Set just before the raise, because the log hears this event like any other and must leave it
    // out of the start line's count.
    log.skip = MatchEventIndex("MatchStartEvent");
    Router::Raise(start);
    // Puts the skip back to none, in case the event wasn't heard. A skip left standing would
    // swallow a later event of that type that ought to count.
    log.skip = -1;
    // Player camera 0 gets the fixed view over the pitch that the front end hands it in the game,
    // once the match start has reset the cameras; the tool's own events are not counted.
    log.muted = true;
    CutSceneCameraEvent setup;
    setup.position = Vec4{0.0f, 10.0f, -60.0f, 0.0f};
    setup.look = Vec4{0.0f, -0.15f, 1.0f, 0.0f};
    setup.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    Router::Raise(setup);
    CameraOverrideEvent fixedView;
    fixedView.value = 2;
    fixedView.on = 0;
    Router::Raise(fixedView);
    log.muted = false;
    // Runs after the log is unmuted, so the events of the kick-off scene belong to the start
    // line's count.
    PlayKickOff(kickOff);
    // Can be checked only now, because the entities whose slots FOCUS may name are added by the
    // match start. Nothing has been printed yet, so a refused run leaves standard output empty.
    for (const FormationRequest& r : formationRequests)
        if (!FormationFocusAdded(r))
        {
            // The same steps as at the end of a full run: end the match, remove the hooks while
            // their targets still exist, restore the shared settings, then shut down. A new way
            // out of this function needs all of them.
            Router::Raise(MatchEndEvent{});
            log.Unsubscribe();
            posesRaised.Unsubscribe();
            g.SetModeUpdateEnabled(true);
            CloseStore();
            GameInput::Get().Reset();
            MatchToolQuietShutDown();
            return tool::UsageError("--formation: FOCUS " + std::to_string(r.focus) +
                                    " is not an added entity's slot");
        }
    std::string actRefusal;
    // Runs before the start line is printed, so a refused action file leaves nothing on standard
    // output.
    if (actFile && !CheckActionScript(actions, &actRefusal))
    {
        Router::Raise(MatchEndEvent{});
        log.Unsubscribe();
        posesRaised.Unsubscribe();
        g.SetModeUpdateEnabled(true);
        CloseStore();
        GameInput::Get().Reset();
        // A refused file leaves its one line alone on standard error.
        AnimSys_SetPrintHook(AnimTextDropped);
        MatchToolShutDown();
        return tool::Refused(*actFile, actRefusal);
    }
    // Take ends the start's period for the count, and the Print further down clears the list. The
    // hash here is the state that tick 1 begins from.
    std::printf("start mode=%u seed=%u entities=%d events=%zu hash=%016llx\n", start.mode,
                static_cast<std::uint32_t>(seed), g.EntityCount, log.Take(),
                static_cast<unsigned long long>(MatchToolWorldHash()));
    if (dump)
        MatchToolPrintEntities(stdout);
    if (poses)
        MatchToolPrintPoses(stdout, posesRaised.Take(), dump);
    if (records)
        MatchToolPrintRecords(stdout);
    log.Print(events);
    if (teams)
        PrintTeams(stdout, true);
    if (matchLines)
        PrintMatchState(stdout, true);
    if (glintetLines)
        PrintGlintet(stdout);
    if (queued)
        PrintQueuedLines(stdout);
    if (formations)
        PrintFormations(stdout);

    // One clock serves the whole run, and MatchToolTick moves it on by 42 ms each time. After the
    // default 240 ticks it stands 240 * 42 = 10080 ms past where it began.
    GameClock clock;
    // Ticks count from 1, so a directive for tick 1 is the earliest that can run. With --ticks 0
    // the body is skipped, and the end and summary lines follow the start directly.
    for (std::uint64_t t = 1; t <= ticks; ++t)
    {
        // Everything due at tick t is applied before MatchToolTick raises the tick event, so both
        // update steps of that tick work with it. Within the tick the order is fixed: commands,
        // actions, formation requests, input, then the forced release.
        RunMatchDirectives(directives, t);
        RunActionDirectives(actions, t, queued);
        ApplyFormationRequests(formationRequests, t);
        feed.Apply(t);
        ApplyRelease(release, t);
        MatchToolTick(clock);
        ResourceSystem::Get().Update();
        // Taken on each tick, printed or not, so the summary's total covers ticks that --every or
        // --summary hides.
        const std::size_t raised = log.Take();
        // With --every 10 this holds for ticks 10, 20, 30 and so on. A run of 25 ticks therefore
        // prints two tick lines, and ticks 21 to 25 show only in the summary.
        const bool print = !summaryOnly && t % every == 0;
        if (print)
        {
            std::printf("tick=%llu step=%d entities=%d events=%zu hash=%016llx\n",
                        static_cast<unsigned long long>(t), g.StepCounter, g.EntityCount, raised,
                        static_cast<unsigned long long>(MatchToolWorldHash()));
            if (queued)
                PrintQueuedLines(stdout);
            if (dump)
                MatchToolPrintEntities(stdout);
            // Reads the count without resetting it. The Take below does that on each tick, so a
            // printed line reports its own tick's poses and not those of the hidden ticks before
            // it.
            if (poses)
                MatchToolPrintPoses(stdout, posesRaised.count, dump);
            if (records)
                MatchToolPrintRecords(stdout);
        }
        posesRaised.Take();
        // A tick that isn't printed still makes this call, with a null stream, so PrintQueuedLines
        // is reached once per tick whatever --every says.
        if (!print && queued)
            PrintQueuedLines(nullptr);
        // Called on each tick even when it prints nothing, because Print is what empties the log
        // for the next period.
        log.Print(events && print);
        if (print && teams)
            PrintTeams(stdout, false);
        if (print && controls)
            PrintControls(stdout);
        if (print && matchLines)
            PrintMatchState(stdout, false);
        if (print && glintetLines)
            PrintGlintet(stdout);
        if (print && formations)
            PrintFormations(stdout);
    }

    // Step, entity count and hash are copied before MatchEndEvent is raised. The summary line is
    // printed after the end line but describes the state the last tick left, which ending the
    // match may change.
    const std::int32_t step = g.StepCounter;
    const std::int32_t entities = g.EntityCount;
    const std::uint64_t hash = MatchToolWorldHash();
    log.skip = MatchEventIndex("MatchEndEvent");
    Router::Raise(MatchEndEvent{});
    log.skip = -1;
    // Reads the entity count afresh, so this line shows what is left after the match has ended,
    // while the summary shows the saved count from before.
    std::printf("end entities=%d events=%zu\n", g.EntityCount, log.Take());
    log.Print(events);
    // log.total is now the sum of each Take: the start, all the ticks and the end.
    std::printf("summary ticks=%llu step=%d entities=%d events=%llu hash=%016llx\n",
                static_cast<unsigned long long>(ticks), step, entities,
                static_cast<unsigned long long>(log.total), static_cast<unsigned long long>(hash));
    // Flushes the results before the shutdown starts, so they are out before whatever it does or
    // prints.
    std::fflush(stdout);
    // The hooks live in this function's own variables, so they must be gone from the router before
    // it returns.
    log.Unsubscribe();
    posesRaised.Unsubscribe();
    g.SetModeUpdateEnabled(true);
    CloseStore();
    GameInput::Get().Reset();
    MatchToolShutDown();
    return tool::kExitOk;
}

// Pitch: starts a match and answers the pitch's queries on it.
int Pitch(const tool::Args& args)
{
    std::uint64_t mode = 0;
    int status = tool::kExitOk;
    if (!UnsignedOption(args, "--mode", 0, 0xFFFFFFFFu, &mode, "a mode 0..4294967295", &status))
        return status;
    std::vector<PitchQuery> queries;
    std::string what;
    // Operand 0 is the data folder and the rest are queries. The command table asks for at least
    // two operands, so there is at least one query here. All are parsed before start-up, and a
    // malformed one needs no shutdown.
    if (!ParsePitchQueries(std::vector<std::string>(args.operands.begin() + 1, args.operands.end()), &queries,
                           &what))
        return tool::UsageError(what);
    int error = 0;
    if (!MatchToolStartUp(args.operands[0], &error))
        return tool::SystemError(args.operands[0], error);
    RunExecOptions(args);
    MatchStartEvent start;
    start.mode = static_cast<std::uint32_t>(mode);
    Router::Raise(start);
    // The queries run in order on one and the same match, so an exec query can change what the
    // later ones answer.
    for (const PitchQuery& q : queries)
        RunPitchQuery(q, stdout);
    Router::Raise(MatchEndEvent{});
    std::fflush(stdout);
    MatchToolShutDown();
    return tool::kExitOk;
}

// The names are looked up as text by Pitch and RunExecOptions, so renaming one here means changing
// the string there as well.
const tool::Option kPitchOptions[] = {
    {"--mode", "N", "the MatchStartEvent mode: 0 normal match, 1 challenge (default 0)"},
    {"--exec", "CMD", "run CMD through the command tree before the match starts; repeatable, in order"},
};

// The options Run looks up by name. Those with a null value name are plain flags, read with Has,
// and the others carry a value. An option added here does nothing until Run asks for it by the
// same text.
const tool::Option kRunOptions[] = {
    {"--seed", "N", "seed the game's generator with N right before the match starts (default 1)"},
    {"--ticks", "N", "game ticks to run, 0..1000000 (default 240)"},
    {"--mode", "N", "the MatchStartEvent mode, passed as it is: 0 normal match, 1 challenge (default 0)"},
    {"--every", "K", "print only the tick lines of ticks that are multiples of K (default 1)"},
    {"--summary", nullptr, "print no tick lines"},
    {"--dump", nullptr, "one entity line per added entity after the start line and each tick line"},
    {"--events", nullptr, "one event line per match event raised, after the start, end and tick lines"},
    {"--exec", "CMD", "run CMD through the command tree before the match starts; repeatable, in order"},
    {"--poses", nullptr,
     "a poses line after the start and each tick line; with --dump one model line per body"},
    {"--records", nullptr, "the display records published, after the start and each tick line"},
    {"--idle", nullptr, "the normal match queues nothing of its own"},
    {"--commands", "FILE", "queue the commands of FILE at their ticks"},
    {"--store", "ID:BITS=V[,V...]",
     "declare DataStore field ID (0x hex) of 8, 16 or 32-bit elements with these values; repeatable"},
    {"--input", "FILE", "feed both players' control records from FILE's tick-stamped lines"},
    {"--teams", nullptr, "team lines after the start line (with the spot lines) and each tick line"},
    {"--controls", nullptr, "a control line per team after each tick line: the input it built"},
    {"--kickoff", "none|keeper|give:T",
     "play a kick-off cut-scene before tick 1: none (default), to the kick-off team's keeper, or a "
     "hand-over to team T's current player"},
    {"--match", nullptr, "a match line after the start and each tick line; hoop lines after the start"},
    {"--act", "FILE", "make riders act at their ticks by the actions of FILE"},
    {"--queued", nullptr, "a queued line per command the tick's actions appended, after its tick line"},
    {"--formation", "TICK:TEAM:STATE:FOCUS",
     "at the start of TICK set team TEAM's focus to slot FOCUS, claim its chasers' lanes and request STATE; "
     "repeatable"},
    {"--formations", nullptr, "formation and lane lines after the start and each tick line"},
    {"--release", "TICK:S0,S1",
     "at the start of TICK run Game.2Glintet S0 S1, then the mode's AddToBar (0, 0.0, false): the ball is "
     "released when S0 + S1 reaches 1.0"},
    {"--glintet", nullptr, "a glintet line after the start and each tick line"},
};

// Each entry gives the name, operands, short text, options, fewest and most operands, function and
// long help. Describe and Run take exactly one operand, which is why they can use operands[0]
// untested, and pitch takes two or more. The help spells out the lines that the print functions
// write, so a change to a format string or to what the hash covers has to be made in both places.
const tool::Command kCommands[] = {
    {"describe",
     "DATAROOT",
     "load DATAROOT's match data as the game does and print what was read",
     {},
     1,
     1,
     Describe,
     "Runs DATAROOT's autoexec.cli and debug.cli, starts the game database, loads the match loadsets\n"
     "(HUD, stadium, system, both teams, the match description, cut-scene definitions) and prints,\n"
     "one record a line: the match description, its player and ball entries, both team records,\n"
     "the active entity descriptions in slot order, the three height maps and the three\n"
     "formation-motion databases (0 the match's, 1 and 2 the teams'). Missing or malformed files are\n"
     "reported on standard error and leave their defaults."},
    {"run", "DATAROOT", "start a match on DATAROOT's data and run it headless for a number of game ticks",
     kRunOptions, 1, 1, Run,
     "Starts as describe does, seeds the generator, raises MatchStartEvent with the mode, then per\n"
     "tick advances the scripted clock by 42 ms, raises GameTickEvent and runs two update steps and\n"
     "the resource system; finally raises MatchEndEvent. Standard output holds only these lines:\n"
     "  start mode=M seed=S entities=E events=V hash=H\n"
     "  tick=T step=S entities=E events=V hash=H\n"
     "  end entities=E events=V\n"
     "  summary ticks=N step=S entities=E events=TOTAL hash=H\n"
     "  entity slot=S kind=K state=W words=W0,W1,W2 pos=X,Y,Z bits=B0,...,B19\n"
     "  event name=NAME\n"
     "events counts the match events raised in that start, tick or end (not the tool's own\n"
     "MatchStartEvent and MatchEndEvent); summary gives the state after the last tick and the sum of\n"
     "every count. The hash is FNV-1a 64 over the step counter and entity count (i32), then per\n"
     "added entity its slot, kind, state word (i32), three display words (u32) and the 20 floats of\n"
     "its velocity and matrix, little-endian, printed as 16 lowercase hex digits. A refused mode or\n"
     "missing files are reported on standard error; the run still ends with status 0.\n"
     "--poses adds after the start line and each printed tick line\n"
     "  poses bound=B published=P hash=H\n"
     "  model slot=S nodes=N root=<16 values> head=X,Y,Z|-     (with --dump, per bound body)\n"
     "B counts the added entities whose model is bound, P the AnimPoseEvents of the period; H is\n"
     "FNV-1a 64 over each bound body's slot, node count and node world matrices (16 floats each).\n"
     "--records adds the display records published in that period, in table order:\n"
     "  flyer index=I desc=D team=T player=P highlight=H style1=A style2=B extra=E param=F\n"
     "        nocollide=N role=R seeker=V pos=X,Y,Z vel=X,Y,Z acc=X,Y,Z quat=X,Y,Z,W\n"
     "  ball index=I team=T role=R value=V a=0xA b=0xB hit=H held=H pos=X,Y,Z vel=X,Y,Z quat=X,Y,Z,W\n"
     "  bat index=I team=T pos=X,Y,Z quat=X,Y,Z,W\n"
     "  target index=I team=T visible=V state=S colour=0xC a=0xA b=0xB pos=X,Y,Z quat=X,Y,Z,W\n"
     "(each record on one line; flyer, ball and bat records only while present, all three targets).\n"
     "--commands FILE: one directive a line, '#' a comment; '@T ...' runs at the start of tick T:\n"
     "  @T exec COMMAND...\n"
     "  @T SLOT place X,Y,Z [yaw=DEG] [vel=X,Y,Z]\n"
     "  @T SLOT move D X,Y,Z [pos=0|1|3] [vel=0|1|2|3] [orient=0|1|3|4] [endvel=X,Y,Z] [endyaw=DEG]\n"
     "       [ref=SLOT] [dur=N] [from=X,Y,Z] [fromvel=X,Y,Z] [fromyaw=DEG] [style=N] [param=F]\n"
     "       [highlight] [arc] [held] [nocollide] [extra]\n"
     "  @T SLOT orbit D CX,CY,CZ ANGLE | hover D | ballistic D VX,VY,VZ\n"
     "  @T SLOT field D WORD TO [from=F] | fieldbits D WORD HEX | callback VALUE\n"
     "D is 1..100000 ticks, 'endless' or 'held'. A bad line refuses FILE (status 1) before the run.\n"
     "--store fields are declared in the DataStore before the match starts (0x74FD59E6:32=N: N human\n"
     "players; 0xED986418:8=K: the house; 0x1527016b:16=...: the collected cards).\n"
     "--input FILE: one line per change, 'TICK PLAYER A0 A1 A2 A3 BUTTONS', '#' a comment; from TICK\n"
     "(1 or more, never decreasing) on, PLAYER (0 or 1) holds the four stick axes (-1..1, through the\n"
     "poll's dead zone) and the nine buttons (0 or 1, logical buttons 0..8). A bad line refuses FILE.\n"
     "--teams and --controls add, after the lines above:\n"
     "  team index=I ai=A atstart=A pad=P current=S target=S keeper=S chasers=S,S,S beaters=S,S\n"
     "       seeker=S bats=S,S players=S,S,S,S,S,S,S held=S,S state=T lock=L states=I[,J...]\n"
     "       delay=D actionlock=L lunge=T rope=R drag=G contest=C shove=S chain=N combo=M\n"
     "    (states: the control states of the active chain from the root that ran, - when the\n"
     "    machine did not run in that tick)\n"
     "  spot team=I slot=S set=J valid=V pos=X,Y,Z fwd=X,Y,Z      (after the start line only)\n"
     "  control team=I move=X,Y,Z aim=X,Y,Z stick=X,Y,Z buttons=<bytes 0..19> held2=N\n"
     "where S is an entity slot, -1 for none.\n"
     "--kickoff plays, right after the match start, one cut-scene through the match object's hooks\n"
     "(its events count on the start line): keeper is the kick-off (type 2), give:T the hand-over\n"
     "to team T (kind 6). --match adds, after the lines above:\n"
     "  match attacking=A possessing=P kickoff=K zone=Z scores=S0,S1 release=R0,R1 power=P0,P1\n"
     "        costs=C0,C1 meters=<team 0's four, team 1's four> phase=F velocity=V hold=H\n"
     "        banner=ARMED,ELAPSED,WINNER seeker=S glintet=G\n"
     "  hoop index=I owner=O pos=X,Y,Z                             (after the start line only)\n"
     "--release TICK:S0,S1 forces the bars at the start of TICK (after its directives, before its\n"
     "GameTickEvent); when S0 + S1 reaches 1.0 the small ball is released with those seeker shares.\n"
     "--glintet adds, after the lines above (floats %.5f):\n"
     "  glintet state=S released=R step=N anim=A pathtime=T offset=O pos=X,Y,Z vel=X,Y,Z steer=X,Y,Z\n"
     "          pace=P paceclock=C at=X,Y,Z trail=I,V\n"
     "the small ball's state, release step, flight-animation countdown, its path's time and start\n"
     "offset, the simulated point, its velocity and steering, the pace offset and clock, the path's\n"
     "position and the trail's latest slot with its entry (72,-1.00000 before the first).\n"
     "--formations adds, after the lines above:\n"
     "  formation team=I current=C requested=R focus=S timescale=V0,...,V16\n"
     "  lane owner=O lane=L code=C player=S focus=S motion=NAME frame=F keystart=K keyend=E key=J\n"
     "       finished=B speed=V anchor=X,Y,Z head=X,Y,Z\n"
     "one lane line per active lane of each team, then one per active attacking-ball record (owner\n"
     "ball, anchor its focus sample); states print their names, 18 for none.\n"
     "--act FILE: one action a line, '#' a comment; '@T SLOT ACTION ARGS...' runs at the start of\n"
     "tick T, after the --commands directives of that tick; SLOT is the acting rider:\n"
     "  pass R X,Y,Z D [special] | combopass R X,Y,Z DX,DY,DZ D\n"
     "  shot HOOP D [special] [nostate] [noanim] | comboshot HOOP D | place X,Y,Z DX,DY,DZ D [at]\n"
     "  intercept V X,Y,Z D [lunge] | tackle V X,Y,Z D | smtackle V [miss] | special CODE [X,Y,Z]\n"
     "  lunge D | tacklemiss D | recoil D | barge O D | bargemiss SIDE D | shoved SIDE WX,WY,WZ D\n"
     "  block B D | hit B D | release B | summon B N AX,AY,AZ VX,VY,VZ SX,SY,SZ CX,CY,CZ\n"
     "  powershot | flight start | flight steer DX,DY,DZ | flight advance V | flight finish\n"
     "R, V and O are riders' slots, B a ball (0 the scoring ball, 1 and 2 the attacking balls), D a\n"
     "window of 1..100000 ticks from now. A bad line, or a slot, ball or hoop the match does not\n"
     "have, refuses FILE (status 1) before the start line. --queued adds, after the start line and\n"
     "each tick line, one line per command the tick's actions appended, in order:\n"
     "  queued tick=T slot=S type=Y queue=Q start=A end=B [the type's fields]"},
    {"tune", "DATAROOT [PREFIX]",
     "run console lines and scripts through the game's command tree; dump the parameter tree", kTuneOptions,
     1, 2, Tune,
     "Starts as run does (no match unless --start: MatchStartEvent {0} and one tick), checks every --script "
     "FILE\n"
     "whole (a line the tree would refuse refuses FILE, status 1, before anything runs), runs each FILE\n"
     "then each --line through the command tree. Standard output holds:\n"
     "  console TEXT                        (each line the console prints)\n"
     "  group name=PATH                     (--dump: the nodes under the 26 roots, or under PREFIX,\n"
     "  var name=PATH kind=K value=V         depth-first in the tree's order; kinds i32, f32, bool,\n"
     "  cmd name=PATH args=NAME:TYPE[:opt],...  i32team, f32team; args=- for none)\n"
     "  formation team=I timescale=V0,...,V16   (--start, last)\n"
     "  match scores=S0,S1 cliteam=C            (--start, last)"},
    {"pitch", "DATAROOT QUERY...", "start a match on DATAROOT's data and answer the pitch's queries on it",
     kPitchOptions, 2, -1, Pitch,
     "Starts as run does, runs the --exec lines, raises MatchStartEvent with the mode, answers each\n"
     "QUERY in order, then raises MatchEndEvent. Standard output holds one record per query:\n"
     "  height X,Y,Z             height at=X,Y,Z map=M cell=IX,IZ value=V   (the height map)\n"
     "  clamp X,Y,Z              clamp at=X,Y,Z value=V                     (the end clamp)\n"
     "  flight X,Y,Z             flight at=X,Y,Z value=V                    (the flight height)\n"
     "  halflength               halflength value=V\n"
     "  collide ROLE SIDE X,Y,Z  collide role=A side=B at=X,Y,Z items=N, then N lines\n"
     "                             item type=T inside=0|1 distance=D normal=X,Y,Z contact=X,Y,Z\n"
     "  sweep ROLE X,Y,Z DX,DY,DZ  sweep role=A at=X,Y,Z by=DX,DY,DZ end=X,Y,Z\n"
     "  items                    items count=N, then per item in list order\n"
     "                             item kind=line type=T point=X,Z normal=X,Z\n"
     "                             item kind=ellipse type=T centre=X,Z lengths=LX,LZ outside=0|1\n"
     "  exec COMMAND             runs COMMAND (one argument) through the command tree; prints nothing\n"
     "ROLE is an actor kind (-1 every item), SIDE a team index. Numbers print with %.9g. A malformed\n"
     "query is wrong use (status 2) before anything starts; console lines go to standard error."},
};

// The closing text matches what MatchToolStartUp does: it fails only for a root that isn't a
// usable folder, and returns true whatever the loads after that have found.
const tool::ToolTable kTable = {
    "kvt-match",
    "Checks the match data of a data folder: loads it through the game's own start-up path.",
    kCommands,
    {},
    {},
    "DATAROOT that cannot be opened as a folder gives status 1; files missing or malformed in it\n"
    "do not (they are reported on standard error), nor does a match mode that cannot start.",
};

} // namespace

// Reads what start-up has loaded, so it may be called only between a successful MatchToolStartUp
// and the shutdown.
void MatchToolPrintDescription(std::FILE* out)
{
    const CGameDatabase& db = CGameDatabase::Get();
    PrintMatch(out, db);
    PrintDescriptions(out);
    PrintHeightMaps(out);
    PrintFormotions(out);
}

int MatchToolMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}

// Advances the caller's clock by one step and runs the game for it: one tick event, then two
// update steps. The clock must be the same object from tick to tick, since previous is taken from
// the current value that the last call left.
void MatchToolTick(GameClock& clock)
{
    GameTickEvent tick;
    clock.previous = clock.current;
    clock.current += 42;
    clock.step = 42;
    // The same step as the 42 ms above, in seconds. The two have to be changed together.
    clock.stepSeconds = 0.042f;
    ++clock.count;
    // Copies the clock into the part of the event that is a GameClock, so handlers see this tick's
    // times and the caller keeps its own clock.
    static_cast<GameClock&>(tick) = clock;
    Router::Raise(tick);
    GameUpdate::Get().Update();
    GameUpdate::Get().Update();
}

// Brings the game's systems up and loads the match data from root, returning once the loads have
// finished. It returns false, with an errno-style code in *error if that isn't null, only when
// root isn't a usable folder. That test comes before any change, so a caller shuts down after true
// and not after false.
bool MatchToolStartUp(const std::string& root, int* error)
{
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec))
    {
        // The system's own error code comes first if there is one. Otherwise an existing path that
        // isn't a folder, such as a plain file, gives ENOTDIR, and a missing one gives ENOENT. An
        // empty root never reaches the folder test, so it has no system error and ends as ENOENT.
        if (error)
            *error = ec ? ec.value() : (std::filesystem::exists(root) ? ENOTDIR : ENOENT);
        return false;
    }

    // Output is redirected before anything else, so messages from the rest of start-up already go
    // to standard error and can't mix with the results.
    g_previousConsole = PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, ConsoleToStderr);
    g_previousWriter = ConsoleOutput::SetWriter(ConsoleTextToStderr, nullptr);
    AnimSys_SetPrintHook(AnimTextToStderr);
    // The heaps come first, because the router and the command registry are given their allocators
    // from one of them just below.
    HeapManager::Get().Init();
    Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    RegisterCoreEventTypes();

    // Makes the root end in a slash, so that data becomes data/ and data/ stays as it is. Calling
    // back() is valid because an empty root was turned away above.
    host::FilesSetDataRoot(root.back() == '/' ? root : root + "/");
    FILESYS_init(64, 0, 64);

    GameServices& services = Services();
    services.tasks[TASK_ANIMATION] = &AnimationTask::Get();
    services.tasks[TASK_ANIMATION1b] = &Animation1bTask::Get();
    services.tasks[TASK_GAMEPLAY] = &CGameplay::Get();
    services.tasks[TASK_ANIMATION2] = &Animation2Task::Get();
    services.tasks[TASK_GAMEDATABASE] = &CGameDatabase::Get();
    services.tasks[TASK_CAMERASYSTEM] = &CameraSystem::Get();
    InstallStandIns(services);
    // Comes after InstallStandIns, so the camera system is handed the store and depth-of-field
    // pointers as they stand once that call is done.
    CameraSystem::SetServices(services.dataStore, services.depthOfField);
    // The stadium's flight splines, as the game's start-up hands them to the match.
    MatchServicesInUse().splines = &CameraSystemSpline::Get();
    CSplineList::Get().SetMemory(HeapManager::GetHeap(HEAP_GLOBAL));
    CoreResources::Get().Reset();
    RegisterActorPools();
    // The resource system goes up before the game update, and MatchToolShutDown takes them down in
    // the opposite order.
    ResourceSystem::Get().Init(0, nullptr);
    GameUpdate::Get().Init(0, nullptr);
    GameMain& main = GameMain::Get();
    // The commands are registered before the start-up scripts are loaded, so that the scripts can
    // use them.
    Application::RegisterCommands(main);

    // The start-up scripts, as the game's start-up runs them.
    ResourceService* res = services.resources;
    // Both scripts are submitted first and then loaded as one loadset. The wait after each step
    // matters: the first lets the load finish before the loadset is dropped, and the second lets
    // the unload finish before the next load begins.
    res->Submit(&main.autoexecRequest, "CLI", "autoexec.cli");
    res->Submit(&main.debugRequest, "CLI", "debug.cli");
    res->LoadLoadset(LOADSET_CLI);
    res->WaitForLoads();
    res->UnloadLoadset(LOADSET_CLI);
    res->WaitForLoads();
    // The animation sets and bodies, so the riders' models bind in the first tick.
    res->LoadLoadset(kAnimationLoadset);
    res->WaitForLoads();

    GameUpdate::Get().Start();
    Application::Get().loadRequest = 1;
    Application::LoadMatchLoadsets();
    // Without this wait the function could return with the match data still loading, and the
    // callers read the tables or start a match at once.
    res->WaitForLoads();
    return true;
}

// Shuts down with the animation system's text dropped, for runs that end in a refusal. Other
// messages still go to standard error until the shutdown restores the earlier outputs.
void MatchToolQuietShutDown()
{
    AnimSys_SetPrintHook(AnimTextDropped);
    MatchToolShutDown();
}

// Undoes MatchToolStartUp, largely in reverse: the game update first, then the animation loadset,
// the resource system, the file system and last the output hooks. The match must have been ended
// and the caller's event hooks removed by then.
void MatchToolShutDown()
{
    GameUpdate::Get().Stop();
    GameUpdate::Get().Shutdown();
    // The animation loadset goes as it came, so its folder's loader is taken down with it.
    ResourceService* res = Services().resources;
    res->UnloadLoadset(kAnimationLoadset);
    // The unload has to finish while the resource system is still up, since that is shut down
    // next.
    res->WaitForLoads();
    ResourceSystem::Get().Shutdown();
    FILESYS_shutdown();
    // Output is restored last, so that messages from the shutdown steps above still go to standard
    // error.
    PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, g_previousConsole);
    ConsoleOutput::SetWriter(g_previousWriter, nullptr);
    AnimSys_SetPrintHook(nullptr);
}

namespace
{

// The 64-bit FNV-1a hash, fed a byte at a time. Each byte is mixed in before the multiplication,
// so the order of the values matters as much as the values themselves.
struct Fnv
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    void Byte(std::uint8_t b)
    {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    // Feeds the low byte first by shifting, not by reading memory, so the hash doesn't depend on
    // the machine's byte order. The value 0x01020304 goes in as 04, 03, 02, 01.
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
};

// Gives the float's exact bit pattern, so 1.0f becomes 3f800000. Values that compare equal can
// differ here: 0.0f is 00000000 and -0.0f is 80000000.
std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Reads one of an actor's field words, with 0 for a selector the actor has no word for. In the
// hash and the dump a missing word therefore looks the same as one that holds 0.
std::uint32_t Word(CActor* a, std::uint32_t selector)
{
    const std::uint32_t* w = a->FieldWord(selector);
    return w ? *w : 0;
}

// The 20 floats of an actor's current placement: velocity, then the matrix row by row.
void PlacementBits(const CActor* a, std::uint32_t (&out)[20])
{
    const Vec4& v = a->current.vector;
    out[0] = Bits(v.x);
    out[1] = Bits(v.y);
    out[2] = Bits(v.z);
    out[3] = Bits(v.w);
    // The matrix starts at out[4], so element [r][c] lands at 4 + 4r + c. Row 3, which the entity
    // lines print as the position, begins at out[16].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 + r * 4 + c] = Bits(a->current.matrix.m[r][c]);
}

} // namespace

// Hashes the step counter, the entity count and each added entity's state, in the order of the
// actor table. Two runs with the same hash at a tick can be taken as being in the same state in
// these values, and no others. Changing the order, width or choice of the values changes the hash
// of each run.
std::uint64_t MatchToolWorldHash()
{
    const CGameplay& g = CGameplay::Get();
    Fnv f;
    f.I32(g.StepCounter);
    f.I32(g.EntityCount);
    for (int i = 0; i < g.EntityCount; ++i)
    {
        CActor* a = g.Actors[i];
        f.I32(a->slotIndex);
        f.I32(a->kind);
        // An entity without a controller counts as state 0, and MatchToolPrintEntities prints it
        // the same way.
        f.I32(g.Controllers[i] ? g.Controllers[i]->stateWord : 0);
        for (std::uint32_t w = 0; w < 3; ++w)
            f.U32(Word(a, w));
        std::uint32_t bits[20];
        PlacementBits(a, bits);
        for (std::uint32_t b : bits)
            f.U32(b);
    }
    return f.h;
}

// Prints the same per-entity values that MatchToolWorldHash takes in, so when two runs' hashes
// differ, comparing their dumps shows which entity and which value. The position is rounded to
// three decimals for reading, while the bits field holds the exact floats.
void MatchToolPrintEntities(std::FILE* out)
{
    const CGameplay& g = CGameplay::Get();
    for (int i = 0; i < g.EntityCount; ++i)
    {
        CActor* a = g.Actors[i];
        const Matrix44& m = a->current.matrix;
        std::fprintf(out, "entity slot=%d kind=%d state=%d words=%08x,%08x,%08x pos=%.3f,%.3f,%.3f bits=",
                     a->slotIndex, a->kind, g.Controllers[i] ? g.Controllers[i]->stateWord : 0, Word(a, 0),
                     Word(a, 1), Word(a, 2), static_cast<double>(m.m[3][0]), static_cast<double>(m.m[3][1]),
                     static_cast<double>(m.m[3][2]));
        std::uint32_t bits[20];
        PlacementBits(a, bits);
        for (int b = 0; b < 20; ++b)
            std::fprintf(out, b ? ",%08x" : "%08x", bits[b]);
        std::fputc('\n', out);
    }
}

namespace
{

// Widens a float for printing. Adding 0.0 turns -0.0 into +0.0 and leaves other numbers as they
// were, so a zero's sign can't make two outputs differ. The hashes use Bits instead and do tell
// the two zeros apart.
double P(float f)
{
    return static_cast<double>(f) + 0.0; // no "-0"
}

void PrintQuat(std::FILE* out, const Quat& q)
{
    // Nine significant digits are enough to read a float back exactly. The leading space lets the
    // field be added to a line already begun.
    std::fprintf(out, " quat=%.9g,%.9g,%.9g,%.9g", P(q.x), P(q.y), P(q.z), P(q.w));
}

// Prints x, y and z of a vector under the given name and leaves out w.
void PrintVec(std::FILE* out, const char* name, const Vec4& v)
{
    std::fprintf(out, " %s=%.9g,%.9g,%.9g", name, P(v.x), P(v.y), P(v.z));
}

// The bound model of an added entity, or null.
AnimationModel* BoundModel(CActor* a)
{
    AnimationModel* m = a ? a->GetAnimModel() : nullptr;
    // A model counts only if it is bound and has a control object, so callers may use m->control
    // without a test. A null actor gives null as well.
    return m && m->IsBound() && m->control ? m : nullptr;
}

} // namespace

// Prints the count of bound bodies, the caller's count of pose events and a hash over all node
// matrices, then with models set one line per bound body. With no body bound the hash is the
// unchanged starting value, cbf29ce484222325.
void MatchToolPrintPoses(std::FILE* out, std::uint64_t published, bool models)
{
    const CGameplay& g = CGameplay::Get();
    Fnv f;
    int bound = 0;
    for (int i = 0; i < g.EntityCount; ++i)
    {
        AnimationModel* m = BoundModel(g.Actors[i]);
        if (!m)
            continue;
        ++bound;
        const std::uint32_t nodes = m->control->GetNodeCount();
        f.I32(g.Actors[i]->slotIndex);
        // Slot and node count go in ahead of the matrices, so the hash also shows which body the
        // floats belong to and where its run of them ends.
        f.I32(static_cast<std::int32_t>(nodes));
        for (std::uint32_t n = 0; n < nodes; ++n)
        {
            Matrix44 w;
            m->GetNodeWorldMatrix(static_cast<std::int32_t>(n), w);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    f.U32(Bits(w.m[r][c]));
        }
    }
    std::fprintf(out, "poses bound=%d published=%llu hash=%016llx\n", bound,
                 static_cast<unsigned long long>(published), static_cast<unsigned long long>(f.h));
    if (!models)
        return;
    // A second pass, because the poses line comes first and its count and hash are known only when
    // the first pass is done.
    for (int i = 0; i < g.EntityCount; ++i)
    {
        AnimationModel* m = BoundModel(g.Actors[i]);
        if (!m)
            continue;
        Matrix44 root;
        m->GetNodeWorldMatrix(0, root);
        std::fprintf(out, "model slot=%d nodes=%u root=", g.Actors[i]->slotIndex, m->control->GetNodeCount());
        // k walks the matrix row by row: k = 13 is row 3, column 1.
        for (int k = 0; k < 16; ++k)
            std::fprintf(out, k ? ",%.9g" : "%.9g", P(root.m[k / 4][k % 4]));
        const std::int32_t head = m->FindNodeIndex("Head");
        // A negative index means the skeleton has no node of that name, and the field is then
        // printed as a dash so the line keeps its shape.
        if (head >= 0)
        {
            Matrix44 h;
            m->GetNodeWorldMatrix(head, h);
            std::fprintf(out, " head=%.9g,%.9g,%.9g\n", P(h.m[3][0]), P(h.m[3][1]), P(h.m[3][2]));
        }
        else
            std::fprintf(out, " head=-\n");
    }
}

// Prints the display records as the tables hold them at the time of the call, so Run calls it
// right after the tick it reports on. Flyers, balls and bats are skipped while not present.
void MatchToolPrintRecords(std::FILE* out)
{
    const CGameplay& g = CGameplay::Get();
    // Flyers and targets are printed with their place in the table as the index, while ball and
    // bat lines print the index stored in the record.
    for (int i = 0; i < kFlyerDisplayRecords; ++i)
    {
        const FlyerDisplayRecord& r = g.FlyerDisplay.records[i];
        if (!r.present)
            continue;
        std::fprintf(
            out,
            "flyer index=%d desc=%u team=%d player=%d highlight=%u style1=%u style2=%u extra=%u param=%.9g "
            "nocollide=%u role=%u seeker=%.9g",
            i, r.descIndex, r.team, r.playerIndex, r.Highlight, r.style1, r.style2, r.extra,
            P(r.moveParameter), r.noCollision, r.role, P(r.seekerValue));
        PrintVec(out, "pos", r.position);
        PrintVec(out, "vel", r.velocity);
        PrintVec(out, "acc", r.acceleration);
        PrintQuat(out, r.orientation);
        std::fputc('\n', out);
    }
    for (const BallDisplayRecord& r : g.BallDisplay.records)
    {
        if (!r.present)
            continue;
        std::fprintf(out, "ball index=%d team=%u role=%d value=%.9g a=0x%08X b=0x%08X hit=%u held=%u",
                     r.index, r.team, r.ballRole, P(r.value), r.parameterA, r.parameterB, r.hit, r.held);
        PrintVec(out, "pos", r.position);
        PrintVec(out, "vel", r.velocity);
        PrintQuat(out, r.orientation);
        std::fputc('\n', out);
    }
    for (const BatDisplayRecord& r : g.BatDisplay.records)
    {
        if (!r.present)
            continue;
        std::fprintf(out, "bat index=%d team=%u", r.index, r.team);
        PrintVec(out, "pos", r.position);
        PrintQuat(out, r.orientation);
        std::fputc('\n', out);
    }
    // Targets aren't tested for being present, so each call prints all kTargetDisplayRecords
    // lines, and visible is just one of the printed values.
    for (int i = 0; i < kTargetDisplayRecords; ++i)
    {
        const TargetDisplayRecord& r = g.TargetDisplay.records[i];
        std::fprintf(out, "target index=%d team=%u visible=%u state=%u colour=0x%08X a=0x%08X b=0x%08X", i,
                     r.team, r.visible, r.state, r.colour, r.parameterA, r.parameterB);
        PrintVec(out, "pos", r.position);
        PrintQuat(out, r.orientation);
        std::fputc('\n', out);
    }
}
