// The frame profiler hook: an optional observer that systems hand their per-frame timing to.
//
// A record names its kind, a label and a count, and points at the system's CycleStats, valid for
// the call only. No hook is installed by default; a profiler or a tool installs one.
#pragma once

#include "Core/CycleStats.h"

#include <cstdint>

struct FrameProfileRecord
{
    std::uint32_t kind;
    const char* label;
    std::uint32_t count;
    std::uint32_t reserved; // 0
    const CycleStats* stats;
};

struct FrameProfiler
{
    using Hook = void (*)(const FrameProfileRecord& record);
    static inline Hook hook = nullptr;
};
