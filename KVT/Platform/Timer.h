// Timer: the platform's time base and its ticking thread.
//
// Start takes the cycle-counter value from which elapsed time is measured and, on the first call,
// starts a thread ("kvt-ticker") that about every 10 ms of host time calls the registered
// (function, argument) pairs on every divisor-th pass. A user writes its pair into a free slot
// with Register (argument stored before the function) and clears it with Unregister. Shutdown
// stops the thread so the Timer can start again in the same process.
#pragma once

#include <atomic>
#include <cstdint>

class Timer
{
public:
    using Function = void (*)(std::uintptr_t argument);
    static constexpr int kSlots = 8;

    // Always true; prints "Timer::WARNING Timer failed to start...\n" when no thread could start.
    static bool Start(int rate, int reserved, int divisor);
    // Clears running and joins the thread; pairs are kept.
    static void Shutdown();
    // Milliseconds since the last Start, truncated toward zero.
    static std::int64_t GetElapsedMs();

    static bool Register(Function function, std::uintptr_t argument);
    static void Unregister(Function function);

    static std::uint64_t BaseTimeStamp();
    static std::uint32_t TickCount();
    static int Rate();
    static int Divisor();
    static int StartCount();
    static bool Running();

    // Seconds per cycle of the counter (from processor detection; 1 / the host's rate by default).
    static void SetSecondsPerCycle(double seconds);
    static double SecondsPerCycle();

private:
    static void ThreadProc();
};
