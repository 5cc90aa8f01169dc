// A scripted clock for the platform and the frame loop: a 1 MHz cycle counter the test sets
// and advances; sleeps advance it at once and are recorded.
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

    void SetMs(std::uint64_t ms) { m_cycles = ms * 1000u; }
    void AdvanceMs(std::uint64_t ms) { m_cycles += ms * 1000u; }
    std::uint64_t Ms() const { return m_cycles / 1000u; }

    std::uint64_t Cycles() override { return m_cycles; }
    double Rate() override { return kRate; }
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
};
