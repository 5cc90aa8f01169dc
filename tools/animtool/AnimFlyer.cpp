/*
 * Drives one match flyer's animation control from a timed text script and prints its state, tick
 * by tick, on standard output. Flyer checks its options, applies tuning values and files and
 * parses the whole script into Line records before it mounts the folder and builds the model. In
 * each tick the manager's two update passes run first, then the script lines due, the fly, bank
 * and orientation inputs and the pose pass, and the state lines print last. AnimCtrlRun uses the
 * same CommandTree to apply one tuning file and print the values. The tuning values, router,
 * manager and command registry are process-wide, so set-up and teardown order matters.
 */
#include "AnimFlyer.h"

#include "AnimFolder.h"
#include "ToolArgs.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include "Actors/FlyerActor.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Common/MathFunctions.h"
#include "Common/Random.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimCtrl.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "GameUpdate/AnimObjControl/FlyerTuning.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "Memory/MallocMemory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// One allocator is handed to the command registry, the mounted folder, the router and the
// animation manager. At namespace scope it outlives the locals of Flyer, so the pointer stays good
// while their destructors run.
MallocMemory g_memory;

// Nine significant digits are enough to read a float back as the same value, so two runs can be
// compared as text: 0.1f prints as 0.100000001. The longest result, such as -1.23456789e-308, fits
// the buffer easily.
std::string G(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Goes row by row: i / 4 is the row and i % 4 the column, so value 13 is m[3][1]. This is the
// order in which the world directive reads its 16 numbers.
std::string Matrix(const Matrix44& m)
{
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += (i ? "," : "") + G(m.m[i / 4][i % 4]);
    return s;
}

// An empty text gives no parts, and a separator at the very end adds none: "1,2," gives two parts.
// An empty part in the middle is kept, so "1,,2" gives three, and the callers that parse numbers
// refuse it.
std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string p; std::getline(ss, p, by);)
        parts.push_back(p);
    return parts;
}

// The limit of 1e30 keeps a later cast to float finite, as a float reaches about 3.4e38. A number
// outside the limit has already been stored in out when false is returned, so callers must not use
// it then.
bool Number(const std::string& text, double* out)
{
    return tool::ParseDouble(text, out) && std::isfinite(*out) && *out >= -1e30 && *out <= 1e30;
}

bool Whole(const std::string& text, std::int64_t lo, std::int64_t hi, std::int64_t* out)
{
    return tool::ParseSigned(text, lo, hi, out);
}

// Asks for exactly n numbers. When a later part is bad the earlier ones are already stored, which
// does no harm because the caller then refuses the whole line.
bool Floats(const std::string& text, std::size_t n, float* out)
{
    const std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        double d = 0.0;
        if (!Number(parts[i], &d))
            return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

// One script directive.
struct Line
{
    // From 1 to 1000000, the same ceiling as --ticks. A line whose tick lies beyond the run's last
    // tick is parsed and checked but never runs.
    std::int64_t tick = 0;
    std::string verb;
    std::vector<std::string> words; // after the verb, options excluded
    // key=value options and bare flags
    std::int64_t sub = 0;
    // ParseLine takes the options on any verb; RunLine reads them just for the verbs that use
    // them, so "@1 boost loop" is accepted and the loop has no effect.
    bool noRotate = false, loop = false;
    double speed = 1.0, start = 0.0;
    std::int64_t code = 5, blend = -1, flags = 0;
    // Shared by the verbs that take numbers: the single value of fly, bank, turn, climb and opos
    // in f[0], a point or direction in f[0..2], the two angle pairs of special in f[0..3], and a
    // whole matrix for world.
    float f[16] = {};
    // Whole-number operands: a holds the kind, row, slot, bit, id, state or time that the verb
    // names, and b the second one, which is the time of special, the priority of target or the
    // value of flag.
    std::int64_t a = 0, b = 0;
};

// Parses one line; the reason when it is refused.
bool ParseLine(const std::string& text, Line* out, std::string* why)
{
    // Words are split at white space, so a list such as X,Y,Z must be written without blanks
    // inside.
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    // The size tests come first, so w[0][0] and substr(1) are reached only when they exist. "@12
    // boost" gives tick 12; a bare "@" or a line with no verb is refused.
    if (w.size() < 2 || w[0].size() < 2 || w[0][0] != '@' || !Whole(w[0].substr(1), 1, 1000000, &out->tick))
    {
        *why = "a line is \"@TICK DIRECTIVE ...\"";
        return false;
    }
    Line& l = *out;
    l.verb = w[1];
    // Options may stand anywhere after the verb. What is not recognised stays a plain word in its
    // order, and the word count below then catches most slips: "@1 direct 4 spede=2" leaves two
    // words where direct takes one.
    for (std::size_t i = 2; i < w.size(); ++i)
    {
        const std::string& s = w[i];
        // The flags match the whole word and the keyed options need an equals sign, so "loop=1"
        // and a bare "speed" both end up among the plain words.
        const auto eq = s.find('=');
        const std::string key = eq == std::string::npos ? s : s.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : s.substr(eq + 1);
        bool ok = true;
        if (s == "norotate")
            l.noRotate = true;
        else if (s == "loop")
            l.loop = true;
        else if (eq != std::string::npos && key == "sub")
            ok = Whole(value, -2147483647, 2147483647, &l.sub);
        else if (eq != std::string::npos && key == "speed")
            ok = Number(value, &l.speed);
        else if (eq != std::string::npos && key == "start")
            ok = Number(value, &l.start);
        else if (eq != std::string::npos && key == "code")
            ok = Whole(value, -2147483647, 2147483647, &l.code);
        else if (eq != std::string::npos && key == "blend")
            ok = Whole(value, -1, 32767, &l.blend);
        else if (eq != std::string::npos && key == "flags")
            ok = Whole(value, 0, 2147483647, &l.flags);
        else
            l.words.push_back(s);
        // Checked once for all the keyed options; s is the whole word, so the message reads like
        // "bad value blend=x".
        if (!ok)
        {
            *why = "bad value " + s;
            return false;
        }
    }
    const std::vector<std::string>& a = l.words;
    // Has to run before whole, number or Floats in each branch, because those index the words
    // without a bounds check. The && chains below rely on this order.
    auto want = [&](std::size_t n, const char* form)
    {
        if (a.size() == n)
            return true;
        *why = std::string(l.verb) + " takes " + form;
        return false;
    };
    auto whole = [&](std::size_t i, std::int64_t lo, std::int64_t hi, std::int64_t* v, const char* what)
    {
        if (Whole(a[i], lo, hi, v))
            return true;
        *why = std::string("bad ") + what + " " + a[i];
        return false;
    };
    // Stores in f[0] whichever word it reads, so opos, whose number is its second word, still
    // leaves the frame in f[0].
    auto number = [&](std::size_t i, const char* what)
    {
        double d = 0.0;
        if (Number(a[i], &d))
        {
            l.f[0] = static_cast<float>(d);
            return true;
        }
        *why = std::string("bad ") + what + " " + a[i];
        return false;
    };
    const std::string& v = l.verb;
    if (v == "fly" || v == "bank" || v == "turn" || v == "climb")
        return want(1, "one number") && number(0, "number");
    if (v == "world")
    {
        if (!want(1, "16 numbers M00,...,M33"))
            return false;
        if (Floats(a[0], 16, l.f))
            return true;
        *why = "world takes 16 numbers M00,...,M33";
        return false;
    }
    if (v == "resetbody" || v == "boost" || v == "restart" || v == "stopspecials")
        return want(0, "nothing");
    if (v == "request" || v == "retarget")
        return want(1, "KIND") && whole(0, -2147483647, 2147483647, &l.a, "kind");
    if (v == "special")
    {
        // The words are the kind, the first angle pair, the second pair and the time. The time is
        // held to the 16-bit signed range.
        if (!want(4, "KIND FP,FY TP,TY MS") || !whole(0, -2147483647, 2147483647, &l.a, "kind") ||
            !whole(3, -32768, 32767, &l.b, "time"))
            return false;
        // The second pair goes right behind the first: "10,20 30,40" gives f = 10, 20, 30, 40.
        // They stay in degrees here, and RunLine turns them into radians.
        if (Floats(a[1], 2, l.f) && Floats(a[2], 2, l.f + 2))
            return true;
        *why = "special takes pitch,yaw pairs in degrees";
        return false;
    }
    if (v == "byname")
        return want(1, "NAME");
    if (v == "direct")
        return want(1, "ROW") && whole(0, -2147483647, 2147483647, &l.a, "row");
    // Held to the 16-bit range because RunLine casts the time to the std::int16_t field of the
    // request.
    if (v == "windup")
        return want(1, "MS") && whole(0, -32768, 32767, &l.a, "time");
    if (v == "release")
    {
        if (!want(1, "X,Y,Z"))
            return false;
        if (Floats(a[0], 3, l.f))
            return true;
        *why = "release takes X,Y,Z";
        return false;
    }
    if (v == "stop")
        return want(1, "SLOT") && whole(0, 0, 12, &l.a, "slot");
    // The bit must be 0 to 31, as RunLine shifts 1u by it and a shift of 32 or more would be
    // undefined. Bit 2 with value 1 sets the mask 0x4 in the control's flags; value 0 clears it.
    if (v == "flag")
        return want(2, "BIT 0|1") && whole(0, 0, 31, &l.a, "bit") && whole(1, 0, 1, &l.b, "value");
    if (v == "forcecatch")
        return want(1, "ROW") && whole(0, -2147483647, 2147483647, &l.a, "row");
    if (v == "opos")
        return want(2, "ROW FRAME") && whole(0, -2147483647, 2147483647, &l.a, "row") && number(1, "frame");
    if (v == "target")
    {
        if (!want(3, "ID PRIO X,Y,Z") || !whole(0, -2147483647, 2147483647, &l.a, "id") ||
            !whole(1, -2147483647, 2147483647, &l.b, "priority"))
            return false;
        if (Floats(a[2], 3, l.f))
            return true;
        *why = "target takes X,Y,Z";
        return false;
    }
    if (v == "cleartargets" || v == "lookahead" || v == "reset")
        return want(0, "nothing");
    if (v == "stare")
    {
        // The time is the second word but goes into a, since stare has no other whole number; the
        // point fills f[0..2].
        if (!want(2, "X,Y,Z MS") || !whole(1, -2147483647, 2147483647, &l.a, "time"))
            return false;
        if (Floats(a[0], 3, l.f))
            return true;
        *why = "stare takes X,Y,Z";
        return false;
    }
    // RunLine writes this straight into the head look's state field, so the range is enforced
    // here.
    if (v == "headstate")
        return want(1, "S") && whole(0, 0, 3, &l.a, "state");
    if (v == "suspend")
        return want(1, "0|1") && whole(0, 0, 1, &l.a, "value");
    *why = "unknown directive " + v;
    return false;
}

// The AnimCtrl and Handling values these commands read, by name.
bool SetValue(const std::string& text)
{
    // Splits at the first equals sign and looks the name up in the float table, the int table,
    // then the tuning floats and the tuning bytes. The first match wins, and an unknown name or a
    // bad number returns false.
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string name = text.substr(0, eq);
    double d = 0.0;
    if (!tool::ParseDouble(text.substr(eq + 1), &d))
        return false;
    struct Int
    {
        const char* name;
        int* value;
    };
    struct Float
    {
        const char* name;
        float* value;
    };
    // Each row pairs a name with the address of the live global, so a match changes what the
    // animation code reads from then on.
    const Float floats[] = {
        {"FLYING_POSITION_EARLY_FADE_TIME_MS", &FLYING_POSITION_EARLY_FADE_TIME_MS},
        {"FLYING_POSITION_BLEND_FACTOR_OVERRIDE", &FLYING_POSITION_BLEND_FACTOR_OVERRIDE},
        {"FLYING_POSITION_BLEND_FACTOR_VELOCITY", &FLYING_POSITION_BLEND_FACTOR_VELOCITY},
        {"FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER", &FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER},
        {"BANKING_BLEND_FACTOR_VELOCITY", &BANKING_BLEND_FACTOR_VELOCITY},
        {"ANIM_GLOBAL_PLAYBACK_SPEED", &ANIM_GLOBAL_PLAYBACK_SPEED},
        {"ANIM_COORD_SCALING_FACTOR", &ANIM_COORD_SCALING_FACTOR},
        {"MODEL_OFFSET_Y", &MODEL_OFFSET_Y},
    };
    const Int ints[] = {
        {"ANIM_EVENT_BLEND_TIME_MS", &ANIM_EVENT_BLEND_TIME_MS},
        {"CLOAK_ANIM_BLEND_TIME_MS", &CLOAK_ANIM_BLEND_TIME_MS},
        {"CHASER_SPECIAL_ANIM_BLEND_TIME_MS", &CHASER_SPECIAL_ANIM_BLEND_TIME_MS},
    };
    for (const Float& f : floats)
        if (name == f.name)
        {
            *f.value = static_cast<float>(d);
            return true;
        }
    for (const Int& i : ints)
        if (name == i.name)
        {
            // Written as a negated range so that a NaN fails too, since converting it or a number
            // out of range to int is undefined. Inside the range the fraction is cut off: 250.9
            // becomes 250.
            if (!(d >= -2147483648.0 && d < 2147483648.0))
                return false;
            *i.value = static_cast<int>(d);
            return true;
        }
    if (float* f = FlyerTuning_FindFloat(name.c_str()))
    {
        *f = static_cast<float>(d);
        return true;
    }
    // Bytes act as switches: any number other than 0 stores 1, so 0.5 turns one on.
    if (std::uint8_t* b = FlyerTuning_FindByte(name.c_str()))
    {
        *b = d != 0.0 ? 1 : 0;
        return true;
    }
    return false;
}

// What the tick's listeners heard, in order.
struct Listener
{
    // Id 1 is the one Flyer gives its model with SetActorId, so a pose event for another actor
    // does not count.
    void OnPose(AnimPoseEvent* e)
    {
        if (e->record.actorId == 1)
            published = true;
    }
    void OnContact(FlyerContactEvent* e) { lines.push_back("event contact code=" + std::to_string(e->code)); }
    void OnAnim(FlyerAnimEvent* e)
    {
        lines.push_back("event anim index=" + std::to_string(e->eventIndex) +
                        " id=" + std::to_string(e->eventId));
    }
    // Set back to false at the start of each tick, so it tells whether a pose event came during
    // that tick.
    bool published = false;
    // RunLine adds its request and retarget lines to this same list, so they and the events print
    // in the order in which they happened.
    std::vector<std::string> lines;
};

// The rider's world matrix as the script moves it.
struct Motion
{
    // Rows 0 to 2 are the rider's right, up and forward axes and row 3 is its position.
    Matrix44 world = Matrix44_Identity();
    // Set by the first turn or climb line and not cleared again, so "turn 0" is the way to make
    // the rider fly straight ahead.
    bool moving = false;
    float turn = 0.0f, climb = 0.0f; // degrees per tick

    // Turns first and moves afterwards, so the step of one unit follows the new heading. From the
    // identity with turn and climb at 0, the position is 0,0,1 after one step and 0,0,2 after two.
    void Step()
    {
        if (!moving)
            return;
        const float d = kMathPi / 180.0f;
        Matrix44 r, out;
        // About the rider's own up axis, +z toward +x; then about its right axis, forward up.
        Matrix44_SetRotationY(r, turn * d);
        // A copy of the axes without the translation; the position in world stays untouched until
        // the move at the end.
        Matrix44 axes = world;
        axes.m[3][0] = axes.m[3][1] = axes.m[3][2] = 0.0f;
        Matrix44_Multiply(r, axes, out);
        Matrix44_SetRotationX(r, -climb * d);
        Matrix44_Multiply(r, out, axes);
        // Copies the three axis rows only, which keeps the position in row 3.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                world.m[i][j] = axes.m[i][j];
        for (int j = 0; j < 3; ++j)
            world.m[3][j] += world.m[2][j];
    }
};

// Each entry is a single digit, which lets Flyer take the style from the first character alone.
const char* const kStyles[] = {"0", "1", "2"};
// The names --print accepts. A new kind also needs its own test where the state is printed, and
// its name in the refusal text and in the help.
const char* const kPrints[] = {"slots", "timers", "lean",  "contact", "nodes",
                               "table", "head",   "swish", "cape"};

// Keeps console lines out of standard output, which carries the state and value lines.
void ConsoleToStderr(void*, const char* text)
{
    std::fputs(text, stderr);
}

// The command tree as the game has it, with the console's lines on standard error; taken down
// again (every node freed) when it goes.
struct CommandTree
{
    CommandTree()
    {
        // The old writer is kept so that the destructor can put it back. The allocator is set
        // before a tuning file can make the group register its commands.
        previous = ConsoleOutput::SetWriter(ConsoleToStderr, nullptr);
        CLIRegistry::Get().SetAllocator(&g_memory);
        AnimCtrl::Reset();
    }
    ~CommandTree()
    {
        // The registry is reset while its allocator is still set, since its nodes are freed
        // through it. The writer goes back last, so a console line printed during the teardown
        // still reaches standard error.
        AnimCtrl::Reset();
        CLIRegistry::Get().Reset();
        CLIRegistry::Get().SetAllocator(nullptr);
        ConsoleOutput::SetWriter(previous, nullptr);
    }
    // Reads a tuning file whole and delivers it as the script's request does, with a request
    // pending; false (errno kept) when it cannot be read.
    bool Apply(const std::string& file)
    {
        std::vector<std::uint8_t> bytes;
        if (!tool::ReadWholeFile(file, &bytes))
            return false;
        // Kept: the group may run a delivered text again.
        texts.emplace_back(bytes.begin(), bytes.end());
        AnimCtrl::SetPending();
        AnimCtrl::OnFileLoaded(texts.back().data(), static_cast<std::uint32_t>(texts.back().size()));
        return true;
    }
    ConsoleWriter previous = nullptr;
    std::vector<std::string> texts;
};

// The fly, bank, turn, climb and world verbs only change inputs that Flyer applies after the
// tick's script lines, and these keep their values in later ticks. The other verbs act at once.
// Lines for the output go to out, the list the listener also fills.
void RunLine(const Line& l, MatchFlyerModel& model, Motion& motion, float& fly, float& bank,
             std::vector<std::string>& out)
{
    SFlyerAnimControl& c = model.flyer;
    const std::string& v = l.verb;
    const float d = kMathPi / 180.0f;
    // No value is lost in this cast, because ParseLine holds each use of a to a range that fits 32
    // bits.
    const std::int32_t a = static_cast<std::int32_t>(l.a);
    if (v == "fly")
        fly = l.f[0];
    else if (v == "bank")
        bank = l.f[0];
    else if (v == "turn" || v == "climb")
    {
        (v == "turn" ? motion.turn : motion.climb) = l.f[0];
        // Also set when the number is 0, so the rider then moves straight ahead by one unit a
        // tick.
        motion.moving = true;
    }
    else if (v == "world")
        std::memcpy(&motion.world.m[0][0], l.f, sizeof l.f);
    else if (v == "resetbody")
        c.ResetBodyMotion(motion.world);
    else if (v == "request")
    {
        FlyerAnimRequest r;
        c.BuildRequest(&r, a, static_cast<std::int32_t>(l.sub), l.noRotate);
        model.PlayRequest(&r);
    }
    else if (v == "special")
    {
        FlyerAnimRequest r;
        Vec4 offset;
        // Both angle pairs are turned from degrees into radians by d, so 90 is passed as about
        // 1.5708. The first pair goes in before the offset, the second as the last argument.
        c.StartSpecialAnim(&r, Vec4{}, a, static_cast<std::int32_t>(l.sub),
                           Vec4{l.f[0] * d, l.f[1] * d, 0, 0}, &offset, static_cast<std::int32_t>(l.b),
                           l.noRotate, Vec4{l.f[2] * d, l.f[3] * d, 0, 0});
        // Added before PlayRequest, so this line stands ahead of any event line that playing the
        // request brings.
        out.push_back("request row=" + std::to_string(r.row) + " offset=" + G(offset.x) + "," + G(offset.y) +
                      "," + G(offset.z));
        model.PlayRequest(&r);
    }
    else if (v == "byname")
    {
        FlyerAnimRequest r;
        c.BuildRequestByName(&r, 0, l.words[0].c_str(), l.loop, static_cast<float>(l.speed),
                             static_cast<float>(l.start));
        model.PlayRequest(&r);
    }
    else if (v == "direct")
        c.PlayDirect(static_cast<std::int32_t>(l.code), a, kAnimNullHandle,
                     static_cast<std::int32_t>(l.blend), static_cast<float>(l.speed),
                     static_cast<float>(l.start), static_cast<std::int32_t>(l.flags), l.loop ? 1 : 0);
    else if (v == "windup" || v == "release")
    {
        // The two halves of a throw differ in the kind they build, 6 or 7, and in the one field
        // filled afterwards: a time for the wind-up, a direction with w = 0 for the release.
        FlyerAnimRequest r;
        c.BuildRequest(&r, v == "windup" ? 6 : 7, 0, false);
        if (v == "windup")
            r.time = static_cast<std::int16_t>(a);
        else
            r.direction = Vec4{l.f[0], l.f[1], l.f[2], 0.0f};
        model.PlayRequest(&r);
    }
    else if (v == "retarget")
        out.push_back("retarget seconds=" + G(c.RetargetPendingVolley(a)));
    else if (v == "boost")
        c.PlayBoost(true);
    else if (v == "restart")
        c.RestartFlight();
    else if (v == "stop")
        c.StopSlot(a);
    else if (v == "stopspecials")
    {
        // Both ends of the slot range are included.
        for (std::int32_t s = SFlyerAnimControl::kFirstSpecialSlot; s <= SFlyerAnimControl::kLastSpecialSlot;
             ++s)
            c.StopSlot(s);
        // The wind-up and pending bits and the pending row are cleared together with the slots, so
        // that no half-done throw or waiting row stays marked; -1 stands for no row.
        c.flags &= ~(SFlyerAnimControl::kFlagThrowWindUp | SFlyerAnimControl::kFlagSpecialPending);
        c.pendingRow = -1;
    }
    else if (v == "flag")
        c.flags = l.b ? c.flags | (1u << l.a) : c.flags & ~(1u << l.a);
    else if (v == "forcecatch")
        FlyerAnim_SetForcedCatchRow(a);
    else if (v == "opos")
        AnimationObjectControl::Get().SetOPosStartFrame(a, l.f[0]);
    else if (v == "target")
        c.headLook.AddTarget(a, static_cast<std::int32_t>(l.b), Vec4{l.f[0], l.f[1], l.f[2], 1.0f});
    else if (v == "cleartargets")
        c.headLook.ClearTargets();
    else if (v == "lookahead")
        c.headLook.LookAheadNow();
    else if (v == "reset")
        c.headLook.Reset();
    else if (v == "stare")
        c.headLook.StareAt(Vec4{l.f[0], l.f[1], l.f[2], 1.0f}, a);
    else if (v == "headstate")
        c.headLook.state = a;
    else if (v == "suspend")
        c.headLook.modeFlags =
            static_cast<std::uint8_t>(a ? c.headLook.modeFlags | FlyerHeadLook::kSuspended
                                        : c.headLook.modeFlags & ~FlyerHeadLook::kSuspended);
}

std::string Xyz(const Vec4& v)
{
    return G(v.x) + "," + G(v.y) + "," + G(v.z);
}

void PrintSecondary(const SFlyerAnimControl& c, bool head, bool swish, bool cape)
{
    if (head)
    {
        const FlyerHeadLook& h = c.headLook;
        const LookTargetList& t = h.targets;
        // One digit per entry in list order, 1 for visible and 0 for not.
        std::string visible;
        for (const LookTarget& e : t.entries)
            visible += e.visible ? '1' : '0';
        // The last two timer numbers are bits 0 and 1 of lookTimerFlags, running and expired:
        // flags of 2 print as 0,1.
        std::printf(
            "head state=%d mode=%d flags=%d aim=%d blend=%s target=%s current=%s timer=%s,%d,%d id=%d "
            "index=%d second=%d headpos=%s look=%s visible=%s\n",
            h.state, h.mode, h.modeFlags, h.aimKind, G(h.blend).c_str(), G(h.targetTurn).c_str(),
            G(h.currentTurn).c_str(), G(h.lookTimer).c_str(), h.lookTimerFlags & 1,
            (h.lookTimerFlags >> 1) & 1, t.currentIdentifier, t.currentIndex, t.secondIndex,
            Xyz(t.headPosition).c_str(), Xyz(t.lookPoint).c_str(), visible.c_str());
    }
    if (swish)
    {
        // Takes a pointer, so the array's length is not known here and the loop relies on both
        // hair and broom having kSwishRecords entries. Each gives its value and then its weight.
        auto records = [](const FlyerSwishChannel* r)
        {
            std::string s;
            for (int i = 0; i < SFlyerAnimControl::kSwishRecords; ++i)
                s += (i ? "," : "") + G(r[i].value) + "," + G(r[i].weight);
            return s;
        };
        // The hair roles come first and the broom roles after them in one list, so each broom
        // entry can start with a comma.
        std::string roles;
        for (int i = 0; i < SFlyerAnimControl::kSwishRecords; ++i)
            roles += (i ? "," : "") + std::to_string(c.hair[i].role);
        for (int i = 0; i < SFlyerAnimControl::kSwishRecords; ++i)
            roles += "," + std::to_string(c.broom[i].role);
        std::printf("swish hair=%s broom=%s roles=%s set=%d\n", records(c.hair).c_str(),
                    records(c.broom).c_str(), roles.c_str(), c.hairSet);
    }
    if (cape)
        std::printf("cape angles=%s,%s velocity=%s,%s clamp=%d,%d attach=%s\n", G(c.capeA).c_str(),
                    G(c.capeB).c_str(), G(c.capeVelocity.x).c_str(), G(c.capeVelocity.y).c_str(),
                    (c.flags & SFlyerAnimControl::kFlagCapeClampX) ? 1 : 0,
                    (c.flags & SFlyerAnimControl::kFlagCapeClampY) ? 1 : 0, Xyz(c.capeAttach).c_str());
}

void PrintState(const MatchFlyerModel& model, const std::string& print,
                const std::vector<std::int32_t>& nodes)
{
    const SFlyerAnimControl& c = model.flyer;
    // The strings made by G live until the whole printf call ends, so passing their c_str()
    // pointers is valid.
    std::printf("control flags=0x%08X fly=%s bank=%s lastfly=%s lastbank=%s contactnode=%d special=%d "
                "pending=%d,%d,%d total=%d\n",
                c.flags, G(c.flyFactor).c_str(), G(c.bankFactor).c_str(), G(c.lastFlyWeight).c_str(),
                G(c.lastBankWeight).c_str(), c.contactNode, c.GetSpecialAnimId(), c.pendingRow, c.pendingCode,
                c.pendingDue, c.totalTime);
    const std::vector<std::string> kinds = Split(print, ',');
    auto wants = [&](const char* k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
    // A stopped slot prints nothing, so the number of slot lines changes from tick to tick; a slot
    // is known by its printed number.
    if (wants("slots"))
        for (std::int32_t i = 0; i < SFlyerAnimControl::kChannels; ++i)
        {
            const FlyerAnimSlot& s = c.slots[i];
            if (s.state == FlyerAnimSlot::kStopped)
                continue;
            // When the current index lies outside the request array, the row and speed are read
            // from request 0 instead of past the array. The index itself prints as it is.
            const bool valid = s.current >= 0 && s.current < FlyerAnimSlot::kRequests;
            const FlyerSlotRequest& r = s.requests[valid ? s.current : 0];
            std::printf(
                "slot %d state=%d code=%d row=%d weight=%s elapsed=%s total=%s request=%d/%d speed=%s\n", i,
                s.state, s.code, r.row, G(s.weight).c_str(), G(s.elapsed).c_str(), G(s.totalDuration).c_str(),
                s.current, s.count, G(r.speed).c_str());
        }
    if (wants("timers"))
        for (std::int32_t i = 0; i < SFlyerAnimControl::kTimers; ++i)
        {
            const FlyerTimer& t = c.timers[i];
            // A timer that is not running and has nothing left is skipped; one halted with time
            // remaining still prints.
            if (!t.Running() && t.remaining == 0.0f)
                continue;
            std::printf("timer %d remaining=%s running=%d expired=%d\n", i, G(t.remaining).c_str(),
                        t.Running() ? 1 : 0, t.Expired() ? 1 : 0);
        }
    if (wants("lean"))
        std::printf("lean matrix=%s vector=%s,%s,%s factor=%s velocity=%s pitchvel=%s yawvel=%s\n",
                    Matrix(c.leanMatrix).c_str(), G(c.leanVector.x).c_str(), G(c.leanVector.y).c_str(),
                    G(c.leanVector.z).c_str(), G(c.leanFactor).c_str(), G(c.leanVelocity).c_str(),
                    G(c.pitchVelocity).c_str(), G(c.yawVelocity).c_str());
    if (wants("contact"))
    {
        // ContactPoint fills the matrix and is reached through a const_cast because the model is
        // const here. The point printed is the matrix's translation row, repeated for easy
        // reading.
        Matrix44 m;
        const_cast<SFlyerAnimControl&>(c).ContactPoint(m);
        std::printf("contact matrix=%s point=%s,%s,%s\n", Matrix(m).c_str(), G(m.m[3][0]).c_str(),
                    G(m.m[3][1]).c_str(), G(m.m[3][2]).c_str());
    }
    PrintSecondary(c, wants("head"), wants("swish"), wants("cape"));
    // The model's control is tested first, as its node count is needed for the bounds check.
    if (wants("nodes") && model.control)
        for (std::int32_t i : nodes)
        {
            // The --nodes option accepts indices up to 65535 without knowing the skeleton, so one
            // the model does not have is passed over silently.
            if (i < 0 || i >= model.control->nodeCount)
                continue;
            Matrix44 m;
            model.GetNodeWorldMatrix(i, m);
            std::printf("node %d world=%s\n", i, Matrix(m).c_str());
        }
}

void PrintTable()
{
    for (std::int32_t t = 0; t < 2; ++t)
    {
        // A missing table makes the loop condition false at once, so nothing prints for it.
        const FlyerAnimTable* table = FlyerAnimTables_Get(t);
        for (std::int32_t i = 0; table && i < table->count; ++i)
        {
            const FlyerAnimRecord& r = table->rows[i];
            // Rows with contact kind -1 are left out, so the printed row numbers can have gaps.
            if (r.contactKind == -1)
                continue;
            std::printf("offset table=%d row=%d kind=%d node=%d x=%s y=%s z=%s\n", t, i, r.contactKind,
                        r.contactNode, G(r.offsetX).c_str(), G(r.offsetY).c_str(), G(r.offsetZ).c_str());
        }
    }
}

// Options and script are checked before the model is built, so a bad one ends the run before any
// tick prints. Once the manager is up there are no early returns: a failure only sets status, and
// the shared teardown at the end still runs.
int Flyer(const tool::Args& args)
{
    const std::string* anims = args.Value("--anims");
    if (!anims)
        return tool::UsageError("flyer needs --anims SET.FAs");
    std::int64_t style = 0;
    if (const std::string* s = args.Value("--style"))
        style = (*s)[0] - '0';
    std::uint64_t ticks = 48, seed = 1;
    if (args.Value("--ticks") &&
        (!tool::ParseUnsigned(*args.Value("--ticks"), 1000000, &ticks) || ticks == 0))
        return tool::BadValue("--ticks", *args.Value("--ticks"), "1..1000000");
    if (args.Value("--seed") && !tool::ParseUnsigned(*args.Value("--seed"), 4294967295u, &seed))
        return tool::BadValue("--seed", *args.Value("--seed"), "0..4294967295");
    double step = AnimationObjectControl::kDefaultStep;
    if (args.Value("--step") && (!Number(*args.Value("--step"), &step) || step < 0.0 || step > 1e6))
        return tool::BadValue("--step", *args.Value("--step"), "a step in ms, 0 or more");
    // Kinds are checked against kPrints here, so PrintState can ignore unknown names. A gap such
    // as "slots,,lean" is refused, because the empty name is not in the list.
    std::string print;
    if (const std::string* p = args.Value("--print"))
    {
        for (const std::string& k : Split(*p, ','))
            if (std::find(std::begin(kPrints), std::end(kPrints), k) == std::end(kPrints))
                return tool::BadValue("--print", *p, "slots,timers,lean,contact,nodes,table,head,swish,cape");
        print = *p;
    }
    const std::vector<std::string> printKinds = Split(print, ',');
    // Kept apart from the other kinds because the table prints once in the run and does not depend
    // on --at.
    const bool printTable = std::find(printKinds.begin(), printKinds.end(), "table") != printKinds.end();
    std::vector<std::int32_t> nodes = {0, 1, 5, 9};
    if (const std::string* n = args.Value("--nodes"))
    {
        // A list given by the user replaces the default nodes instead of adding to them.
        nodes.clear();
        for (const std::string& k : Split(*n, ','))
        {
            std::int64_t v = 0;
            if (!Whole(k, 0, 65535, &v))
                return tool::BadValue("--nodes", *n, "node indices I,J,...");
            nodes.push_back(static_cast<std::int32_t>(v));
        }
    }
    // Read after --ticks because the run's length is the upper limit of each entry. An empty list
    // means that every tick prints its state.
    std::vector<std::uint64_t> at;
    if (const std::string* list = args.Value("--at"))
        for (const std::string& k : Split(*list, ','))
        {
            std::uint64_t v = 0;
            if (!tool::ParseUnsigned(k, ticks, &v) || v == 0)
                return tool::BadValue("--at", *list, "ticks K[,K...] from 1 to --ticks");
            at.push_back(v);
        }

    // Values the control reads, restored when the run ends.
    AnimCtrlValues_Reset();
    FlyerTuning_Reset();
    // Runs through args.given because the option may be repeated; for the same name the last one
    // counts. All of these go in before the first tuning file, wherever they stand on the command
    // line.
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--set") == 0 && !SetValue(g.value))
        {
            AnimCtrlValues_Reset();
            FlyerTuning_Reset();
            return tool::BadValue("--set", g.value, "NAME=VALUE of an AnimCtrl or Handling value");
        }

    // Tuning files through the game's path, in order; a file that cannot be read ends the run
    // before anything prints.
    CommandTree tree;
    for (const tool::Args::Given& g : args.given)
        if (std::strcmp(g.option->name, "--animctrl") == 0 && !tree.Apply(g.value))
        {
            // Saved first, because the resets below could change errno before the message is made.
            const int error = errno;
            AnimCtrlValues_Reset();
            FlyerTuning_Reset();
            return tool::SystemError(g.value, error);
        }

    // The whole script is read before the folder is mounted, so a bad line near its end is refused
    // before the first tick runs.
    std::vector<Line> script;
    if (const std::string* file = args.Value("--script"))
    {
        std::vector<std::uint8_t> bytes;
        if (!tool::ReadWholeFile(*file, &bytes))
            return tool::SystemError(*file, errno);
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        int number = 0;
        for (std::string text; std::getline(in, text);)
        {
            // Counts blank and comment lines too, so the number in a refusal is the line's place
            // in the file.
            ++number;
            if (const auto hash = text.find('#'); hash != std::string::npos)
                text.erase(hash);
            // Comes after the comment is cut, so a line with only a comment counts as blank. The
            // carriage return in the set lets files with CRLF line ends through.
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            Line l;
            std::string why;
            if (!ParseLine(text, &l, &why))
                return tool::Refused(*file, "line " + std::to_string(number) + ": " + why);
            script.push_back(l);
        }
    }

    // Made absolute so that a bare file name still has a parent folder to mount.
    const fs::path path = fs::absolute(fs::path(args.operands[0]));
    const fs::path folderPath = path.parent_path();
    std::error_code ec;
    fs::path ccd = folderPath;
    // The += operator adds the text without a path separator: for "data/anim/rider.skl" the folder
    // is "data/anim" and the archive "data/anim.ccd".
    ccd += ".ccd";
    // Either the loose folder or the archive is enough. The overloads with an error code report
    // failure as false instead of throwing.
    if (!fs::is_directory(folderPath, ec) && !fs::is_regular_file(ccd, ec))
        return tool::SystemError(args.operands[0], ENOENT);

    Folder folder;
    if (!folder.Open(folderPath, &g_memory))
        return tool::kExitFailed;
    // The order is allocator, event types, then subscriptions. The listener is a local, so the
    // router has to be shut down before Flyer returns.
    Router::SetAllocator(&g_memory);
    Router::RegisterEventType<AnimPoseEvent>();
    Router::RegisterEventType<FlyerContactEvent>();
    Router::RegisterEventType<FlyerAnimEvent>();
    Listener listener;
    Router::Subscribe<AnimPoseEvent>(&listener, &Listener::OnPose);
    Router::Subscribe<FlyerContactEvent>(&listener, &Listener::OnContact);
    Router::Subscribe<FlyerAnimEvent>(&listener, &Listener::OnAnim);
    AnimationObjectControl& manager = AnimationObjectControl::Get();
    manager.Init(&g_memory);
    manager.SetDefaultStep(static_cast<float>(step));
    const std::string skeleton = path.filename().string();
    AnimationModel* created = manager.CreateModel(AnimationObjectControl::kMatchFlyer, skeleton.c_str(),
                                                  anims->c_str(), nullptr, nullptr, false);
    // Declared outside the branch so that it outlives the manager's shutdown; the control holds a
    // plain pointer to it.
    CChaserActor actor;
    int status = tool::kExitOk;
    if (!created || !created->IsMatchFlyer())
        status = tool::Failure("the rider's model cannot be made");
    else
    {
        // The IsMatchFlyer test above is what makes this static_cast valid.
        auto& model = *static_cast<MatchFlyerModel*>(created);
        SFlyerAnimControl& c = model.flyer;
        c.style = static_cast<std::int32_t>(style);
        c.contactKind = style == 2 ? 2 : (style == 1 ? 1 : 0);
        c.seekerHandling = style == 1 ? 1 : 0;
        // Style 2 holds a ball even without --held.
        if (style == 2 || args.Has("--held"))
            c.flags |= SFlyerAnimControl::kFlagHoldsBall;
        if (args.Has("--base-suppressed"))
            c.baseSuppressed = 1;
        if (args.Has("--no-idle"))
            c.flags |= SFlyerAnimControl::kFlagNoIdle;
        c.actor = &actor;
        model.SetActorId(1);
        Motion motion;
        c.ResetBodyMotion(motion.world);
        // Seeded just before the first tick, so random numbers drawn during set-up cannot shift
        // the sequence the ticks see.
        Random_Seed(static_cast<std::uint32_t>(seed));
        float fly = 0.0f, bank = 0.0f;
        for (std::uint64_t k = 1; k <= ticks; ++k)
        {
            // Cleared before the update passes, so events raised there are counted in this tick.
            listener.published = false;
            listener.lines.clear();
            manager.UpdatePhase1();
            manager.UpdatePhase2();
            // Goes through the whole script each tick, so its lines need not be sorted by tick;
            // lines of the same tick run in file order.
            for (const Line& l : script)
                if (static_cast<std::uint64_t>(l.tick) == k)
                    RunLine(l, model, motion, fly, bank, listener.lines);
            c.BlendFactor(fly);
            c.BankFactor(bank);
            // Moves the rider after the script lines, so a turn given at tick K already shows in
            // that tick's pose, while resetbody sees the matrix from before the move.
            motion.Step();
            c.SetTargetOrientation(motion.world);
            manager.UpdatePoses();
            // Printed after the pose pass, so the published mark and the event lines cover the
            // entire tick.
            std::printf("tick %llu bound=%d published=%d motion=%d\n", static_cast<unsigned long long>(k),
                        model.IsBound() ? 1 : 0, listener.published ? 1 : 0, model.motionState);
            for (const std::string& line : listener.lines)
                std::printf("%s\n", line.c_str());
            if (at.empty() || std::find(at.begin(), at.end(), k) != at.end())
                PrintState(model, print, nodes);
            if (k == 1 && printTable)
                PrintTable();
        }
        // The actor is a local, so the control lets go of it before the manager is shut down.
        c.actor = nullptr;
    }
    std::fflush(stdout);
    // The manager goes down while the router, the folder and the allocator still exist; the router
    // follows, before the listener is destroyed.
    manager.Shutdown();
    Router::Shutdown();
    AnimCtrlValues_Reset();
    FlyerTuning_Reset();
    return status;
}

// The names must match the strings Flyer looks up. The list of styles attached to --style is what
// allows its first character to be used without a further check.
const tool::Option kFlyerOptions[] = {
    {"--anims", "SET.FAs", "the rider's animation set in FOLDER"},
    {"--script", "FILE", "the script of timed directives (below)"},
    {"--ticks", "N", "the number of ticks (default 48)"},
    {"--step", "MS", "the step of each tick (default 1000/24)"},
    {"--seed", "N", "the random generator's seed (default 1)"},
    {"--style", "0|1|2", "0 chaser, keeper or referee, 1 seeker, 2 beater (default 0)", nullptr, kStyles},
    {"--held", nullptr, "the rider holds a ball (flags bit 2)"},
    {"--base-suppressed", nullptr, "the base flight is not started"},
    {"--no-idle", nullptr, "no idle fidgets and waving (flags bit 17)"},
    {"--set", "NAME=VALUE", "sets an AnimCtrl or Handling value (angles in degrees); repeatable"},
    {"--animctrl", "FILE", "applies an AnimCtrl tuning file as the game does, before tick 1; repeatable"},
    {"--print", "KINDS", "state lines: slots,timers,lean,contact,nodes,table,head,swish,cape"},
    {"--nodes", "I,J,...", "the nodes of --print nodes (default 0,1,5,9)"},
    {"--at", "K[,K...]", "the ticks whose state lines print (default every tick)"},
};

// One value of the group as animctrl prints it.
std::string ValueText(const AnimCtrlValue& v)
{
    // The storage pointer has no type, so the kind decides how it is read. A new kind that is not
    // stored as a float needs its own case, because the default reads a float.
    switch (v.kind)
    {
        case AnimCtrlKind::Int:
            return std::to_string(*static_cast<const int*>(v.storage));
        case AnimCtrlKind::Switch:
        case AnimCtrlKind::ForceVisible:
            return std::to_string(*static_cast<const std::uint8_t*>(v.storage));
        default:
            return G(*static_cast<const float*>(v.storage));
    }
}

int AnimCtrlRun(const tool::Args& args)
{
    // Starts from the defaults, so a value that the file does not set prints its default.
    AnimCtrlValues_Reset();
    int status = tool::kExitOk;
    {
        // This scope takes the command tree down before the values are reset at the end; the
        // values are printed inside it, while the tree is up.
        CommandTree tree;
        if (!tree.Apply(args.operands[0]))
            status = tool::SystemError(args.operands[0], errno);
        else
        {
            for (const AnimCtrlValue& v : AnimCtrlValues_Table())
                std::printf("%s %s\n", v.name, ValueText(v).c_str());
            std::printf("MorphTargetReduceAmount %s\n", G(MorphTargetReduceAmount).c_str());
        }
    }
    std::fflush(stdout);
    AnimCtrlValues_Reset();
    return status;
}

// Both handlers read args.operands[0] without a check, so the counts of 1 and 1 must go on
// requiring one operand. The help describes the output line by line and has to change together
// with the printf formats.
const tool::Command kFlyerCommands[] = {
    {"animctrl",
     "FILE",
     "applies an AnimCtrl tuning file through the game's path and prints every value",
     {},
     1,
     1,
     AnimCtrlRun,
     "The command tree comes up, FILE is delivered to the group as its request delivers it (the\n"
     "first application registers the group), and then one line \"NAME VALUE\" prints per live value\n"
     "in registration order, then \"MorphTargetReduceAmount VALUE\". Angles print in radians, ints as\n"
     "integers, switches as 0 or 1, floats with %.9g. The console's lines (refused values) go to\n"
     "standard error. A FILE that cannot be read exits 1 before anything prints."},
    {"flyer", "FOLDER/SKELETON.skl", "drives one rider's flyer control from a script and prints its state",
     kFlyerOptions, 1, 1, Flyer,
     "FOLDER (FOLDER.ccd, else the loose folder) is mounted as \"animation\"; the rider is a match flyer\n"
     "of the animation-object manager with actor id 1, set up as the flyer actor sets one up for the\n"
     "style. Each tick K runs both update passes, the script's @K lines, the inputs (fly, bank, world\n"
     "matrix), then the pose pass.\n"
     "Script lines (\"#\" starts a comment):\n"
     "  @K fly F | @K bank B          the fly / bank input from K on (default 0)\n"
     "  @K turn DEG | @K climb DEG    from K on, each tick turns about up / right, then moves 1 forward\n"
     "  @K world M00,...,M33          sets the world matrix\n"
     "  @K resetbody                  ResetBodyMotion with the world matrix\n"
     "  @K request KIND [sub=N] [norotate]\n"
     "  @K special KIND FP,FY TP,TY MS [sub=N] [norotate]   angles in degrees\n"
     "  @K byname NAME [loop] [speed=S] [start=F]\n"
     "  @K direct ROW [code=C] [blend=MS] [speed=S] [start=F] [loop] [flags=N]\n"
     "  @K windup MS | @K release X,Y,Z\n"
     "  @K retarget KIND | @K boost | @K restart | @K stop SLOT | @K stopspecials\n"
     "  @K flag BIT 0|1 | @K forcecatch ROW | @K opos ROW FRAME\n"
     "  @K target ID PRIO X,Y,Z        adds a look target (the list is not refreshed: no match)\n"
     "  @K cleartargets | @K lookahead | @K reset     the head look's ClearTargets, LookAheadNow, Reset\n"
     "  @K stare X,Y,Z MS              StareAt\n"
     "  @K headstate S | @K suspend 0|1   the head look's state (0..3) / its suspend bit\n"
     "Output, numbers as %.9g, matrices as 16 values row by row:\n"
     "  tick K bound=0|1 published=0|1 motion=M\n"
     "  event contact code=C | event anim index=I id=D        each event of the tick, in order\n"
     "  request row=R offset=X,Y,Z | retarget seconds=S       each special and retarget line\n"
     "  control flags=0x%08X fly=F bank=B lastfly=W lastbank=W contactnode=N special=ID\n"
     "          pending=ROW,CODE,DUE total=MS                 at the ticks of --at\n"
     "  slot I state=S code=C row=R weight=W elapsed=E total=T request=IDX/COUNT speed=S\n"
     "  timer I remaining=R running=0|1 expired=0|1\n"
     "  lean matrix=<16> vector=X,Y,Z factor=L velocity=V pitchvel=P yawvel=Y\n"
     "  contact matrix=<16> point=X,Y,Z\n"
     "  node I world=<16>\n"
     "  head state=S mode=M flags=F aim=A blend=B target=T current=C timer=R,RUNNING,EXPIRED id=I\n"
     "       index=J second=K headpos=X,Y,Z look=X,Y,Z visible=<16 digits>   the last look step\n"
     "  swish hair=V,W,V,W,V,W broom=V,W,V,W,V,W roles=R,R,R,R,R,R set=S     cycle, up/down, left/right\n"
     "  cape angles=A,B velocity=VA,VB clamp=0|1,0|1 attach=X,Y,Z\n"
     "  offset table=T row=R kind=K node=N x=X y=Y z=Z        once, after tick 1\n"
     "A script line that cannot be read is refused input (\"animtool: FILE: refused: line N: ...\")."},
};

} // namespace

// The span points at an array with static storage, so it stays valid for as long as the program
// runs.
std::span<const tool::Command> AnimFlyerCommands()
{
    return kFlyerCommands;
}
