// kvt-shot's script: actions by pump number or by time, parsed whole before the game starts.
//
// A line is "PUMP: ACTION[; ACTION]..." (or, timed, "MS: ACTION[; ACTION]..."); blank lines and lines
// starting with '#' are skipped. Actions: "key NAME [shift]", "keydown NAME", "keyup NAME" (SDL key names,
// "grave" for the key left of 1), "text STRING" (the rest of the line, ';' included), "sleep MS", "quit",
// "shot FILE".
#pragma once

#include <map>
#include <string>
#include <vector>

struct ShotAction
{
    enum Kind
    {
        Key,
        KeyDown,
        KeyUp,
        Text,
        Sleep,
        Quit,
        Shot
    } kind;
    std::string text; // as written, for the log line
    std::string arg;  // the key name, the text or the file
    int scancode = 0;
    bool shift = false;
    unsigned ms = 0;
};

using ShotSchedule = std::map<int, std::vector<ShotAction>>;
// Actions by milliseconds of real time since the game was started.
using ShotTimedSchedule = std::map<unsigned, std::vector<ShotAction>>;

// Adds one line's actions to the schedule; false with the reason when the line is bad.
bool ParseShotLine(const std::string& line, ShotSchedule& schedule, std::string& reason);
bool ParseTimedShotLine(const std::string& line, ShotTimedSchedule& schedule, std::string& reason);
