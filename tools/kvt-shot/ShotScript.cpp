/*
 * Turns one line of script text into actions stored under a pump number or a time in milliseconds.
 * ParseShotLine and ParseTimedShotLine share ParseNumberedLine, which splits off the number and
 * cuts the rest at ';', and ParseAction, which turns each piece into a ShotAction. Actions gather
 * in a local list and join the caller's schedule after the whole line has parsed, so a bad line
 * adds nothing.
 */
#include "ShotScript.h"

#include "Host/Sdl/SdlEventInject.h"
#include "ToolArgs.h"

namespace
{

// The '\r' in the set lets files with CRLF line ends parse, since getline can leave it at the end.
std::string Trim(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool ParseAction(const std::string& text, ShotAction& out, std::string& reason)
{
    const std::size_t space = text.find_first_of(" \t");
    const std::string verb = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(text.substr(space + 1));
    // Quit is the starting kind, so the quit branch below returns without setting it.
    out = ShotAction{ShotAction::Quit, text, rest};
    if (verb == "key" || verb == "keydown" || verb == "keyup")
    {
        out.kind = verb == "key"       ? ShotAction::Key
                   : verb == "keydown" ? ShotAction::KeyDown
                                       : ShotAction::KeyUp;
        std::string name = rest;
        // The suffix counts for 'key' alone: 'key a shift' has rest 'a shift', 7 characters,
        // leaving the name 'a'. A bare 'key shift' is too short and stays a key name.
        if (out.kind == ShotAction::Key && rest.size() > 6 && rest.compare(rest.size() - 6, 6, " shift") == 0)
        {
            out.shift = true;
            name = Trim(rest.substr(0, rest.size() - 6));
        }
        out.arg = name;
        out.scancode = host::SdlScancodeOfName(name.c_str());
        if (out.scancode == 0)
        {
            reason = "unknown key '" + name + "'";
            return false;
        }
        return true;
    }
    if (verb == "text")
    {
        out.kind = ShotAction::Text;
        // Cut just after the first blank instead of using the trimmed rest, so further leading
        // blanks are typed too.
        out.arg = space == std::string::npos ? "" : text.substr(space + 1);
        return true;
    }
    if (verb == "sleep")
    {
        std::uint64_t ms = 0;
        if (!tool::ParseUnsigned(rest, 600000, &ms))
        {
            reason = "sleep wants milliseconds up to 600000, not '" + rest + "'";
            return false;
        }
        out.kind = ShotAction::Sleep;
        out.ms = static_cast<unsigned>(ms);
        return true;
    }
    if (verb == "quit" && rest.empty())
        return true;
    if (verb == "shot" && !rest.empty())
    {
        out.kind = ShotAction::Shot;
        return true;
    }
    reason = verb == "shot" ? "shot needs FILE" : "unknown action '" + text + "'";
    return false;
}

} // namespace

namespace
{

// "N: ACTION[; ACTION]...": the number (from `lowest`) and the actions; true with no actions for a
// blank or comment line.
bool ParseNumberedLine(const std::string& line, std::uint64_t lowest, const char* label, const char* what,
                       std::uint64_t& number, std::vector<ShotAction>& actions, std::string& reason)
{
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#')
        return true;
    // The first ':' ends the number, so '12: shot C:/a.tga' keeps its path whole.
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos || !tool::ParseUnsigned(Trim(t.substr(0, colon)), 0x7FFFFFFF, &number) ||
        number < lowest)
    {
        reason = what;
        return false;
    }
    std::string rest = t.substr(colon + 1);
    while (true)
    {
        // Leading blanks go first so the 'text ' test sees the verb. A trailing ';' leaves nothing
        // here and ends the loop, while an empty piece before a ';' is refused by ParseAction.
        rest = rest.substr(
            rest.find_first_not_of(" \t") == std::string::npos ? rest.size() : rest.find_first_not_of(" \t"));
        if (rest.empty())
            break;
        // Text takes the rest of the line; other actions end at ';'.
        const bool isText = rest.compare(0, 5, "text ") == 0 || rest == "text";
        const std::size_t semi = isText ? std::string::npos : rest.find(';');
        ShotAction a;
        if (!ParseAction(isText ? rest : Trim(rest.substr(0, semi)), a, reason))
            return false;
        actions.push_back(a);
        if (semi == std::string::npos)
            break;
        rest = rest.substr(semi + 1);
    }
    if (actions.empty())
    {
        reason = std::string("no action after '") + label + ":'";
        return false;
    }
    return true;
}

} // namespace

bool ParseShotLine(const std::string& line, ShotSchedule& schedule, std::string& reason)
{
    std::uint64_t pump = 0;
    std::vector<ShotAction> actions;
    if (!ParseNumberedLine(line, 1, "PUMP", "a line starts with 'PUMP:' (a pump from 1)", pump, actions,
                           reason))
        return false;
    // A blank or comment line leaves pump at 0, so return before operator[] would create an entry
    // for it.
    if (actions.empty())
        return true;
    // Appending keeps the order in which lines were given when several name the same pump.
    std::vector<ShotAction>& at = schedule[static_cast<int>(pump)];
    at.insert(at.end(), actions.begin(), actions.end());
    return true;
}

bool ParseTimedShotLine(const std::string& line, ShotTimedSchedule& schedule, std::string& reason)
{
    std::uint64_t ms = 0;
    std::vector<ShotAction> actions;
    if (!ParseNumberedLine(line, 0, "MS", "a timed line starts with 'MS:' (milliseconds from 0)", ms, actions,
                           reason))
        return false;
    if (actions.empty())
        return true;
    std::vector<ShotAction>& at = schedule[static_cast<unsigned>(ms)];
    at.insert(at.end(), actions.begin(), actions.end());
    return true;
}
