// kvt-match run --commands: a file of timed directives that queue commands for the match's
// entities ("@T SLOT move ...", "@T exec ..."), read whole before the run and carried out at the
// start of their ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MatchDirective
{
    enum Kind
    {
        kExec,
        kPlace,
        kMove,
        kOrbit,
        kHover,
        kBallistic,
        kField,
        kFieldBits,
        kCallback,
    };
    std::uint64_t tick = 0;
    Kind kind = kExec;
    int slot = -1;
    std::int64_t span = 0; // ticks; kSpanEndless or kSpanHeld for those two
    std::string command;   // exec
    float v[3] = {};       // place and move target, orbit centre, ballistic velocity
    float yaw = 0.0f;
    bool yawGiven = false;
    float vel[3] = {};
    bool velGiven = false;
    int modes[3] = {1, 0, 0}; // position, velocity, orientation
    float endVel[3] = {};
    bool endVelGiven = false;
    float endYaw = 0.0f;
    bool endYawGiven = false;
    int ref = -1;
    std::int32_t duration = 0;
    float from[3] = {};
    bool fromGiven = false;
    float fromVel[3] = {};
    bool fromVelGiven = false;
    float fromYaw = 0.0f;
    bool fromYawGiven = false;
    std::int32_t style = 0;
    float param = 0.0f;
    bool highlight = false, arc = false, held = false, nocollide = false, extra = false;
    float angle = 0.0f;     // orbit
    std::uint32_t word = 0; // field selector
    float to = 0.0f;        // field
    std::uint32_t bits = 0; // fieldbits
    std::int32_t value = 0; // callback
};

constexpr std::int64_t kSpanEndless = -1;
constexpr std::int64_t kSpanHeld = -2;

// Parses the text of a command file; false with *reason ("line N: ...") for the first bad line.
bool ParseMatchScript(const std::string& text, std::vector<MatchDirective>* out, std::string* reason);
// Carries out the directives of tick T (in file order); the match clock reads T - 1.
void RunMatchDirectives(const std::vector<MatchDirective>& directives, std::uint64_t tick);

// A whole word as a decimal integer within lo..hi, or as a finite float; false otherwise.
bool ParseScriptInteger(const std::string& s, long lo, long hi, long* out);
bool ParseScriptFloat(const std::string& s, float* out);

// Runs `parse` on each line of a directive file that holds more than blanks ("#" starts a
// comment, a carriage return before the line's end is dropped), with the line's number from 1.
// Stops at the first line it refuses, with the reason "line N: <why>".
bool ForEachScriptLine(
    const std::string& text, std::string* reason,
    const std::function<bool(const std::string& line, int number, std::string* why)>& parse);
