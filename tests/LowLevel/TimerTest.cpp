#include "LowLevel/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LowLevel/Thread.h"
#include "support/HostDoubles.h"
#include "support/ProcThreads.h"
#include "support/RecordingErrorHook.h"

namespace
{

// The timer on the scripted clock: sleeps advance it and the one-shot callbacks run on the
// sleeping thread; each sleep also pauses for real so the timer thread can count its tick.
struct ScriptedTimer : ::testing::Test
{
    explicit ScriptedTimer(std::uint64_t startMs = 50000) : clock(startMs) {}
    void SetUp() override
    {
        THREAD_init();
        clock.time.SetRealPauseUs(1000);
    }
    void TearDown() override
    {
        TIMER_shutdown();
        EXPECT_EQ(THREAD_slotsinuse(), 0) << "a timer thread outlived the timer";
        EXPECT_EQ(clock.time.Pending(), 0) << "an event is still armed";
        EXPECT_EQ(clock.time.PeriodRequests(), 0) << "the 1 ms period is still held";
        THREAD_shutdown();
    }
    // Advances the clock until the tick count reaches want (or a generous real-time limit passes).
    void AdvanceUntilTicks(std::uint32_t want)
    {
        for (int i = 0; i < 20000 && TIMER_getticks() < want; ++i)
            clock.time.Sleep(1);
    }
    kvttest::RecordingErrorHook hook;
    kvttest::ScopedScriptedTime clock;
};

TEST_F(ScriptedTimer, FrequenciesAcceptedRefusedAndReplaced)
{
    struct Case
    {
        const char* what;
        int asked;
        int want;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"0 selects 100", 0, 100, {}},
        {"100", 100, 100, {}},
        {"30", 30, 30, {}},
        {"1000", 1000, 1000, {}},
        {"10001 is bad and replaced", 10001, 100, {"TIMER_init - BAD TIMER FREQUENCY SPECIFIED 10001\n"}},
        {"-5 is bad and replaced", -5, 100, {"TIMER_init - BAD TIMER FREQUENCY SPECIFIED -5\n"}},
        {"1001 cannot be supported",
         1001,
         0,
         {"TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        hook.Clear();
        EXPECT_EQ(TIMER_init(c.asked), c.want);
        EXPECT_EQ(TIMER_getfrequency(), c.want);
        EXPECT_EQ(hook.Reports(), c.reports);
        if (c.want)
        {
            EXPECT_EQ(TIMER_period(), 65536000u / static_cast<std::uint32_t>(c.want));
            const std::uint32_t start = TIMER_getticks();
            AdvanceUntilTicks(start + 3);
            EXPECT_GE(TIMER_getticks(), start + 3);
        }
        TIMER_shutdown();
        EXPECT_EQ(TIMER_getfrequency(), 0);
        EXPECT_EQ(THREAD_slotsinuse(), 0);
    }
}

TEST_F(ScriptedTimer, StartFailuresReportAndLeaveNothingRunning)
{
    struct Case
    {
        const char* what;
        bool failCaps;
        std::uint32_t periodCode;
        bool failThread;
        bool failArms;
        std::string report;
    };
    const Case cases[] = {
        {"no timer", true, 0, false, false, "TIMER_init - MULTIMEDIA TIMER NOT FOUND.\n"},
        {"period refused", false, 0x61, false, false,
         "TIMER_init - FAILED TO INITIALIZE MULTIMEDIA TIMER : 0x61.\n"},
        {"thread refused", false, 0, true, false, "TIMER_init - FAILED TO CREATE TIMER THREAD.\n"},
        {"arming fails", false, 0, false, true,
         "TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        kvttest::ScopedNullOs null;
        hook.Clear();
        clock.time.FailCaps(c.failCaps);
        clock.time.FailPeriod(c.periodCode);
        clock.time.FailArms(c.failArms);
        clock.time.SetRealPauseUs(0);
        null.os.FailThreadStarts(c.failThread ? 1 : 0);
        EXPECT_EQ(TIMER_init(100), 0);
        ASSERT_FALSE(hook.Reports().empty());
        EXPECT_EQ(hook.Reports().back(), c.report);
        EXPECT_EQ(TIMER_getfrequency(), 0);
        EXPECT_EQ(THREAD_slotsinuse(), 0);
        EXPECT_EQ(clock.time.Pending(), 0);
        EXPECT_EQ(clock.time.PeriodRequests(), 0);
        clock.time.FailCaps(false);
        clock.time.FailPeriod(0);
        clock.time.FailArms(false);
        clock.time.SetRealPauseUs(1000);
    }
    // A clean start afterwards.
    EXPECT_EQ(TIMER_init(100), 100);
}

TEST_F(ScriptedTimer, DueTimeAdvancesByPeriodWithFraction)
{
    ASSERT_EQ(TIMER_init(30), 30);
    TIMER_shutdown(); // keeps the period, clears the fraction, stops re-arming
    EXPECT_EQ(TIMER_period(), 2184533u);
    std::vector<std::uint32_t> steps;
    for (int i = 0; i < 7; ++i)
    {
        const std::uint32_t before = TIMER_nextdue();
        TIMER_callback(0, nullptr);
        steps.push_back(TIMER_nextdue() - before);
    }
    EXPECT_EQ(steps, (std::vector<std::uint32_t>{33, 33, 33, 34, 33, 33, 34}));
    EXPECT_EQ(clock.time.Pending(), 0);
}

TEST_F(ScriptedTimer, LateCallbackResyncsInsteadOfCatchingUp)
{
    ASSERT_EQ(TIMER_init(100), 100);
    const std::uint32_t resyncs = TIMER_resynccount();
    clock.time.Jump(1500); // the pending callback now runs 1500 ms late
    EXPECT_EQ(TIMER_resynccount(), resyncs + 1);
    EXPECT_EQ(clock.time.LastArmDelay(), 1u);
    EXPECT_EQ(TIMER_nextdue(), clock.time.Milliseconds() + 1);
    // A short delay is not a resync.
    clock.time.Jump(500);
    EXPECT_EQ(TIMER_resynccount(), resyncs + 1);
}

TEST_F(ScriptedTimer, SuppressedSignalsStopTheTicks)
{
    ASSERT_EQ(TIMER_init(100), 100);
    TIMER_suspendsignal();
    // The thread may still owe ticks for signals sent before the suspension: start counting once
    // it has taken them all and sleeps in its wait.
    const kvttest::ProcThreadList timer = kvttest::WaitForProcThreads(
        "kvt-mmtimer", [](const kvttest::ProcThreadList& l) { return l.size() == 1 && l[0].state == 'S'; });
    ASSERT_EQ(timer.size(), 1u);
    ASSERT_EQ(timer[0].state, 'S');
    const std::uint32_t start = TIMER_getticks();
    for (int i = 0; i < 100; ++i)
        clock.time.Sleep(1);
    EXPECT_EQ(TIMER_getticks(), start);
    EXPECT_GT(clock.time.Pending(), 0); // the callbacks still re-arm
}

TEST_F(ScriptedTimer, RestartsCleanlyManyTimes)
{
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(TIMER_init(100), 100);
        AdvanceUntilTicks(2);
        EXPECT_GE(TIMER_getticks(), 2u);
        TIMER_shutdown();
        EXPECT_EQ(THREAD_slotsinuse(), 0);
        EXPECT_EQ(clock.time.Pending(), 0);
    }
    EXPECT_TRUE(hook.Reports().empty());
}

TEST_F(ScriptedTimer, SleepTicksUsesTheRunningFrequency)
{
    for (const auto& [frequency, wantMs] : {std::pair{100, 50u}, {30, 166u}})
    {
        SCOPED_TRACE(frequency);
        ASSERT_EQ(TIMER_init(frequency), frequency);
        clock.time.SetRealPauseUs(0);
        const std::uint32_t before = clock.time.Milliseconds();
        THREAD_sleepticks(5);
        EXPECT_EQ(clock.time.Milliseconds() - before, wantMs);
        clock.time.SetRealPauseUs(1000);
        TIMER_shutdown();
    }
}

TEST_F(ScriptedTimer, FailedRearmStopsTheTimerAndSleepsFallBack)
{
    ASSERT_EQ(TIMER_init(50), 50);
    clock.time.FailArms(true);
    for (int i = 0; i < 50 && TIMER_getfrequency() != 0; ++i)
        clock.time.Sleep(1);
    EXPECT_EQ(TIMER_getfrequency(), 0);
    EXPECT_EQ(clock.time.PeriodRequests(), 0); // the period request was ended with the timer
    clock.time.SetRealPauseUs(0);
    const std::uint32_t before = clock.time.Milliseconds();
    THREAD_sleepticks(5);
    EXPECT_EQ(clock.time.Milliseconds() - before, 50u); // 100 ticks a second again
    clock.time.FailArms(false);
    TIMER_shutdown(); // the thread is joined even though the timer already stopped
    EXPECT_EQ(THREAD_slotsinuse(), 0);
}

struct ScriptedTimerAtWrap : ScriptedTimer
{
    ScriptedTimerAtWrap() : ScriptedTimer(4294967296ull - 1000) {}
};

TEST_F(ScriptedTimerAtWrap, MillisecondWrapIsSeamless)
{
    const std::uint32_t resyncs = TIMER_resynccount();
    ASSERT_EQ(TIMER_init(100), 100);
    for (int i = 0; i < 2000; ++i)
        clock.time.Sleep(1);
    EXPECT_LT(clock.time.Milliseconds(), 2000u); // wrapped
    EXPECT_EQ(TIMER_resynccount(), resyncs);
    const auto ahead = static_cast<std::int32_t>(TIMER_nextdue() - clock.time.Milliseconds());
    EXPECT_GE(ahead, -1);
    EXPECT_LE(ahead, 11);
    EXPECT_GT(TIMER_getticks(), 0u);
    EXPECT_LE(TIMER_getticks(), 201u);
}

TEST_F(ScriptedTimerAtWrap, DueStepsAtThirtyHertzAcrossTheWrap)
{
    ASSERT_EQ(TIMER_init(30), 30);
    TIMER_shutdown();
    std::vector<std::uint32_t> steps;
    for (int i = 0; i < 60; ++i)
    {
        const std::uint32_t before = TIMER_nextdue();
        TIMER_callback(0, nullptr);
        steps.push_back(TIMER_nextdue() - before);
    }
    // The pattern repeats unchanged when the millisecond count wraps within these two seconds.
    const std::vector<std::uint32_t> first(steps.begin(), steps.begin() + 7);
    EXPECT_EQ(first, (std::vector<std::uint32_t>{33, 33, 33, 34, 33, 33, 34}));
    std::uint32_t total = 0;
    for (const std::uint32_t step : steps)
        total += step;
    EXPECT_EQ(total, 1999u); // 60 periods of 33.333 ms, the last fraction still carried
}

TEST(TimerCounters, ElapsedDeadlineAndResetAcrossTheWrap)
{
    TIMER_resetticks();
    TIMER_testadvance(7);
    EXPECT_EQ(TIMER_elapsed(), 7u);
    EXPECT_EQ(TIMER_elapsed(), 0u);
    TIMER_testadvance(0xFFFFFFF0u); // close to the wrap
    EXPECT_EQ(TIMER_elapsed(), 0xFFFFFFF0u);
    TIMER_setdeadline(32);
    EXPECT_FALSE(TIMER_deadlinepassed());
    TIMER_testadvance(31);
    EXPECT_FALSE(TIMER_deadlinepassed());
    TIMER_testadvance(1);
    EXPECT_TRUE(TIMER_deadlinepassed());
    EXPECT_LT(TIMER_getticks(), 100u); // wrapped
    TIMER_resetticks();
    EXPECT_EQ(TIMER_getticks(), 0u);
    EXPECT_EQ(TIMER_elapsed(), 0u);
    EXPECT_TRUE(TIMER_deadlinepassed());
}

// On the real clock: about 100 ticks a second, never ahead of the callbacks.
TEST(TimerTiming, RealClockTicksAtItsFrequency)
{
    THREAD_init();
    // Many starts and stops leave no second chain of callbacks behind.
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(TIMER_init(100), 100);
        TIMER_shutdown();
    }
    ASSERT_EQ(TIMER_init(100), 100);
    const std::uint32_t start = TIMER_getticks();
    const auto began = std::chrono::steady_clock::now();
    THREAD_sleep(1000);
    const std::uint32_t ticks = TIMER_getticks() - start;
    // A busy machine may wake this thread late: the upper bound follows the time that really passed.
    const auto slept =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    EXPECT_GE(ticks, 20u);
    EXPECT_LE(ticks, static_cast<std::uint32_t>(slept.count() / 10 + 10)) << slept.count() << " ms";
    TIMER_shutdown();
    EXPECT_EQ(THREAD_slotsinuse(), 0);
    THREAD_shutdown();
}

} // namespace
