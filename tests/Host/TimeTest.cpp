/*
 * Tests the time layer twice over: with ScriptedTime, whose clock moves only when the test
 * advances it or sleeps on it, and with the real POSIX clock and its one-shot timers. Callbacks
 * record small numbers in g_log, and the tests compare the order in which these arrive. The
 * scripted tests can demand exact times; the real ones use lower bounds and generous deadlines, so
 * a slow machine does not fail them.
 */
#include "Host/Posix/PosixTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Null/ScriptedTime.h"
#include "Host/Time.h"

namespace
{

TEST(CycleScale, WideIntermediateKeepsLargeCountsExact)
{
    EXPECT_EQ(host::PosixCyclesFromNs(1000000000ull, 2400000000ull), 2400000000ull);
    // 2^62 ns at 4 GHz would overflow a 64-bit product.
    EXPECT_EQ(host::PosixCyclesFromNs(1ull << 62, 4000000000ull), (1ull << 62) * 4ull);
    // The product is divided by 10^9 and truncated, so 0.999999999 of a cycle becomes 0.
    EXPECT_EQ(host::PosixCyclesFromNs(1, 999999999ull), 0u);
}

struct Log
{
    std::mutex mutex;
    std::vector<std::uintptr_t> order;
};

// Shared by several tests, each of which has to clear it before arming anything.
Log g_log;
void Note(std::uint32_t, void* user)
{
    // The real timers may call this while the test thread is reading the order, so both sides take
    // the lock.
    std::lock_guard<std::mutex> lock(g_log.mutex);
    g_log.order.push_back(reinterpret_cast<std::uintptr_t>(user));
}

// Has to be set before ArmAgain is armed, since the callback arms its successor through it.
host::Time* g_armFrom = nullptr;
void ArmAgain(std::uint32_t, void* user)
{
    Note(0, user);
    // The user pointer carries a number, not an address. Starting from 1, the chain arms 2 and
    // then 3, each 2 ms after the last, and stops there.
    if (reinterpret_cast<std::uintptr_t>(user) < 3)
        g_armFrom->ArmOneShot(2, ArmAgain,
                              reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(user) + 1));
}

TEST(ScriptedClock, CallbacksRunInDueOrderAndMayArmAgain)
{
    host::ScriptedTime clock(4294967296ull - 5); // 5 ms before the 32-bit wrap
    EXPECT_EQ(clock.Milliseconds(), 0xFFFFFFFBu);
    g_log.order.clear();
    g_armFrom = &clock;
    clock.ArmOneShot(30, Note, reinterpret_cast<void*>(30));
    clock.ArmOneShot(10, Note, reinterpret_cast<void*>(10));
    const std::uint32_t cancelled = clock.ArmOneShot(20, Note, reinterpret_cast<void*>(20));
    clock.ArmOneShot(1, ArmAgain, reinterpret_cast<void*>(1));
    clock.CancelOneShot(cancelled);
    // The chain fires at 1, 3 and 5 ms and the plain timer at 10; the one for 20 was cancelled and
    // the one for 30 is not yet due. Timers armed by a callback during the advance still run in
    // the same advance if they fall due.
    clock.Advance(25);
    EXPECT_EQ(g_log.order, (std::vector<std::uintptr_t>{1, 2, 3, 10}));
    EXPECT_EQ(clock.Milliseconds(), 20u); // wrapped
    // Sleeping moves this clock to 35 ms after the start, so it also runs the callback due at 30.
    clock.Sleep(10);
    EXPECT_EQ(g_log.order.back(), 30u);
    EXPECT_EQ(clock.Pending(), 0);

    clock.FailArms(true);
    // An id of 0 means that nothing was armed.
    EXPECT_EQ(clock.ArmOneShot(1, Note, nullptr), 0u);
    clock.FailPeriod(0x61);
    EXPECT_EQ(clock.BeginPeriod(1), 0x61u);
    clock.FailCaps(true);
    EXPECT_FALSE(clock.TimerCaps());
}

TEST(HostTime, InstallAndRestore)
{
    host::ScriptedTime clock(77);
    EXPECT_EQ(host::SetTime(&clock), &host::RealTime());
    EXPECT_EQ(host::GetTime().Milliseconds(), 77u);
    // Passing null reinstalls the real clock, which has to happen before the scripted one goes out
    // of scope.
    EXPECT_EQ(host::SetTime(nullptr), &clock);
    EXPECT_EQ(&host::GetTime(), &host::RealTime());
}

// The real one-shot service on the real clock.
TEST(HostTimeTiming, OneShotOrderCancelAndCancelFromInside)
{
    host::Time& time = host::RealTime();
    g_log.order.clear();
    // The cancelled one is due well after its cancel, even on a busy machine; the one after it
    // would show it had run.
    time.ArmOneShot(300, Note, reinterpret_cast<void*>(2));
    // Armed second but due first, so the log shows due order, not arming order.
    time.ArmOneShot(5, Note, reinterpret_cast<void*>(1));
    const std::uint32_t dropped = time.ArmOneShot(150, Note, reinterpret_cast<void*>(9));
    time.CancelOneShot(dropped);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(g_log.mutex);
            // The deadline leads to the same comparison, so missing callbacks end in a failed
            // check and not an endless loop.
            if (g_log.order.size() >= 2 || std::chrono::steady_clock::now() >= deadline)
            {
                EXPECT_EQ(g_log.order, (std::vector<std::uintptr_t>{1, 2}));
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // A cancel waits for a running callback to finish.
    static std::atomic<bool> inside{false}, done{false};
    // Statics keep their values if the test is repeated in one process, so they are reset here.
    // They are static because the lambdas capture nothing.
    inside = false;
    done = false;
    const std::uint32_t slow = time.ArmOneShot(
        1,
        [](std::uint32_t, void*)
        {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        },
        nullptr);
    // Cancelling only once the callback is inside makes sure the cancel meets it running; done is
    // then true only if the cancel waited.
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    time.CancelOneShot(slow);
    EXPECT_TRUE(done.load());

    // A callback that cancels itself does not wait for itself.
    static std::atomic<bool> selfDone{false};
    static std::atomic<std::uint32_t> selfId{0};
    selfDone = false;
    static host::Time* t = &time;
    selfId = time.ArmOneShot(
        1,
        [](std::uint32_t id, void*)
        {
            // Uses the id passed in, because the callback may run before the assignment to selfId
            // has finished.
            t->CancelOneShot(id);
            selfDone = true;
        },
        nullptr);
    // The wait is bounded, so a callback stuck in its own cancel shows up as a failed check.
    for (int i = 0; i < 5000 && !selfDone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(selfDone.load());
}

TEST(HostTimeTiming, SleepAndCountersAdvance)
{
    host::Time& time = host::RealTime();
    const std::uint32_t ms = time.Milliseconds();
    const std::uint64_t perf = time.PerfCounter();
    const std::uint64_t cycles = time.CycleCounter();
    time.Sleep(20);
    // Unsigned subtraction stays right if the 32-bit counter wraps in between. The bound is 1 ms
    // under the sleep to allow for whole-millisecond ticks; the 19000000 below is the same 19 ms
    // in nanoseconds.
    EXPECT_GE(static_cast<std::uint32_t>(time.Milliseconds() - ms), 19u);
    EXPECT_GE(time.PerfCounter() - perf, 19000000u);
    EXPECT_GT(time.CycleCounter(), cycles);
    EXPECT_EQ(time.PerfFrequency(), 1000000000u);
    EXPECT_GT(time.CycleRate(), 0u);
}

} // namespace
