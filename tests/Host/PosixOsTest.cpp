/*
 * Runs the POSIX host layer against the real system: the nominal clock rate read from small text
 * files, threads, the log calls, swapping the installed Os, and process exit. Tests that need
 * files write them through TempDir, which deletes them when the test ends. The swap test must put
 * the real Os back before its own object dies, because the installed Os is global state that the
 * other code in the process reads.
 */
#include "Host/Posix/PosixOs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "Host/Null/NullOs.h"
#include "Host/Os.h"

namespace
{

// Only files made through Write are removed, and rmdir succeeds only on an empty directory, so a
// file created in it any other way would leave the directory behind.
struct TempDir
{
    TempDir()
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/kvt-host-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string p = path + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before a test reads it.
        std::ofstream(p) << text;
        files.push_back(p);
        return p;
    }
    std::string path;
    std::vector<std::string> files;
};

TEST(PosixNominalRate, FirstReadableSourceWins)
{
    TempDir dir;
    const std::string base = dir.Write("base", "2400000\n");
    const std::string max = dir.Write("max", "3600000\n");
    const std::string info =
        dir.Write("cpuinfo", "processor\t: 0\nmodel name\t: Something\ncpu MHz\t\t: 2893.500\n");
    const std::string junk = dir.Write("junk", "not a number\n");
    const std::string noMhz = dir.Write("nomhz", "processor\t: 0\n");
    const std::string missing = dir.path + "/missing";
    struct Case
    {
        const char* what;
        std::string base, max, info;
        std::uint32_t want;
    };
    // The two frequency files hold kHz, so 2400000 gives 2400, while cpuinfo holds MHz and
    // 2893.500 rounds up to 2894. A missing or unparsable source passes the choice on to the next,
    // and 0 means none was usable.
    const Case cases[] = {
        {"base frequency in kHz", base, max, info, 2400},
        {"no base: maximum", missing, max, info, 3600},
        {"junk base: maximum", junk, max, info, 3600},
        {"only cpuinfo, rounded", missing, missing, info, 2894},
        {"nothing readable", missing, junk, noMhz, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::PosixReadNominalMhz(c.base.c_str(), c.max.c_str(), c.info.c_str()), c.want);
    }
}

std::atomic<int> g_started{0};
void Entry(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
}

TEST(PosixThreads, SmallStackIsRaisedAndThreadRuns)
{
    host::Os& os = host::RealOs();
    // Zero and 1 lie below the minimum stack a POSIX thread accepts, and 70000 is not a multiple
    // of a 4096-byte page.
    for (const std::size_t stack : {std::size_t{0}, std::size_t{1}, std::size_t{70000}})
    {
        g_started = 0;
        host::NativeThread t;
        ASSERT_TRUE(os.StartThread(t, Entry, &g_started, stack)) << stack;
        // Joining first guarantees that the increment in Entry has happened before the counter is
        // read.
        os.JoinThread(t);
        EXPECT_FALSE(t.valid);
        EXPECT_EQ(g_started.load(), 1);
    }
    EXPECT_GT(os.CurrentThreadId(), 0);
    EXPECT_GE(os.ProcessorCount(), 1);
    EXPECT_TRUE(os.SetThreadNice(os.CurrentThreadId(), getpriority(PRIO_PROCESS, 0))); // same value: allowed
}

TEST(PosixLog, CreatesTruncatesAndWrites)
{
    TempDir dir;
    // The old text is longer than the three bytes written below, so any of it left over would show
    // in the comparison.
    const std::string p = dir.Write("log", "previous contents");
    host::Os& os = host::RealOs();
    const int fd = os.OpenLog(p.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os.WriteLog(fd, "abc", 3), 3);
    os.CloseLog(fd);
    std::ifstream in(p);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(os.OpenLog((dir.path + "/no/such/dir").c_str()), -1);
}

TEST(HostOs, InstallAndRestore)
{
    host::NullOs null;
    host::Os* previous = host::SetOs(&null);
    EXPECT_EQ(previous, &host::RealOs());
    EXPECT_EQ(&host::GetOs(), &null);
    null.SetEnv("KVT_SOMETHING", "v");
    EXPECT_STREQ(host::GetOs().GetEnv("KVT_SOMETHING"), "v");
    EXPECT_EQ(host::GetOs().GetEnv("PATH"), nullptr); // the null environment is its own
    EXPECT_EQ(host::SetOs(nullptr), &null);
    EXPECT_EQ(&host::GetOs(), &host::RealOs());
    EXPECT_NE(host::GetOs().GetEnv("PATH"), nullptr);
}

TEST(HostOsDeathTest, ExitProcessFlushesAndEndsWithStatus)
{
    // This style runs the test binary afresh for the child, so threads started by other tests do
    // not disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fputs("pending text", stderr);
            host::RealOs().ExitProcess(3);
        },
        ::testing::ExitedWithCode(3), "pending text");
}

} // namespace
