// audiotool game: the real game audio system in one process on the null sound device and the
// stepped clock, driven by a script of match events; audiotool fat: name lookups in a ".fat" table.
#include "Audio/AnimationSounds.h"
#include "Audio/AudioDataFiles.h"
#include "Audio/Commentary.h"
#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "Audio/MixingDesk.h"
#include "Audio/MusicPlayer.h"
#include "Audio/SoundCue.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "AudioTool.h"
#include "CLI/CLIRegistry.h"
#include "Core/GameServices.h"
#include "Common/CameraView.h"
#include "Core/FrameProfiler.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameScript.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/HeapManager.h"
#include "PlaySession.h"
#include "Resource/ResourceManager.h"
#include "SoundEngine/Pathx.h"
#include "SoundEngine/SndStrm.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{

// Prints what the game audio tells while --log is on.
class LogTrace final : public AudioTrace
{
public:
    // Gates the printing only; the three counters at the end of the class rise whether it is set
    // or not.
    bool on = false;
    void CuePlay(const char* cue, std::uint32_t sound, int slot, std::int32_t map,
                 std::uint32_t handle) override
    {
        if (on)
            std::printf("play cue=%s sound=%u slot=%d map=%d handle=0x%08X\n", cue, sound, slot, map, handle);
    }
    void CueStop(const char* cue) override
    {
        if (on)
            std::printf("stop cue=%s\n", cue);
    }
    void CueVolume(const char* cue, float value) override
    {
        if (on)
            std::printf("volume cue=%s value=%.4f\n", cue, value);
    }
    void CuePause(const char* cue, bool paused) override
    {
        if (on)
            std::printf("%s cue=%s\n", paused ? "pause" : "resume", cue);
    }
    void DeskRecompute(std::uint32_t clock) override
    {
        if (on)
            std::printf("desk t=%u\n", clock);
    }
    void ChannelChanged(const char* name, float mixed) override
    {
        if (on)
            std::printf("chan %s mixed=%.4f\n", name, mixed);
    }
    void Listener(std::uint32_t index, std::uint32_t count, float x, float y, float z) override
    {
        if (on)
            std::printf("listener index=%u count=%u pos=%.4f,%.4f,%.4f\n", index, count, x, y, z);
    }
    void SlotLoaded(int slot, std::int32_t map) override
    {
        if (on)
            std::printf("slot %d map=%d\n", slot, map);
    }
    void SlotUnloaded(int slot) override
    {
        if (on)
            std::printf("slot %d unloaded\n", slot);
    }
    void SpeechRequest(std::uint32_t event, const std::uint32_t* args, int count) override
    {
        // Counted ahead of the test of on, so the --stats line has its total without --log.
        ++requests;
        if (!on)
            return;
        // The low 16 bits are the event; the top byte prints as a and the one below it as b, both
        // left out when the upper half is zero. 0x02010005 prints event=5 a=2 b=1.
        std::printf("speech request event=%u", event & 0xFFFF);
        if (event >> 16)
            std::printf(" a=%u b=%u", event >> 24, (event >> 16) & 0xFF);
        std::printf(" args=");
        // The comma goes before each argument but the first, and a count of zero leaves a bare
        // "args=".
        for (int i = 0; i < count; ++i)
            std::printf("%s0x%08X", i ? "," : "", args[i]);
        std::printf("\n");
    }
    void SpeechFilter(std::uint32_t type, bool pass) override
    {
        if (on)
            std::printf("speech filter type=%u pass=%d\n", type, pass ? 1 : 0);
    }
    void SpeechLine(const char* header, std::uint64_t offset, std::uint32_t type) override
    {
        ++lines;
        if (on)
            std::printf("speech line header=%s offset=%llu type=%u\n", header,
                        static_cast<unsigned long long>(offset), type);
    }
    void SpeechQueue(const char* file, std::uint64_t offset) override
    {
        if (on)
            std::printf("speech queue file=%s offset=%llu\n", file, static_cast<unsigned long long>(offset));
    }
    void SpeechStream(std::uint32_t state) override
    {
        if (on)
            std::printf("speechstream state=%u\n", state);
    }
    void SpeechFade(std::int32_t ms) override
    {
        if (on)
            std::printf("speechstream fade ms=%d\n", ms);
    }
    void SpeechStop() override
    {
        if (on)
            std::printf("speechstream stop\n");
    }
    void MusicPlay(const char* track) override
    {
        if (on)
            std::printf("music play track=%s\n", track);
    }
    void MusicStop(const char* track) override
    {
        if (on)
            std::printf("music stop track=%s\n", track);
    }
    void MusicEvent(std::uint32_t event, std::int32_t result) override
    {
        ++musicEvents;
        if (on)
            std::printf("music event=%u result=%d\n", event, result);
    }
    void MusicVolume(std::int32_t percent) override
    {
        if (on)
            std::printf("music volume=%d\n", percent);
    }
    // Totals over the run, read once by the --stats line after the audio has shut down.
    std::uint32_t requests = 0;
    std::uint32_t lines = 0;
    std::uint32_t musicEvents = 0;
};

// The small DataStore the script's "datastore" lines write.
class ToolDataStore final : public DataStoreService
{
public:
    // Keyed by field id; a second write to the same id replaces the first.
    std::map<std::uint32_t, std::uint32_t> fields;
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    void SetU32(std::uint32_t id, std::uint32_t value) override { fields[id] = value; }
    // An id that was never written reads as 0, and HasField is what tells it from a stored 0.
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        const auto at = fields.find(id);
        return at == fields.end() ? 0 : at->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
};

// Raised through FrameProfiler::hook and printed as profile= by --stats.
std::uint32_t g_profiles = 0;
void CountProfile(const FrameProfileRecord&)
{
    ++g_profiles;
}

// The library streams its bank data on its own frames while the loads are waited for.
void PumpLibrary()
{
    // This is the ResourceManager's wait pump. Without it the library would get no frames while
    // WaitForLoads blocks, because the main loop is not running then. With no body there is
    // nothing to run.
    if (TbAudioBody* body = GameAudio::Instance().Body())
    {
        UpdateCommand update;
        body->Execute(&update);
    }
}

// The event actors "player=K" points at: actor K is of side K, a chaser of position index 0 played
// by a person; "scorer=K" names the scoring chaser of position index K (told apart by address).
EventActor g_actors[2] = {{0, 0}, {1, 1}};
// Only the addresses matter. A pointer to an element is passed off as a CEntityDesc in GoalEvent,
// and ScorerFacts turns it back into an index without reading through it, so code that gets such a
// pointer must ask for its facts and not look inside.
const char g_scorers[3] = {};

// Reached through g_eventActorAccess.actor. The team comes from the actor itself and the other two
// facts are fixed, so player=1 is reported as team 1.
EventActorFacts ActorFacts(const EventActor* a)
{
    EventActorFacts f;
    f.team = a->side;
    f.control = 1;
    f.role = 1;
    return f;
}

EventActorFacts ScorerFacts(const CEntityDesc* d)
{
    EventActorFacts f;
    const char* at = reinterpret_cast<const char*>(d);
    f.role = 1;
    // The distance from the start of the array is the position index, so &g_scorers[2] gives 2. An
    // address outside the array gives 0.
    f.positionIndex = at >= g_scorers && at < g_scorers + 3 ? static_cast<std::uint32_t>(at - g_scorers) : 0;
    return f;
}

// Returns the first field of that name whose text reads as an integer. A field with the right name
// but unreadable text is passed over like a missing one, so the caller gets the fallback in both
// cases.
std::int64_t Field(const GameScriptLine& l, const char* name, std::int64_t fallback = 0)
{
    for (const auto& [field, value] : l.fields)
    {
        std::int64_t v = 0;
        if (field == name && GameScriptInt(value, &v))
            return v;
    }
    return fallback;
}

// Null when the line has no such field, which is how a script raises an event without a player.
// The mask keeps the index inside the two actors: player=3 gives actor 1, and text that is no
// number reads as 0 and gives actor 0.
const EventActor* Player(const GameScriptLine& l, const char* name = "player")
{
    for (const auto& [field, value] : l.fields)
        if (field == name)
            return &g_actors[Field(l, name) & 1];
    return nullptr;
}

// Tests presence only, whatever the value holds, so a caller can tell a missing field from one set
// to 0.
bool Has(const GameScriptLine& l, const char* name)
{
    for (const auto& [field, value] : l.fields)
        if (field == name)
            return true;
    return false;
}

// As Field, but for real numbers and with a fixed fallback of 0.
double Real(const GameScriptLine& l, const char* name)
{
    for (const auto& [field, value] : l.fields)
    {
        double d = 0;
        if (field == name && tool::ParseDouble(value, &d))
            return d;
    }
    return 0;
}

// The first readable vector of that name, with w set to 0; a zero vector when there is none.
Vec4 VectorOf(const GameScriptLine& l, const char* name)
{
    for (const auto& [field, value] : l.fields)
    {
        float p[3] = {};
        if (field == name && GameScriptVector(value, p))
            return Vec4{p[0], p[1], p[2], 0.0f};
    }
    return Vec4{};
}

// The render records the script's lines fill field by field; raised whole.
FlyerRenderStateEvent g_flyers;
// This and g_flyers keep what earlier lines wrote, so a script line names only the fields that
// change. AudioToolGame clears both before a run.
BallRenderStateEvent g_ball;

// A plain narrowing cast for the event members: 256 as a std::uint8_t becomes 0, and -1 as a
// std::uint32_t becomes 0xFFFFFFFF. Scripts are expected to keep to each member's range.
template <class T> T U(std::int64_t v)
{
    return static_cast<T>(v);
}

// Raises one script event under the type the game audio hears it as.
void RaiseEvent(const GameScriptLine& l)
{
    // The script's words are not always the names of the types raised. "CatchEvent" raises
    // LobbetTakenEvent, while "BallTouchEvent" raises the type called CatchEvent, and
    // "MatchResetEvent" raises TeamControlEvent. Go by the branch when adding a word. Missing
    // fields mostly read as 0, and a word that matches no branch raises nothing.
    const std::string& w = l.word;
    if (w == "GoalScoredEvent")
        Router::Raise(GoalEvent{U<std::int32_t>(Field(l, "team")), U<std::int32_t>(Field(l, "score0")),
                                U<std::int32_t>(Field(l, "score1")), 0,
                                Has(l, "scorer")
                                    ? reinterpret_cast<const CEntityDesc*>(
                                          &g_scorers[std::clamp<std::int64_t>(Field(l, "scorer"), 0, 2)])
                                    : nullptr,
                                U<std::int32_t>(Field(l, "kind")), Field(l, "replay") ? 1 : 0});
    else if (w == "MatchStartEvent")
        Router::Raise(MatchStartEvent{U<std::uint32_t>(Field(l, Has(l, "mode") ? "mode" : "kind"))});
    else if (w == "MatchEndEvent")
        Router::Raise(MatchEndEvent{});
    else if (w == "PauseEvent")
        Router::Raise(PauseEvent{U<std::uint8_t>(Field(l, "paused"))});
    else if (w == "PossessionEvent")
        Router::Raise(PossessionEvent{Player(l), U<std::uint8_t>(Field(l, "won")),
                                      U<std::uint8_t>(Field(l, "changed")),
                                      U<std::uint32_t>(Field(l, "team"))});
    else if (w == "RamballHitEvent")
        Router::Raise(RamballHitEvent{Player(l), 0});
    else if (w == "HudSoundEvent")
        Router::Raise(
            HudSoundEvent{nullptr, U<std::uint32_t>(Field(l, "code")), U<std::uint32_t>(Field(l, "word2"))});
    else if (w == "MatchResetEvent")
        Router::Raise(TeamControlEvent{U<std::uint8_t>(Field(l, "reset")), 0, 0});
    else if (w == "MatchProgressEvent")
        Router::Raise(BarChangeEvent{0, 0, 0, 0, U<std::int32_t>(Field(l, "kind"))});
    else if (w == "MatchStageEvent")
        Router::Raise(
            BarStateEvent{U<std::int32_t>(Field(l, "stage")), U<std::int32_t>(Field(l, "substage"))});
    else if (w == "BallTouchEvent")
        Router::Raise(CatchEvent{Player(l), U<std::uint8_t>(Field(l, "interception"))});
    else if (w == "GlintetGrabEvent")
        Router::Raise(GlintetEvent{U<std::int32_t>(Field(l, "result")), Player(l)});
    else if (w == "CountdownEvent")
        Router::Raise(ChallengeCountdownEvent{U<std::uint32_t>(Field(l, "number"))});
    else if (w == "ChallengeStateEvent")
        Router::Raise(
            ChallengePhaseEvent{U<std::uint32_t>(Field(l, "word0")), U<std::uint32_t>(Field(l, "state"))});
    else if (w == "ChallengeResultEvent")
        Router::Raise(ChallengeOverEvent{U<std::uint32_t>(Field(l, "word0"))});
    else if (w == "CutsceneStateEvent")
        Router::Raise(CutSceneEvent{U<std::uint32_t>(Field(l, "state")), {}, 0, 0});
    else if (w == "PlayStartEvent")
        Router::Raise(CutSceneFlagEvent{});
    else if (w == "ScoreCutsceneEvent")
        Router::Raise(ScoreCutsceneEvent{U<std::uint32_t>(Field(l, "word0")),
                                         U<std::uint32_t>(Field(l, "word1")),
                                         U<std::uint32_t>(Field(l, "word2"))});
    else if (w == "CutsceneInstanceEvent")
        Router::Raise(CutsceneInstanceEvent{
            {}, U<std::uint32_t>(Field(l, "word1")), U<std::uint32_t>(Field(l, "word2"))});
    else if (w == "RenderCameraEvent")
    {
        // Built by hand because the position is set only when the line gives a readable one;
        // otherwise the event keeps its default. If the field is repeated the last one wins,
        // unlike in VectorOf, where the first does.
        RenderCameraEvent e;
        e.view.playerIndex = U<std::uint32_t>(Field(l, "index"));
        for (const auto& [field, value] : l.fields)
        {
            float p[3] = {};
            if (field == "position" && GameScriptVector(value, p))
                e.view.position = Vec4{p[0], p[1], p[2], 0.0f};
        }
        Router::Raise(e);
    }
    else if (w == "SpeechStreamEvent")
        Router::Raise(SpeechStreamEvent{U<std::uint32_t>(Field(l, "state"))});
    else if (w == "AudioNotifyEvent")
        Router::Raise(AudioNotifyEvent{U<std::uint32_t>(Field(l, "code"))});
    else if (w == "MixingDeskEvent")
        Router::Raise(MixingDeskEvent{U<std::uint32_t>(Field(l, "word0"))});
    else if (w == "KickOffActorEvent")
        Router::Raise(KickOffPlayerEvent{U<std::uint32_t>(Field(l, "word0"))});
    else if (w == "KickOffEvent")
        Router::Raise(
            KickOffCueEvent{U<std::uint8_t>(Field(l, "byte0")), U<std::uint8_t>(Field(l, "byte1"))});
    else if (w == "PowerBarEvent")
    {
        // Both bars are written on each event, so a bar the line leaves out is sent as 0 and not
        // as its last value.
        BarFillEvent e;
        e.releaseBars[0] = static_cast<float>(Real(l, "bar0"));
        e.releaseBars[1] = static_cast<float>(Real(l, "bar1"));
        Router::Raise(e);
    }
    else if (w == "BallCarrierEvent")
        Router::Raise(
            SelectedPlayerEvent{0, U<std::uint32_t>(Field(l, "word1")), U<std::uint32_t>(Field(l, "word2"))});
    else if (w == "ThrowEvent")
        Router::Raise(PlayerMoveEvent{U<std::uint32_t>(Field(l, "player") * 7),
                                      U<std::uint8_t>(Field(l, "kind")), 0, 0});
    else if (w == "CatchEvent")
        Router::Raise(LobbetTakenEvent{Player(l), U<std::uint8_t>(Field(l, "flag")), 0});
    else if (w == "CarrierActionEvent")
        Router::Raise(TeamActionEvent{U<std::uint32_t>(Field(l, "player"))});
    else if (w == "RamballContactEvent")
        Router::Raise(RamballStrikeEvent{Player(l), 0, U<std::uint8_t>(Field(l, "flag"))});
    else if (w == "PowerUpEvent")
        Router::Raise(PowerUpPickupEvent{});
    else if (w == "ChallengeProgressEvent")
    {
        // Only values[1] can be scripted; the other values stay as the event's own defaults.
        ChallengeProgressEvent e;
        e.values[1] = U<std::uint32_t>(Field(l, "word1"));
        Router::Raise(e);
    }
    else if (w == "RingScoreEvent")
        Router::Raise(ChallengeRingEvent{U<std::uint32_t>(Field(l, "word0"))});
    else if (w == "TargetHitEvent")
        Router::Raise(ChallengeTargetEvent{U<std::uint32_t>(Field(l, "word0"))});
    else if (w == "PassFlightEvent")
        Router::Raise(
            PassFlightEvent{Player(l), Player(l, "receiver"), VectorOf(l, "from"), VectorOf(l, "to")});
    else if (w == "TackleEvent")
        Router::Raise(TackleEvent{Player(l), U<std::uint8_t>(Field(l, "flag"))});
    else if (w == "DodgeEvent")
        Router::Raise(DodgeEvent{Player(l)});
    else if (w == "MoveFailedEvent")
        Router::Raise(MoveFailedEvent{Player(l), U<std::uint8_t>(Field(l, "flag"))});
    else if (w == "RamballLaunchEvent")
        Router::Raise(RamballLaunchEvent{Player(l)});
    else if (w == "RamballReadyEvent")
        Router::Raise(
            RamballReadyEvent{U<std::uint32_t>(Field(l, "team")), U<std::uint32_t>(Field(l, "ready"))});
    else if (w == "NationLineEvent")
        Router::Raise(NationLineEvent{Player(l)});
    else if (w == "SpecialMoveEvent")
    {
        // The script sets values[1] and values[2], and the rest keep their defaults.
        SpecialMoveEvent e;
        e.values[1] = U<std::uint32_t>(Field(l, "word1"));
        e.values[2] = U<std::uint32_t>(Field(l, "word2"));
        Router::Raise(e);
    }
    else if (w == "FESpeechEventA")
        Router::Raise(FESpeechEventA{U<std::uint32_t>(Field(l, "k")), U<std::uint32_t>(Field(l, "kind")),
                                     U<std::uint32_t>(Field(l, "m"))});
    else if (w == "FESpeechEventB")
        Router::Raise(FESpeechEventB{U<std::uint32_t>(Field(l, "k")), U<std::uint32_t>(Field(l, "card"))});
    else if (w == "FESpeechEventC")
        Router::Raise(FESpeechEventC{U<std::uint32_t>(Field(l, "voice")), U<std::uint32_t>(Field(l, "kind")),
                                     U<std::uint32_t>(Field(l, "m"))});
    else if (w == "FlyerRenderStateEvent")
    {
        // The index is held to 0 to 14: flyer=20 writes record 14, and a line without the field
        // writes record 0.
        FlyerRenderRecord& r = g_flyers.records[std::clamp<std::int64_t>(Field(l, "flyer"), 0, 14)];
        // Each field is guarded by Has, because Field and VectorOf would return zeros for a
        // missing one and wipe what an earlier line had set.
        if (Has(l, "visible"))
            r.valid = U<std::uint8_t>(Field(l, "visible"));
        if (Has(l, "kind"))
            r.role = U<std::uint32_t>(Field(l, "kind"));
        if (Has(l, "position"))
            r.displayPosition = VectorOf(l, "position");
        if (Has(l, "velocity"))
            r.velocity = VectorOf(l, "velocity");
        // All the records go out together, including those this line did not touch.
        Router::Raise(g_flyers);
    }
    else if (w == "BallRenderStateEvent")
    {
        // Kept from line to line as for the flyers: after a line with ball=1 and kind=2, a line
        // with only a position still raises ball 1 of kind 2.
        if (Has(l, "ball"))
            g_ball.ballIndex = U<std::int32_t>(Field(l, "ball"));
        if (Has(l, "kind"))
            g_ball.ballKind = U<std::int32_t>(Field(l, "kind"));
        if (Has(l, "active"))
            g_ball.stateFlag = U<std::uint32_t>(Field(l, "active"));
        if (Has(l, "position"))
            g_ball.displayPosition = VectorOf(l, "position");
        Router::Raise(g_ball);
    }
    else if (w == "BridgeTimeEvent")
        Router::Raise(BridgeTimeEvent{U<std::uint64_t>(Field(l, "ms"))});
}

// The types of the audio's event table that the match does not register.
void RegisterHeardTypes()
{
    // This type and BridgeTimeEvent go on a LatchedEventChannel8, the others registered here on
    // the default channel. They are the two raised at the start of each frame with the game's
    // time.
    Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<PauseEvent>();
    RegisterMatchEventTypes();
    Router::RegisterEventType<RenderCameraEvent>();
    Router::RegisterEventType<ScoreCutsceneEvent>();
    Router::RegisterEventType<CutsceneInstanceEvent>();
    Router::RegisterEventType<AnimAudioTriggerEvent>();
    Router::RegisterEventType<FlyerRenderStateEvent>();
    Router::RegisterEventType<BallRenderStateEvent>();
    Router::RegisterEventType<BridgeTimeEvent, LatchedEventChannel8>();
    // Raised by works still to come; the tool raises them as those will.
    Router::RegisterEventType<PassFlightEvent>();
    Router::RegisterEventType<TackleEvent>();
    Router::RegisterEventType<DodgeEvent>();
    Router::RegisterEventType<MoveFailedEvent>();
    Router::RegisterEventType<RamballLaunchEvent>();
    Router::RegisterEventType<RamballReadyEvent>();
    Router::RegisterEventType<NationLineEvent>();
}

struct Options
{
    // Length of one frame of the session in milliseconds, from 10 to 100 once ReadOptions has run.
    std::uint32_t frameMs = 40;
    // Negative means that --seconds was not given; the length is then worked out from the script.
    double seconds = -1;
    sndtool::PlaySettings play;
};

// Fills o from the options that are present and returns at the first bad one with its message
// printed, so o may be half filled when the status is not kExitOk.
int ReadOptions(const tool::Args& args, Options* o)
{
    if (const std::string* t = args.Value("--frame"))
    {
        std::uint64_t v = 0;
        // The upper limit is the parser's and the lower one is tested here. Below 10 the main
        // loop's frameMs / 10 would be 0 and no sound would be stepped.
        if (!tool::ParseUnsigned(*t, 100, &v) || v < 10)
            return tool::BadValue("--frame", *t, "milliseconds from 10 to 100");
        o->frameMs = static_cast<std::uint32_t>(v);
    }
    if (const int status = ReadRateOption(args, o->play); status != tool::kExitOk)
        return status;
    // Zero, negative and too large values are all refused, so the -1 default cannot come from the
    // command line.
    if (const std::string* t = args.Value("--seconds"))
        if (!tool::ParseDouble(*t, &o->seconds) || o->seconds <= 0 || o->seconds > 600)
            return tool::BadValue("--seconds", *t, "seconds of more than 0 up to 600");
    return tool::kExitOk;
}

} // namespace

// Options, script and data folder are checked before anything global is set up, so those errors
// return with nothing to undo. After that the services are brought up from the heaps outwards, the
// frame loop runs the script, and everything is taken down again before the WAV is written from
// what the session recorded.
int AudioToolGame(const tool::Args& args)
{
    const std::string* data = args.Value("--data");
    const std::string* scriptPath = args.Value("--script");
    const std::string* out = args.Value("--out");
    if (data == nullptr || scriptPath == nullptr || out == nullptr)
        return tool::UsageError("game needs --data DIR, --script FILE and --out FILE.wav");
    Options o;
    if (const int status = ReadOptions(args, &o); status != tool::kExitOk)
        return status;
    std::vector<std::uint8_t> text;
    if (!tool::ReadWholeFile(*scriptPath, &text))
        return tool::SystemError(*scriptPath, errno);
    std::vector<GameScriptLine> lines;
    std::string why;
    if (!ParseGameScript(std::string(text.begin(), text.end()), &lines, &why))
        return tool::Refused(*scriptPath, why);
    std::error_code ec;
    if (!std::filesystem::is_directory(*data, ec))
        return tool::FileError(*data, "not a folder");
    // The latest time over all the lines, which the default length is built from.
    std::uint32_t lastAt = 0;
    for (const GameScriptLine& l : lines)
        lastAt = std::max(lastAt, l.at);
    // Two seconds are left after the last event for its sounds to play: a last line at 5000 ms
    // gives 7 seconds, and an empty script gives 2.
    if (o.seconds < 0)
        o.seconds = lastAt / 1000.0 + 2.0;
    // Laid out like a process's own arguments, with the program name first and then each --arg
    // value in the order given.
    std::vector<std::string> words{"audiotool"};
    for (const tool::Args::Given& g : args.given)
        if (std::string(g.option->name) == "--arg")
            words.push_back(g.value);
    // These point into the strings of words, so words must not grow or change from here on, and
    // must live as long as the audio may read its arguments.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    LogTrace trace;
    trace.on = args.Has("--log");

    // The core the game audio stands on.
    sndtool::PlaySession session(o.play);
    session.startOutput();
    // The heaps come first because the router, the command registry and the resource manager all
    // take the system heap just below.
    if (!HeapManager::Get().Init())
        return tool::Failure("the heaps could not be made");
    IMemory* system = HeapManager::GetHeap(HEAP_SYSTEM);
    Router::SetAllocator(system);
    CLIRegistry::Get().SetAllocator(system);
    ResourceManager::Reset();
    ResourceManager::SetAllocator(system);
    FILESYS_init(64, 0, 64);
    // Made absolute and normal with one slash at the end: from /work, the folder x/../fe becomes
    // /work/fe/.
    std::string dataRoot = std::filesystem::absolute(*data, ec).lexically_normal().string();
    if (dataRoot.empty() || dataRoot.back() != '/')
        dataRoot += '/';
    host::FilesSetDataRoot(dataRoot);
    // Done once the router has its allocator and before audio.Init, so the types exist before any
    // event is raised in this run.
    RegisterHeardTypes();
    CoreResources& resources = CoreResources::Get();
    resources.SetStadiumFolders(args.Value("--stadium") ? args.Value("--stadium")->c_str() : "Bren_Sum");
    resources.SetTeamFolders(0, args.Value("--team1") ? args.Value("--team1")->c_str() : "Dunmarsh");
    resources.SetTeamFolders(1, args.Value("--team2") ? args.Value("--team2")->c_str() : "England");
    // The trace, the profiler hook and the wait pump are in place before the audio starts, so the
    // start and the first loads are covered too.
    AudioTrace::Set(&trace);
    FrameProfiler::hook = &CountProfile;
    ResourceManager::SetWaitPump(&PumpLibrary);

    ToolDataStore store;
    // These stand in for the match's own lookups, so that the audio can ask about the actors and
    // scorers RaiseEvent sends.
    g_eventActorAccess.actor = &ActorFacts;
    g_eventActorAccess.description = &ScorerFacts;
    // The records are globals and would otherwise carry over what a previous call's script wrote.
    g_flyers = FlyerRenderStateEvent{};
    g_ball = BallRenderStateEvent{};
    AudioRandom::Reset();
    GameAudio& audio = GameAudio::Instance();
    // Given before Init, so the store is there for the whole life of the audio. It is a local, and
    // is taken away again after Shutdown.
    audio.SetDataStore(&store);
    audio.Init(static_cast<std::int32_t>(argv.size()), argv.data());
    audio.Start();
    // All four are loaded and waited for before the first frame, so no script line runs while
    // these loads are under way.
    for (std::uint32_t loadset : {1u, 2u, 47u, 48u})
        resources.LoadLoadset(loadset);
    resources.WaitForLoads();

    // Rounded to whole frames: 7 seconds at 40 ms is 175 frames.
    const std::uint64_t frames = static_cast<std::uint64_t>(std::llround(o.seconds * 1000.0 / o.frameMs));
    std::size_t next = 0;
    // held is the time the game clock has lost to "hold" lines, and holdEnd is the session time up
    // to which it stands still. Overlapping holds do not add up; the later end counts.
    std::uint64_t held = 0, holdEnd = 0;
    std::uint32_t frame = 0;
    // Null when there is no audio body, and the loop then steps the session without a module
    // stream.
    const auto* module =
        audio.Body() ? static_cast<VeskModule*>(audio.Body()->SoundManager()->GetModule()) : nullptr;
    // Counting from 1 makes the session time the end of the frame. After the loop the counter is
    // one past the last frame, hence the frame - 1 in the statistics.
    for (frame = 1; frame <= frames; ++frame)
    {
        const std::uint64_t sessionMs = std::uint64_t{frame} * o.frameMs;
        // With 40 ms frames, a hold of 100 read at 400 sets holdEnd to 500. The frames at 440 and
        // 480 add 80 to held, so the game time stays at 400 through both and is 440 when the
        // session is at 520.
        if (sessionMs <= holdEnd)
            held += o.frameMs;
        if (trace.on)
            std::printf("frame=%u t=%llu\n", frame, static_cast<unsigned long long>(sessionMs));
        GameTickEvent tick;
        // The game's time, without the holds. The script's own times are compared with the session
        // time, so lines still come due during a hold.
        tick.current = sessionMs - held;
        Router::Raise(tick);
        Router::Raise(BridgeTimeEvent{sessionMs - held});
        // Takes every line that is due, in the script's order, and stops at the first that is not.
        // With 40 ms frames a line at 50 runs in the frame at 80. The tick has gone out already,
        // so listeners have this frame's time when the line's event arrives.
        for (; next < lines.size() && lines[next].at <= sessionMs; ++next)
        {
            const GameScriptLine& l = lines[next];
            // Printed with or without --log, so the output always shows which lines were reached.
            std::printf("line %d %u %s\n", l.number, l.at, l.word.c_str());
            if (l.word == "cli")
                CLIRegistry::Get().ExecuteString(l.text.c_str(), nullptr);
            else if (l.word == "pause")
                Router::Raise(PauseEvent{static_cast<std::uint8_t>(l.value)});
            else if (l.word == "hold")
                holdEnd = std::max(holdEnd, sessionMs + static_cast<std::uint64_t>(l.value));
            else if (l.word == "datastore")
                store.SetU32(static_cast<std::uint32_t>(l.value), U<std::uint32_t>(Field(l, "value")));
            else if (l.word == "trigger")
            {
                // Without fields the trigger is on and has actor -1. The name is not copied here:
                // it points into the script line, which outlives the raise.
                AnimAudioTriggerEvent e;
                e.name = l.text.c_str();
                e.userId = U<std::int32_t>(Field(l, "actor", -1));
                e.on = U<std::uint8_t>(Field(l, "on", 1));
                Router::Raise(e);
            }
            else
                RaiseEvent(l);
        }
        // Both updates follow the script's events, so an event raised in this frame is seen by
        // this frame's update and not the next one's.
        ResourceManager::Update();
        audio.Update();
        // One step for each 10 ms of the frame, so the default of 40 gives four.
        for (std::uint32_t pass = 0; pass < o.frameMs / 10; ++pass)
        {
            // The speech and music streams' reads are done before each step, as the module's.
            if (const std::int32_t speech = CommentarySystem::Get().Stream(); speech >= 0)
                session.settle(SNDSTRM_reader(speech));
            // There may be no part, or a part with no stream; the second test is reached only with
            // a valid part.
            if (const std::int32_t part = MusicPlayer::Get().PartObject();
                part >= 0 && PATHX_stream(part) >= 0)
                session.settle(SNDSTRM_reader(PATHX_stream(part)));
            // Asked for again on each pass, as the stream can change between steps. With none,
            // step gets a null reader.
            const std::int32_t stream = module ? module->ModuleStream() : -1;
            session.step(stream >= 0 ? SNDSTRM_reader(stream) : nullptr);
        }
    }
    // These figures are read while the audio is still running, because Stop and Shutdown would
    // change what they count.
    const MixingDesk& desk = MixingDesk::Get();
    const int channels = desk.ChannelCount();
    const int freeNodes = AudioListPool::FreeCount();
    const std::uint32_t mixRuns = audio.MixScriptRuns();
    audio.Stop();
    // The folders go as the game lets them go, so nothing they hold is left behind.
    for (std::uint32_t loadset : {48u, 47u, 2u, 1u})
        resources.UnloadLoadset(loadset);
    // The unloads are waited for before the counters are read and the audio is shut down.
    resources.WaitForLoads();
    // Taken after the folders are gone, so that their frees are counted, and before Shutdown takes
    // the audio down.
    const AudioMemoryCounters counters = GetAudioMemoryCounters();
    const std::uint32_t asserts = TbDebug::AssertCount();
    audio.Shutdown();
    audio.SetDataStore(nullptr);
    g_eventActorAccess = EventActorAccess{};
    // The count is used only when audio was enabled, and a negative one is shown as 0.
    const int leaks = audio.AudioEnabled() ? std::max(audio.LeaksAtShutdown(), 0) : 0;
    // The trace is a local of this function, so the global pointer to it must be cleared before
    // returning.
    AudioTrace::Set(nullptr);
    FrameProfiler::hook = nullptr;
    ResourceManager::SetWaitPump(nullptr);
    // Taken down from the users to what they use. The resource manager, the command registry and
    // the router were given the system heap, so the heaps go last.
    resources.Reset();
    ResourceManager::Reset();
    CLIRegistry::Get().Reset();
    Router::Shutdown();
    TbLoadQueueReset();
    FILESYS_shutdown();
    HeapManager::Get().Shutdown();
    session.finish();
    // The WAV is cut to the length asked for, or to what was played if that is shorter. The two
    // can differ because the loop runs whole frames: 2.01 seconds at 40 ms rounds to 50 frames,
    // which is 2.00 seconds.
    const std::uint64_t outFrames = static_cast<std::uint64_t>(std::llround(o.seconds * session.rate()));
    // Any failure to write becomes the tool's own failed status, and the statistics are still
    // printed before it is returned.
    int status = session.write(*out, std::min<std::uint64_t>(outFrames, session.played()));
    if (status != 0)
        status = tool::kExitFailed;
    // The cues figure is the number of channels beyond the mixing desk's built-in ones.
    if (args.Has("--stats"))
        std::printf("frames=%u profile=%u mixcli=%u cues=%d channels=%d nodes_free=%d asserts=%u allocs=%u "
                    "frees=%u leaks=%d speech_requests=%u lines=%u music_events=%u\n",
                    frame - 1, g_profiles, mixRuns, std::max(channels - MixingDesk::kBuiltIn, 0), channels,
                    freeNodes, asserts, counters.allocs, counters.frees, leaks, trace.requests, trace.lines,
                    trace.musicEvents);
    return status;
}

// The first operand is the table and each one after it a path to look up, answered with one line
// apiece in the order given.
int AudioToolFat(const tool::Args& args)
{
    const std::string& file = args.operands[0];
    // Declared before the table, so the buffer passed to Install is still there for every lookup
    // and is released after the table.
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(file, &bytes))
        return tool::SystemError(file, errno);
    // The option does two things: it makes the table a speech one with this base, and it switches
    // the lookups below from Lookup to Resolve, which also gives a data file name to print.
    const std::string* base = args.Value("--speech");
    BankTableRequest table(base ? BankTableRequest::Kind::Speech : BankTableRequest::Kind::Banks,
                           base ? base->c_str() : "", "");
    std::string reason;
    // A table that does not install ends the command with the reason, before any path is tried.
    if (!table.Install(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &reason))
        return tool::Refused(file, reason);
    for (std::size_t i = 1; i < args.operands.size(); ++i)
    {
        const std::string& path = args.operands[i];
        TbStreamInfo info;
        // info is read only when the lookup succeeded, and is fresh for each path so nothing
        // carries over from the one before.
        const bool found = base ? table.Resolve(path.c_str(), &info) : table.Lookup(path, &info);
        if (!found)
            std::printf("resolve path=%s none\n", path.c_str());
        else if (base)
            std::printf("resolve path=%s offset=%u size=%u data=%s\n", path.c_str(), info.offset, info.size,
                        table.ResolvedName());
        else
            std::printf("resolve path=%s offset=%u size=%u\n", path.c_str(), info.offset, info.size);
    }
    // A path that is not found prints "none" and is still a normal result; only a table that
    // cannot be read or installed gives a failing status.
    return tool::kExitOk;
}
