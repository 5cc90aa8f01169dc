// CycleStats: a timing record in processor cycles, and the low word of the cycle counter the
// timings read. The scheduler times its tasks with it and the render system its passes.
#pragma once

#include <cstdint>

// Timing record in processor cycles, 32-bit words in this order.
struct CycleStats
{
    std::uint32_t maximum = 0;
    std::uint32_t start = 0;
    std::uint32_t last = 0;
    std::uint32_t average = 0;
    std::uint32_t sum = 0;
    std::uint32_t count = 0;
    std::uint32_t averageFrozen = 0;
    std::uint32_t pending = 0;

    void Begin(std::uint32_t cycles)
    {
        start = cycles;
        pending = 1;
    }
    static void Stop(CycleStats& record, std::uint32_t end);
    static CycleStats Add(const CycleStats& a, const CycleStats& b);
    const CycleStats& Get() const { return *this; }
};

// The low 32 bits of the processor's cycle counter (the platform's clock in use; defined by the
// platform).
std::uint32_t CycleCounterLow();
