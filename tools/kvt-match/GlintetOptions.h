// kvt-match run's small-ball options: a release forced through Game.2Glintet at a tick
// (--release) and the small ball's flight state and trail after each printed tick (--glintet).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ReleaseRequest
{
    bool given = false;
    std::uint64_t tick = 0;
    float share[2] = {};
};

// "TICK:S0,S1" with TICK 1 or more and both shares decimals in 0..1; false with the reason.
bool ParseRelease(const std::string& text, ReleaseRequest* out, std::string* reason);
// At the start of the request's tick: Game.2Glintet S0 S1, then the active mode's AddToBar (0, 0, false).
void ApplyRelease(const ReleaseRequest& request, std::uint64_t tick);
// One "glintet" line.
void PrintGlintet(std::FILE* out);
