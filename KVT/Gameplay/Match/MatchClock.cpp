#include "Gameplay/Match/MatchClock.h"

namespace
{
std::int32_t g_stepCounter = 0;
} // namespace

namespace MatchClock
{
std::int32_t Now()
{
    return g_stepCounter;
}

void Set(std::int32_t tick)
{
    g_stepCounter = tick;
}

std::int32_t& Counter()
{
    return g_stepCounter;
}
} // namespace MatchClock
