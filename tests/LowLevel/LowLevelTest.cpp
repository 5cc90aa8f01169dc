/*
 * Checks the table of cleanup functions, the error report path that ends in it, and the start
 * values of the shared configuration. Cleanup functions leave letters or numbers in g_order, which
 * shows both how often and in which order they ran. Where a report must return to the test, a
 * recording hook replaces the default one for the length of a scope. The default hook ends the
 * process, so it is tested in child processes whose exit status and stderr output are matched.
 */
#include "LowLevel/LowLevel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "LowLevel/Print.h"
#include "LowLevel/Thread.h"
#include "support/RecordingErrorHook.h"

namespace
{

std::vector<char> g_order;
void A()
{
    g_order.push_back('A');
}
void B()
{
    g_order.push_back('B');
}
void C()
{
    g_order.push_back('C');
}

// 64 distinct functions to fill the table.
template <int N> void Numbered()
{
    // The values 0 to 63 fit in a char, and each N gives a separate function address, which
    // matters because the table ignores duplicates.
    g_order.push_back(static_cast<char>(N));
}
// The comma fold registers from left to right, so 0 goes in first and the highest number last.
template <int... N> void AddAll(std::integer_sequence<int, N...>)
{
    (CLEANUP_add(Numbered<N>), ...);
}

struct CleanupTable : ::testing::Test
{
    void SetUp() override
    {
        // The table is emptied before g_order is cleared, since functions left over from elsewhere
        // could still write to it.
        CLEANUP_run();
        g_order.clear();
    }
    void TearDown() override { CLEANUP_run(); }
};

TEST_F(CleanupTable, RunsInReverseOrderOnceAndEmpties)
{
    CLEANUP_add(A);
    CLEANUP_add(B);
    CLEANUP_add(A); // already present: ignored
    CLEANUP_add(C);
    EXPECT_EQ(CLEANUP_count(), 3);
    CLEANUP_run();
    // The second A did not move the first one: A keeps the oldest place and runs last.
    EXPECT_EQ(std::string(g_order.begin(), g_order.end()), "CBA");
    EXPECT_EQ(CLEANUP_count(), 0);
    CLEANUP_run();
    EXPECT_EQ(g_order.size(), 3u);
}

TEST_F(CleanupTable, SixtyFifthRegistrationIsDropped)
{
    AddAll(std::make_integer_sequence<int, CLEANUP_SLOTS>{});
    EXPECT_EQ(CLEANUP_count(), CLEANUP_SLOTS);
    // The table is full, so this call changes nothing; the 64 entries recorded below hold only the
    // numbered functions.
    CLEANUP_add(A);
    EXPECT_EQ(CLEANUP_count(), CLEANUP_SLOTS);
    CLEANUP_run();
    ASSERT_EQ(g_order.size(), 64u);
    EXPECT_EQ(g_order.front(), 63); // reverse order
    EXPECT_EQ(g_order.back(), 0);
}

// A cleanup function that itself reports: with a returning hook it runs once, not again from the
// report's cleanup.
void ReportingCleanup()
{
    g_order.push_back('R');
    ERROR_report("cleanup failed %d\n", 7);
}

TEST_F(CleanupTable, FunctionThatReportsRunsOnce)
{
    // Without the recorder the report inside the cleanup function would reach the default hook and
    // end the test process.
    kvttest::RecordingErrorHook hook;
    CLEANUP_add(ReportingCleanup);
    CLEANUP_run();
    // The second run must find the entry gone, although its function reported an error while the
    // table was running.
    CLEANUP_run();
    EXPECT_EQ(std::string(g_order.begin(), g_order.end()), "R");
    ASSERT_EQ(hook.Reports().size(), 1u);
    EXPECT_EQ(hook.Reports()[0], "cleanup failed 7\n");
}

TEST(ErrorReport, FormatsCutsAndHandlesNullFormat)
{
    kvttest::RecordingErrorHook hook;
    const std::string longText(600, 'x');
    ERROR_report("%s", longText.c_str());
    ERROR_report(nullptr);
    ERROR_report("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", 10001);
    const auto reports = hook.Reports();
    ASSERT_EQ(reports.size(), 3u);
    // 600 characters go in and 511 come out, which leaves one place for the terminator in 512.
    EXPECT_EQ(reports[0], std::string(511, 'x'));
    EXPECT_EQ(reports[1], "");
    EXPECT_EQ(reports[2], "TIMER_init - BAD TIMER FREQUENCY SPECIFIED 10001\n");
}

TEST(ErrorReport, SetHookReturnsPreviousAndNullRestoresDefault)
{
    // Passing null installs the default hook. The result is also the default, so whatever ran
    // before must have put the hook back.
    const ERROR_HOOK before = ERROR_sethook(nullptr);
    EXPECT_EQ(before, ERROR_defaulthook);
    EXPECT_EQ(g_lowLevelConfig.errorHook, ERROR_defaulthook);
    {
        // The recorder lives only in this block, and its destructor restores the earlier hook.
        kvttest::RecordingErrorHook hook;
        EXPECT_NE(g_lowLevelConfig.errorHook, ERROR_defaulthook);
    }
    EXPECT_EQ(g_lowLevelConfig.errorHook, ERROR_defaulthook);
}

// Writes to stderr because that is the stream a death test matches.
void ExitMarker()
{
    std::fputs("cleanup ran\n", stderr);
}

// The default hook prints on "alert", runs the cleanup table and ends with the fatal status 1.
TEST(ErrorReportDeathTest, DefaultHookPrintsRunsCleanupAndExitsWithOne)
{
    // This style starts the test binary anew for the child instead of only forking, so threads of
    // the parent cannot leave locks held in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // PRINT_shutdown makes the next print read PRINT_DEVICE again. The marker has to appear after
    // the error line, so the message is out before the table runs.
    EXPECT_EXIT(
        {
            setenv("PRINT_DEVICE", "-console,debugger", 1);
            PRINT_shutdown();
            CLEANUP_add(ExitMarker);
            ERROR_report("disk %s broken\n", "zero");
        },
        ::testing::ExitedWithCode(1), "ERROR: disk zero broken\n(.|\n)*cleanup ran");
}

// The number printed tells how often the function ran: a second pass through the table would print
// cleanup 2 and break the match.
std::atomic<int> g_cleanups{0};
void CountingCleanup()
{
    std::fprintf(stderr, "cleanup %d\n", ++g_cleanups);
    ERROR_report("inside cleanup\n"); // prints and returns: the table goes on
}
// Registered first and therefore run last, so its line shows that the table got past the report
// made inside CountingCleanup.
void LastCleanup()
{
    std::fputs("first registered\n", stderr);
}
void ReportFromWorker()
{
    ERROR_report("from worker\n");
}

// From a worker thread, from two threads at once, and from inside a cleanup function: the table
// runs once, every report prints its line, the status is 1 and nothing deadlocks.
void RaceToTheFatalPath()
{
    setenv("PRINT_DEVICE", "-console,debugger", 1);
    PRINT_shutdown();
    THREAD_init();
    CLEANUP_add(LastCleanup);
    CLEANUP_add(CountingCleanup);
    THREAD a;
    THREAD b;
    THREAD_create(&a, ReportFromWorker, nullptr, 0, 0);
    THREAD_create(&b, ReportFromWorker, nullptr, 0, 0);
    // Never returns, which keeps both THREAD objects alive and leaves a worker's report as the
    // only way to end the process.
    for (;;)
        THREAD_sleep(1000);
}

TEST(ErrorReportDeathTest, FatalPathRunsOnceFromAnyThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One worker starts the fatal path. The line of the other may land at several points or be
    // missing if the process ends first, hence the optional groups; the remaining order is fixed.
    EXPECT_EXIT(RaceToTheFatalPath(), ::testing::ExitedWithCode(1),
                "^ERROR: from worker\n(ERROR: from worker\n)?cleanup 1\nERROR: inside cleanup\n(ERROR: from "
                "worker\n)?first registered\n(ERROR: from worker\n)?$");
}

TEST(ErrorReportDeathTest, CleanupExitEndsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CLEANUP_exit(), ::testing::ExitedWithCode(1), "");
}

TEST(LowLevelConfig, StartValuesAndFileHooks)
{
    EXPECT_EQ(g_lowLevelConfig.syncPriority, 100);
    EXPECT_STREQ(g_lowLevelConfig.cacheDatabaseName, "cache.dat");
    EXPECT_STREQ(g_lowLevelConfig.cacheTemporaryName, "C_TMP00_.DAT");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(std::string(g_lowLevelConfig.cacheFailureText)
                  .rfind("A fatal error has occurred in the installer.  Try", 0),
              0u);
    auto alloc = [](const char*, std::uint32_t, std::uint32_t) -> void* { return nullptr; };
    auto release = [](void*) {};
    FILE_sethooks(alloc, release);
    EXPECT_EQ(g_lowLevelConfig.allocHook, static_cast<LOWLEVEL_ALLOCHOOK>(alloc));
    EXPECT_EQ(g_lowLevelConfig.freeHook, static_cast<LOWLEVEL_FREEHOOK>(release));
    // Leaves neither lambda installed; the allocation one returns null for every request.
    FILE_sethooks(nullptr, nullptr);
}

} // namespace
