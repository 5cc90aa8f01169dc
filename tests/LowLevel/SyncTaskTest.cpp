/*
 * Tests a small table of periodic tasks that are run from SYNCTASK_run when the task clock says
 * they are due. The clock moves only when a test advances it, so run counts and lateness can be
 * predicted exactly. The fixture empties the table before and after each test and resets the
 * recorded results. The later tests add, remove and run tasks from several threads and check that
 * no task is lost and none overlaps itself.
 */
#include "LowLevel/SyncTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LowLevel/Timer.h"
#include "support/RecordingErrorHook.h"

namespace
{

std::vector<std::int32_t> g_lateness;
// Stores how many ticks late the call came and returns 0, which adds nothing to the combined
// result of a run.
std::int32_t Record(std::int32_t, std::int32_t late)
{
    g_lateness.push_back(late);
    return 0;
}

int g_runs[4];
std::int32_t T0(std::int32_t, std::int32_t)
{
    // The comma operator counts the call and then returns 0.
    return ++g_runs[0], 0;
}
std::int32_t T1(std::int32_t, std::int32_t)
{
    return ++g_runs[1], 0;
}
std::int32_t T2(std::int32_t, std::int32_t)
{
    return ++g_runs[2], 0;
}

struct SyncTasks : ::testing::Test
{
    void SetUp() override
    {
        SYNCTASK_init();
        g_lateness.clear();
        for (int& r : g_runs)
            r = 0;
    }
    void TearDown() override { SYNCTASK_init(); }
};

TEST_F(SyncTasks, IntervalsLimitRunsPerTick)
{
    SYNCTASK_add(T0, 0, 0);  // taken as 1: once per tick
    SYNCTASK_add(T1, -1, 0); // taken as 0: every run
    SYNCTASK_add(T2, 3, 0);  // once per 3 ticks
    // The clock stands still, so the tasks with intervals 1 and 3 run once and only the task with
    // interval 0 runs all five times.
    for (int i = 0; i < 5; ++i)
        SYNCTASK_run(0);
    EXPECT_EQ(g_runs[0], 1);
    EXPECT_EQ(g_runs[1], 5);
    EXPECT_EQ(g_runs[2], 1);
    // Two runs per tick add 3 to T0, 6 to T1, and 1 to T2, which falls due at the third tick.
    for (int tick = 0; tick < 3; ++tick)
    {
        TIMER_testadvance(1);
        SYNCTASK_run(0);
        SYNCTASK_run(0);
    }
    EXPECT_EQ(g_runs[0], 4);
    EXPECT_EQ(g_runs[1], 11);
    EXPECT_EQ(g_runs[2], 2);
}

TEST_F(SyncTasks, DelayAndLateness)
{
    // First due at tick 5 and then at 15; the run at tick 18 is therefore 3 late.
    SYNCTASK_add(Record, 10, 5);
    TIMER_testadvance(4);
    SYNCTASK_run(0);
    EXPECT_TRUE(g_lateness.empty());
    TIMER_testadvance(1);
    SYNCTASK_run(0); // exactly due: lateness 0
    TIMER_testadvance(13);
    SYNCTASK_run(0); // due 10 ticks after the last run: 3 late
    EXPECT_EQ(g_lateness, (std::vector<std::int32_t>{0, 3}));
}

TEST_F(SyncTasks, DueTimesSurviveTheClockWrap)
{
    TIMER_testadvance(0xFFFFFFFFu - TIMER_gettaskclock() - 2); // task clock 2^32 - 3
    SYNCTASK_add(Record, 1, 5);
    // The task is due at 2^32 - 3 + 5, which wraps to 2. Four ticks bring the clock to 1, one
    // short of it.
    TIMER_testadvance(4);
    SYNCTASK_run(0);
    EXPECT_TRUE(g_lateness.empty());
    TIMER_testadvance(1); // past the wrap
    SYNCTASK_run(0);
    EXPECT_EQ(g_lateness, (std::vector<std::int32_t>{0}));
}

TEST_F(SyncTasks, SameFunctionTwiceKeepsOneSlotWithLastSettings)
{
    SYNCTASK_add(Record, 1, 50);
    // Replaces the interval of 1 and the delay of 50, so the task is due at once. Two runs then
    // give two records; a second slot would give more.
    SYNCTASK_add(Record, -1, 0);
    SYNCTASK_run(0);
    SYNCTASK_run(0);
    EXPECT_EQ(g_lateness.size(), 2u);
    SYNCTASK_remove(Record);
    SYNCTASK_run(0);
    EXPECT_EQ(g_lateness.size(), 2u);
}

// Each task returns a bit of its own, so the combined result of a run shows exactly which tasks
// ran. The modulo keeps the shift within the positive range of an int.
template <int N> std::int32_t Numbered(std::int32_t, std::int32_t)
{
    return 1 << (N % 31);
}
template <int... N> void AddAll(std::integer_sequence<int, N...>)
{
    (SYNCTASK_add(Numbered<N>, -1, 0), ...);
}

TEST_F(SyncTasks, SeventeenthTaskReportsFullAndResultsAreOred)
{
    // Collects the report about the full table, which would otherwise go to the default hook and
    // end the process.
    kvttest::RecordingErrorHook hook;
    AddAll(std::make_integer_sequence<int, SYNCTASK_SLOTS>{});
    EXPECT_TRUE(hook.Reports().empty());
    SYNCTASK_add(Record, -1, 0);
    EXPECT_EQ(hook.Reports(), (std::vector<std::string>{"SYNCTASK_add - LIST FULL\n"}));
    // The 16 slots fill bits 0 to 15, and the rejected Record has left no trace.
    EXPECT_EQ(SYNCTASK_run(0), 0xFFFF);
    EXPECT_TRUE(g_lateness.empty());
    SYNCTASK_remove(Numbered<3>);
    SYNCTASK_add(Record, -1, 0); // the freed slot is taken again
    // Bit 3 is missing because its task was removed, and Record, now in the table, adds no bit.
    EXPECT_EQ(SYNCTASK_run(0), 0xFFFF & ~(1 << 3));
    EXPECT_EQ(g_lateness.size(), 1u);
}

int g_depth = 0;
int g_maxDepth = 0;
std::int32_t Reenters(std::int32_t, std::int32_t)
{
    ++g_depth;
    // Remembers the deepest nesting; 1 means that the task never ran inside itself.
    g_maxDepth = std::max(g_maxDepth, g_depth);
    SYNCTASK_run(0); // a task that waits runs the table again: it must not run inside itself
    --g_depth;
    return 0;
}

TEST_F(SyncTasks, BusyTaskIsNotReentered)
{
    g_maxDepth = 0;
    SYNCTASK_add(Reenters, -1, 0);
    // The interval of 0 matters: with one run per tick T0 would be used up by the inner run, and
    // the second call could not be seen.
    SYNCTASK_add(T0, -1, 0);
    SYNCTASK_run(0);
    EXPECT_EQ(g_maxDepth, 1);
    EXPECT_EQ(g_runs[0], 2); // the other task ran inside and after
}

std::atomic<int> g_concurrentRuns{0};
// Every N is a separate function, so each one needs a slot of its own.
template <int N> std::int32_t Counted(std::int32_t, std::int32_t)
{
    return g_concurrentRuns.fetch_add(1), 0;
}

TEST_F(SyncTasks, ConcurrentAddsTakeDistinctSlots)
{
    std::thread a(
        []
        {
            SYNCTASK_add(Counted<0>, -1, 0);
            SYNCTASK_add(Counted<1>, -1, 0);
            SYNCTASK_add(Counted<2>, -1, 0);
        });
    std::thread b(
        []
        {
            SYNCTASK_add(Counted<3>, -1, 0);
            SYNCTASK_add(Counted<4>, -1, 0);
            SYNCTASK_add(Counted<5>, -1, 0);
        });
    // Runs the table while the other threads are still filling it, so slots are read and claimed
    // at the same time.
    std::thread r(
        []
        {
            for (int i = 0; i < 1000; ++i)
                SYNCTASK_run(0);
        });
    a.join();
    b.join();
    r.join();
    // The number of calls made during the race is unpredictable, so counting restarts once all
    // threads have joined; one run must then reach all six tasks.
    g_concurrentRuns = 0;
    SYNCTASK_run(0);
    EXPECT_EQ(g_concurrentRuns.load(), 6);
}

std::atomic<int> g_inside[4];
std::atomic<bool> g_overlap{false};
template <int N> std::int32_t Guarded(std::int32_t, std::int32_t)
{
    // fetch_add returns the previous value, so anything but 0 means another thread is already
    // inside the same task.
    if (g_inside[N].fetch_add(1) != 0)
        g_overlap = true;
    g_inside[N].fetch_sub(1);
    return 0;
}

// Threads adding, removing and running at once: a task never runs on two threads at once, and
// two adds never share a slot (which would lose a task).
TEST_F(SyncTasks, ConcurrentAddRemoveRunNeverOverlaps)
{
    g_overlap = false;
    std::atomic<bool> stop{false};
    // Adds both tasks but removes only the first, so one slot keeps being freed and taken while
    // the second task is added again over its existing entry.
    auto churn = [&](SYNCTASK_FN a, SYNCTASK_FN b)
    {
        while (!stop)
        {
            SYNCTASK_add(a, -1, 0);
            SYNCTASK_add(b, -1, 0);
            SYNCTASK_run(0);
            SYNCTASK_remove(a);
            SYNCTASK_run(0);
        }
    };
    std::thread t1(churn, Guarded<0>, Guarded<1>), t2(churn, Guarded<2>, Guarded<3>);
    std::thread r1(
        [&]
        {
            while (!stop)
                SYNCTASK_run(0);
        }),
        r2(
            [&]
            {
                while (!stop)
                    SYNCTASK_run(0);
            });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    // All four threads use stop by reference, so they must be joined before it goes out of scope.
    t1.join();
    t2.join();
    r1.join();
    r2.join();
    EXPECT_FALSE(g_overlap.load());
    // Exactly the tasks not removed last are left: one slot each.
    g_concurrentRuns = 0;
    // Only this task touches the counter, so a result of 1 means that it got a slot and ran once.
    SYNCTASK_add(Counted<9>, -1, 0);
    SYNCTASK_remove(Guarded<1>);
    SYNCTASK_remove(Guarded<3>);
    SYNCTASK_run(0);
    EXPECT_EQ(g_concurrentRuns.load(), 1);
}

// The counter is static and is never reset. It returns 4 on each third call, which makes the
// number of runs visible from outside.
std::int32_t StopsAtThird(std::int32_t, std::int32_t)
{
    static int n = 0;
    return ++n % 3 == 0 ? 4 : 0;
}

TEST_F(SyncTasks, RunForReturnsWhenTheTimerIsStopped)
{
    SYNCTASK_add(StopsAtThird, -1, 0);
    // The timer is stopped: each call is one run, never an endless loop.
    EXPECT_EQ(SYNCTASK_runfor(1000000), 0);
    // Each call must run the table exactly once: a second run inside an earlier call would bring
    // the 4 forward.
    EXPECT_EQ(SYNCTASK_runfor(1000000), 0);
    EXPECT_EQ(SYNCTASK_runfor(1000000), 4);
}

} // namespace
