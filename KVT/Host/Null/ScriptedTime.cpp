/*
 * Keeps time as a nanosecond count from which the millisecond, cycle and performance readings
 * derive. Armed callbacks wait in m_due, sorted by due time, and run only inside Advance() or
 * Jump(), through RunOneDue(). m_running and m_runningThread let CancelOneShot() tell whether a
 * callback is in progress, and on which thread.
 */
#include "Host/Null/ScriptedTime.h"

namespace host
{

ScriptedTime::ScriptedTime(std::uint64_t startMs) : m_nowNs(startMs * 1000000ull) {}

std::uint32_t ScriptedTime::Milliseconds()
{
    // The cast wraps: one millisecond after 4294967295 reads as 0.
    return static_cast<std::uint32_t>(m_nowNs / 1000000ull);
}

std::uint64_t ScriptedTime::CycleCounter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_scriptedCycles.empty())
        {
            const std::uint64_t v = m_scriptedCycles.begin()->second;
            m_scriptedCycles.erase(m_scriptedCycles.begin());
            return v;
        }
    }
    // The product needs 128 bits: at 3 GHz it would overflow 64 bits after about 6 seconds.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(m_nowNs.load()) * m_cycleRate /
                                      1000000000u);
}

std::uint64_t ScriptedTime::PerfCounter()
{
    const std::uint64_t step = m_perfStepNs;
    // Returns the time after the step. Callbacks this passes wait for the next Advance() or
    // Jump().
    return step ? m_nowNs.fetch_add(step) + step : m_nowNs.load();
}

void ScriptedTime::ScriptCycles(std::initializer_list<std::uint64_t> values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::uint64_t v : values)
        m_scriptedCycles.emplace(m_cycleOrder++, v);
}

void ScriptedTime::Sleep(std::uint32_t ms)
{
    if (ms)
        Advance(ms);
    if (m_realPauseUs)
        std::this_thread::sleep_for(std::chrono::microseconds(m_realPauseUs.load()));
    else
        std::this_thread::yield();
}

std::uint32_t ScriptedTime::BeginPeriod(std::uint32_t)
{
    const std::uint32_t rc = m_periodResult;
    if (rc == 0)
        ++m_periods;
    return rc;
}

void ScriptedTime::EndPeriod(std::uint32_t)
{
    --m_periods;
}

std::uint32_t ScriptedTime::ArmOneShot(std::uint32_t delayMs, OneShotCallback callback, void* user)
{
    if (m_failArms || !callback)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t id = m_nextId++;
    // Zero signals a failed arm and an idle m_running, so it is skipped when ids wrap.
    if (id == 0)
        id = m_nextId++;
    m_lastDelay = delayMs;
    m_due.emplace(m_nowNs + static_cast<std::uint64_t>(delayMs) * 1000000ull, Event{id, callback, user});
    return id;
}

void ScriptedTime::CancelOneShot(std::uint32_t id)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto it = m_due.begin(); it != m_due.end(); ++it)
    {
        if (it->second.id == id)
        {
            m_due.erase(it);
            break;
        }
    }
    // A callback cancelling from its own thread would otherwise wait for itself forever.
    if (m_runningThread == std::this_thread::get_id())
        return;
    // Once this returns, the callback is no longer running, so its user data can be released.
    m_changed.wait(lock, [&] { return m_running != id; });
}

bool ScriptedTime::RunOneDue(std::uint64_t limitNs, bool setClock)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_due.empty() || m_due.begin()->first > limitNs)
        return false;
    const std::uint64_t due = m_due.begin()->first;
    const Event e = m_due.begin()->second;
    m_due.erase(m_due.begin());
    if (setClock && due > m_nowNs)
        m_nowNs = due;
    m_running = e.id;
    m_runningThread = std::this_thread::get_id();
    // Unlocked so the callback can arm or cancel timers; its entry is already removed and copied.
    lock.unlock();
    e.callback(e.id, e.user);
    lock.lock();
    m_running = 0;
    m_runningThread = std::thread::id();
    m_changed.notify_all();
    return true;
}

void ScriptedTime::Advance(std::uint64_t ms)
{
    const std::uint64_t target = m_nowNs + ms * 1000000ull;
    // The target is fixed, so a callback that re-arms itself every 30 ms runs at 30, 60 and 90
    // during Advance(100) from 0.
    while (RunOneDue(target, true))
    {
    }
    if (m_nowNs < target)
        m_nowNs = target;
}

void ScriptedTime::Jump(std::uint64_t ms)
{
    // The clock moves first, so that same callback sees 100, re-arms for 130 and runs once.
    m_nowNs += ms * 1000000ull;
    const std::uint64_t target = m_nowNs;
    while (RunOneDue(target, false))
    {
    }
}

int ScriptedTime::Pending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_due.size());
}

} // namespace host
