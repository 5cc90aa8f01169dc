// The script of audiotool play: lines "T COMMAND ARGS...", '#' starting a comment.
#include "PlayScript.h"

#include "ToolArgs.h"

#include <sstream>

namespace
{

// The words each command takes: at least, at most.
struct Shape
{
    const char* name;
    // Counts leave out the command word: 3 to 6 for play means VAR NAME SOUND and up to three
    // optional words.
    size_t least, most;
};
// CheckPlayLine reads words at fixed positions once a line has passed this table, so a minimum
// must not drop below the highest index its branch reads outside a loop.
constexpr Shape kShapes[] = {
    {"register", 3, 3}, {"preload", 3, 3},  {"unload", 1, 1},   {"suffix", 0, 1}, {"play", 3, 6},
    {"list", 2, 17},    {"position", 2, 3}, {"control", 3, 3},  {"volume", 2, 2}, {"pause", 1, 1},
    {"resume", 1, 1},   {"stop", 1, 1},     {"listener", 5, 6},
};

} // namespace

bool PlayVector(const std::string& text, TbVector3* out)
{
    std::istringstream in(text);
    std::string x, y, z, rest;
    // The fourth read must find nothing: "1,2,3" leaves the stream at its end, while "1,2,3,4"
    // still yields "4" and is refused.
    if (!std::getline(in, x, ',') || !std::getline(in, y, ',') || !std::getline(in, z, ',') ||
        std::getline(in, rest))
        return false;
    // All three numbers are parsed before *out is written, so a refused text leaves the caller's
    // vector as it was.
    double a, b, c;
    if (!tool::ParseDouble(x, &a) || !tool::ParseDouble(y, &b) || !tool::ParseDouble(z, &c))
        return false;
    *out = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
    return true;
}

// The cast keeps the value only while most is no larger than 0xFFFFFFFF, as it is in the calls
// here.
bool PlayUnsigned(const std::string& text, uint64_t most, uint32_t* out)
{
    uint64_t v = 0;
    if (!tool::ParseUnsigned(text, most, &v))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Checks a line's form; an empty string when it is well made.
std::string CheckPlayLine(const PlayLine& l)
{
    // The line must hold at least one word, which ParsePlayScript makes sure of before it calls.
    // The arguments are words[1] to words[n].
    const std::string& c = l.words[0];
    const size_t n = l.words.size() - 1;
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (c == s.name)
            shape = &s;
    if (shape == nullptr)
        return "unknown command '" + c + "'";
    if (n < shape->least || n > shape->most)
        return "'" + c + "' takes " + std::to_string(shape->least) + " to " + std::to_string(shape->most) +
               " arguments";
    // Scratch targets: the parsed values are dropped, because only the form matters here and
    // PlayLine keeps its words as text.
    TbVector3 v;
    uint32_t u = 0;
    double d = 0;
    if (c == "play")
    {
        if (!PlayUnsigned(l.words[3], 0xFFFFFFFF, &u))
            return "bad sound id '" + l.words[3] + "'";
        // The optional words may come in any order. In "play a cat 7 flags=4 1,2,3" n is 5, so
        // words 4 and 5 are looked at, and a word with neither prefix has to be a position.
        for (size_t i = 4; i <= n; ++i)
        {
            const std::string& w = l.words[i];
            if (w.rfind("flags=", 0) == 0)
            {
                if (!PlayUnsigned(w.substr(6), 0xFFFFFFFF, &u))
                    return "bad flags '" + w + "'";
            }
            else if (w.rfind("prev=", 0) == 0)
            {
                // Five is the length of "prev=" itself, so no name follows it.
                if (w.size() == 5)
                    return "bad previous '" + w + "'";
            }
            else if (!PlayVector(w, &v))
                return "bad position '" + w + "'";
        }
    }
    else if (c == "list")
    {
        // Pairs start after VAR, and the name ends at the first colon: "cat:7" splits at index 3
        // and "7" is checked.
        for (size_t i = 2; i <= n; ++i)
        {
            const size_t colon = l.words[i].find(':');
            if (colon == std::string::npos || !PlayUnsigned(l.words[i].substr(colon + 1), 0xFFFFFFFF, &u))
                return "bad pair '" + l.words[i] + "' (NAME:SOUND)";
        }
    }
    else if (c == "position")
    {
        for (size_t i = 2; i <= n; ++i)
            if (!PlayVector(l.words[i], &v))
                return "bad vector '" + l.words[i] + "'";
    }
    else if (c == "control")
    {
        if (!PlayUnsigned(l.words[2], 255, &u) || !PlayUnsigned(l.words[3], 0xFFFFFFFF, &u))
            return "control takes ID (0..255) and VALUE";
    }
    else if (c == "volume")
    {
        if (!tool::ParseDouble(l.words[2], &d))
            return "bad volume '" + l.words[2] + "'";
    }
    else if (c == "listener")
    {
        if (!PlayUnsigned(l.words[1], 0xFFFFFFFF, &u) || !PlayUnsigned(l.words[2], 0xFFFFFFFF, &u))
            return "listener takes INDEX and COUNT";
        for (size_t i = 3; i <= n; ++i)
            if (!PlayVector(l.words[i], &v))
                return "bad vector '" + l.words[i] + "'";
    }
    // Commands without a branch above, such as register or stop, are checked for their argument
    // count alone.
    return {};
}

bool ParsePlayScript(const std::string& text, std::vector<PlayLine>* lines, std::string* error)
{
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw))
    {
        // Blank and comment lines count too, so the number in an error matches the file.
        ++number;
        if (const size_t hash = raw.find('#'); hash != std::string::npos)
            raw.resize(hash);
        std::istringstream words(raw);
        PlayLine l;
        l.number = number;
        std::string at, word;
        if (!(words >> at))
            continue;
        const std::string where = std::to_string(number) + ": ";
        if (!PlayUnsigned(at, 600000, &l.at))
        {
            *error = where + "bad time '" + at + "'";
            return false;
        }
        while (words >> word)
            l.words.push_back(word);
        if (l.words.empty())
        {
            *error = where + "no command";
            return false;
        }
        if (const std::string why = CheckPlayLine(l); !why.empty())
        {
            *error = where + why;
            return false;
        }
        // Lines added before a later error stay in *lines.
        lines->push_back(std::move(l));
    }
    return true;
}
