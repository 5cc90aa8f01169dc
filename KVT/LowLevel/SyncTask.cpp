#include "LowLevel/SyncTask.h"

#include <atomic>

#include "LowLevel/LowLevel.h"
#include "LowLevel/Timer.h"

namespace
{

struct Task
{
    std::atomic<SYNCTASK_FN> fn{nullptr}; // published last: a slot runs only once it is filled
    std::atomic<bool> claimed{false};     // taken by an add, or holding a task
    std::atomic<std::int32_t> interval{0};
    std::atomic<std::uint32_t> due{0}; // task-clock value
    std::atomic<bool> busy{false};
    std::atomic<SYNCTASK_FN> running{nullptr}; // the function running from this slot now
};

Task g_tasks[SYNCTASK_SLOTS];
std::atomic<std::int32_t> g_addsInProgress{0};

} // namespace

void SYNCTASK_add(SYNCTASK_FN fn, std::int32_t interval, std::int32_t delay)
{
    if (!fn)
        return;
    if (interval == -1)
        interval = 0;
    else if (interval == 0)
        interval = 1;
    g_addsInProgress.fetch_add(1);
    const std::uint32_t due = TIMER_gettaskclock() + static_cast<std::uint32_t>(delay);

    // The last slot that already holds the function is updated in place.
    for (int i = SYNCTASK_SLOTS - 1; i >= 0; --i)
    {
        Task& t = g_tasks[i];
        if (t.fn.load() == fn)
        {
            t.interval = interval;
            t.due = due;
            g_addsInProgress.fetch_sub(1);
            return;
        }
    }
    // Otherwise the first free slot, claimed by compare-exchange so concurrent adds never share one.
    // A slot whose removed task is still running stays busy until that run ends: it is not taken.
    for (Task& t : g_tasks)
    {
        if (t.busy.load())
            continue;
        bool expected = false;
        if (!t.claimed.compare_exchange_strong(expected, true))
            continue;
        t.interval = interval;
        t.due = due;
        t.fn.store(fn, std::memory_order_release);
        g_addsInProgress.fetch_sub(1);
        return;
    }
    ERROR_report("SYNCTASK_add - LIST FULL\n");
    g_addsInProgress.fetch_sub(1);
}

void SYNCTASK_remove(SYNCTASK_FN fn)
{
    if (!fn)
        return;
    for (Task& t : g_tasks)
    {
        SYNCTASK_FN expected = fn;
        if (t.fn.compare_exchange_strong(expected, nullptr))
        {
            t.claimed = false;
            return;
        }
    }
}

std::int32_t SYNCTASK_run(std::int32_t arg)
{
    std::int32_t result = 0;
    for (Task& t : g_tasks)
    {
        const SYNCTASK_FN fn = t.fn.load(std::memory_order_acquire);
        if (!fn)
            continue;
        const std::uint32_t clock = TIMER_gettaskclock();
        const auto late = static_cast<std::int32_t>(clock - t.due.load());
        if (late < 0)
            continue;
        bool idle = false;
        if (!t.busy.compare_exchange_strong(idle, true))
            continue;
        // A task removed and added again while it runs sits in a second slot: it still must not
        // run twice at once. Both runners publish first and then look, so one of them backs off.
        t.running.store(fn);
        bool elsewhere = false;
        for (const Task& other : g_tasks)
            elsewhere |= &other != &t && other.running.load() == fn;
        if (elsewhere)
        {
            t.running.store(nullptr);
            t.busy = false;
            continue;
        }
        result |= fn(arg, late);
        t.running.store(nullptr);
        // The task may have removed or re-added itself; only its own slot gets the next due time.
        if (t.fn.load() == fn)
            t.due = TIMER_gettaskclock() + static_cast<std::uint32_t>(t.interval.load());
        t.busy = false;
    }
    return result;
}

std::int32_t SYNCTASK_runfor(std::uint32_t ticks)
{
    const std::uint32_t start = TIMER_getticks();
    std::int32_t result = 0;
    do
    {
        result = SYNCTASK_run(0);
        // A stopped timer never advances: one run is all that can happen.
        if (result != 0 || TIMER_getfrequency() == 0)
            break;
    } while (TIMER_getticks() - start < ticks);
    return result;
}

void SYNCTASK_init()
{
    for (Task& t : g_tasks)
    {
        t.fn = nullptr;
        t.interval = 0;
        t.due = 0;
        t.busy = false;
        t.running = nullptr;
        t.claimed = false;
    }
}
