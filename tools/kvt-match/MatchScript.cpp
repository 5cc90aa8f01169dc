/*
 * Turns a text of timed directives into a list and carries out those of a given tick, as console
 * commands, direct placements or commands queued on a rider. Each line is stripped of comments,
 * split into words and matched by its verb, and options of the form key=value may follow the fixed
 * words. All text checks happen while parsing; the running half relies on them, for example when
 * it indexes entity records by slot. Directives of one tick run in file order, so a later one acts
 * on what an earlier one left.
 */
#include "MatchScript.h"

#include "PitchQueries.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionQueue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

// The number must span the whole text and lie in lo..hi, both included. An empty text is refused.
bool ParseScriptInteger(const std::string& s, long lo, long hi, long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtol never clears errno, so a stale ERANGE from an earlier call would refuse a good
    // number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // On overflow strtol returns the nearest limit of long. Where long has 32 bits, "3000000000"
    // becomes 2147483647, which a caller's range may allow, so ERANGE is tested separately.
    if (end != s.c_str() + s.size() || errno == ERANGE || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Like the integer form, the number must span the whole text. strtof also reads "inf" and "nan",
// which the finiteness test refuses.
bool ParseScriptFloat(const std::string& s, float* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

namespace
{

// Factor from degrees to radians, kept in double until the product is narrowed.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// A duration is one of two words, stored as special values that EndOf recognises later, or a count
// from 1 to 100000. Zero is refused.
bool Span(const std::string& s, std::int64_t* out)
{
    if (s == "endless")
        *out = kSpanEndless;
    else if (s == "held")
        *out = kSpanHeld;
    else
    {
        long v = 0;
        if (!ParseScriptInteger(s, 1, 100000, &v))
            return false;
        *out = v;
    }
    return true;
}

bool Vector(const std::string& s, float (&out)[3])
{
    return ParseVector3(s, out);
}

// A placement facing yaw degrees (forward (sin, 0, cos)).
void SetYaw(Transform& t, float degrees)
{
    // At 90 degrees the sine is 1 and the cosine 0, so the first axis becomes about (0, 0, -1) and
    // forward about (1, 0, 0), with up unchanged.
    const float a = static_cast<float>(degrees * kDegrees);
    Transform_SetAxes(t, Vec3{std::cos(a), 0.0f, -std::sin(a), 0.0f}, Vec3{0.0f, 1.0f, 0.0f, 0.0f},
                      Vec3{std::sin(a), 0.0f, std::cos(a), 0.0f});
}

// Parses one directive's words after "@T SLOT VERB"; false with the reason.
bool ParseOptions(MatchDirective& d, const std::vector<std::string>& w, std::size_t i, std::string* why)
{
    // The caller passes the index just past the fixed words. A repeated option overwrites the
    // earlier value.
    for (; i < w.size(); ++i)
    {
        const std::string& word = w[i];
        // A word without "=" becomes a key with an empty value. A bare "yaw" therefore fails as a
        // bad value, while "arc=1" is unknown because the plain flags must have no "=".
        const std::size_t eq = word.find('=');
        const std::string key = eq == std::string::npos ? word : word.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
        long n = 0;
        bool ok = true;
        // The assignments inside these conditions are deliberate: a Given flag is set only after
        // its value has parsed. The ", true" after the integer stores keeps a value of 0 from
        // counting as failure. For move, pos takes 0, 1 or 3, vel 0 to 3, and orient 0, 1, 3 or 4.
        if (d.kind == MatchDirective::kPlace && key == "yaw")
            ok = ParseScriptFloat(value, &d.yaw) && (d.yawGiven = true);
        else if (d.kind == MatchDirective::kPlace && key == "vel")
            ok = Vector(value, d.vel) && (d.velGiven = true);
        else if (d.kind == MatchDirective::kMove && key == "pos")
            ok = ParseScriptInteger(value, 0, 3, &n) && n != 2 && ((d.modes[0] = static_cast<int>(n)), true);
        else if (d.kind == MatchDirective::kMove && key == "vel")
            ok = ParseScriptInteger(value, 0, 3, &n) && ((d.modes[1] = static_cast<int>(n)), true);
        else if (d.kind == MatchDirective::kMove && key == "orient")
            ok = ParseScriptInteger(value, 0, 4, &n) && n != 2 && ((d.modes[2] = static_cast<int>(n)), true);
        else if (d.kind == MatchDirective::kMove && key == "endvel")
            ok = Vector(value, d.endVel) && (d.endVelGiven = true);
        else if (d.kind == MatchDirective::kMove && key == "endyaw")
            ok = ParseScriptFloat(value, &d.endYaw) && (d.endYawGiven = true);
        else if (d.kind == MatchDirective::kMove && key == "ref")
            ok = ParseScriptInteger(value, 0, kEntitySlots - 1, &n) && ((d.ref = static_cast<int>(n)), true);
        else if (d.kind == MatchDirective::kMove && key == "dur")
            ok = ParseScriptInteger(value, -100000, 100000, &n) &&
                 ((d.duration = static_cast<std::int32_t>(n)), true);
        else if (d.kind == MatchDirective::kMove && key == "from")
            ok = Vector(value, d.from) && (d.fromGiven = true);
        else if (d.kind == MatchDirective::kMove && key == "fromvel")
            ok = Vector(value, d.fromVel) && (d.fromVelGiven = true);
        else if (d.kind == MatchDirective::kMove && key == "fromyaw")
            ok = ParseScriptFloat(value, &d.fromYaw) && (d.fromYawGiven = true);
        else if (d.kind == MatchDirective::kMove && key == "style")
            ok = ParseScriptInteger(value, -1000000, 1000000, &n) &&
                 ((d.style = static_cast<std::int32_t>(n)), true);
        else if (d.kind == MatchDirective::kMove && key == "param")
            ok = ParseScriptFloat(value, &d.param);
        else if (d.kind == MatchDirective::kMove && eq == std::string::npos &&
                 (key == "highlight" || key == "arc" || key == "held" || key == "nocollide" ||
                  key == "extra"))
        {
            // The outer condition has already limited the key to these five words, so the last
            // case needs no test of its own.
            bool& flag = key == "highlight"   ? d.highlight
                         : key == "arc"       ? d.arc
                         : key == "held"      ? d.held
                         : key == "nocollide" ? d.nocollide
                                              : d.extra;
            flag = true;
        }
        else if (d.kind == MatchDirective::kField && key == "from")
            ok = ParseScriptFloat(value, d.from) && (d.fromGiven = true);
        else
        {
            *why = "unknown option '" + word + "'";
            return false;
        }
        // Reached when the key was known but its value did not parse or was out of range, which
        // gets its own message.
        if (!ok)
        {
            *why = "bad value in '" + word + "'";
            return false;
        }
    }
    return true;
}

// Expects a line with at least one word, since w[0] is read at once. Each failure sets the reason
// and returns false in one expression; by then the directive may be partly filled, so the caller
// must drop it.
bool ParseLine(const std::string& line, MatchDirective* d, std::string* why)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    long n = 0;
    if (w[0].size() < 2 || w[0][0] != '@' || !ParseScriptInteger(w[0].substr(1), 1, 100000000, &n))
        return (*why = "a directive starts with @T, T a tick from 1"), false;
    d->tick = static_cast<std::uint64_t>(n);
    if (w.size() < 2)
        return (*why = "missing directive"), false;
    // Tested before the slot because exec acts on no rider and has no slot word.
    if (w[1] == "exec")
    {
        // The command is cut from the raw line so that its inner spacing survives. In "@5 exec a
        // b" the verb is found at 3, the search resumes at 7 and the command starts at 8, giving
        // "a  b".
        const std::size_t at = line.find("exec");
        d->kind = MatchDirective::kExec;
        d->command = line.substr(line.find_first_not_of(" \t", at + 4) == std::string::npos
                                     ? line.size()
                                     : line.find_first_not_of(" \t", at + 4));
        if (d->command.empty())
            return (*why = "exec needs COMMAND"), false;
        return true;
    }
    // This range keeps the slot a valid index into the entity records when the directive runs.
    if (!ParseScriptInteger(w[1], 0, kEntitySlots - 1, &n))
        return (*why = "bad slot '" + w[1] + "'"), false;
    d->slot = static_cast<int>(n);
    if (w.size() < 3)
        return (*why = "missing directive"), false;
    const std::string& verb = w[2];
    // Placed first in the conditions below, this stops evaluation before a word that is not there
    // is read.
    auto need = [&](std::size_t count, const char* what)
    {
        if (w.size() >= count)
            return true;
        *why = std::string(verb) + " needs " + what;
        return false;
    };
    if (verb == "place")
    {
        d->kind = MatchDirective::kPlace;
        if (!need(4, "X,Y,Z") || !Vector(w[3], d->v))
            return (*why = "place needs X,Y,Z"), false;
        return ParseOptions(*d, w, 4, why);
    }
    if (verb == "move")
    {
        d->kind = MatchDirective::kMove;
        if (!need(5, "D X,Y,Z") || !Span(w[3], &d->span) || !Vector(w[4], d->v))
            return (*why = "move needs D X,Y,Z"), false;
        return ParseOptions(*d, w, 5, why);
    }
    // Orbit takes no options, so a seventh word is refused rather than ignored.
    if (verb == "orbit")
    {
        d->kind = MatchDirective::kOrbit;
        if (!need(6, "D CX,CY,CZ ANGLE") || !Span(w[3], &d->span) || !Vector(w[4], d->v) ||
            !ParseScriptFloat(w[5], &d->angle) || w.size() > 6)
            return (*why = "orbit needs D CX,CY,CZ ANGLE"), false;
        return true;
    }
    if (verb == "hover")
    {
        d->kind = MatchDirective::kHover;
        if (w.size() != 4 || !Span(w[3], &d->span))
            return (*why = "hover needs D"), false;
        return true;
    }
    if (verb == "ballistic")
    {
        d->kind = MatchDirective::kBallistic;
        if (w.size() != 5 || !Span(w[3], &d->span) || !Vector(w[4], d->v))
            return (*why = "ballistic needs D VX,VY,VZ"), false;
        return true;
    }
    // Both verbs share the span and a word index from 0 to 2. They part at the sixth word:
    // fieldbits reads hexadecimal digits and allows nothing after them, while field reads a float
    // and may be followed by options.
    if (verb == "field" || verb == "fieldbits")
    {
        const bool bits = verb == "fieldbits";
        d->kind = bits ? MatchDirective::kFieldBits : MatchDirective::kField;
        long word = 0;
        if (w.size() < 6 || !Span(w[3], &d->span) || !ParseScriptInteger(w[4], 0, 2, &word))
            return (*why = verb + " needs D WORD " + (bits ? "HEX" : "TO")), false;
        d->word = static_cast<std::uint32_t>(word);
        if (bits)
        {
            char* end = nullptr;
            errno = 0;
            // unsigned long may have 64 bits, so a value such as 1FFFFFFFF parses and has to be
            // refused by the explicit 32-bit bound.
            const unsigned long v = std::strtoul(w[5].c_str(), &end, 16);
            if (w[5].empty() || end != w[5].c_str() + w[5].size() || errno == ERANGE || v > 0xFFFFFFFFul ||
                w.size() > 6)
                return (*why = "fieldbits needs D WORD HEX"), false;
            d->bits = static_cast<std::uint32_t>(v);
            return true;
        }
        if (!ParseScriptFloat(w[5], &d->to))
            return (*why = "field needs D WORD TO"), false;
        return ParseOptions(*d, w, 6, why);
    }
    if (verb == "callback")
    {
        d->kind = MatchDirective::kCallback;
        // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit a
        // 32-bit long, so negating that literal would not give a plain long.
        if (w.size() != 4 || !ParseScriptInteger(w[3], -2147483647L - 1, 2147483647L, &n))
            return (*why = "callback needs VALUE"), false;
        d->value = static_cast<std::int32_t>(n);
        return true;
    }
    *why = "unknown directive '" + verb + "'";
    return false;
}

// A counted span ends at now + span: 500 and 42 give 542. The two special spans map to their own
// end markers instead of being added to the clock.
std::int32_t EndOf(std::int64_t span, std::int32_t now)
{
    if (span == kSpanEndless)
        return kEndEndless;
    if (span == kSpanHeld)
        return kEndHeld;
    return static_cast<std::int32_t>(now + span);
}

void Run(const MatchDirective& d)
{
    CGameplay& g = CGameplay::Get();
    // Handled before any rider is looked up, since this kind needs none.
    if (d.kind == MatchDirective::kExec)
    {
        CLIRegistry::Get().ExecuteString(d.command.c_str(), &ConsoleErrorSink::Instance());
        return;
    }
    // A slot no entity holds this run has nothing to take the command.
    CActor* actor = d.slot >= 0 ? g.Records[d.slot].actor : nullptr;
    // A rider without a controller is treated like an empty slot: the directive passes without
    // effect or message.
    CActorController* controller = actor ? actor->controller : nullptr;
    if (!actor || !controller)
        return;
    // The start is the clock's reading when the directive runs, not the tick written in the
    // script.
    const std::int32_t now = MatchClock::Now();
    const std::int32_t end = EndOf(d.span, now);
    switch (d.kind)
    {
        case MatchDirective::kPlace:
        {
            // Starting from the current placement keeps the rider's facing unless a yaw was given.
            // The velocity is not kept: it becomes zero unless vel was given.
            Transform t = actor->current;
            t.matrix.m[3][0] = d.v[0];
            t.matrix.m[3][1] = d.v[1];
            t.matrix.m[3][2] = d.v[2];
            t.matrix.m[3][3] = 1.0f;
            if (d.yawGiven)
                SetYaw(t, d.yaw);
            t.vector = d.velGiven ? Vec4{d.vel[0], d.vel[1], d.vel[2], 0.0f} : Vec4{};
            actor->SetTransform(t);
            // Has to follow SetTransform, since it copies the actor's placement into the
            // controller; run earlier, it would pick up the old one.
            controller->SyncTransformFromActor();
            break;
        }
        case MatchDirective::kMove:
        {
            // A null result means nothing was queued, so there is nothing to fill in.
            MoveCommand* m = QueueMoveCommand(controller, now, end);
            if (!m)
                return;
            // The position goes in together with its mode; the modes for velocity and axes are
            // stored separately, each at its own index.
            ActionCommand_SetTargetPosition(m, d.v[0], d.v[1], d.v[2], d.modes[0]);
            m->targetMode[kMoveVector] = d.modes[1];
            m->targetMode[kMoveAxes] = d.modes[2];
            if (d.endVelGiven)
                m->target.vector = Vec4{d.endVel[0], d.endVel[1], d.endVel[2], 0.0f};
            if (d.endYawGiven)
                SetYaw(m->target, d.endYaw);
            // A negative ref means no reference rider was asked for. The actor is looked up now,
            // when the directive runs, not when the script is parsed.
            if (d.ref >= 0)
                m->attachedActor = g.Records[d.ref].actor;
            m->durationOverride = d.duration;
            // The start position, velocity and axes are each optional. Every one that is supplied
            // also sets its startGiven entry, so a part filled in without its mark would look as
            // if it had not been given.
            if (d.fromGiven)
            {
                m->startPlacement.matrix.m[3][0] = d.from[0];
                m->startPlacement.matrix.m[3][1] = d.from[1];
                m->startPlacement.matrix.m[3][2] = d.from[2];
                m->startPlacement.matrix.m[3][3] = 1.0f;
                m->startGiven[kMovePosition] = 1;
            }
            if (d.fromVelGiven)
            {
                m->startPlacement.vector = Vec4{d.fromVel[0], d.fromVel[1], d.fromVel[2], 0.0f};
                m->startGiven[kMoveVector] = 1;
            }
            if (d.fromYawGiven)
            {
                SetYaw(m->startPlacement, d.fromYaw);
                m->startGiven[kMoveAxes] = 1;
            }
            m->arcKind = d.style;
            // Copies the float's bits unconverted, so 1.0 arrives as the pattern 3F800000. This
            // needs arcA to be the same size as the float.
            std::memcpy(&m->arcA, &d.param, sizeof m->arcA);
            // The script's words differ from the field names: highlight sets flag0, arc sets
            // ballistic, held sets attachment, nocollide sets snap and extra sets flag1.
            m->flag0 = d.highlight;
            m->ballistic = d.arc;
            m->attachment = d.held;
            m->snap = d.nocollide;
            m->flag1 = d.extra;
            break;
        }
        case MatchDirective::kOrbit:
            // The cast is tied to the command number: 2 is used as a PivotCommand here, 4 as a
            // BallisticCommand and 18 or 19 as a FieldCommand below. Changing one without the
            // other would write through the wrong type.
            if (auto* c = static_cast<PivotCommand*>(QueueCommand(kQueueMotion, 2, end, actor, now)))
            {
                c->point = Vec4{d.v[0], d.v[1], d.v[2], 1.0f};
                c->value = d.angle;
            }
            break;
        case MatchDirective::kHover:
            QueueCommand(kQueueMotion, 3, end, actor, now);
            break;
        case MatchDirective::kBallistic:
            if (auto* c = static_cast<BallisticCommand*>(QueueCommand(kQueueMotion, 4, end, actor, now)))
            {
                // The flight starts from where the rider is at this moment, with the same facing;
                // only the velocity is replaced by the script's.
                c->placement = actor->current;
                c->placement.vector = Vec4{d.v[0], d.v[1], d.v[2], 0.0f};
                c->word = 1;
            }
            break;
        case MatchDirective::kField:
        case MatchDirective::kFieldBits:
        {
            const bool bits = d.kind == MatchDirective::kFieldBits;
            // Command 19 carries the target as raw bits and 18 as a float, matching the member
            // filled in below.
            auto* c = static_cast<FieldCommand*>(QueueCommand(kQueueFields, bits ? 19 : 18, end, actor, now));
            if (!c)
                return;
            c->field = d.word;
            if (bits)
                c->toBits = d.bits;
            else
                c->to = d.to;
            c->from = d.from[0];
            // Tells a start value of 0 that was given from one left out, which the number alone
            // could not show.
            c->fromGiven = d.fromGiven ? 1 : 0;
            break;
        }
        case MatchDirective::kCallback:
            // Takes no span, so the end computed above is not used.
            QueueCallbackCommand(controller, now, d.value);
            break;
        default:
            break;
    }
}

} // namespace

// Strips each line and hands the rest to the caller's parser, stopping at the first failure.
// Skipped lines are counted too, so the number in the reason matches the text.
bool ForEachScriptLine(
    const std::string& text, std::string* reason,
    const std::function<bool(const std::string& line, int number, std::string* why)>& parse)
{
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        // Everything from the first "#" is cut, wherever it stands, so an exec command cannot
        // contain that character.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        // Removes the carriage return left by a CRLF line ending, which would otherwise become
        // part of an exec command.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        std::string why;
        if (!parse(line, number, &why))
        {
            *reason = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

bool ParseMatchScript(const std::string& text, std::vector<MatchDirective>* out, std::string* reason)
{
    return ForEachScriptLine(text, reason,
                             [out](const std::string& line, int, std::string* why)
                             {
                                 // A fresh directive per line keeps options from carrying over to
                                 // the next. On failure the lines already parsed remain in the
                                 // output.
                                 MatchDirective d;
                                 if (!ParseLine(line, &d, why))
                                     return false;
                                 out->push_back(d);
                                 return true;
                             });
}

// Scans the whole list on each call, so the directives need not be sorted by tick.
void RunMatchDirectives(const std::vector<MatchDirective>& directives, std::uint64_t tick)
{
    for (const MatchDirective& d : directives)
        if (d.tick == tick)
            Run(d);
}
