/*
 * Turns a text script of timed commands into a list of checked lines, and provides the integer and
 * vector parsing used for the checks. ParseGameScript splits each line into a time, a command word
 * and its arguments. A few words have a form of their own; any other must name an event in the
 * table, whose fields limit what may follow. Field values are checked by type but kept as text, so
 * whoever uses them converts them again. The first bad line ends the parse with a message that
 * gives its number.
 */
#include "GameScript.h"

#include "ToolArgs.h"

#include <cstdlib>
#include <sstream>

namespace
{

// HasField splits the field list at blanks, so an empty list means that the event accepts no
// fields at all.
struct EventRow
{
    const char* name;
    const char* fields; // space-separated
};

// Event names are matched exactly, case included. A field's name also decides how its value is
// checked, whichever event it belongs to, so a new field called "position" would have to be a
// vector.
const EventRow kEvents[] = {
    {"GoalScoredEvent", "team score0 score1 kind replay scorer"},
    {"MatchStartEvent", "kind mode"},
    {"MatchEndEvent", ""},
    {"PauseEvent", "paused"},
    {"PossessionEvent", "player won changed team"},
    {"RamballHitEvent", "player"},
    {"HudSoundEvent", "code word2"},
    {"MatchResetEvent", "reset"},
    {"MatchProgressEvent", "kind"},
    {"MatchStageEvent", "stage substage"},
    {"BallTouchEvent", "player interception"},
    {"GlintetGrabEvent", "result player"},
    {"CountdownEvent", "number"},
    {"ChallengeStateEvent", "word0 state"},
    {"ChallengeResultEvent", "word0"},
    {"CutsceneStateEvent", "state"},
    {"PlayStartEvent", ""},
    {"ScoreCutsceneEvent", "word0 word1 word2"},
    {"CutsceneInstanceEvent", "word1 word2"},
    {"RenderCameraEvent", "position index"},
    {"SpeechStreamEvent", "state"},
    {"AudioNotifyEvent", "code"},
    {"MixingDeskEvent", "word0"},
    {"KickOffActorEvent", "word0"},
    {"KickOffEvent", "byte0 byte1"},
    {"PowerBarEvent", "bar0 bar1"},
    {"BallCarrierEvent", "word1 word2"},
    {"ThrowEvent", "player kind"},
    {"CatchEvent", "player flag"},
    {"CarrierActionEvent", "player"},
    {"RamballContactEvent", "player flag"},
    {"PowerUpEvent", ""},
    {"ChallengeProgressEvent", "word1"},
    {"RingScoreEvent", "word0"},
    {"TargetHitEvent", "word0"},
    {"PassFlightEvent", "player receiver from to"},
    {"TackleEvent", "player flag"},
    {"DodgeEvent", "player"},
    {"MoveFailedEvent", "player flag"},
    {"RamballLaunchEvent", "player"},
    {"RamballReadyEvent", "team ready"},
    {"NationLineEvent", "player"},
    {"SpecialMoveEvent", "word1 word2"},
    {"FESpeechEventA", "k kind m"},
    {"FESpeechEventB", "k card"},
    {"FESpeechEventC", "voice kind m"},
    {"FlyerRenderStateEvent", "flyer visible kind position velocity"},
    {"BallRenderStateEvent", "ball kind active position"},
    {"BridgeTimeEvent", "ms"},
};

// Fields whose value is a vector "X,Y,Z"; the others are integers, bars and floats as decimals.
bool VectorField(const std::string& field)
{
    return field == "position" || field == "velocity" || field == "from" || field == "to";
}
bool FloatField(const std::string& field)
{
    return field == "bar0" || field == "bar1";
}

// Returns a pointer into the constant table, which stays valid for the whole run, or null for an
// unknown name.
const EventRow* FindEvent(const std::string& name)
{
    for (const EventRow& e : kEvents)
        if (name == e.name)
            return &e;
    return nullptr;
}

// Compares whole words, so "score" doesn't match "score0".
bool HasField(const EventRow& e, const std::string& field)
{
    std::istringstream in(e.fields);
    std::string f;
    while (in >> f)
        if (f == field)
            return true;
    return false;
}

std::string Line(int n, const std::string& what)
{
    return "line " + std::to_string(n) + ": " + what;
}

} // namespace

// Takes the sign off and parses the rest as an unsigned 32-bit number, so "-5" is read as 5 and
// negated. Signed and unsigned 32-bit values both fit, and the 64-bit result can hold either. The
// output is left alone on failure.
bool GameScriptInt(const std::string& text, std::int64_t* out)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::uint64_t v = 0;
    if (!tool::ParseUnsigned(negative ? std::string_view(text).substr(1) : std::string_view(text),
                             0xFFFFFFFFu, &v))
        return false;
    *out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

// Needs exactly two commas and a number in each place. On failure the elements before the bad one
// may already have been written.
bool GameScriptVector(const std::string& text, float out[3])
{
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i)
    {
        const std::size_t comma = text.find(',', from);
        // The first two rounds must find a comma and the third must not, which refuses both "1,2"
        // and "1,2,3,4".
        if ((i < 2) != (comma != std::string::npos))
            return false;
        double d = 0;
        // In the last round comma is npos, and substr cuts the oversized length down to the end of
        // the text.
        if (!tool::ParseDouble(std::string_view(text).substr(from, comma - from), &d))
            return false;
        out[i] = static_cast<float>(d);
        from = comma + 1;
    }
    return true;
}

// The list is cleared first. On failure it holds the lines before the bad one and why has the
// reason; on success why isn't touched. Lines keep the order of the script, whatever their times
// are.
bool ParseGameScript(const std::string& text, std::vector<GameScriptLine>* out, std::string* why)
{
    out->clear();
    std::istringstream lines(text);
    std::string raw;
    // Blank and comment lines are counted too, so the numbers in messages match the script as an
    // editor shows it.
    for (int n = 1; std::getline(lines, raw); ++n)
    {
        // A '#' starts a comment anywhere in a line, even inside the text of cli. Without one,
        // npos makes substr take the whole line.
        const std::size_t hash = raw.find('#');
        const std::string body = raw.substr(0, hash);
        std::istringstream in(body);
        std::string time;
        if (!(in >> time))
            continue;
        GameScriptLine l;
        l.number = n;
        std::uint64_t at = 0;
        // The comma operator stores the message and then returns false; the other refusals below
        // use the same form. The upper limit fits in 32 bits, so the cast that follows loses
        // nothing.
        if (!tool::ParseUnsigned(time, 0xFFFFFFFu, &at))
            return *why = Line(n, "the time \"" + time + "\" is not a number of milliseconds"), false;
        l.at = static_cast<std::uint32_t>(at);
        if (!(in >> l.word))
            return *why = Line(n, "no command after the time"), false;
        if (l.word == "cli")
        {
            // Takes the rest of the line as it stands, with its inner spacing, and drops only the
            // blanks in front.
            std::getline(in, l.text);
            const std::size_t first = l.text.find_first_not_of(" \t");
            l.text = first == std::string::npos ? "" : l.text.substr(first);
            if (l.text.empty())
                return *why = Line(n, "cli without a command line"), false;
        }
        else if (l.word == "datastore")
        {
            std::string id, v, extra;
            std::int64_t i = 0;
            if (!(in >> id >> v) || (in >> extra))
                return *why = Line(n, "datastore takes a field id and a value"), false;
            // The id is stored as a number in value, while the value itself is kept as text in a
            // field called "value". Its parsed form serves only as a check.
            if (!GameScriptInt(id, &l.value) || !GameScriptInt(v, &i))
                return *why = Line(n, "datastore id \"" + id + "\" or value \"" + v + "\" is not a number"),
                       false;
            l.fields.emplace_back("value", v);
        }
        else if (l.word == "trigger")
        {
            // The trigger's text is a single word without blanks; what follows must be pairs of
            // actor or on.
            if (!(in >> l.text))
                return *why = Line(n, "trigger without its text"), false;
            std::string pair;
            while (in >> pair)
            {
                const std::size_t eq = pair.find('=');
                // Without an '=' the whole word becomes the field name, and the test below refuses
                // it before its value is looked at.
                const std::string field = pair.substr(0, eq == std::string::npos ? pair.size() : eq);
                std::int64_t i = 0;
                if (eq == std::string::npos || (field != "actor" && field != "on") ||
                    !GameScriptInt(pair.substr(eq + 1), &i) || (field == "on" && (i < 0 || i > 1)))
                    return *why = Line(n, "\"" + pair + "\" is not actor=K or on=0|1"), false;
                l.fields.emplace_back(field, pair.substr(eq + 1));
            }
        }
        else if (l.word == "pause" || l.word == "hold")
        {
            std::string v, extra;
            if (!(in >> v) || (in >> extra))
                return *why = Line(n, l.word + " takes one value"), false;
            // Both take a value of 0 or more, and pause stops at 1.
            if (!GameScriptInt(v, &l.value) || l.value < 0 || (l.word == "pause" && l.value > 1))
                return *why = Line(n, l.word + " value \"" + v + "\" is not " +
                                          (l.word == "pause" ? "0 or 1" : "a number of milliseconds")),
                       false;
        }
        else
        {
            // "1500 MatchStageEvent stage=2 substage=1" becomes time 1500, that word and the
            // fields stage "2" and substage "1". Fields are optional and are kept in the order
            // written.
            const EventRow* e = FindEvent(l.word);
            if (e == nullptr)
                return *why = Line(n, "unknown command \"" + l.word + "\""), false;
            std::string pair;
            while (in >> pair)
            {
                const std::size_t eq = pair.find('=');
                if (eq == std::string::npos)
                    return *why = Line(n, "\"" + pair + "\" is not field=VALUE"), false;
                const std::string field = pair.substr(0, eq), value = pair.substr(eq + 1);
                if (!HasField(*e, field))
                    return *why = Line(n, l.word + " has no field \"" + field + "\""), false;
                std::int64_t i = 0;
                float v[3];
                double d = 0;
                // Only ok and the integer matter afterwards; the parsed vector and decimal are
                // dropped.
                const bool ok = VectorField(field)  ? GameScriptVector(value, v)
                                : FloatField(field) ? tool::ParseDouble(value, &d)
                                                    : GameScriptInt(value, &i);
                // Player and receiver are integer fields, so i holds their value here and must be
                // 0 or 1. For vectors and decimals it stays 0.
                if (!ok || ((field == "player" || field == "receiver") && (i < 0 || i > 1)))
                    return *why = Line(n, "bad value \"" + value + "\" for " + field), false;
                l.fields.emplace_back(field, value);
            }
        }
        out->push_back(std::move(l));
    }
    return true;
}
