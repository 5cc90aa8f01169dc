#include "Platform/pc/PCClock.h"

#include <chrono>
#include <thread>

namespace
{

// A nominal 1 GHz counter over the steady clock.
class RealClock final : public PCClock
{
public:
    std::uint64_t Cycles() override
    {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    double Rate() override { return 1.0e9; }
    void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

RealClock g_real;
PCClock* g_clock = &g_real;

} // namespace

PCClock& PCClock::Get()
{
    return *g_clock;
}

void PCClock::Set(PCClock* clock)
{
    g_clock = clock ? clock : &g_real;
}
