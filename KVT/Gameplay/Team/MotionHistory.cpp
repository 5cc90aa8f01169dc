/*
 * Keeps placements in a ring where each push overwrites the oldest, and reads one back a set delay
 * behind the newest.
 */
#include "Gameplay/Team/MotionHistory.h"

void MotionHistory_Reset(MotionHistory& history)
{
    for (Transform& t : history.entries)
        Transform_Reset(t);
    history.newest = 0;
    history.delay = 0.0f;
}

void MotionHistory_Push(MotionHistory& history, const Transform& placement)
{
    history.newest = (history.newest + 1) % MotionHistory::kEntries;
    history.entries[history.newest] = placement;
}

void MotionHistory_SetDelay(MotionHistory& history, float seconds)
{
    history.delay = seconds <= 0.0f ? 0.0f : (seconds > 0.99f ? 0.99f : seconds);
}

bool MotionHistory_GetDelayed(const MotionHistory& history, Transform& out)
{
    // With newest 3 and delay 0.5 the offset is 12, giving -9, which wraps to 15. The 0.99 clamp
    // caps the offset at 23.
    std::int32_t k = history.newest - static_cast<std::int32_t>(history.delay * 24.0f);
    if (k < 0)
        k += MotionHistory::kEntries;
    if (k < 0 || k >= MotionHistory::kEntries)
        return false;
    out = history.entries[k];
    return true;
}
