/*
 * Turns start and end cycle counts into running totals, an average and a maximum, and adds records
 * together.
 */
#include "Core/CycleStats.h"

void CycleStats::Stop(CycleStats& r, std::uint32_t end)
{
    if (!r.pending)
        return;
    // Unsigned wrap keeps this right across a counter rollover: 0xFFFFFFF0 to 0x10 gives 0x20.
    const std::uint32_t delta = end - r.start;
    r.last = delta;
    // Past 32 bits the sum and count restart from this sample alone.
    if (static_cast<std::uint64_t>(r.sum) + delta > 0xFFFFFFFFull)
    {
        r.average = r.count ? r.sum / r.count : delta;
        r.averageFrozen = 0;
        r.sum = delta;
        r.count = 1;
    }
    else
    {
        r.sum += delta;
        r.count += 1;
    }
    if (!r.averageFrozen)
        r.average = r.sum / r.count;
    if (delta > r.maximum)
        r.maximum = delta;
    r.pending = 0;
}

CycleStats CycleStats::Add(const CycleStats& a, const CycleStats& b)
{
    CycleStats r;
    r.maximum = a.maximum + b.maximum;
    r.last = a.last + b.last;
    r.average = a.average + b.average;
    r.sum = a.sum + b.sum;
    r.count = a.count + b.count;
    r.averageFrozen = a.averageFrozen | b.averageFrozen;
    r.start = 0;
    r.pending = 0;
    return r;
}
