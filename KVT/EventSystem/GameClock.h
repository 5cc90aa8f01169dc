// GameClock: one of the frame loop's four clocks (start, game tick, update step, render).
//
// Times are milliseconds; the first 8 bytes are the current time, which is what the latched
// GameTickEvent and RenderTickEvent channels keep.
#pragma once

#include <cstdint>

struct GameClock
{
    std::uint64_t current = 0;
    std::uint64_t previous = 0;
    std::uint64_t step = 0;
    float stepSeconds = 0.0f;
    std::uint32_t count = 0;
};
