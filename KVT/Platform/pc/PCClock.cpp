#include "Platform/pc/PCClock.h"

#include "Core/CycleStats.h"

#include "Host/Time.h"

namespace
{

// The host clock: its cycle counter, the counter's nominal rate and its sleep.
class HostClock final : public PCClock
{
public:
    std::uint64_t Cycles() override { return host::GetTime().CycleCounter(); }
    double Rate() override { return static_cast<double>(host::GetTime().CycleRate()); }
    void SleepMs(std::uint32_t ms) override { host::GetTime().Sleep(ms); }
};

HostClock g_host;
PCClock* g_clock = &g_host;

} // namespace

PCClock& PCClock::Get()
{
    return *g_clock;
}

void PCClock::Set(PCClock* clock)
{
    g_clock = clock ? clock : &g_host;
}

std::uint32_t CycleCounterLow()
{
    return static_cast<std::uint32_t>(PCClock::Get().Cycles() & 0xFFFFFFFFu);
}
