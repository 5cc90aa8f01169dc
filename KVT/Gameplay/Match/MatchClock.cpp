/*
 * Reads and writes the match tick held in CGameplay's StepCounter; no copy is kept here.
 */
#include "Gameplay/Match/MatchClock.h"

#include "Gameplay/Match/Gameplay.h"

namespace MatchClock
{
std::int32_t Now()
{
    return CGameplay::Get().StepCounter;
}

void Set(std::int32_t tick)
{
    CGameplay::Get().StepCounter = tick;
}

std::int32_t& Counter()
{
    return CGameplay::Get().StepCounter;
}
} // namespace MatchClock
