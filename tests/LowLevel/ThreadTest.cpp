/*
 * Drives thread creation, finishing, priority, exit, kill and sleeping, with test doubles where a
 * refusal or a recorded request is needed. The fixture starts the thread library before each of
 * its tests and afterwards requires that no slot is held, so a test must close or join what it
 * created unless the thread gave up its slot itself. Test and worker share state through globals
 * or an argument struct, and the worker's results are read only once it has finished, been joined
 * or released its slot.
 */
#include "LowLevel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "LowLevel/Print.h"
#include "LowLevel/Sync.h"
#include "LowLevel/Timer.h"
#include "support/HostDoubles.h"

namespace
{

struct Threads : ::testing::Test
{
    void SetUp() override { THREAD_init(); }
    void TearDown() override
    {
        EXPECT_EQ(THREAD_slotsinuse(), 0);
        THREAD_shutdown();
    }
};

void WaitFinished(THREAD* t)
{
    while (!THREAD_isfinished(t))
        THREAD_sleep(1);
}

std::atomic<int> g_ran{0};
void Nothing()
{
    g_ran.fetch_add(1);
}

TEST_F(Threads, FunctionThatReturnsAtOnceReleasesCreator)
{
    g_ran = 0;
    THREAD t;
    ASSERT_TRUE(THREAD_create(&t, Nothing, nullptr, 0, THREAD_PRIORITY_NORMAL));
    EXPECT_NE(t.handle, 0u);
    EXPECT_NE(t.id, 0);
    WaitFinished(&t);
    EXPECT_EQ(g_ran.load(), 1);
    THREAD_close(&t);
    EXPECT_EQ(t.handle, 0u);
    EXPECT_FALSE(THREAD_isfinished(&t)); // a closed record names nothing
}

// Each flag starts as the opposite of what the test expects, so a worker that never wrote its
// answers would fail the checks.
struct MainCheck
{
    bool nullIsMain = true;
    bool selfIsMain = false;
    bool ownIsMain = false;
    THREAD* own = nullptr;
    EVENT go;
};

void CheckMain(void* arg)
{
    auto* c = static_cast<MainCheck*>(arg);
    // Holding here keeps the worker alive while the creator tests its record, and delays the use
    // of own until THREAD_createarg has returned and filled it in.
    EVENT_wait(&c->go);
    c->nullIsMain = THREAD_ismain(nullptr);
    c->selfIsMain = THREAD_ismain(THREAD_SELF);
    c->ownIsMain = THREAD_ismain(c->own);
}

TEST_F(Threads, IsMainByRecord)
{
    EXPECT_TRUE(THREAD_ismain(nullptr));
    EXPECT_TRUE(THREAD_ismain(THREAD_SELF));
    MainCheck c;
    THREAD t;
    c.own = &t;
    EVENT_create(&c.go);
    ASSERT_TRUE(
        THREAD_createarg(&t, CheckMain, &c, nullptr, 1, THREAD_PRIORITY_NORMAL)); // tiny stack is raised
    EXPECT_FALSE(THREAD_ismain(&t));
    EVENT_set(&c.go);
    WaitFinished(&t);
    EXPECT_FALSE(c.nullIsMain);
    EXPECT_TRUE(c.selfIsMain);
    EXPECT_TRUE(c.ownIsMain);
    THREAD_close(&t);
    EVENT_close(&c.go);
}

TEST(ThreadPriority, LevelsMapToNiceValues)
{
    // Levels -3 to 3 have their own nice values; 7 and -4 lie just outside or far beyond that
    // range and fall back to 0.
    const std::pair<int, int> table[] = {{-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5},
                                         {2, -10}, {3, -15}, {7, 0},  {-4, 0}};
    for (const auto& [level, nice] : table)
        EXPECT_EQ(THREAD_nicefor(level), nice) << "level " << level;
}

struct PriorityProbe
{
    host::NullOs* os = nullptr;
    std::int32_t tid = 0;
    std::vector<std::pair<std::int32_t, int>> seenAtStart;
};

void RecordPriority(void* arg)
{
    auto* p = static_cast<PriorityProbe*>(arg);
    // Copies the request list as the thread's first act, so whatever it holds was requested before
    // the function began.
    p->seenAtStart = p->os->NiceRequests();
}

std::string g_printed;
void Capture(int, const char* text)
{
    g_printed += text;
}

TEST_F(Threads, LevelAppliedBeforeFunctionAndRefusalPrintedOnce)
{
    kvttest::ScopedNullOs null;
    PRINT_shutdown();
    null.os.SetEnv("PRINT_CHANNEL", "system");
    PRINT_init();
    const PRINT_OUTPUT previous = PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, Capture);
    g_printed.clear();

    PriorityProbe probe;
    probe.os = &null.os;
    THREAD t;
    ASSERT_TRUE(THREAD_createarg(&t, RecordPriority, &probe, nullptr, 0, THREAD_PRIORITY_HIGHEST));
    WaitFinished(&t);
    // A single request, made for the new thread's own id, shows that the level was applied once;
    // -10 is the table's value for level 2.
    ASSERT_EQ(probe.seenAtStart.size(), 1u);
    EXPECT_EQ(probe.seenAtStart[0], std::make_pair(t.id, -10));
    THREAD_close(&t);

    // Level 7 is normal; a refused raise still succeeds and is printed once per process.
    EXPECT_TRUE(THREAD_setpriority(THREAD_SELF, 7));
    EXPECT_EQ(null.os.NiceRequests().back().second, 0);
    null.os.RefuseRaises(true);
    EXPECT_TRUE(THREAD_setpriority(THREAD_SELF, THREAD_PRIORITY_TIMECRITICAL));
    EXPECT_TRUE(THREAD_setpriority(nullptr, THREAD_PRIORITY_ABOVENORMAL));
    // The text names level 3 because the time-critical raise is refused first; the second refusal
    // must add nothing.
    const std::string message = "THREAD_setpriority - PRIORITY 3 REFUSED, RUNNING AT NORMAL PRIORITY.\n";
    // Another test in this process may already have printed it: at most once in all.
    EXPECT_TRUE(g_printed == message || g_printed.empty()) << g_printed;
    // Searching from index 1 skips a message at the very start, so only a second copy could be
    // found. An empty string also gives npos.
    EXPECT_EQ(g_printed.find(message, 1), std::string::npos);

    // A record that was never used for a creation names no thread and is refused, unlike nullptr
    // and THREAD_SELF above.
    THREAD none;
    EXPECT_FALSE(THREAD_setpriority(&none, 0));
    PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, previous);
    PRINT_shutdown();
}

std::vector<int> g_hookCalls;
int RecordHook(int state)
{
    g_hookCalls.push_back(state);
    return 0;
}

TEST_F(Threads, RefusedCreationLeavesRecordAndCallsHook)
{
    kvttest::ScopedNullOs null;
    g_hookCalls.clear();
    const THREAD_HOOK previous = THREAD_sethook(RecordHook);
    null.os.FailThreadStarts(1);
    THREAD t;
    // An arbitrary marker: if it survives, the failed creation did not write to the record.
    t.handle = 12345;
    EXPECT_FALSE(THREAD_create(&t, Nothing, nullptr, 0, 0));
    EXPECT_EQ(t.handle, 12345u);
    // The hook sees 1 and then 0 even though the thread never started, so its calls stay paired.
    EXPECT_EQ(g_hookCalls, (std::vector<int>{1, 0}));
    // THREAD_sethook returns the hook it replaces, so restoring the old one also proves that
    // RecordHook was still installed.
    EXPECT_EQ(THREAD_sethook(previous), RecordHook);
}

std::atomic<bool> g_release{false};
std::atomic<int> g_blockedDone{0};
void Blocked()
{
    // Polls a flag so that the test decides when the thread ends. The flag must be cleared before
    // creation, or the thread would return at once.
    while (!g_release.load())
        THREAD_sleep(1);
    g_blockedDone.fetch_add(1);
}

TEST_F(Threads, FullTableRefusesCreation)
{
    g_release = false;
    std::vector<THREAD> threads(THREAD_MAXTHREADS);
    for (THREAD& t : threads)
        ASSERT_TRUE(THREAD_create(&t, Blocked, nullptr, 64 * 1024, 0));
    THREAD extra;
    EXPECT_FALSE(THREAD_create(&extra, Nothing, nullptr, 0, 0));
    // Must come before the joins, which would otherwise wait forever on threads that are still
    // polling. No close follows, so the fixture's slot check also relies on THREAD_join freeing
    // each slot.
    g_release = true;
    for (THREAD& t : threads)
        THREAD_join(&t);
}

std::atomic<bool> g_afterKill{false};
void KillsItself()
{
    THREAD_kill(THREAD_SELF);
    // Reached only if the kill returned to its caller, which the test rules out.
    g_afterKill = true;
}

std::atomic<bool> g_afterExit{false};
void ExitsEarly()
{
    THREAD_exit();
    g_afterExit = true;
}

TEST_F(Threads, KillSelfAndExitEndTheThread)
{
    g_afterKill = false;
    THREAD k;
    ASSERT_TRUE(THREAD_create(&k, KillsItself, nullptr, 0, 0));
    while (THREAD_slotsinuse() != 0)
        THREAD_sleep(1); // the slot is released by the thread itself
    EXPECT_FALSE(g_afterKill.load());
    THREAD_close(&k); // a stale record is harmless

    g_afterExit = false;
    THREAD e;
    ASSERT_TRUE(THREAD_create(&e, ExitsEarly, nullptr, 0, 0));
    // After THREAD_exit the record can still be polled and is closed by the creator, whereas the
    // self-killed thread above had already given up its slot.
    WaitFinished(&e);
    EXPECT_FALSE(g_afterExit.load());
    THREAD_close(&e);
}

TEST_F(Threads, KillOfAnotherThreadIsRefusedAndItRunsOn)
{
    kvttest::ScopedNullOs null;
    PRINT_shutdown();
    PRINT_init();
    g_release = false;
    g_blockedDone = 0;
    THREAD t;
    ASSERT_TRUE(THREAD_create(&t, Blocked, nullptr, 0, 0));
    // This copy lets the test show that a refused kill changes neither handle nor id.
    const THREAD before = t;
    THREAD_kill(&t);
    EXPECT_EQ(null.os.Stdout(), "THREAD_kill - CANNOT TERMINATE ANOTHER THREAD.\n");
    EXPECT_EQ(t.handle, before.handle);
    EXPECT_EQ(t.id, before.id);
    EXPECT_FALSE(THREAD_isfinished(&t));
    g_release = true; // still running: it ends when released
    THREAD_join(&t);
    EXPECT_EQ(g_blockedDone.load(), 1);
    PRINT_shutdown();
}

TEST(ThreadSleep, TicksAtTimerFrequencyOrHundred)
{
    kvttest::ScopedScriptedTime clock(1000);
    // With no timer running, sleeps count 100 ticks a second: 5 ticks are 50 ms, taking the clock
    // from 1000 to 1050.
    ASSERT_EQ(TIMER_getfrequency(), 0);
    THREAD_sleepticks(5);
    EXPECT_EQ(clock.time.Milliseconds(), 1050u);
    THREAD_sleepticks(0xFFFFFFFFu); // 64-bit product: no wrap to a short sleep
    // 4294967295 ticks of 10 ms are 42949672950 ms. The check uses nanoseconds because the
    // millisecond count is 32 bits wide and would have wrapped.
    EXPECT_EQ(clock.time.NowNs(), 1050000000ull + 42949672950ull * 1000000ull);
}

} // namespace
