// The clocks and timers the low-level library stands on: the system millisecond count, the
// processor's cycle counter, the performance counter, sleeping, and a one-shot timer service.
//
// Every call returns a status and never throws. Code reaches time only through host::GetTime(),
// so a test can run on a scripted clock: it installs one with host::SetTime(&clock) and restores
// the real one with host::SetTime(nullptr).
//
// Real back end: the millisecond count is the low 32 bits of CLOCK_MONOTONIC in ms (it wraps);
// the cycle counter is CLOCK_MONOTONIC_RAW scaled to the nominal processor rate (1 GHz when the
// system does not tell it); the performance counter is CLOCK_MONOTONIC_RAW in ns. One-shot timer
// callbacks run on one service thread ("kvt-systimer") in due order.
#pragma once

#include <cstdint>

namespace host
{

// Called on the timer service thread when a one-shot event falls due.
using OneShotCallback = void (*)(std::uint32_t id, void* user);

class Time
{
public:
    virtual ~Time() = default;

    // System millisecond count; wraps after 2^32 ms.
    virtual std::uint32_t Milliseconds() = 0;
    // The processor's cycle counter.
    virtual std::uint64_t CycleCounter() = 0;
    // The cycle counter's nominal rate in Hz.
    virtual std::uint64_t CycleRate() = 0;
    // The high-resolution performance counter and its frequency in counts per second.
    virtual std::uint64_t PerfCounter() = 0;
    virtual std::uint64_t PerfFrequency() = 0;
    // Sleeps for the milliseconds; 0 gives up the rest of the time slice.
    virtual void Sleep(std::uint32_t ms) = 0;

    // Whether a one-shot timer service exists.
    virtual bool TimerCaps() = 0;
    // Requests a timer period in ms; 0 on success, otherwise the system's result code.
    virtual std::uint32_t BeginPeriod(std::uint32_t ms) = 0;
    // Releases a period request.
    virtual void EndPeriod(std::uint32_t ms) = 0;
    // Arms a one-shot event delayMs from now; returns its id (never 0), or 0 on failure.
    // The callback may arm again from inside.
    virtual std::uint32_t ArmOneShot(std::uint32_t delayMs, OneShotCallback callback, void* user) = 0;
    // Cancels an event. On return its callback is neither pending nor running, except when the
    // cancel comes from inside that callback, which does not wait for itself.
    virtual void CancelOneShot(std::uint32_t id) = 0;
};

// The installed back end (the real one unless a test installed another).
Time& GetTime();
// Installs a back end and returns the previous one; null reinstalls the real back end.
Time* SetTime(Time* time);
// The real back end, whatever is installed.
Time& RealTime();

} // namespace host
