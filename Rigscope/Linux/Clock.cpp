/*
 * Counts nanoseconds, real or scripted, and derives cycles from them at the nominal rate, so cycle
 * counts stay 0 until SetNominalRate is called.
 */
#include "Linux/Clock.h"

#include <ctime>

namespace rigscope
{

std::uint64_t Clock::CyclesFromNanoseconds(std::uint64_t ns) const
{
    // At 3 GHz the product outgrows 64 bits after about six seconds, hence the 128-bit step.
    const unsigned __int128 cycles = static_cast<unsigned __int128>(ns) * m_rateHz / 1'000'000'000u;
    return static_cast<std::uint64_t>(cycles);
}

bool MonotonicClock::PerfFrequency(std::int64_t& frequency)
{
    frequency = 1'000'000'000;
    return true;
}

std::int64_t MonotonicClock::PerfCounter()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::uint64_t MonotonicClock::CycleCounter()
{
    return CyclesFromNanoseconds(static_cast<std::uint64_t>(PerfCounter()));
}

bool ScriptedClock::PerfFrequency(std::int64_t& frequency)
{
    frequency = 1'000'000'000;
    return m_hasCounter;
}

std::int64_t ScriptedClock::PerfCounter()
{
    // With the default step, reads give 0, 50000000, 100000000; a CycleCounter call in between
    // makes the next read repeat the last value.
    if (!m_sameInstant)
        m_now += m_step;
    m_sameInstant = false;
    return m_now;
}

std::uint64_t ScriptedClock::CycleCounter()
{
    m_sameInstant = true;
    return CyclesFromNanoseconds(static_cast<std::uint64_t>(m_now));
}

} // namespace rigscope
