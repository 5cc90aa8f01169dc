/*
 * Checks how printed text is routed by channel and by device, and how the two environment lists
 * switch these on and off. The fixture restarts the print module on a substitute OS that captures
 * the console and debugger output, so a test sets the lists, prints, and reads back what arrived.
 * Both lists are read at initialisation, so a new value only counts after a shutdown. The file log
 * test uses a real temporary directory and also provokes failing opens and writes.
 */
#include "LowLevel/Print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "LowLevel/LowLevel.h"
#include "support/HostDoubles.h"

namespace
{

// Each case starts the module afresh on a null OS with its own environment.
struct Print : ::testing::Test
{
    // Shuts down first so that PRINT_init reads the lists again. A null argument leaves its
    // variable as it is, so a value from an earlier Start in the same test stays in force.
    void Start(const char* channels, const char* devices)
    {
        PRINT_shutdown();
        if (channels)
            null.os.SetEnv("PRINT_CHANNEL", channels);
        if (devices)
            null.os.SetEnv("PRINT_DEVICE", devices);
        PRINT_init();
    }
    void TearDown() override
    {
        PRINTFILE_close();
        PRINT_shutdown();
    }
    // Lists the enabled channels in index order, not in the order of the request; a channel
    // without a name would appear as a question mark.
    std::string Enabled()
    {
        std::string out;
        for (int c = 0; c < PRINT_CHANNELS; ++c)
        {
            if (PRINT_channelflags(c) & PRINT_ENABLED)
                out +=
                    std::string(out.empty() ? "" : ",") + (PRINT_channelname(c) ? PRINT_channelname(c) : "?");
        }
        return out;
    }
    // Created anew with the fixture, so no variable or captured output passes from one test to the
    // next.
    kvttest::ScopedNullOs null;
};

TEST_F(Print, DefaultsOnlyAlertToConsole)
{
    Start(nullptr, nullptr);
    PRINT_print(PRINT_GENERAL, "general %d\n", 1);
    PRINT_print(PRINT_ALERT, "alert %d\n", 2);
    // Valid channels are 0 to 63; the nearest values outside are dropped without output.
    PRINT_print(64, "outside\n");
    PRINT_print(-1, "outside\n");
    EXPECT_EQ(null.os.Stdout(), "alert 2\n");
    EXPECT_EQ(null.os.Debugger(), "");
    EXPECT_EQ(Enabled(), "alert");
    EXPECT_EQ(PRINT_channelname(14), nullptr); // slots past 13 are emptied at start
    EXPECT_EQ(PRINT_channelname(13), std::string("math"));
}

TEST_F(Print, ChannelLists)
{
    struct Case
    {
        const char* value;
        const char* enabled;
    };
    // Each list edits the default, in which only alert is on. Both - and ! switch off, and case
    // does not matter. A token selects the name sharing the longest start with it, the lowest
    // channel winning a tie: "g" fits general and graphics and gives general, "3x" still gives 3d,
    // and "zz" fits nothing.
    const Case cases[] = {
        {"file,-alert", "file"},
        {"!all;alert", "alert"},
        {"g", "alert,general"},
        {"gr", "alert,graphics"},
        {"zz", "alert"},
        {"3x", "alert,3d"},
        {"FILE INPUT", "alert,file,input"},
        {"-vesk", ""},
        {"vesk,-memory", "all,vesk,alert,general,connection,graphics,file,input,system,3d,font,codec,math"},
        {"alert,-al", ""}, // "al" is "all" (lowest of equal matches)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        Start(c.value, nullptr);
        EXPECT_EQ(Enabled(), c.enabled);
    }
    // "al" turns on every one of the 64 slots, empty ones included.
    Start("al", nullptr);
    // This differs from "vesk", which in the table above turned on the named channels only.
    for (int ch = 0; ch < PRINT_CHANNELS; ++ch)
        EXPECT_TRUE(PRINT_channelflags(ch) & PRINT_ENABLED) << ch;
}

TEST_F(Print, LongListIsCutAt255Characters)
{
    // The blanks yield no tokens but use up 252 places, leaving 3 for the text.
    std::string value(252, ' ');
    value += "file,input"; // only "fil" survives the cut, which still selects "file"
    Start(value.c_str(), nullptr);
    EXPECT_EQ(Enabled(), "alert,file");
}

TEST_F(Print, DeviceLists)
{
    // The console is on by default, so naming another device adds to it and does not replace it.
    Start(nullptr, "debug");
    PRINT_print(PRINT_ALERT, "x");
    EXPECT_EQ(null.os.Stdout(), "x");
    EXPECT_EQ(null.os.Debugger(), "x");
    null.os.ClearOutput();
    Start(nullptr, "-con debugger;console"); // ';' does not split device lists
    // "debugger;console" stays one token and matches debugger by its start. Were it split, the
    // console would be switched on again and show the text.
    PRINT_print(PRINT_ALERT, "y");
    EXPECT_EQ(null.os.Stdout(), "");
    EXPECT_EQ(null.os.Debugger(), "y");
    null.os.ClearOutput();
    Start(nullptr, "!debugger");
    PRINT_print(PRINT_ALERT, "z");
    EXPECT_EQ(null.os.Stdout(), "z"); // '!' is no prefix here: the token matches no device
    EXPECT_EQ(null.os.Debugger(), "");
}

TEST_F(Print, LongTextIsCutAndEnvironmentReadAgainAfterShutdown)
{
    Start(nullptr, nullptr);
    const std::string longText(9000, 'q');
    PRINT_print(PRINT_ALERT, "%s", longText.c_str());
    // 8191 characters are what fits into 8192 with a terminator.
    EXPECT_EQ(null.os.Stdout(), std::string(8191, 'q'));
    null.os.ClearOutput();
    PRINT_shutdown();
    null.os.SetEnv("PRINT_CHANNEL", "-alert");
    PRINT_print(PRINT_ALERT, "gone"); // initialises again and reads the new value
    EXPECT_EQ(null.os.Stdout(), "");
}

TEST_F(Print, FileLogWritesReportsAndCloses)
{
    Start(nullptr, "-console");
    char dir[] = "/tmp/kvt-printlog-XXXXXX";
    // mkdtemp replaces the X characters in place, so dir must be a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/log.txt";
    {
        // Existing contents prove that opening the log truncates the file instead of appending.
        std::ofstream old(path);
        old << "old contents that must go";
    }
    // Empties the cleanup table, so that the count after the open is exactly the one entry it
    // adds.
    CLEANUP_run();
    ASSERT_TRUE(PRINTFILE_open(path.c_str()));
    EXPECT_EQ(CLEANUP_count(), 1); // the close is registered
    EXPECT_TRUE(PRINT_deviceflags(PRINT_DEVICE_FILELOG) & PRINT_ENABLED);
    PRINT_print(PRINT_ALERT, "one %s\n", "two");
    null.os.FailLogWrites(true);
    PRINT_print(PRINT_ALERT, "lost\n");
    // The failure is reported to the debugger output even though the debugger device is off here,
    // and the lost line must be missing from the file below.
    EXPECT_EQ(null.os.Debugger(), "PRINTFILE_print: write failed.\n");
    null.os.FailLogWrites(false);
    // The log is closed before the file is read back, so its contents are final.
    PRINTFILE_close();
    EXPECT_FALSE(PRINT_deviceflags(PRINT_DEVICE_FILELOG) & PRINT_ENABLED);
    std::stringstream got;
    got << std::ifstream(path).rdbuf();
    EXPECT_EQ(got.str(), "one two\n");
    // Runs the registered close although the log is already closed by hand.
    CLEANUP_run();

    null.os.ClearOutput();
    const std::string bad = std::string(dir) + "/missing/log.txt";
    EXPECT_FALSE(PRINTFILE_open(bad.c_str()));
    EXPECT_EQ(null.os.Debugger(), "Failed to open " + bad + " for writing.\n");
    EXPECT_FALSE(PRINT_deviceflags(PRINT_DEVICE_FILELOG) & PRINT_ENABLED);
    // A device that takes nothing: every print reports the failed write.
    null.os.ClearOutput();
    // On Linux this device can be opened, but each write fails for lack of space. The message is
    // there before the close, so the failure is noticed at the print itself.
    ASSERT_TRUE(PRINTFILE_open("/dev/full"));
    PRINT_print(PRINT_ALERT, "nowhere\n");
    EXPECT_EQ(null.os.Debugger(), "PRINTFILE_print: write failed.\n");
    PRINTFILE_close();
    CLEANUP_run();
    // The file has to go first, because rmdir removes only empty directories.
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
