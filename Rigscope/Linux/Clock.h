// The reporter's clock: a performance counter with its frequency and a processor cycle
// counter. On Linux the cycle counter is synthesised from CLOCK_MONOTONIC_RAW at the
// processor's nominal rate, so the measured clock speed is that rate.
#pragma once

#include <cstdint>

namespace rigscope
{

class Clock
{
public:
    virtual ~Clock() = default;
    // Counts per second; false when there is no counter.
    virtual bool PerfFrequency(std::int64_t& frequency) = 0;
    virtual std::int64_t PerfCounter() = 0;
    // Cycles at the nominal rate set by SetNominalRate.
    virtual std::uint64_t CycleCounter() = 0;
    // The nominal processor rate in Hz.
    void SetNominalRate(std::uint64_t hz) { m_rateHz = hz; }
    std::uint64_t NominalRate() const { return m_rateHz; }

protected:
    // Cycles in a number of nanoseconds at the nominal rate, without overflow.
    std::uint64_t CyclesFromNanoseconds(std::uint64_t ns) const;

private:
    std::uint64_t m_rateHz = 0;
};

// CLOCK_MONOTONIC_RAW in nanoseconds.
class MonotonicClock final : public Clock
{
public:
    bool PerfFrequency(std::int64_t& frequency) override;
    std::int64_t PerfCounter() override;
    std::uint64_t CycleCounter() override;
};

// A clock that moves only when read: each PerfCounter read advances it by a fixed step,
// except the first read after a cycle-counter read, which sees the same instant as that
// read. So a busy wait ends at once and a measured interval is exactly the step.
class ScriptedClock final : public Clock
{
public:
    explicit ScriptedClock(std::int64_t stepNs = 50'000'000) : m_step(stepNs) {}
    bool PerfFrequency(std::int64_t& frequency) override;
    std::int64_t PerfCounter() override;
    std::uint64_t CycleCounter() override;
    void SetHasCounter(bool has) { m_hasCounter = has; }
    std::int64_t Now() const { return m_now; }

private:
    std::int64_t m_step;
    std::int64_t m_now = 0;
    bool m_hasCounter = true;
    bool m_sameInstant = true; // the next counter read does not advance
};

} // namespace rigscope
