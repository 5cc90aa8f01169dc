// The clock the sound output runs on: milliseconds for the service thread's pacing, microseconds
// for the null device's play cursor, and the sleeps between passes.
//
// The system clock is real time. The scripted clock serves tests and the sound tool: in stepped
// mode the caller moves it and sleeps wait until it reaches their wake-up time; in virtual mode a
// sleep moves it to its wake-up time at once, so minutes of output are made as fast as they can be
// mixed. The scripted clock can be held (sleeps then wait until it is released) or told to hold
// once a sleep would pass a given time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace host
{

class SoundClock
{
public:
    virtual ~SoundClock() = default;
    // Microseconds since the clock's origin.
    virtual uint64_t nowUs() = 0;
    // Sleeps `ms` milliseconds of this clock's time.
    virtual void sleepMs(uint32_t ms) = 0;
    // Cuts every sleep in progress short, and every later one until clearWake() (used when the
    // sleeping thread must stop: a sleep that begins just after the call still returns at once).
    virtual void wakeSleepers() = 0;
    virtual void clearWake() = 0;
};

// Real time (a monotonic clock).
SoundClock& systemSoundClock();

class ScriptedSoundClock final : public SoundClock
{
public:
    enum class Mode
    {
        Stepped,
        Virtual
    };
    explicit ScriptedSoundClock(Mode mode) : mode_(mode) {}

    uint64_t nowUs() override { return now_.load(); }
    void sleepMs(uint32_t ms) override;
    void wakeSleepers() override;
    void clearWake() override;

    void advanceUs(uint64_t us);
    void setUs(uint64_t us);
    void hold();
    void release();
    bool held() const { return held_.load(); }
    // Virtual mode: a sleep that would move the clock past `us` holds the clock at its start
    // (UINT64_MAX: never). Stays in force across release().
    void holdAfterUs(uint64_t us);
    Mode mode() const { return mode_; }

private:
    Mode mode_;
    std::atomic<uint64_t> now_{0};
    std::atomic<bool> held_{false};
    uint64_t holdAfter_ = UINT64_MAX;
    bool woken_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace host
