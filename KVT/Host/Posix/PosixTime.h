// The real time back end: monotonic clocks, a synthesised cycle counter and the one-shot timer
// service thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "Host/Time.h"

namespace host
{

class PosixTime final : public Time
{
public:
    PosixTime();
    std::uint32_t Milliseconds() override;
    std::uint64_t CycleCounter() override;
    std::uint64_t CycleRate() override;
    std::uint64_t PerfCounter() override;
    std::uint64_t PerfFrequency() override;
    void Sleep(std::uint32_t ms) override;
    bool TimerCaps() override;
    std::uint32_t BeginPeriod(std::uint32_t ms) override;
    void EndPeriod(std::uint32_t ms) override;
    std::uint32_t ArmOneShot(std::uint32_t delayMs, OneShotCallback callback, void* user) override;
    void CancelOneShot(std::uint32_t id) override;

private:
    struct Pending
    {
        std::uint32_t id;
        OneShotCallback callback;
        void* user;
    };
    void ServiceLoop();

    std::uint64_t m_rate; // cycle counter rate in Hz
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<std::uint64_t, Pending> m_due; // by due time in ns of CLOCK_MONOTONIC
    std::uint32_t m_nextId = 1;
    std::uint32_t m_running = 0; // id whose callback runs now, 0 when none
    std::thread::id m_serviceId;
    bool m_started = false;
};

// Cycles for a nanosecond count at a rate in Hz, without overflow.
std::uint64_t PosixCyclesFromNs(std::uint64_t ns, std::uint64_t rateHz);

} // namespace host
