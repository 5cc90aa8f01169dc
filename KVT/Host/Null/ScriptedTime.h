// A manual clock for tests. The test advances it, and sleeps advance it; one-shot callbacks fall
// due as it passes their time and run on the advancing thread. It can start anywhere (for example
// just before the 32-bit millisecond wrap). Timer capabilities, the period request and arming can
// each be made to fail. The counters follow the clock unless scripted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "Host/Time.h"

namespace host
{

class ScriptedTime final : public Time
{
public:
    explicit ScriptedTime(std::uint64_t startMs = 0);

    std::uint32_t Milliseconds() override;
    std::uint64_t CycleCounter() override;
    std::uint64_t CycleRate() override { return m_cycleRate; }
    std::uint64_t PerfCounter() override;
    std::uint64_t PerfFrequency() override { return 1000000000ull; }
    void Sleep(std::uint32_t ms) override;
    bool TimerCaps() override { return !m_failCaps; }
    std::uint32_t BeginPeriod(std::uint32_t ms) override;
    void EndPeriod(std::uint32_t ms) override;
    std::uint32_t ArmOneShot(std::uint32_t delayMs, OneShotCallback callback, void* user) override;
    void CancelOneShot(std::uint32_t id) override;

    // Moves the clock forward, stopping at each due time to run its callbacks.
    void Advance(std::uint64_t ms);
    // Moves the clock forward at once, then runs every callback that fell due (late).
    void Jump(std::uint64_t ms);
    std::uint64_t NowNs() const { return m_nowNs; }

    void SetCycleRate(std::uint64_t hz) { m_cycleRate = hz; }
    // Each read of the performance counter moves the clock on by ns (0: reads do not move it).
    void SetPerfStep(std::uint64_t ns) { m_perfStepNs = ns; }
    // Scripted cycle counter values, returned in turn (then the clock-derived value again).
    void ScriptCycles(std::initializer_list<std::uint64_t> values);
    // Real microseconds each Sleep also waits, so other threads get to run.
    void SetRealPauseUs(std::uint32_t us) { m_realPauseUs = us; }
    void FailCaps(bool fail) { m_failCaps = fail; }
    void FailPeriod(std::uint32_t resultCode) { m_periodResult = resultCode; } // 0: succeed
    void FailArms(bool fail) { m_failArms = fail; }

    int Pending();
    int PeriodRequests() const { return m_periods; } // begun minus ended
    std::uint32_t LastArmDelay() const { return m_lastDelay; }

private:
    struct Event
    {
        std::uint32_t id;
        OneShotCallback callback;
        void* user;
    };
    // Runs the earliest callback due at or before limitNs; false when none.
    bool RunOneDue(std::uint64_t limitNs, bool setClock);

    std::atomic<std::uint64_t> m_nowNs;
    std::atomic<std::uint64_t> m_cycleRate{1000000000ull};
    std::atomic<std::uint64_t> m_perfStepNs{0};
    std::atomic<std::uint32_t> m_realPauseUs{0};
    std::atomic<bool> m_failCaps{false};
    std::atomic<std::uint32_t> m_periodResult{0};
    std::atomic<bool> m_failArms{false};
    std::atomic<int> m_periods{0};
    std::atomic<std::uint32_t> m_lastDelay{0};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<std::uint64_t, Event> m_due;
    std::uint32_t m_nextId = 1;
    std::uint32_t m_running = 0;
    std::thread::id m_runningThread;
    std::multimap<int, std::uint64_t> m_scriptedCycles; // order -> value
    int m_cycleOrder = 0;
};

} // namespace host
