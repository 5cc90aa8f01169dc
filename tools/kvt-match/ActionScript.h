// kvt-match run --act: a file of timed actions ("@T SLOT pass R X,Y,Z D ...") that make riders act
// through the behaviours at the start of their ticks, and --queued: a line per command those
// actions appended.
//
// The actions form one table (ActionScript.cpp): a name, the arguments it takes and the call it
// makes. An action whose call has not been built yet is refused as "not built".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ActionDirective
{
    std::uint64_t tick = 0;
    int line = 0;
    int slot = -1;
    int action = -1;           // index in the action table
    int other = -1;            // the other rider's slot or the ball (0..2), by the action's arguments
    std::int32_t ints[2] = {}; // hoop, code, side or period, in the order given
    std::int32_t window = 0;   // D, ticks
    float vectors[4][3] = {};  // in the order given
    int vectorCount = 0;
    float value = 0.0f;      // a float argument
    std::uint32_t flags = 0; // bit i: the action's flag i was given
};

// Parses the text of an action file; false with *reason ("line N: ...") for the first bad line.
bool ParseActionScript(const std::string& text, std::vector<ActionDirective>* out, std::string* reason);
// Checks each directive against the started match: its slot and its other rider hold riders, its
// ball a ball of its kind, its hoop an active hoop; false with *reason for the first that fails.
bool CheckActionScript(const std::vector<ActionDirective>& directives, std::string* reason);
// Carries out the directives of tick T in file order (the match clock reads T - 1); with trace
// set, keeps a queued line for each command they appended (PrintQueuedLines prints them).
void RunActionDirectives(const std::vector<ActionDirective>& directives, std::uint64_t tick, bool trace);
// Prints (to a null stream: drops) the queued lines kept since the last call.
void PrintQueuedLines(std::FILE* out);
