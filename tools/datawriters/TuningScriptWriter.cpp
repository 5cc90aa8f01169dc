/*
 * Writes a tuning script as text lines ending in CR LF, one per row, after an optional comment
 * line. Each row is looked up in a fixed table that gives the kinds and the number of values its
 * path takes, and Number formats the values. The first row that does not fit stops the write with
 * a reason, and *out is set only when all rows pass.
 */
#include "TuningScriptWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The values are the letters used in Node::args, so a position in that string compares directly
// with a kind.
enum ArgKind : char
{
    kI = 'i', // an integer
    kF = 'f', // a float (an integer is taken too)
};

// The nodes the data set's scripts set: the path and its argument kinds, the optional ones after
// the required count.
struct Node
{
    const char* path;
    const char* args;
    int required;
};

// The length of the args string is the largest value count. A required count of 0 lets the path
// stand alone on its line, while "if" with 2 needs both an integer and a float.
constexpr Node kNodes[] = {
    {"AI.CLITeam", "i", 0},
    {"AI.ShootingSkill", "f", 0},
    {"AI.Defense.HandOff.Probability", "f", 0},
    {"AI.Defense.HandOff.MinWait", "f", 0},
    {"Keeper.Speed", "f", 0},
    {"Keeper.Mode", "i", 0},
    {"Passing.PassHelp.PassCone", "f", 0},
    {"Passing.PassHelp.OtherTeamCatchMod", "f", 0},
    {"Passing.PassHelp.ThisTeamCatchMod", "f", 0},
    {"Chaser.Speed", "if", 2},
    {"Pitch.GoalRadius", "f", 0},
    {"Pitch.GoalOffset", "f", 0},
    {"Handling.MaxSpeed", "f", 0},
};

const Node* Find(const std::string& path)
{
    for (const Node& n : kNodes)
        if (path == n.path)
            return &n;
    return nullptr;
}

bool CarriesText(const std::string& s)
{
    // The explicit length 3 keeps the NUL in the search set; a plain C string would end before it.
    return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// A whole float below 1e7 in size keeps a decimal point, so 2 becomes "2.0". Others use %g with
// six significant digits: 0.1234567 becomes "0.123457".
std::string Number(const TuningValue& v)
{
    char text[32];
    if (v.kind == TuningValue::Kind::Int)
        std::snprintf(text, sizeof text, "%d", v.i);
    else if (std::floor(v.f) == v.f && std::fabs(v.f) < 1.0e7f)
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v.f));
    else
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v.f));
    return text;
}

} // namespace

bool WriteTuningScript(const TuningScript& script, std::string* out, std::string* why)
{
    std::string text;
    if (!script.comment.empty())
    {
        if (!CarriesText(script.comment))
            return *why = "the comment holds a NUL, CR or LF", false;
        text += "# " + script.comment + "\r\n";
    }
    for (const TuningRow& row : script.rows)
    {
        const Node* node = Find(row.path);
        if (!node)
            return *why = "\"" + row.path + "\" is not a tuning command the scripts set", false;
        const int kinds = static_cast<int>(std::strlen(node->args));
        const int given = static_cast<int>(row.values.size());
        if (given < node->required || given > kinds)
            return *why = row.path + " takes " + std::to_string(node->required) + " to " +
                          std::to_string(kinds) + " values, not " + std::to_string(given),
                   false;
        std::string line = row.path;
        for (int i = 0; i < given; ++i)
        {
            const TuningValue& v = row.values[static_cast<std::size_t>(i)];
            // An integer is accepted where a float is expected, but not the reverse; infinities
            // and NaN are refused.
            if ((node->args[i] == kI && v.kind != TuningValue::Kind::Int) ||
                (v.kind == TuningValue::Kind::Float && !std::isfinite(v.f)))
                return *why = row.path + ": value " + std::to_string(i + 1) + " is of the wrong kind", false;
            line += " " + Number(v);
        }
        // The limit covers the path, blanks and values, not the CR LF added below.
        if (line.size() > 255)
            return *why = row.path + ": the line is longer than 255 characters", false;
        text += line + "\r\n";
    }
    *out = std::move(text);
    return true;
}
