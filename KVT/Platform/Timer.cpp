/*
 * Measures elapsed time from a cycle-counter base and runs one thread that calls the functions
 * held in a fixed table of slots. The state is kept in atomics, so the thread and its callers
 * share it without a lock; g_startLock only keeps Start and Shutdown apart. Shutdown joins the
 * thread, so a registered function must not call it.
 */
#include "Platform/Timer.h"
#include "Platform/DebugPrint.h"

#include "Host/Files.h"
#include "Host/Time.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace
{

// A null function marks the slot as free; the argument means something only while a function is
// set.
struct Slot
{
    std::atomic<Timer::Function> function{nullptr};
    std::atomic<std::uintptr_t> argument{0};
};

Slot g_slots[Timer::kSlots];
std::atomic<int> g_running{0};
std::atomic<int> g_rate{0};
std::atomic<int> g_divisor{1};
std::atomic<std::uint64_t> g_base{0};
std::atomic<std::uint32_t> g_ticks{0};
std::atomic<int> g_starts{0};
std::atomic<double> g_secondsPerCycle{0.0};
std::thread g_thread;
std::mutex g_startLock;

} // namespace

// A repeated call resets rate, divisor and base but keeps the running thread and its tick count.
// The rate is only stored for Rate(); it does not change the 10 ms sleep.
bool Timer::Start(int rate, int, int divisor)
{
    std::lock_guard<std::mutex> lock(g_startLock);
    g_rate = rate;
    // ThreadProc takes a remainder by the divisor, so it must not be 0.
    g_divisor = divisor > 0 ? divisor : 1;
    g_base = host::GetTime().CycleCounter();
    ++g_starts;
    if (!g_thread.joinable())
    {
        // Set before the thread exists, or its loop could read 0 and end at once.
        g_running = 1;
        try
        {
            g_thread = std::thread(ThreadProc);
        }
        catch (...)
        {
            g_running = 0;
        }
    }
    if (!g_thread.joinable())
        DebugPrint("Timer::WARNING Timer failed to start...\n");
    return true;
}

void Timer::Shutdown()
{
    std::lock_guard<std::mutex> lock(g_startLock);
    g_running = 0;
    if (g_thread.joinable())
        g_thread.join();
    g_ticks = 0;
    g_starts = 0;
}

void Timer::ThreadProc()
{
    host::FilesNameThread("kvt-ticker");
    host::FilesSetThreadNice(-15);
    host::GetTime().Sleep(10);
    while (g_running.exchange(1) == 1)
    {
        // With divisor 3, passes 0, 3, 6 and so on make the calls.
        if (g_ticks.load() % static_cast<std::uint32_t>(g_divisor.load()) == 0)
        {
            for (Slot& s : g_slots)
            {
                const Function f = s.function.load(std::memory_order_acquire);
                if (f)
                    f(s.argument.load(std::memory_order_relaxed));
            }
        }
        g_ticks.fetch_add(1);
        host::GetTime().Sleep(10);
    }
    // Shutdown stored 0; the exchange above wrote 1 back, so clear it again.
    g_running = 0;
}

// At 1,000,000 cycles per second, 2500 cycles give 2.5, returned as 2.
std::int64_t Timer::GetElapsedMs()
{
    const std::uint64_t cycles = host::GetTime().CycleCounter() - g_base.load();
    const auto scaled = static_cast<std::int64_t>(cycles * 1000);
    return static_cast<std::int64_t>(static_cast<double>(scaled) * SecondsPerCycle());
}

// Takes the first free slot and returns false when none is left. The release store pairs with
// ThreadProc's acquire load, so the thread that sees the function also sees its argument.
bool Timer::Register(Function function, std::uintptr_t argument)
{
    for (Slot& s : g_slots)
    {
        if (s.function.load() == nullptr)
        {
            s.argument.store(argument, std::memory_order_relaxed);
            s.function.store(function, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// Clears every slot holding the function, whatever its argument. A call already under way on the
// thread is not waited for.
void Timer::Unregister(Function function)
{
    for (Slot& s : g_slots)
    {
        Function expected = function;
        s.function.compare_exchange_strong(expected, nullptr);
    }
}

std::uint64_t Timer::BaseTimeStamp()
{
    return g_base;
}
std::uint32_t Timer::TickCount()
{
    return g_ticks;
}
int Timer::Rate()
{
    return g_rate;
}
int Timer::Divisor()
{
    return g_divisor;
}
int Timer::StartCount()
{
    return g_starts;
}
bool Timer::Running()
{
    return g_thread.joinable() && g_running.load() == 1;
}

void Timer::SetSecondsPerCycle(double seconds)
{
    g_secondsPerCycle = seconds;
}

// A value of zero or less counts as not set and falls back on the host's rate; if that is 0 too,
// elapsed time reads 0.
double Timer::SecondsPerCycle()
{
    const double s = g_secondsPerCycle.load();
    if (s > 0)
        return s;
    const std::uint64_t rate = host::GetTime().CycleRate();
    return rate ? 1.0 / static_cast<double>(rate) : 0.0;
}
