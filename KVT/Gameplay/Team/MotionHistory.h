// MotionHistory: the last 24 placements of a followed player and the delay at which they are read.
#pragma once

#include "Common/Transform.h"

#include <cstdint>

struct MotionHistory
{
    static constexpr int kEntries = 24;

    Transform entries[kEntries];
    std::int32_t newest = 0;
    float delay = 0.0f; // seconds, 0..0.99
};

// Every entry a zero placement with identity axes, index 0, delay 0.
void MotionHistory_Reset(MotionHistory& history);
// newest = (newest + 1) mod 24, then the placement is stored there.
void MotionHistory_Push(MotionHistory& history, const Transform& placement);
// delay = seconds clamped to 0..0.99.
void MotionHistory_SetDelay(MotionHistory& history, float seconds);
// The entry trunc(delay x 24) ticks older than the newest; false (out kept) when none.
bool MotionHistory_GetDelayed(const MotionHistory& history, Transform& out);
