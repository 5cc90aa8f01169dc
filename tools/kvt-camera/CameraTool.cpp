#include "CameraTool.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Core/GameServices.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameSystem/GameUpdate.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/SeekerCameraSource.h"
#include "Gameplay/Team/StandIns/SeekerCameraStandIn.h"
#include "Memory/HeapManager.h"
#include "Platform/GameInput.h"
#include "SplineTool.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// One script line, checked and parsed before anything runs.
struct Line
{
    // Parsed lines hold 1 to 1000000, the range Trace's loop counts through, so the default 0
    // matches no tick.
    std::uint32_t tick = 0;
    std::string word;
    std::vector<std::string> args; // positional words
    // Filled by assignment, so a key given twice on a line keeps its last value.
    std::map<std::string, std::string> keys;
    std::string rest; // the text after "cmd"
    int number = 0;   // line number in the file
};

using Words = std::vector<std::string>;

// Positional counts and the keys each word takes.
struct Form
{
    const char* word;
    // Both limits count only the words without '='; keys are optional and are not counted.
    int minArgs;
    int maxArgs;
    // Exactly one space must separate the names, because KeyAllowed steps over a single character
    // between them.
    const char* keys; // space-separated, or ""
};

// ReadScript checks a line's shape against this table before Apply sees it. Apply indexes its
// arguments on the strength of these minimum counts, so lowering one needs a size test in the
// matching branch. A word added here also needs a branch there, or it is accepted and does
// nothing.
const Form kForms[] = {
    {"flyer", 1, 1, "team valid role disp vel quat"},
    {"ball", 1, 1, "kind key held disp vel"},
    {"target", 1, 1, "valid visible player pos"},
    {"carrier", 2, 2, ""},
    {"possession", 2, 2, ""},
    {"goal", 1, 1, ""},
    {"touched", 0, 0, ""},
    {"celebrate", 1, 1, ""},
    {"camreset", 0, 0, ""},
    {"matchreset", 0, 0, ""},
    {"playreset", 0, 0, ""},
    {"matchstart", 0, 0, ""},
    {"mode", 2, 2, ""},
    {"setup", 0, 0, "pos look up fov near far focus cut"},
    {"pause", 1, 1, ""},
    {"hold", 1, 1, ""},
    {"cutscene", 1, 1, ""},
    {"refocus", 4, 4, ""},
    {"cue", 2, 3, ""},
    {"pass", 2, 2, ""},
    {"outcome", 3, 3, ""},
    {"flag", 1, 1, ""},
    {"chase", 1, 3, ""},
    {"seeker", 1, 1, "active team computer boosting result amount attack reaction power actor own"},
    {"record", 1, 1, "motion frame dist"},
    {"step", 1, 1, ""},
    {"tune", 0, 0, "fovdelta dropback"},
    {"dof", 0, 0, "range"},
    {"rules", 0, 0, "kind on follow ref"},
    {"debug", 0, 0, "axes held seq"},
    {"cmd", 0, 0, ""},
};

// The result points into the static table, so it stays valid for the whole run; nullptr means the
// word is unknown.
const Form* FindForm(const std::string& word)
{
    for (const Form& f : kForms)
        if (word == f.word)
            return &f;
    return nullptr;
}

bool KeyAllowed(const Form& form, const std::string& key)
{
    // Compares whole names, so a prefix of a key is not enough. For "valid" in "team valid role"
    // the first piece is "team", five characters are dropped, and the next piece matches.
    std::string_view keys = form.keys;
    while (!keys.empty())
    {
        const std::size_t space = keys.find(' ');
        // After the last name find gives npos, and substr then takes all that is left, so the
        // final key is compared as well.
        if (keys.substr(0, space) == key)
            return true;
        if (space == std::string_view::npos)
            break;
        keys.remove_prefix(space + 1);
    }
    return false;
}

// Keeps empty pieces: "1,,2" gives "1", "" and "2", and an empty text gives one empty piece.
// Callers that count pieces can therefore notice a missing or extra separator.
Words Split(std::string_view text, char by)
{
    Words out;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t at = text.find(by, start);
        out.emplace_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

// Parses as double first and refuses anything beyond 3.0e38 in size, which is a little under the
// largest float, so the narrowing cast cannot overflow. On failure *out is left alone.
bool Float(const std::string& text, float* out)
{
    double d = 0.0;
    if (!tool::ParseDouble(text, &d) || d > 3.0e38 || d < -3.0e38)
        return false;
    *out = static_cast<float>(d);
    return true;
}

// The 64-bit result lets one function serve both signed and unsigned 32-bit fields; the caller
// picks the bounds and casts afterwards.
bool Int(const std::string& text, std::int64_t lo, std::int64_t hi, std::int64_t* out)
{
    return tool::ParseSigned(text, lo, hi, out);
}

// Needs exactly count numbers. On a bad number the earlier ones are already stored, as "1,2,x"
// shows by writing two, so callers pass a buffer they drop on failure.
bool Floats(const std::string& text, int count, float* out)
{
    const Words parts = Split(text, ',');
    if (static_cast<int>(parts.size()) != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (!Float(parts[i], &out[i]))
            return false;
    return true;
}

// The state the script builds up and the tool raises.
// Records not set by a line are as the match leaves them unwritten: zero, with no display slot,
// team or ball role (-1).
struct Tables
{
    Tables()
    {
        for (FlyerDisplayRecord& r : flyers.records)
            r.displaySlot = r.team = r.playerIndex = -1;
        for (BallDisplayRecord& r : balls.records)
            r.ballRole = -1;
    }
    FlyerDisplayEvent flyers{};
    BallDisplayEvent balls{};
    TargetDisplayEvent targets{};
    // Set by the first line of each kind and not cleared afterwards, so from that tick on the
    // whole table is raised again every tick, as it last stood.
    bool sendFlyers = false, sendBalls = false, sendTargets = false;
};

// Answers the cutscene interface with "nothing there": no crowd scene, instance -1, no instance
// pointer. Only active carries state, and the script's "cutscene" line sets it.
class ToolCutScenes final : public MatchCutScenes
{
public:
    bool IsAnyActive() override { return active; }
    void StopAll() override {}
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void*) override { return -1; }
    CutSceneInstance* Instance(std::int32_t) override { return nullptr; }
    void SubscribeController() override {}
    void UnsubscribeController() override {}
    bool active = false;
};

// Trace stores the current tick here before it applies any line, so output printed from services
// and event handlers carries the right number.
std::uint32_t g_tick = 0;

// The seekers the duel camera reads, as the script sets them; a small-ball move prints its line.
class ToolSeekers final : public SeekerCameraSource
{
public:
    bool Seeker(std::int32_t team, SeekerCameraFacts& out) override
    {
        // The range test has to come first because team indexes present. A seeker that no script
        // line has set also gives false, with out untouched.
        if (team < 0 || team > 1 || !present[team])
            return false;
        out = facts[team];
        return true;
    }
    std::int32_t StepCounter() override { return step; }
    // Nothing is moved; the request is only printed. Row 3 of the matrix supplies the position and
    // row 2 the forward direction.
    void QueueSmallBallMove(std::uint32_t ticks, const Transform& to) override
    {
        const Matrix44& m = to.matrix;
        std::printf("tick=%u smallball ticks=%u pos=%.5f,%.5f,%.5f fwd=%.5f,%.5f,%.5f\n", g_tick, ticks,
                    m.m[3][0], m.m[3][1], m.m[3][2], m.m[2][0], m.m[2][1], m.m[2][2]);
    }
    SplinePath* SmallBallPath() override { return nullptr; }
    SplinePath* SeekerPath(std::int32_t) override { return nullptr; }
    // Turned on by the first "seeker" line for that index; no script word turns it off again,
    // though "active=0" changes the fact itself.
    bool present[2] = {false, false};
    SeekerCameraFacts facts[2];
    std::int32_t step = 0;
};

// Depth of field as the duel camera's boost look writes it: a tick with a write prints one line
// with the values after the tick, before the tick's views.
class ToolDepthOfField final : public DepthOfFieldService
{
public:
    // The second argument is ignored, so a caller's value for it does not show up in the trace.
    void Set(bool on, float, float r) override
    {
        enable = on;
        range = r;
        written = true;
    }
    void SetEnable(bool on) override
    {
        enable = on;
        written = true;
    }
    // Returns the last range written by the camera or placed by a "dof" line, so the reader sees
    // its own earlier writes.
    float FocusRange() override { return range; }
    void SetFocusRange(float r) override
    {
        range = r;
        written = true;
    }
    // Prints at most one line for all writes since the previous flush, showing only the final
    // values. OnView calls it ahead of each view line, and Trace calls it once more after the
    // scheduler steps.
    void Flush()
    {
        if (written)
            std::printf("tick=%u dof enable=%d range=%.5f\n", g_tick, enable ? 1 : 0, range);
        // Cleared even when nothing was printed, and without it each later view would repeat the
        // same line.
        written = false;
    }
    bool enable = false;
    float range = 0.0f;
    bool written = false;
};

// Both objects are reset by assignment at the start of Trace, before their addresses are handed to
// the camera system.
ToolSeekers g_seekers;
ToolDepthOfField g_dof;

// An in-memory map stands in for the store. The using-declaration keeps any other SetU32 overloads
// of the base visible, which the override below would otherwise hide.
class ToolDataStore final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    void SetU32(std::uint32_t id, std::uint32_t value) override
    {
        fields[id] = value;
        // All fields are stored but only the debug flag is printed, so the trace does not show
        // other writes the camera makes.
        if (id == CameraSystem::kDebugFlagField)
            std::printf("tick=%u datastore 0x%08X=%u\n", g_tick, id, value);
    }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        // Uses find rather than operator[], because a read must not create the field and make
        // HasField true. A field never written reads as 0.
        const auto it = fields.find(id);
        return it == fields.end() ? 0 : it->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}
    std::map<std::uint32_t, std::uint32_t> fields;
};

class Printer
{
public:
    void OnView(CameraViewEvent* e)
    {
        // Goes first so that depth of field written before this view is printed above it.
        g_dof.Flush();
        const CameraView& v = *e->view;
        // The event carries only a pointer, so the view number comes from comparing addresses;
        // anything other than views[1] is reported as 0.
        const int index = e->view == &CameraSystem::Get().views[1] ? 1 : 0;
        std::printf(
            "tick=%u view=%d player=%u pos=%.5f,%.5f,%.5f look=%.5f,%.5f,%.5f up=%.5f,%.5f,%.5f fov=%.5f "
            "fovv=%.5f near=%.5f far=%.5f focus=%.5f,%.5f cut=%u\n",
            g_tick, index, v.playerIndex, v.position.x, v.position.y, v.position.z, v.look.x, v.look.y,
            v.look.z, v.up.x, v.up.y, v.up.z, v.fov, v.fovVertical, v.nearPlane, v.farPlane, v.focusDistance,
            v.focusRange, v.cut);
    }
    void OnConfig(ViewConfigEvent* e)
    {
        std::printf("tick=%u config views=%u stacked=%u wide=%u\n", g_tick, e->config->viewCount,
                    e->config->stacked, e->config->widescreen);
    }
    void OnDebug(CameraModeEvent* e) { std::printf("tick=%u debug active=%u\n", g_tick, e->mode); }
};

// Console text joins the same stream as the trace lines, which keeps the two in order. fputs adds
// no newline, so the text must bring its own.
void ConsoleToStdout(void*, const char* text)
{
    std::fputs(text, stdout);
}

// Fills a record's field from KEY=VALUE; false for a malformed value.
bool Vector(const Line& line, const char* key, Vec4* out, int count = 3)
{
    // An absent key is a success that leaves *out alone, so callers load the default or current
    // value beforehand.
    const auto it = line.keys.find(key);
    if (it == line.keys.end())
        return true;
    // Parsed into a local first, so a malformed value leaves *out unchanged. With count 3 the
    // fourth component is stored as 0.
    float f[4] = {};
    if (!Floats(it->second, count, f))
        return false;
    *out = Vec4{f[0], f[1], f[2], count == 4 ? f[3] : 0.0f};
    return true;
}

// Four x,y,z rows joined by ';' (row 3 the position) into a frame, w 0 and 1 in row 3.
bool Rows(const Line& line, const char* key, Matrix44* out)
{
    const auto it = line.keys.find(key);
    if (it == line.keys.end())
        return true;
    // For example "1,0,0;0,1,0;0,0,1;5,6,7" is an unrotated frame at 5,6,7. A trailing ';' makes a
    // fifth, empty piece and is refused.
    const Words rows = Split(it->second, ';');
    if (rows.size() != 4)
        return false;
    for (int r = 0; r < 4; ++r)
    {
        float f[3];
        // Rows before a bad one have already been written to *out, so callers parse into a copy
        // and store it only once the whole line is accepted.
        if (!Floats(rows[r], 3, f))
            return false;
        out->m[r][0] = f[0];
        out->m[r][1] = f[1];
        out->m[r][2] = f[2];
        out->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return true;
}

// Like Vector, succeeds without touching *out when the key is missing; a present key must parse
// within lo to hi.
bool Number(const Line& line, const char* key, std::int64_t lo, std::int64_t hi, std::int64_t* out)
{
    const auto it = line.keys.find(key);
    if (it == line.keys.end())
        return true;
    return Int(it->second, lo, hi, out);
}

// Same contract as Number for a float: a missing key keeps what the caller put in *out.
bool Real(const Line& line, const char* key, float* out)
{
    const auto it = line.keys.find(key);
    if (it == line.keys.end())
        return true;
    return Float(it->second, out);
}

// Upper bound for values that end up in a 32-bit unsigned field, kept in 64 bits so it can be
// passed with signed lower bounds.
constexpr std::int64_t kU32 = 0xFFFFFFFFll;

// Checks a line's values and, when run, applies it. Returns the reason it is refused, or "".
std::string Apply(const Line& line, Tables& t, ToolCutScenes& cutScenes, bool run)
{
    // Branches parse into locals and act on the tables, globals or router only when run is true.
    // Checking and running thus share one set of rules, and a line accepted by ReadScript is
    // parsed the same way again in Trace.
    const Words& a = line.args;
    // Zeroed because optional arguments, such as the last one of "cue", are read even when the
    // line leaves them out.
    std::int64_t n[4] = {};
    const std::string& w = line.word;
    if (w == "flyer")
    {
        // This bound also protects the index into the record table below.
        if (!Int(a[0], 0, kFlyerDisplayRecords - 1, &n[0]))
            return "flyer index wants 0 to 14";
        // Starts from a blank record, so a second line for the same flyer replaces the first
        // completely; keys it omits go back to zero instead of keeping their old values.
        FlyerDisplayRecord r{};
        // Once a line sets the record, an omitted team means 0. The -1 from the Tables constructor
        // remains only in records the script never sets.
        std::int64_t team = 0, valid = 0, role = 0;
        Vec4 q{};
        if (!Number(line, "team", -1, 1, &team) || !Number(line, "valid", 0, 1, &valid) ||
            !Number(line, "role", 0, kU32, &role) || !Vector(line, "disp", &r.position) ||
            !Vector(line, "vel", &r.velocity) || !Vector(line, "quat", &q, 4))
            return "bad flyer value";
        if (run)
        {
            // The slot stored in the record equals its index in the table.
            r.displaySlot = static_cast<std::int32_t>(n[0]);
            r.team = static_cast<std::int32_t>(team);
            r.present = static_cast<std::uint8_t>(valid);
            r.role = static_cast<std::uint32_t>(role);
            r.orientation = Quat{q.x, q.y, q.z, q.w};
            t.flyers.records[n[0]] = r;
            t.sendFlyers = true;
        }
    }
    else if (w == "ball")
    {
        if (!Int(a[0], 0, kBallDisplayRecords - 1, &n[0]))
            return "ball index wants 0 to 3";
        // A blank record again, so omitted keys become zero as they do for flyers.
        BallDisplayRecord r{};
        std::int64_t kind = 0, key = 0, held = 0;
        if (!Number(line, "kind", -1, 2, &kind) || !Number(line, "key", 0, kU32, &key) ||
            !Number(line, "held", 0, 1, &held) || !Vector(line, "disp", &r.position) ||
            !Vector(line, "vel", &r.velocity))
            return "bad ball value";
        if (run)
        {
            // The key names differ from the fields: "kind" fills ballRole and "key" fills team.
            // There is no "valid" key, so naming a ball always marks it present.
            r.ballRole = static_cast<std::int32_t>(kind);
            r.team = static_cast<std::uint32_t>(key);
            r.held = static_cast<std::uint8_t>(held);
            r.present = 1;
            t.balls.records[n[0]] = r;
            t.sendBalls = true;
        }
    }
    else if (w == "target")
    {
        if (!Int(a[0], 0, 1, &n[0]))
            return "target index wants 0 or 1";
        TargetDisplayRecord r{};
        std::int64_t valid = 0, visible = 0, player = 0;
        if (!Number(line, "valid", 0, 1, &valid) || !Number(line, "visible", 0, 1, &visible) ||
            !Number(line, "player", 0, kU32, &player) || !Vector(line, "pos", &r.position))
            return "bad target value";
        if (run)
        {
            // Watch the names here: "valid" goes to visible, "visible" goes to visibleAgain, and
            // "player" goes to team.
            r.visible = static_cast<std::uint8_t>(valid);
            r.visibleAgain = static_cast<std::uint8_t>(visible);
            r.team = static_cast<std::uint32_t>(player);
            t.targets.records[n[0]] = r;
            t.sendTargets = true;
        }
    }
    else if (w == "carrier" || w == "possession" || w == "pass" || w == "mode")
    {
        // Only "possession" accepts -1 as its first number; the other three words start at 0.
        const std::int64_t lo = w == "possession" ? -1 : 0;
        if (!Int(a[0], lo, kU32, &n[0]) || !Int(a[1], 0, kU32, &n[1]))
            return w + " wants two whole numbers";
        // The values are checked by now, so a checking pass stops here before any event is raised.
        if (!run)
            return "";
        if (w == "carrier")
        {
            SelectedPlayerEvent e;
            e.team = static_cast<std::uint32_t>(n[0]);
            e.third = static_cast<std::uint32_t>(n[1]);
            Router::Raise(e);
        }
        else if (w == "possession")
        {
            PossessionEvent e;
            e.changed = n[1] ? 1 : 0;
            // Casting through a signed 32-bit value keeps the bit pattern, so -1 is sent as
            // 4294967295.
            e.playerIndex = static_cast<std::uint32_t>(static_cast<std::int32_t>(n[0]));
            Router::Raise(e);
        }
        else if (w == "pass")
        {
            PassEvent e;
            e.playerIndex = static_cast<std::int32_t>(n[0]);
            e.launch = n[1] ? 1 : 0;
            Router::Raise(e);
        }
        else
        {
            CameraOverrideEvent e;
            e.value = static_cast<std::uint32_t>(n[0]);
            e.on = n[1] ? 1 : 0;
            Router::Raise(e);
        }
    }
    else if (w == "chase")
    {
        // A and B are sent as 0 when the line omits them.
        float ab[2] = {};
        // The size tests must precede a[1] and a[2], because the form allows a line with the phase
        // alone.
        if (!Int(a[0], 0, kU32, &n[0]) || (a.size() > 1 && !Float(a[1], &ab[0])) ||
            (a.size() > 2 && !Float(a[2], &ab[1])))
            return "chase wants PHASE [A [B]]";
        if (run)
        {
            SeekerChaseEvent e;
            e.a = ab[0];
            e.b = ab[1];
            e.phase = static_cast<std::uint32_t>(n[0]);
            Router::Raise(e);
        }
    }
    else if (w == "seeker")
    {
        if (!Int(a[0], 0, 1, &n[0]))
            return "seeker index wants 0 or 1";
        // Works on a copy of the current facts, so omitted keys keep what earlier lines set,
        // unlike the display records. A bad value leaves the stored facts as they were.
        SeekerCameraFacts f = g_seekers.facts[n[0]];
        std::int64_t active = f.active, team = f.team, computer = f.computer, boosting = f.boosting,
                     result = f.boostResult, attack = f.attackStamp, reaction = f.reactionStamp;
        if (!Number(line, "active", 0, 1, &active) || !Number(line, "team", 0, 1, &team) ||
            !Number(line, "computer", 0, 1, &computer) || !Number(line, "boosting", 0, 1, &boosting) ||
            !Number(line, "result", 0, 1, &result) || !Real(line, "amount", &f.boostAmount) ||
            !Number(line, "attack", -0x80000000ll, 0x7FFFFFFFll, &attack) ||
            !Number(line, "reaction", -0x80000000ll, 0x7FFFFFFFll, &reaction) ||
            !Real(line, "power", &f.power) || !Rows(line, "actor", &f.actorFrame) ||
            !Rows(line, "own", &f.ownFrame))
            return "bad seeker value";
        if (run)
        {
            f.active = active != 0;
            f.team = static_cast<std::int32_t>(team);
            f.computer = computer != 0;
            f.boosting = boosting != 0;
            f.boostResult = result != 0;
            f.attackStamp = static_cast<std::int32_t>(attack);
            f.reactionStamp = static_cast<std::int32_t>(reaction);
            // Facts are stored before present is raised; until a line has done both, Seeker
            // reports no seeker for this index.
            g_seekers.facts[n[0]] = f;
            g_seekers.present[n[0]] = true;
        }
    }
    else if (w == "record")
    {
        if (!Int(a[0], 0, 1, &n[0]))
            return "record index wants 0 or 1";
        CameraSystem& cs = CameraSystem::Get();
        // Starts from the camera system's live record, so a line can overwrite one part and leave
        // the rest as the camera computed it.
        CameraSystem::SeekerRecord r = cs.seekers[n[0]];
        float dist = cs.seekerDuel.distance[n[0]];
        if (!Vector(line, "motion", &r.motion) || !Rows(line, "frame", &r.frame) ||
            !Real(line, "dist", &dist))
            return "bad record value";
        if (run)
        {
            // Written straight into the camera system with no event raised, so the next scheduler
            // step works from these values.
            cs.seekers[n[0]] = r;
            cs.seekerDuel.distance[n[0]] = dist;
        }
    }
    else if (w == "step")
    {
        if (!Int(a[0], -0x80000000ll, 0x7FFFFFFFll, &n[0]))
            return "step wants a whole number";
        if (run)
            g_seekers.step = static_cast<std::int32_t>(n[0]);
    }
    else if (w == "tune")
    {
        // Copies the whole tuning block, so the fields without a key here and any omitted ones
        // survive the assignment.
        SeekerGameTuning t = g_SeekerGameTuning;
        if (!Real(line, "fovdelta", &t.nearGlintetFovDelta) ||
            !Real(line, "dropback", &t.nearGlintetDropBackFactor))
            return "bad tune value";
        if (run)
            g_SeekerGameTuning = t;
    }
    else if (w == "dof")
    {
        float range = g_dof.range;
        if (!Real(line, "range", &range))
            return "bad dof value";
        // Assigned directly instead of through SetFocusRange, which would mark a write and print a
        // line for a value the script supplied.
        if (run)
            g_dof.range = range;
    }
    else if (w == "goal" || w == "celebrate" || w == "pause" || w == "hold" || w == "cutscene" || w == "flag")
    {
        // The wide range admits signed and unsigned spellings of the same 32 bits: -1 and
        // 4294967295 both give the same v.
        if (!Int(a[0], -0x80000000ll, kU32, &n[0]))
            return w + " wants a whole number";
        if (!run)
            return "";
        const std::uint32_t v = static_cast<std::uint32_t>(n[0]);
        if (w == "goal")
        {
            GoalEvent e;
            // The goal event takes the signed reading of the number, while the other words in this
            // branch use the unsigned v.
            e.shotKind = static_cast<std::int32_t>(n[0]);
            Router::Raise(e);
        }
        else if (w == "celebrate")
            Router::Raise(CelebrationCameraEvent{v});
        else if (w == "pause")
            GameUpdate::Get().SetPaused(v != 0);
        else if (w == "hold")
            Router::Raise(CameraHoldEvent{v});
        else if (w == "cutscene")
            cutScenes.active = v != 0;
        else
        {
            // Any nonzero number is sent as 1.
            CameraFlagEvent e;
            e.flag = v ? 1 : 0;
            Router::Raise(e);
        }
    }
    else if (w == "touched" || w == "camreset" || w == "matchreset" || w == "playreset" || w == "matchstart")
    {
        // These words take no arguments or keys, so there is nothing to check and a checking pass
        // ends at once.
        if (!run)
            return "";
        if (w == "touched")
            Router::Raise(BallTouchedEvent{});
        else if (w == "camreset")
            Router::Raise(CameraResetEvent{});
        else if (w == "matchreset")
            Router::Raise(TeamControlEvent{1, 0, 0});
        else if (w == "playreset")
            Router::Raise(PlayResetEvent{});
        else
            Router::Raise(MatchStartEvent{});
    }
    else if (w == "setup")
    {
        CutSceneCameraEvent e;
        // Cleared explicitly so that an omitted fov, near or far is sent as 0, not as whatever the
        // event starts with.
        e.fov = e.distance = e.nearPlane = e.farPlane = 0.0f;
        std::int64_t cut = 0;
        float focus[2] = {};
        // The pair has no helper of its own, so it is looked up here; when absent, both focus
        // numbers stay 0.
        const auto f = line.keys.find("focus");
        if (!Vector(line, "pos", &e.position) || !Vector(line, "look", &e.look) ||
            !Vector(line, "up", &e.up) || !Real(line, "fov", &e.fov) || !Real(line, "near", &e.nearPlane) ||
            !Real(line, "far", &e.farPlane) || !Number(line, "cut", 0, 255, &cut) ||
            (f != line.keys.end() && !Floats(f->second, 2, focus)))
            return "bad setup value";
        if (run)
        {
            e.focusDistance = focus[0];
            e.focusRange = focus[1];
            e.cut = static_cast<std::uint8_t>(cut);
            Router::Raise(e);
        }
    }
    else if (w == "refocus" || w == "outcome")
    {
        // The forms allow four values for "refocus" and three for "outcome", so i stays inside n,
        // which has four entries.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!Int(a[i], 0, kU32, &n[i]))
                return w + " wants whole numbers";
        if (!run)
            return "";
        if (w == "refocus")
        {
            CameraRefocusEvent e;
            e.kind = static_cast<std::uint32_t>(n[0]);
            e.flyerId = static_cast<std::uint32_t>(n[1]);
            e.ballKey = static_cast<std::uint32_t>(n[2]);
            e.hold = n[3] ? 1 : 0;
            Router::Raise(e);
        }
        else
            Router::Raise(PlayOutcomeEvent{static_cast<std::uint32_t>(n[0]), static_cast<std::uint32_t>(n[1]),
                                           static_cast<std::uint32_t>(n[2])});
    }
    else if (w == "cue")
    {
        float seconds = 0.0f;
        // The seconds are a float, so n[0] stays unused and the kind is read into n[1]. IGNORE is
        // optional and defaults to 0.
        if (!Float(a[0], &seconds) || !Int(a[1], 0, kU32, &n[1]) || (a.size() > 2 && !Int(a[2], 0, 1, &n[2])))
            return "cue wants SECONDS KIND [IGNORE]";
        if (run)
        {
            CameraTimedCueEvent e;
            e.seconds = seconds;
            e.kind = static_cast<std::uint32_t>(n[1]);
            e.ignore = static_cast<std::uint8_t>(n[2]);
            Router::Raise(e);
        }
    }
    else if (w == "rules")
    {
        // Seeded from the current rules, so a line changes only the settings it names.
        std::int64_t kind = g_MatchRules.ChallengeKind, on = g_MatchRules.ChallengeOn,
                     follow = g_MatchRules.ChallengeTargetFlag;
        Vec4 ref{};
        if (!Number(line, "kind", -0x80000000ll, 0x7FFFFFFFll, &kind) || !Number(line, "on", 0, 1, &on) ||
            !Number(line, "follow", 0, 1, &follow) || !Vector(line, "ref", &ref))
            return "bad rules value";
        if (run)
        {
            g_MatchRules.ChallengeKind = static_cast<std::int32_t>(kind);
            g_MatchRules.ChallengeOn = static_cast<std::uint8_t>(on);
            g_MatchRules.ChallengeTargetFlag = static_cast<std::uint8_t>(follow);
            // Needs its own test because ref is zero when the key is missing; storing it
            // regardless would wipe the target set earlier.
            if (line.keys.count("ref"))
            {
                // The target is held as integer words, so the float's bits are copied instead of
                // its value being converted: 1.0 becomes 0x3F800000.
                g_MatchRules.ChallengeTarget[0] = std::bit_cast<std::uint32_t>(ref.x);
                g_MatchRules.ChallengeTarget[1] = std::bit_cast<std::uint32_t>(ref.y);
                g_MatchRules.ChallengeTarget[2] = std::bit_cast<std::uint32_t>(ref.z);
                g_MatchRules.ChallengeTarget[3] = 0;
            }
        }
    }
    else if (w == "debug")
    {
        // All start at zero, so each "debug" line replaces the axes, held buttons and sequence
        // together; an omitted key releases or clears its part.
        float axes[6] = {};
        std::uint8_t held[9] = {};
        std::uint64_t seq = 0;
        const auto ax = line.keys.find("axes");
        if (ax != line.keys.end() && !Floats(ax->second, 6, axes))
            return "debug axes wants six numbers";
        const auto h = line.keys.find("held");
        // "-" spells out that no button is held, with the same effect as leaving the key out.
        if (h != line.keys.end() && h->second != "-")
            for (const std::string& b : Split(h->second, ','))
            {
                // Channels 10..18 in the record's order: 10, 11, 12, 13, 14, 16, 15, 17, 18.
                static constexpr int kSlot[9] = {0, 1, 2, 3, 4, 6, 5, 7, 8};
                std::int64_t button = 0;
                if (!Int(b, 10, 18, &button))
                    return "debug held wants buttons 10 to 18, or -";
                // Button 15 gives index 5, which kSlot sends to slot 6, and button 16 goes to slot
                // 5; the other buttons keep their order.
                held[kSlot[button - 10]] = 1;
            }
        const auto s = line.keys.find("seq");
        // The limit allows all 64 bits, the width of the history it is copied to.
        if (s != line.keys.end() && !tool::ParseUnsigned(s->second, ~0ull, &seq))
            return "debug seq wants a number";
        if (run)
        {
            DebugControls& d = GameInput::Get().debug;
            d.lookPitch = axes[0];
            d.lookYaw = axes[1];
            d.strafe = axes[3];
            d.wheel = axes[4];
            d.move = axes[5];
            // Copies nine bytes, so the local array has to stay the same size as the one in
            // DebugControls.
            std::memcpy(d.held, held, sizeof(held));
            GameInput::Get().sequence.history = seq;
        }
    }
    else if (w == "cmd")
    {
        // Checking covers only a missing command. An unknown or wrong command is not noticed until
        // the line runs at its tick.
        if (line.rest.empty())
            return "cmd wants a command line";
        if (run)
            CLIRegistry::Get().ExecuteString(line.rest.c_str(), &ConsoleErrorSink::Instance());
    }
    // The empty string is the success value that ReadScript tests for.
    return "";
}

// Reads and checks the script; on a refusal prints the line and returns false with *status set.
bool ReadScript(const std::string& path, std::vector<Line>* lines, int* status)
{
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(path, &bytes))
    {
        *status = tool::SystemError(path, errno);
        return false;
    }
    std::string text(bytes.begin(), bytes.end());
    // Apply needs these parameters, but in checking mode it leaves both untouched.
    Tables scratch;
    ToolCutScenes noCutScenes;
    int number = 0;
    std::size_t start = 0;
    // The comparison includes equality so that text after the last newline is still read. Since
    // start ends up one past the end, the loop stops after that line.
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Cut before the line is split, so '#' also ends a "cmd" line and cannot be part of a
        // command.
        const std::size_t hash = raw.find('#');
        if (hash != std::string::npos)
            raw.resize(hash);
        Words words;
        // Splitting on spaces, then tabs, and dropping empty pieces treats a run of blanks as one
        // separator. A carriage return from a Windows line ending is removed from the end of a
        // word, or dropped when it stands alone.
        for (const std::string& piece : Split(raw, ' '))
            for (const std::string& word : Split(piece, '\t'))
                if (!word.empty() && word != "\r")
                    words.push_back(word.back() == '\r' ? word.substr(0, word.size() - 1) : word);
        if (words.empty())
            continue;
        // Returns false itself so that each check can report and leave in one statement. The
        // message starts with the path and line number.
        const auto refuse = [&](const std::string& reason)
        {
            *status = tool::UsageError(path + ":" + std::to_string(number) + ": " + reason);
            return false;
        };
        Line line;
        line.number = number;
        std::int64_t tick = 0;
        // The same upper limit as --ticks, so each accepted line can be reached by a run.
        if (!Int(words[0], 1, 1000000, &tick))
            return refuse("TICK wants 1 to 1000000, not '" + words[0] + "'");
        line.tick = static_cast<std::uint32_t>(tick);
        if (words.size() < 2)
            return refuse("a line wants TICK WORD");
        line.word = words[1];
        const Form* form = FindForm(line.word);
        if (!form)
            return refuse("unknown word '" + line.word + "'");
        if (line.word == "cmd")
        {
            // The first word has already parsed as a number, so the first "cmd" found is the
            // command word itself.
            const std::size_t at = raw.find("cmd");
            // Taken from the raw text instead of the split words, so spacing inside the command is
            // preserved; only blanks at its two ends are trimmed.
            line.rest = raw.substr(at + 3);
            const std::size_t first = line.rest.find_first_not_of(" \t");
            line.rest = first == std::string::npos ? "" : line.rest.substr(first);
            while (!line.rest.empty() && (line.rest.back() == ' ' || line.rest.back() == '\r'))
                line.rest.pop_back();
        }
        else
            for (std::size_t i = 2; i < words.size(); ++i)
            {
                // Any word containing '=' is a key, wherever it stands, so keys and positional
                // values may be mixed. Only the first '=' separates, and later ones belong to the
                // value.
                const std::size_t eq = words[i].find('=');
                if (eq == std::string::npos)
                {
                    line.args.push_back(words[i]);
                    continue;
                }
                const std::string key = words[i].substr(0, eq);
                if (!KeyAllowed(*form, key))
                    return refuse(line.word + " takes no " + key + "=");
                line.keys[key] = words[i].substr(eq + 1);
            }
        // Must come before Apply, which reads a[0] and a[1] without testing that they exist.
        if (static_cast<int>(line.args.size()) < form->minArgs ||
            static_cast<int>(line.args.size()) > form->maxArgs)
            return refuse(line.word + " wants " + std::to_string(form->minArgs) +
                          (form->maxArgs != form->minArgs ? " to " + std::to_string(form->maxArgs) : "") +
                          " values");
        // Dry run: the values are checked by the code that will later execute them, and nothing is
        // raised.
        const std::string reason = Apply(line, scratch, noCutScenes, false);
        if (!reason.empty())
            return refuse(reason);
        lines->push_back(line);
    }
    return true;
}

void PrintState(const CameraSystem& cs)
{
    // Modes and start ticks are printed for both player cameras, but distance, height and the
    // other pose values come from camera 0 alone.
    const PlayerCamera& p = cs.players[0];
    std::printf("tick=%u state scheme=%u debug=%u debugmode=%u mode=%u,%u start=%u,%u dist=%.5f height=%.5f "
                "tilt=%.5f bank=%.5f ahead=%.5f fov=%.5f blend=%.5f\n",
                g_tick, cs.scheme, cs.debugActive, cs.debugMode, cs.players[0].mode, cs.players[1].mode,
                cs.players[0].startTicks, cs.players[1].startTicks, p.distance, p.height, p.tilt, p.bank,
                p.lookAhead, p.fov, p.blend);
}

int Trace(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::uint64_t ticks = 0;
    const std::string* ticksText = args.Value("--ticks");
    if (ticksText && !tool::ParseUnsigned(*ticksText, 1000000, &ticks))
        return tool::BadValue("--ticks", *ticksText, "0 to 1000000");
    const std::string* humansText = args.Value("--humans");
    // Any value other than "2" counts as one human player, including a missing option.
    const std::uint32_t humans = humansText && *humansText == "2" ? 2 : 1;

    std::vector<Line> lines;
    int status = 0;
    // Returns before the heaps, router or services are touched, so a refused script leaves nothing
    // to tear down.
    if (!ReadScript(path, &lines, &status))
        return status;
    // Takes the maximum because lines need not be in tick order. A script with no lines gives 0
    // ticks, while a smaller --ticks leaves later lines unrun.
    if (!ticksText)
        for (const Line& line : lines)
            ticks = line.tick > ticks ? line.tick : ticks;

    // Installed before the engine comes up so that text written during startup also reaches
    // standard output; the old writer is put back at the end.
    ConsoleWriter previousWriter = ConsoleOutput::SetWriter(ConsoleToStdout, nullptr);
    // The heaps must exist before the router and the command registry are given one as their
    // allocator.
    HeapManager::Get().Init();
    Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    // Event types are registered before anything below subscribes to them or raises them. The
    // explicit ones after this call are further types that script lines raise.
    RegisterMatchEventTypes();
    Router::RegisterEventType<BallTouchedEvent>();
    Router::RegisterEventType<CelebrationCameraEvent>();
    Router::RegisterEventType<CameraResetEvent>();
    Router::RegisterEventType<PlayResetEvent>();
    Router::RegisterEventType<CameraTimedCueEvent>();
    Router::RegisterEventType<CameraFlagEvent>();
    Router::RegisterEventType<PlayOutcomeEvent>();
    Router::RegisterEventType<SeekerChaseEvent>();

    ToolCutScenes cutScenes;
    MatchServicesInUse().cutScenes = &cutScenes;
    g_pMatchMode = nullptr;
    ToolDataStore dataStore;
    // Assigned to the map directly, since going through SetU32 would print a datastore line for
    // the debug flag before the first tick.
    dataStore.fields[CameraSystem::kHumanPlayersField] = humans;
    dataStore.fields[CameraSystem::kDebugFlagField] = 0;
    // Returns the globals to their defaults so that nothing from an earlier run in the same
    // process shows in this trace.
    g_seekers = ToolSeekers{};
    g_dof = ToolDepthOfField{};
    g_SeekerDuelRun = SeekerDuelRun{};
    g_SeekerGameTuning = SeekerGameTuning{};
    MatchServicesInUse().seekerCamera = &g_seekers;
    CameraSystem::SetSeekerDuelCamera(&CameraSystem::DuelCamera());
    // The services are in place before the scheduler is initialised and started with the camera
    // task.
    CameraSystem::SetServices(&dataStore, &g_dof);

    GameServices& services = Services();
    // This is the one task slot the tool fills, so what follows comes from the camera and the
    // script.
    services.tasks[TASK_CAMERASYSTEM] = &CameraSystem::Get();
    GameUpdate::Get().Init(0, nullptr);
    GameUpdate::Get().Start();

    Printer printer;
    Router::Subscribe<CameraViewEvent>(&printer, &Printer::OnView);
    Router::Subscribe<ViewConfigEvent>(&printer, &Printer::OnConfig);
    Router::Subscribe<CameraModeEvent>(&printer, &Printer::OnDebug);

    Tables tables;
    const bool state = args.Has("--state");
    for (std::uint32_t t = 1; t <= ticks; ++t)
    {
        // Set before any line runs, because a line can itself cause output that prints the tick.
        g_tick = t;
        // Scans the full list every tick, which keeps file order within a tick even when ticks are
        // out of order in the file.
        for (const Line& line : lines)
            if (line.tick == t)
                Apply(line, tables, cutScenes, true);
        // Raised after all the tick's lines, so three "flyer" lines in one tick lead to a single
        // event with the three records in it.
        if (tables.sendFlyers)
            Router::Raise(tables.flyers);
        if (tables.sendBalls)
            Router::Raise(tables.balls);
        if (tables.sendTargets)
            Router::Raise(tables.targets);
        // One script tick is two scheduler steps, so a tick in the trace is not a single update of
        // the scheduler.
        GameUpdate::Get().Update();
        GameUpdate::Get().Update();
        // Catches depth-of-field writes that no view followed, so they are printed under this tick
        // and not the next.
        g_dof.Flush();
        if (state)
            PrintState(CameraSystem::Get());
    }
    // Pushes the trace out of the stdio buffer before shutdown begins.
    std::fflush(stdout);
    GameUpdate::Get().Stop();
    GameUpdate::Get().Shutdown();
    // The data store is a local of this function, so the camera system must drop its pointer
    // before the return.
    CameraSystem::SetServices(nullptr, nullptr);
    CameraSystem::SetSeekerDuelCamera(nullptr);
    MatchServicesInUse().seekerCamera = nullptr;
    ConsoleOutput::SetWriter(previousWriter, nullptr);
    return tool::kExitOk;
}

// The accepted values for --humans, which Trace relies on when it compares with "2" only.
constexpr const char* kHumans[] = {"1", "2"};

const tool::Option kTraceOptions[] = {
    {"--ticks", "N", "game ticks to run, 0..1000000 (default: the script's last tick)"},
    {"--humans", "N", "the DataStore's number of human players (default 1)", nullptr, kHumans},
    {"--state", nullptr, "after each tick, one state line of the camera system and player camera 0"},
};

// The help text below documents the script language, so a change to kForms or to a branch of Apply
// has to be repeated there.
const tool::Command kCommands[] = {
    SplineCommand(),
    PathCommand(),
    {"trace", "SCRIPT", "run the camera task on a script and print every view it publishes", kTraceOptions, 1,
     1, Trace,
     "Brings up the heaps, the router, the command tree and the scheduler with only the camera\n"
     "system in its CAMERASYSTEM slot, the match's event types, no match mode (the fixed hoop ends)\n"
     "and a DataStore whose human-player count is --humans. Per tick t = 1..N: the script's lines of\n"
     "tick t in file order; the flyer, ball and target tables once a line has set a record of their\n"
     "kind; two scheduler steps. Script lines are TICK WORD ARGS ('#' starts a comment, vectors are\n"
     "x,y,z, records start zeroed; one never set is unwritten, with slot, team and ball role -1):\n"
     "  flyer I team=T valid=B role=R disp=V vel=V quat=X,Y,Z,W    ball I kind=K key=N held=B disp=V vel=V\n"
     "  target I valid=B visible=B player=P pos=V                  carrier TEAM FLYER\n"
     "  possession TEAM CHANGED   goal KIND   touched   celebrate KIND   camreset   matchreset\n"
     "  playreset   matchstart   mode MODE RESET   pause B   hold B   cutscene B\n"
     "  setup pos=V look=V up=V fov=F near=N far=F focus=D,R cut=C\n"
     "  refocus KIND FLYER KEY HOLD   cue SECONDS KIND [IGNORE]   pass TEAM STARTED\n"
     "  outcome TEAM KIND RESULT   flag F   chase PHASE [A [B]]   rules kind=K on=B follow=B ref=V\n"
     "  seeker I active=B team=T computer=B boosting=B result=B amount=F attack=N reaction=N power=F\n"
     "    actor=ROWS own=ROWS      (the facts of team I's seeker; ROWS x,y,z;x,y,z;x,y,z;x,y,z, row 3 the\n"
     "    position)\n"
     "  record I motion=V frame=ROWS dist=D    step N    tune fovdelta=F dropback=F    dof range=F\n"
     "  debug axes=A0,A1,A2,A3,A4,A5 held=N[,N...]|- seq=0xHEX    cmd LINE\n"
     "Standard output, floats %.5f, one line per event the camera raised, in raise order:\n"
     "  tick=T view=V player=P pos=X,Y,Z look=X,Y,Z up=X,Y,Z fov=F fovv=F near=N far=F focus=D,R cut=C\n"
     "  tick=T config views=N stacked=S wide=W\n"
     "  tick=T debug active=A\n"
     "  tick=T datastore 0x0F5C72AE=V\n"
     "  tick=T smallball ticks=N pos=X,Y,Z fwd=X,Y,Z       (the duel's opening shot moves the small ball)\n"
     "  tick=T dof enable=E range=R                          (the boost look wrote depth of field)\n"
     "  tick=T state scheme=S debug=A debugmode=M mode=M0,M1 start=K0,K1 dist=D height=H tilt=T\n"
     "    bank=B ahead=A fov=F blend=L                                    (--state, last)\n"
     "A bad line is wrong use, 'kvt-camera: SCRIPT:LINE: <reason>', before anything runs."},
};

const tool::ToolTable kTable = {
    "kvt-camera", "Runs the game's camera task on a script of match events and debug-pad states.",
    kCommands,    {},
    {},           "A script that cannot be read gives status 1.",
};

} // namespace

int CameraToolMain(int argc, char** argv)
{
    // The name is set first so that it is in place for messages produced while RunTool handles the
    // arguments and runs the command.
    tool::SetToolName("kvt-camera");
    return tool::RunTool(kTable, argc, argv);
}
