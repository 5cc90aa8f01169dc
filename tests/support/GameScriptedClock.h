// A scripted clock for the platform and the frame loop: a cycle counter (1 MHz unless the test
// sets another rate before the run) the test sets and advances; sleeps advance it at once and
// are recorded.
#pragma once

#include "Platform/pc/PCClock.h"

#include <cstdint>
#include <functional>
#include <vector>

class GameScriptedClock final : public PCClock
{
public:
    static constexpr double kRate = 1.0e6;

    // Installs itself while it lives.
    GameScriptedClock() { PCClock::Set(this); }
    ~GameScriptedClock() override { PCClock::Set(nullptr); }

    void SetMs(std::uint64_t ms) { m_cycles = ms * m_perMs; }
    void AdvanceMs(std::uint64_t ms) { m_cycles += ms * m_perMs; }
    std::uint64_t Ms() const { return m_cycles / m_perMs; }
    // The processor's rate in cycles per second, a whole number of kHz; the time stays.
    void SetRate(std::uint64_t hz)
    {
        const std::uint64_t ms = Ms();
        m_perMs = hz / 1000u > 0 ? hz / 1000u : 1;
        SetMs(ms);
    }

    std::uint64_t Cycles() override { return m_cycles; }
    double Rate() override { return static_cast<double>(m_perMs) * 1000.0; }
    void SleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        AdvanceMs(ms);
        if (onSleep)
            onSleep(ms);
    }

    std::vector<std::uint32_t> sleeps;
    // Called after each sleep (tests act "during" a start-up step with it).
    std::function<void(std::uint32_t ms)> onSleep;

private:
    std::uint64_t m_cycles = 0;
    std::uint64_t m_perMs = static_cast<std::uint64_t>(kRate / 1000.0);
};
