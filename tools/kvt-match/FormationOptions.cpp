/*
 * Reads timed formation requests, applies them to a team's formation state and prints that state
 * as text, and also implements the tune command. A request is parsed first, its focus slot can
 * then be checked against the added actors, and it takes effect when ApplyFormationRequests is
 * called with its tick. Tune reads its scripts, starts the match tool, checks every script against
 * the command tree and only then runs them, followed by the single lines. While they run, console
 * output is turned into prefixed lines on stdout, so the dump and the closing summary share one
 * stream with it.
 */
#include "FormationOptions.h"

#include "MatchTool.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "CLI/CLINode.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CliScriptCheck.h"
#include "CLI/ConsoleOutput.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameSystem/GameUpdate.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/FormationMotion.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/Team.h"
#include "Host/AsciiText.h"
#include "Resource/ResourceManager.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace
{

// Accepts decimal digits and nothing else, so signs, blanks and an empty text are refused. Leading
// zeros pass: with limit 44, "044" gives 44, while "45" is refused at its second digit.
bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t* out)
{
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps v at or below the limit before the next multiplication.
        // With the limits used here, at most 1000000, the product therefore cannot wrap.
        if (v > limit)
            return false;
    }
    *out = v;
    return true;
}

// Scans the entity list for a matching slotIndex, because a position in Actors need not equal the
// slot. Returns null when no actor has the slot.
CActor* ActorAtSlot(int slot)
{
    const CGameplay& g = CGameplay::Get();
    for (int i = 0; i < g.EntityCount; ++i)
        if (g.Actors[i] && g.Actors[i]->slotIndex == slot)
            return g.Actors[i];
    return nullptr;
}

// A missing actor becomes -1, which no valid slot uses, so the printed lines keep their field.
int SlotOf(const CActor* actor)
{
    return actor ? actor->slotIndex : -1;
}

// %.5f with no "-0".
std::string F5(float f)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(f));
    // A tiny negative such as -0.000001 rounds to "-0.00000". When only zeros and the point follow
    // the minus, the sign is dropped; "-0.50000" keeps it because the span stops at the 5.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1))
        return text + 1;
    return text;
}

// Only x, y and z are written; w is left out.
std::string Vec(const Vec4& v)
{
    return F5(v.x) + "," + F5(v.y) + "," + F5(v.z);
}

// A type outside the table, or one with no name, prints as its number, so an unexpected state
// still shows in the output.
std::string TypeName(std::int32_t type)
{
    const char* name = type >= 0 && type < kFormationTypes ? FormationType_Name(type) : nullptr;
    return name ? name : std::to_string(type);
}

// One scale per formation type, in type order, so a value's position in the list identifies its
// type.
std::string TimeScales(const CFormationState& f)
{
    std::string s;
    for (int i = 0; i < kFormationTypes; ++i)
        s += (i ? "," : "") + F5(f.TimeScale[i]);
    return s;
}

// Finds the record's current link by walking its motion's key list and counting. The result is -1
// when the record has no motion or no link, or when the link is not in that list.
int KeyIndex(const FormationRecord& r)
{
    if (!r.Formotion || !r.Link)
        return -1;
    int i = 0;
    // The bound on i ends the walk even if the list is longer than expected or loops back on
    // itself.
    for (const FormotionKeyLink* l = r.Formotion->Keys; l && i <= kFormotionKeys; l = l->Next, ++i)
        if (l == r.Link)
            return i;
    return -1;
}

// The anchor is passed in because team lanes keep it in the formation state, while ball lanes keep
// it in the record itself.
void PrintLane(std::FILE* out, const std::string& owner, int index, const FormationRecord& r,
               const Vec4& anchor)
{
    // The extra byte holds the terminator, since the name is copied as a fixed-size field that may
    // fill all its bytes. A record without a motion prints "-".
    char name[kSlotNameBytes + 1] = "-";
    if (r.Formotion)
    {
        std::memcpy(name, r.Formotion->Name, kSlotNameBytes);
        name[kSlotNameBytes] = 0;
    }
    std::fprintf(
        out,
        "lane owner=%s lane=%d code=%u player=%d focus=%d motion=%s frame=%d keystart=%d keyend=%d key=%d "
        "finished=%d speed=%s anchor=%s head=%s\n",
        owner.c_str(), index, r.LaneCode, SlotOf(r.Player), SlotOf(r.Focus), name, r.Frame, r.KeyStartFrame,
        r.KeyEndFrame, KeyIndex(r), r.Finished, F5(r.Speed).c_str(), Vec(anchor).c_str(),
        Vec(r.Path.Pos[0]).c_str());
}

} // namespace

// Splits the text at its colons and then checks the parts in order, so the reason names the first
// one that fails. The request is written only after all four pass.
bool ParseFormationRequest(const std::string& text, FormationRequest* out, std::string* reason)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t colon = text.find(':', start);
        // Empty pieces are kept, so a text ending in a colon still yields a last part, which
        // ParseNumber then refuses.
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    std::uint64_t tick = 0, team = 0, focus = 0;
    if (parts.size() != 4)
        *reason = "wants TICK:TEAM:STATE:FOCUS";
    else if (!ParseNumber(parts[0], 1000000, &tick) || tick < 1)
        *reason = "TICK must be 1..1000000";
    else if (!ParseNumber(parts[1], 1, &team))
        *reason = "TEAM must be 0 or 1";
    else if (FormationType_FromName(parts[2].c_str()) == kFormationNone)
        *reason = "unknown formation state '" + parts[2] + "'";
    else if (!ParseNumber(parts[3], 44, &focus))
        *reason = "FOCUS must be an entity slot 0..44";
    else
    {
        out->tick = tick;
        out->team = static_cast<int>(team);
        out->state = FormationType_FromName(parts[2].c_str());
        out->focus = static_cast<int>(focus);
        return true;
    }
    return false;
}

// Parsing checks only the range of the focus slot. This looks for an actor there, so it is
// meaningful only once the entities have been added.
bool FormationFocusAdded(const FormationRequest& request)
{
    return ActorAtSlot(request.focus) != nullptr;
}

// Requests run in list order, so when two name the same team and tick, the later one's focus and
// state win. Teams without a formation state are skipped.
void ApplyFormationRequests(const std::vector<FormationRequest>& requests, std::uint64_t tick)
{
    for (const FormationRequest& r : requests)
    {
        if (r.tick != tick)
            continue;
        CFormationState* f = FormationState_Get(r.team);
        CTeam* team = g_pMatchMode ? g_pMatchMode->GetTeam(r.team) : nullptr;
        if (!f)
            continue;
        f->FocusActor = ActorAtSlot(r.focus);
        // Without a match mode there is no team and no lane is claimed, yet the focus and the
        // state are still set. A lane whose chaser has no actor is passed over.
        for (int lane = 0; lane < CFormationState::kLanes && team; ++lane)
            if (CPlayerController* chaser = team->GetChaser(lane); chaser && chaser->actor)
                f->ClaimLane(lane, chaser->actor);
        f->Requested = r.state;
    }
}

// Both team lines come first, then the active lanes of each team, then the active ball records.
// Inactive lanes print nothing, so the number of lines varies from call to call.
void PrintFormations(std::FILE* out)
{
    for (int t = 0; t < 2; ++t)
    {
        const CFormationState& f = *FormationState_Get(t);
        std::fprintf(out, "formation team=%d current=%s requested=%s focus=%d timescale=%s\n", t,
                     TypeName(f.Current).c_str(), TypeName(f.Requested).c_str(), SlotOf(f.FocusActor),
                     TimeScales(f).c_str());
    }
    for (int t = 0; t < 2; ++t)
    {
        const CFormationState& f = *FormationState_Get(t);
        for (int i = 0; i < CFormationState::kLanes; ++i)
            if (f.Lanes[i].Active)
                PrintLane(out, std::to_string(t), i, f.Lanes[i], f.Anchor[i]);
    }
    for (int i = 0; i < 2; ++i)
        if (g_RamballLanes[i].Active)
            PrintLane(out, "ball", i, g_RamballLanes[i], g_RamballLanes[i].FocusSamplePos);
}

namespace
{

// Each console text becomes "console TEXT" lines, one per line break.
void ConsoleToLines(void*, const char* text)
{
    // "a\nb\n" gives two lines: the final break leaves nothing behind it, so no empty line
    // follows. An empty line in the middle is kept as "console " with no text.
    std::string_view rest(text);
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        // The precision is required because the view runs on past this line's end.
        std::fprintf(stdout, "console %.*s\n",
                     static_cast<int>(end == std::string_view::npos ? rest.size() : end), rest.data());
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
}

// Passes text through unchanged. Tune installs it afterwards when there was no earlier writer to
// restore.
void ConsoleToStderr(void*, const char* text)
{
    std::fputs(text, stderr);
}

// The comparison is exact and case-sensitive, and a node without a name never matches.
bool IsGameplayRoot(const CLINode* node)
{
    for (const char* name : kGameplayRootNames)
        if (node->name && std::strcmp(node->name, name) == 0)
            return true;
    return false;
}

std::string FullName(const CLINode* node)
{
    char text[512];
    CLINode::GetFullName(node, text, sizeof text);
    return text;
}

// Matches whole dotted segments, ignoring ASCII case. The prefix "game.a" covers "Game.A" and
// "Game.A.B" but not "Game.AB", because the character after the prefix must be a dot. An empty
// prefix covers everything.
bool UnderPrefix(const std::string& name, const std::string& prefix)
{
    if (prefix.empty())
        return true;
    if (name.size() < prefix.size() ||
        !AsciiEqualNoCase(std::string_view(name).substr(0, prefix.size()), prefix))
        return false;
    return name.size() == prefix.size() || name[prefix.size()] == '.';
}

// Whether anything at or below the node lies under the prefix.
bool ReachesPrefix(const std::string& name, const std::string& prefix)
{
    // The second half lets the walk pass through ancestors. For prefix "A.B.C" the node "A.B"
    // qualifies, since the prefix starts with that name and continues with a dot.
    return UnderPrefix(name, prefix) ||
           (prefix.size() > name.size() && UnderPrefix(prefix.substr(0, name.size()), name) &&
            prefix[name.size()] == '.');
}

// The kind decides how the raw data pointer is read, so it must agree with the variable's real
// storage. The team kinds hold two values side by side, printed with a comma.
std::string Value(const CLINode* node, const char* kind)
{
    const std::string k = kind;
    if (k == "i32")
        return std::to_string(*reinterpret_cast<const std::int32_t*>(node->data));
    if (k == "f32")
        return F5(*reinterpret_cast<const float*>(node->data));
    if (k == "bool")
        return *reinterpret_cast<const std::uint8_t*>(node->data) ? "true" : "false";
    if (k == "i32team")
    {
        const auto* v = reinterpret_cast<const std::int32_t*>(node->data);
        return std::to_string(v[0]) + "," + std::to_string(v[1]);
    }
    // Any kind not matched above is read as two floats, so a new kind with another layout needs
    // its own branch before this point.
    const auto* v = reinterpret_cast<const float*>(node->data);
    return F5(v[0]) + "," + F5(v[1]);
}

const char* ArgType(std::uint32_t type)
{
    switch (type)
    {
        case CLI_PARAM_INT:
            return "int";
        case CLI_PARAM_FLOAT:
            return "float";
        case CLI_PARAM_BOOL:
            return "bool";
        default:
            return "string";
    }
}

// Walks the tree depth first, parents before children. With prefix "A.B", node "A" is entered but
// not printed, "A.B" and its descendants are printed, and "A.C" is cut off with its whole subtree.
void Dump(const CLINode* node, const std::string& prefix)
{
    const std::string name = FullName(node);
    if (!ReachesPrefix(name, prefix))
        return;
    if (UnderPrefix(name, prefix))
    {
        if (node->variable)
        {
            const char* kind = GameplayParameters_KindName(node);
            // A variable whose kind is unknown prints "-" for both kind and value, because its
            // data cannot be read without a layout.
            std::printf("var name=%s kind=%s value=%s\n", name.c_str(), kind ? kind : "-",
                        kind && node->data ? Value(node, kind).c_str() : "-");
        }
        else if (node->command)
        {
            std::string args;
            // Builds entries such as "count:int,name:string:opt", with the suffix marking optional
            // arguments.
            for (const CLIParamRegInfo* a = node->args; a; a = a->next)
                args += std::string(args.empty() ? "" : ",") + (a->name ? a->name : "") + ":" +
                        ArgType(a->type) + (a->optional ? ":opt" : "");
            std::printf("cmd name=%s args=%s\n", name.c_str(), args.empty() ? "-" : args.c_str());
        }
        else
            std::printf("group name=%s\n", name.c_str());
    }
    for (const CLINode* c = node->child; c; c = c->sibling)
        Dump(c, prefix);
}

// Ticks count from 1: tick 1 spans 0 to 42 milliseconds, and t = 0 would wrap the unsigned
// subtraction. The step appears in several fields, in milliseconds and in seconds, which have to
// change together.
void RunTick(std::uint64_t t)
{
    GameTickEvent tick;
    tick.previous = (t - 1) * 42;
    tick.current = t * 42;
    tick.step = 42;
    tick.stepSeconds = 0.042f;
    tick.count = t;
    Router::Raise(tick);
    GameUpdate::Get().Update();
    GameUpdate::Get().Update();
    ResourceSystem::Get().Update();
}

} // namespace

// Tune looks these options up by their text, so a renamed entry must be renamed there too. A null
// value name marks an option that takes no value.
const tool::Option kTuneOptions[4] = {
    {"--start", nullptr, "raise MatchStartEvent {0} and run one tick before the scripts and lines"},
    {"--script", "FILE", "run FILE through the command tree as a console script; repeatable, in order"},
    {"--line", "TEXT",
     "run TEXT through the command tree as one console line, after the scripts; repeatable"},
    {"--dump", nullptr, "print the parameter tree's nodes (under the PREFIX operand when given)"},
};

int Tune(const tool::Args& args)
{
    const bool dump = args.Has("--dump");
    if (args.operands.size() > 1 && !dump)
        return tool::UsageError("PREFIX is taken only with --dump");
    const std::string prefix = args.operands.size() > 1 ? args.operands[1] : "";
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> scripts;
    for (const tool::Args::Given& given : args.given)
    {
        // The given list is walked directly because the option may be repeated and the order of
        // the scripts matters.
        if (!given.option || std::strcmp(given.option->name, "--script") != 0)
            continue;
        std::vector<std::uint8_t> bytes;
        // Files are read before start-up, so an unreadable one returns with nothing to shut down.
        if (!tool::ReadWholeFile(given.value, &bytes))
            return tool::SystemError(given.value, errno);
        scripts.emplace_back(given.value, std::move(bytes));
    }

    int error = 0;
    if (!MatchToolStartUp(args.operands[0], &error))
        return tool::SystemError(args.operands[0], error);
    CLIRegistry& registry = CLIRegistry::Get();
    // Every script is checked before any is run, so a bad line in the second one leaves the first
    // without effect. The check needs the command tree, hence its place after start-up.
    for (const auto& [file, bytes] : scripts)
    {
        const CliScriptCheckResult check = CliScript_Check(
            registry, reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
        if (!check.ok)
        {
            MatchToolQuietShutDown();
            return tool::Refused(file, "line " + std::to_string(check.line) + ": " + check.reason);
        }
    }
    const bool start = args.Has("--start");
    // The match starts before the scripts so that their commands act on a running match.
    if (start)
    {
        MatchStartEvent e;
        e.mode = 0;
        Router::Raise(e);
        RunTick(1);
    }
    // Swapped in only now, so output from start-up and the first tick does not appear among the
    // console lines.
    const ConsoleWriter previous = ConsoleOutput::SetWriter(ConsoleToLines, nullptr);
    for (const auto& [file, bytes] : scripts)
    {
        // Runs from a copy, leaving the loaded bytes as they were checked. An empty script is
        // skipped, as data() of an empty vector may be null.
        std::vector<char> text(bytes.begin(), bytes.end());
        if (!text.empty())
            registry.ExecuteBuffer(text.data(), static_cast<std::uint32_t>(text.size()),
                                   &ConsoleErrorSink::Instance());
    }
    // Single lines run after all the scripts, wherever they stood among the arguments.
    for (const tool::Args::Given& given : args.given)
        if (given.option && std::strcmp(given.option->name, "--line") == 0)
            registry.ExecuteString(given.value.c_str(), &ConsoleErrorSink::Instance());
    ConsoleOutput::SetWriter(previous ? previous : ConsoleToStderr, nullptr);

    if (dump)
        for (const CLINode* root = registry.Root()->child; root; root = root->sibling)
            if (IsGameplayRoot(root))
                Dump(root, prefix);
    if (start)
    {
        // Printed after the scripts and lines, so their changes to the time scales show, and
        // before the end event is raised.
        for (int t = 0; t < 2; ++t)
            std::printf("formation team=%d timescale=%s\n", t, TimeScales(*FormationState_Get(t)).c_str());
        const std::int32_t s0 = g_pMatchMode ? g_pMatchMode->Scores[0] : 0;
        const std::int32_t s1 = g_pMatchMode ? g_pMatchMode->Scores[1] : 0;
        std::printf("match scores=%d,%d cliteam=%d\n", s0, s1, CGameplay::Get().CLITeam);
        Router::Raise(MatchEndEvent{});
    }
    std::fflush(stdout);
    MatchToolShutDown();
    return tool::kExitOk;
}
