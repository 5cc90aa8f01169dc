/*
 * Supplies time and interruptible sleep, either from the real steady clock or from a scripted
 * clock that other threads control. In both, a wake is a flag that stays set: sleeps end at once
 * until clearWake() is called. Flags change under the mutex the sleepers wait with, so a wake
 * arriving just before a wait is not lost.
 */
#include "Host/SoundClock.h"

#include <chrono>

namespace host
{

namespace
{

class SystemSoundClock final : public SoundClock
{
public:
    uint64_t nowUs() override
    {
        // Counts from the clock's construction, and steady_clock is unaffected by changes to the
        // system time.
        const auto t = std::chrono::steady_clock::now() - origin_;
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
    }
    void sleepMs(uint32_t ms) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return woken_; });
    }
    void wakeSleepers() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }
    void clearWake() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = false;
    }

private:
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
};

} // namespace

SoundClock& systemSoundClock()
{
    // Built on the first call, which is therefore its time zero.
    static SystemSoundClock clock;
    return clock;
}

void ScriptedSoundClock::sleepMs(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t wake = now_.load() + uint64_t{ms} * 1000;
    if (mode_ == Mode::Virtual)
    {
        // With time at 15000, a limit of 20000 and ms = 10, wake is 25000 and the sleeper holds.
        // After release() time moves to 25000, so the next sleep passes the limit and holds again.
        if (wake > holdAfter_)
            held_ = true;
        changed_.wait(lock, [&] { return !held_.load() || woken_; });
        if (woken_)
            return;
        // Another sleeper may have moved time past this wake already; it must not go back. A woken
        // sleeper leaves time unchanged.
        if (now_.load() < wake)
            now_ = wake;
        changed_.notify_all();
        return;
    }
    // Outside Virtual mode a sleep never moves time itself; it waits for advanceUs() or setUs()
    // and ignores held_.
    changed_.wait(lock, [&] { return now_.load() >= wake || woken_; });
}

void ScriptedSoundClock::wakeSleepers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

void ScriptedSoundClock::clearWake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = false;
}

void ScriptedSoundClock::advanceUs(uint64_t us)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += us;
    changed_.notify_all();
}

void ScriptedSoundClock::setUs(uint64_t us)
{
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = us;
    changed_.notify_all();
}

void ScriptedSoundClock::hold()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void ScriptedSoundClock::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

void ScriptedSoundClock::holdAfterUs(uint64_t us)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Read only when a sleep begins, so sleepers already waiting are unaffected.
    holdAfter_ = us;
}

} // namespace host
