// The match clock: "now" for every command window, in game ticks (24 per second).
//
// The counter is the match object's StepCounter: it advances once per world update, after the
// actors have run their queues, and the match reset sets it to 0. Records and queue builders read
// it through Now(); tests script it with Set().
#pragma once

#include <cstdint>

namespace MatchClock
{
// Milliseconds in one game tick (1000 / 24).
constexpr float kTickMilliseconds = 1000.0f / 24.0f;
// Seconds in one game tick.
constexpr float kTickSeconds = 1.0f / 24.0f;

std::int32_t Now();
void Set(std::int32_t tick);
// The counter itself, for the match object that owns the step.
std::int32_t& Counter();
} // namespace MatchClock
