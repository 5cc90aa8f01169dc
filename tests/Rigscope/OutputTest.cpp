/*
 * Checks folder creation, the extraction of the report's support files, the loggers, and a run
 * that has to do without its window. A TestRun supplies the environment and a RunContext from
 * Make, and the tests then compare the lines it captured or its error stream with the exact
 * expected text. Environment entries are set before Make is called. Lines from the error log carry
 * a "*** " prefix, which the expected texts include.
 */
#include "FileSystem.h"
#include "Logger.h"
#include "OutputEnvironment.h"
#include "ReportWindow.h"
#include "RigscopeTestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace rigscope::test
{
namespace
{

namespace fs = std::filesystem;

// Covers absolute, existing, relative, doubled-slash and backslash paths; success in all of these
// must log nothing, which the last check confirms.
TEST(CreateDirectoryEx, MakesEveryMissingFolder)
{
    TempDir dir;
    TestRun run;
    RunContext& ctx = run.Make();
    // Absolute paths stay absolute.
    EXPECT_TRUE(CreateDirectoryEx(ctx, dir.Path() + "/a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/a/b/c"));
    // The mask leaves out the set-id and sticky bits, so the check is that an intermediate folder
    // has mode 0700 exactly.
    EXPECT_EQ(fs::status(dir.Path() + "/a/b").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(CreateDirectoryEx(ctx, dir.Path() + "/a/b/c")) << "existing folders are fine";
    // Relative paths, doubled and Windows separators.
    const fs::path cwd = fs::current_path();
    // Relative names resolve against the working folder of the whole process. It is put back
    // before the checks that follow and before the temporary folder is removed; EXPECT rather than
    // ASSERT in between lets a failing check still reach that step.
    fs::current_path(dir.Path());
    EXPECT_TRUE(CreateDirectoryEx(ctx, "rel/x"));
    EXPECT_TRUE(CreateDirectoryEx(ctx, "d//e/"));
    EXPECT_TRUE(CreateDirectoryEx(ctx, "f\\g"));
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/rel/x"));
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/d/e"));
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/f/g"));
    EXPECT_TRUE(run.lines.empty());
}

TEST(CreateDirectoryEx, AFileInTheWayGivesTheTwoLines)
{
    TempDir dir;
    TestRun run;
    RunContext& ctx = run.Make();
    WriteFileAtomic(dir.Path() + "/file", "x");
    // A regular file stands where a parent folder is needed, so the system reports "Not a
    // directory". The first line has fixed wording and the second carries the system's text.
    EXPECT_FALSE(CreateDirectoryEx(ctx, dir.Path() + "/file/sub"));
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "*** CreateDirectoryEx: Unable to create directory, ::CreateDirectory failed",
                             "*** CreateDirectoryEx: Windows returned: Not a directory"}));
}

TEST(CreateDirectoryEx, APathOverTheLimitIsRefusedBeforeItsEnd)
{
    TempDir dir;
    TestRun run;
    RunContext& ctx = run.Make();
    std::string path = dir.Path();
    // Each round adds 51 characters, so the loop ends with path between 100 and 50 characters
    // short of the limit. The 201 added next then always pass it, while the 200-character name
    // alone stays under the usual 255 for a single name, so the total length is what gets refused.
    while (path.size() < kMaxPathLength - 100)
        path += "/" + std::string(50, 'p');
    const std::string last = path + "/" + std::string(200, 'q');
    EXPECT_FALSE(CreateDirectoryEx(ctx, last + "/more"));
    EXPECT_EQ(run.lines.back(),
              "*** CreateDirectoryEx: Unable to create directory, path length exceeds the max aloud.");
    std::error_code ec;
    EXPECT_TRUE(fs::is_directory(path, ec)) << "folders within the limit are made";
    EXPECT_FALSE(fs::exists(last, ec));
}

TEST(OutputEnvironment, WritesTheEightFilesAndReplacesThemByteForByte)
{
    TempDir data;
    TestRun run;
    // Puts the output folder under the temporary one, away from the user's own data.
    run.env["XDG_DATA_HOME"] = data.Path();
    RunContext& ctx = run.Make();
    OutputEnvironment env(ctx);
    EXPECT_TRUE(env.Prepare());
    const std::string folder = data.Path() + "/Rigscope/";
    std::vector<std::string> names;
    std::map<std::string, std::string> bytes;
    for (const auto& e : fs::recursive_directory_iterator(folder))
    {
        if (e.is_regular_file())
        {
            const std::string name = fs::relative(e.path(), folder).string();
            names.push_back(name);
            bytes[name] = ReadWhole(e.path());
        }
    }
    // Directory iteration has no fixed order. The sort is by byte value, so "Images" comes before
    // "Rigscope", and "logo_corvane.gif" before "logo_corvaneb.gif" because '.' is below 'b'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Images/closed.gif", "Images/icon_bad.gif",
                                               "Images/icon_info.gif", "Images/icon_warn.gif",
                                               "Images/logo_corvane.gif", "Images/logo_corvaneb.gif",
                                               "Images/opened.gif", "Rigscope.css", "Rigscope.xsl"}));
    EXPECT_TRUE(run.lines.empty());
    // The same bytes again, and a damaged file is mended.
    WriteFileAtomic(folder + "Rigscope.css", "damaged");
    EXPECT_TRUE(env.Prepare());
    for (const auto& [name, content] : bytes)
        EXPECT_EQ(ReadWhole(folder + name), content) << name;
    // Case matters on Linux file systems: a lower-case "images/" would not find the folder.
    // Indexing a missing name would give an empty string and pass, so this check leans on the
    // comparison of names above.
    EXPECT_EQ(bytes["Rigscope.xsl"].find("images/"), std::string::npos) << "image paths name Images/ exactly";
    EXPECT_EQ(bytes["Rigscope.xsl"].find("images\\"), std::string::npos);
}

TEST(OutputEnvironment, UnknownResourcesAndFailedWritesAreLogged)
{
    TempDir dir;
    TestRun run;
    OutputEnvironment env(run.Make());
    EXPECT_FALSE(env.ExtractResource(dir.Path() + "/x.gif", ResourceType::RcData, 999));
    // The number alone is not enough; the type has to match too, so this fails like the unknown
    // 999.
    EXPECT_FALSE(env.ExtractResource(dir.Path() + "/x.xsl", ResourceType::RcData, 101)) << "101 is HTML";
    // ASSERT stops the test here, since the lines below index into the list. Two failed lookups
    // with two lines each make four.
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], "*** Unable to Extract Resource: " + dir.Path() + "/x.gif");
    EXPECT_EQ(run.lines[1], "*** No such file or directory");
    // This resource is found, so the failure comes from the write: the parent folder is missing
    // and is not created. That gives a different first line from a failed lookup.
    EXPECT_FALSE(env.ExtractResource(dir.Path() + "/missing/x.css", ResourceType::RcData, 109));
    EXPECT_EQ(run.lines[run.lines.size() - 2],
              "*** Unable to Write Extracted Resource: " + dir.Path() + "/missing/x.css");
    EXPECT_EQ(run.lines.back(), "*** No such file or directory");
    EXPECT_FALSE(fs::exists(dir.Path() + "/x.gif"));
}

TEST(Logger, FormatBoundedReportsItsCodes)
{
    char buffer[8];
    EXPECT_EQ(FormatBounded(buffer, 0, "%s", "x"), kFormatInvalidArg);
    // Eight bytes hold seven characters and the terminator. "1234567" fits and returns 0;
    // "12345678" returns kFormatTooLong and keeps the first seven.
    EXPECT_EQ(FormatBounded(buffer, sizeof buffer, "%s", "1234567"), 0u);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(FormatBounded(buffer, sizeof buffer, "%s", "12345678"), kFormatTooLong);
    EXPECT_STREQ(buffer, "1234567") << "cut and terminated";
}

TEST(Logger, LinesUpTo4095CharactersPassAndErrorsAreMarked)
{
    TestRun run;
    RunContext& ctx = run.Make();
    const std::string fits(4095, 'a');
    ctx.infoLog.Print("%s", fits.c_str());
    // One character over the limit, 4096 in all. The line is dropped whole rather than cut, as its
    // absence from the expected list shows.
    ctx.infoLog.Print("%s", (fits + "b").c_str());
    ctx.errorLog.Print("failed %d", 3);
    // A null format, as a caller passing a missing text would: through a pointer to the member,
    // since the compiler rightly refuses a format that is not a literal.
    const char* none = nullptr;
    void (Logger::*print)(const char*, ...) = &Logger::Print;
    (ctx.infoLog.*print)(none);
    ctx.infoLog.SetSink(nullptr); // ignored: the sink stays
    ctx.infoLog.Print("last");
    // Three lines out of five Print calls: the overlong one and the null format leave nothing.
    // Both loggers feed the same list, so it also fixes their order.
    EXPECT_EQ(run.lines, (std::vector<std::string>{fits, "*** failed 3", "last"}));
    // The stored message is the bare text; the "*** " marker appears only in the line handed to
    // the sink.
    EXPECT_EQ(ctx.errorLog.Message(), "failed 3");
}

TEST(Logger, ShowFatalErrorWithoutAWindowWritesTheErrorStream)
{
    TestRun run;
    RunContext& ctx = run.Make();
    // Set directly before the call, because any library call in between could change errno and
    // with it the "Windows returned" text.
    errno = ENOENT;
    ShowFatalError(ctx, "TERMINATING RUN! \nCaught an unhandled exception.");
    EXPECT_EQ(run.ErrText(), "Rigscope returned:\n\tTERMINATING RUN! \nCaught an unhandled exception.\n\n"
                             "Windows returned:\n\tNo such file or directory\n");
    // With no error pending there is a fixed fallback text instead of the system's message for 0.
    errno = 0;
    EXPECT_EQ(LastErrorText(), "Unable to get last error message.");
}

TEST(ReportWindow, HeadlessLinesGoToTheErrorStreamAndTheLoopReturns)
{
    TestRun run;
    // A display is named, but video can only start with the offscreen driver, which shows
    // no window: the run goes on without one.
    run.env["DISPLAY"] = ":999";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    RunContext& ctx = run.Make(false);
    // Both loggers get this one sink, so their lines reach the dialog log in the order printed. It
    // holds ctx by reference and must not outlive run.
    const LogSink sink = [&ctx](const char* line) { DialogLogSink(ctx, line); };
    ctx.infoLog.SetSink(sink);
    ctx.errorLog.SetSink(sink);
    ctx.infoLog.Print("one");
    ctx.errorLog.Print("two");
    ctx.window().RunMessageLoop();
    EXPECT_FALSE(ctx.WindowInUse());
    const std::string err = run.ErrText();
    // One line says why there is no window; the run's lines follow.
    EXPECT_NE(err.find("one\n*** two\n0\n"), std::string::npos) << "[" << err << "]";
    // rfind with position 0 can match only at the start, so this tests that the reason is the very
    // first text in the stream.
    EXPECT_EQ(err.rfind("Rigscope: running without the report window: ", 0), 0u);
    // The window's own text ends lines with "\r\r\n" where the stream has "\n", and it does not
    // contain the line giving the reason.
    EXPECT_EQ(ctx.window().LogText(), "one\r\r\n*** two\r\r\n0\r\r\n");
    // SDL hints belong to the whole process, so this one is cleared for the tests that run after
    // it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
}

} // namespace
} // namespace rigscope::test
