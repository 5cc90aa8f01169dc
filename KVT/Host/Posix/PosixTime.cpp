/*
 * Supplies clock readings, sleeps and one-shot timers from the monotonic system clocks. Armed
 * timers wait in a map sorted by due time; the first arming starts one detached thread that sleeps
 * until the earliest entry is due and then runs its callback. Arming, cancelling and that thread
 * share the map and the id of the running callback under one mutex, and one condition variable
 * announces changes to either.
 */
#include "Host/Posix/PosixTime.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "Host/Os.h"

namespace host
{
namespace
{

std::uint64_t NowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void SleepUntilNs(std::uint64_t due)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(due / 1000000000ull);
    ts.tv_nsec = static_cast<long>(due % 1000000000ull);
    // The deadline is absolute, so a retry after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
    {
    }
}

} // namespace

// The 128-bit product cannot overflow: 1000 s at 3 GHz is 10^12 * 3 * 10^9 = 3 * 10^21, past the
// 64-bit limit of about 1.8 * 10^19.
std::uint64_t PosixCyclesFromNs(std::uint64_t ns, std::uint64_t rateHz)
{
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * rateHz / 1000000000u);
}

PosixTime::PosixTime()
{
    const std::uint32_t mhz = RealOs().NominalMhz();
    m_rate = mhz ? static_cast<std::uint64_t>(mhz) * 1000000ull : 1000000000ull;
}

std::uint32_t PosixTime::Milliseconds()
{
    return static_cast<std::uint32_t>(NowNs(CLOCK_MONOTONIC) / 1000000ull);
}

std::uint64_t PosixTime::CycleCounter()
{
    return PosixCyclesFromNs(NowNs(CLOCK_MONOTONIC_RAW), m_rate);
}

std::uint64_t PosixTime::CycleRate()
{
    return m_rate;
}

std::uint64_t PosixTime::PerfCounter()
{
    return NowNs(CLOCK_MONOTONIC_RAW);
}

std::uint64_t PosixTime::PerfFrequency()
{
    return 1000000000ull;
}

void PosixTime::Sleep(std::uint32_t ms)
{
    if (ms == 0)
    {
        sched_yield();
        return;
    }
    SleepUntilNs(NowNs(CLOCK_MONOTONIC) + static_cast<std::uint64_t>(ms) * 1000000ull);
}

bool PosixTime::TimerCaps()
{
    return true;
}

std::uint32_t PosixTime::BeginPeriod(std::uint32_t)
{
    return 0;
}

void PosixTime::EndPeriod(std::uint32_t) {}

std::uint32_t PosixTime::ArmOneShot(std::uint32_t delayMs, OneShotCallback callback, void* user)
{
    if (!callback)
        return 0;
    const std::uint64_t due = NowNs(CLOCK_MONOTONIC) + static_cast<std::uint64_t>(delayMs) * 1000000ull;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started)
    {
        try
        {
            std::thread service([this] { ServiceLoop(); });
            // The id is taken before detach(), which clears it in the thread object; CancelOneShot
            // compares against it.
            m_serviceId = service.get_id();
            service.detach();
        }
        catch (...)
        {
            return 0;
        }
        m_started = true;
    }
    std::uint32_t id = m_nextId++;
    // Id 0 means failure to the caller and "none" in m_running, so it is skipped when the counter
    // wraps.
    if (id == 0)
        id = m_nextId++;
    m_due.emplace(due, Pending{id, callback, user});
    m_changed.notify_all();
    return id;
}

void PosixTime::CancelOneShot(std::uint32_t id)
{
    if (id == 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto it = m_due.begin(); it != m_due.end(); ++it)
    {
        if (it->second.id == id)
        {
            m_due.erase(it);
            break;
        }
    }
    // A cancel from inside the callback itself must not wait for itself.
    if (std::this_thread::get_id() == m_serviceId)
        return;
    // A callback already under way is waited for, so after the return it no longer uses its user
    // pointer.
    m_changed.wait(lock, [&] { return m_running != id; });
}

void PosixTime::ServiceLoop()
{
    RealOs().NameThread("kvt-systimer");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        if (m_due.empty())
        {
            m_changed.wait(lock);
            continue;
        }
        const std::uint64_t due = m_due.begin()->first;
        const std::uint64_t now = NowNs(CLOCK_MONOTONIC);
        if (now < due)
        {
            // Sleep until the earliest due time, an absolute CLOCK_MONOTONIC deadline (the steady
            // clock); an earlier arming or a cancel wakes the wait.
            m_changed.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
            continue;
        }
        const Pending p = m_due.begin()->second;
        m_due.erase(m_due.begin());
        m_running = p.id;
        // The callback runs unlocked so that it can arm or cancel timers itself; m_running is set
        // before the unlock so that a cancel on another thread sees it.
        lock.unlock();
        p.callback(p.id, p.user);
        lock.lock();
        m_running = 0;
        m_changed.notify_all();
    }
}

} // namespace host
