/*
 * Tests the run from its command word to its exit status, first in pieces and then as a real
 * process. The in-process tests fill a TestRun with a fixture machine, point XDG_DATA_HOME at a
 * temporary folder, call RunInMode and check the result bits, the files, the error text and the
 * recorded opener calls. The Program tests start the built binary with an environment of their own
 * and read back what it left behind. The environment has to be set before a run starts, as it
 * decides where the output and the lock file go.
 */
#include "FileSystem.h"
#include "Linux/InstanceLock.h"
#include "RigscopeTestSupport.h"
#include "Run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rigscope::test
{
namespace
{

namespace fs = std::filesystem;

TEST(RunMode, TheFirstLodgeOrSupportTokenDecides)
{
    // The rows fix the rules: case counts, a word must match as a whole, and blanks, slashes,
    // backslashes and hyphens separate words. So "a-b/lodge" holds the words a, b and lodge, while
    // "lodge." matches nothing because a dot does not separate. With both words present the first
    // one wins.
    const std::pair<const char*, RunMode> cases[] = {
        {"", kRunNone},
        {"Support", kRunNone},
        {"supports", kRunNone},
        {"sup port", kRunNone},
        {"--help", kRunNone},
        {"lodge", kRunExport},
        {"--lodge", kRunExport},
        {"a-b/lodge", kRunExport},
        {"support", kRunSupport},
        {"/support", kRunSupport},
        {"-support", kRunSupport},
        {"\\support", kRunSupport},
        {"x support", kRunSupport},
        {"x/support", kRunSupport},
        {"lodge support", kRunExport},
        {"support lodge", kRunSupport},
        {"  //--lodge--  ", kRunExport},
        {"lodge.", kRunNone},
    };
    for (const auto& [line, mode] : cases)
        EXPECT_EQ(ParseRunMode(line), mode) << '"' << line << '"';
    // The program's name is left out and the rest is joined with blanks, so the arguments sup and
    // port do not merge into a mode word.
    const char* argv[] = {"rigscope", "x", "sup", "port"};
    EXPECT_EQ(JoinArguments(4, argv), "x sup port");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(RunMode, ExitStatusKeepsFailureBitsInEightBits)
{
    // An exit status has eight bits, so the bit 0x1000 is shown as 16 and added to the low bits:
    // 0x1003 gives 16 + 3 = 19. In 0x1004 the bit 4 is not carried over, which leaves 16.
    const std::pair<std::uint32_t, int> cases[] = {
        {0, 0},       {0x1, 1},     {0x2, 2},     {0x3, 3},
        {0x1000, 16}, {0x1003, 19}, {0x1004, 16}, {kResultNoWindowObject, 255}};
    for (const auto& [result, status] : cases)
        EXPECT_EQ(ExitStatusOf(result), status) << std::hex << result;
}

TEST(InstanceLock, LivesInTheRuntimeFolderOrTmp)
{
    // Returns a lookup that knows one variable and reports the others as unset, so the real
    // environment plays no part.
    const auto env = [](std::optional<std::string> runtime)
    {
        return [runtime](const char* name)
        { return std::string(name) == "XDG_RUNTIME_DIR" ? runtime : std::nullopt; };
    };
    EXPECT_EQ(InstanceLockPath(env("/run/user/1000"), 1000),
              "/run/user/1000/{CAF94BF7-C292-45cb-B037-C7AB41E9A05C}.lock");
    EXPECT_EQ(InstanceLockPath(env("/run/user/1000/"), 1000),
              "/run/user/1000/{CAF94BF7-C292-45cb-B037-C7AB41E9A05C}.lock");
    // A relative runtime folder counts as none. In /tmp, which users share, the user's number
    // becomes part of the name; the runtime folder needs no such number.
    EXPECT_EQ(InstanceLockPath(env("relative"), 42), "/tmp/{CAF94BF7-C292-45cb-B037-C7AB41E9A05C}-42.lock");
    EXPECT_EQ(InstanceLockPath(env(std::nullopt), 0), "/tmp/{CAF94BF7-C292-45cb-B037-C7AB41E9A05C}-0.lock");
}

TEST(InstanceLock, ASecondHolderIsRefusedAndAnUnopenableFileIsAFailure)
{
    TempDir dir;
    const std::string path = dir.Path() + "/x.lock";
    // Both holders live in one process, so the lock has to work between two objects there. A lock
    // owned by the process as a whole, like a POSIX record lock, would let the second one in.
    InstanceLock first, second;
    EXPECT_EQ(first.Acquire(path), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.Acquire(path), InstanceLock::Result::Held);
    // The file may stay behind after the release; what counts is that another holder can then get
    // the lock.
    first.Release();
    EXPECT_EQ(second.Acquire(path), InstanceLock::Result::Acquired);
    InstanceLock third;
    EXPECT_EQ(third.Acquire(dir.Path() + "/missing/x.lock"), InstanceLock::Result::Failed);
    // A symbolic link planted at the lock's name is not followed.
    ::symlink((dir.Path() + "/target").c_str(), (dir.Path() + "/link.lock").c_str());
    EXPECT_EQ(third.Acquire(dir.Path() + "/link.lock"), InstanceLock::Result::Failed);
    // Had the link been followed while opening with creation, the target would now exist.
    EXPECT_FALSE(fs::exists(dir.Path() + "/target"));
}

// A machine whose collectors all succeed.
void GoodMachine(TestRun& run)
{
    BasicMachine(run.fixture);
    PentiumThree(run.cpuid);
    run.fixture.File("/proc/cpuinfo", "cpu MHz : 1000.0\n");
}

TEST(RunSupport, FailingCollectorsStillWriteTheReportAndOpenIt)
{
    TestRun run; // an empty root and an unknown vendor
    SetVendor(run.cpuid, "HygonGenuine");
    TempDir data;
    run.env["XDG_DATA_HOME"] = data.Path();
    RunContext& ctx = run.Make(false);
    // The result carries the failure, yet the report, the page and the opener call checked below
    // must all be there.
    EXPECT_EQ(RunInMode(ctx, kRunSupport), kResultAcquireFailed);
    const std::string folder = data.Path() + "/Rigscope/";
    const std::string report = ReadWhole(folder + "Rigscope.xml");
    EXPECT_NE(report.find("<Version>n/a</Version>"), std::string::npos);
    // 14 is the length of the closing tag, so the document ends right there with no line break
    // after it.
    EXPECT_EQ(report.substr(report.size() - 14), "</System_Info>");
    ASSERT_EQ(run.spawner.calls.size(), 1u);
    EXPECT_EQ(run.spawner.calls[0].program, "xdg-open");
    EXPECT_EQ(run.spawner.calls[0].argv, (std::vector<std::string>{"xdg-open", folder + "Rigscope.html"}));
    const std::string err = run.ErrText();
    EXPECT_EQ(err.rfind("BUILD TYPE: Client\nBeginning Run...\nCreating file system instance...\n", 0), 0u)
        << err;
    EXPECT_NE(err.find("*** Unable to Acquire CPU Information.\n"), std::string::npos);
    // The last 16 characters are "Run Complete.", its line break, and the 0 with its own. The 0
    // comes from the message loop, which has to run after the work is done.
    EXPECT_EQ(err.substr(err.size() - 16), "Run Complete.\n0\n");
}

TEST(RunSupport, ProgressLinesComeInOrderAndAFailedOpenIsOnlyLogged)
{
    TestRun run;
    GoodMachine(run);
    run.spawner.failWith = "No such file or directory";
    TempDir data;
    run.env["XDG_DATA_HOME"] = data.Path();
    // The opener's failure adds no bit to the result.
    EXPECT_EQ(RunInMode(run.Make(false), kRunSupport), 0u);
    const std::string err = run.ErrText();
    std::size_t at = 0;
    for (const char* line :
         {"BUILD TYPE: Client", "Beginning Run...", "Creating file system instance...",
          "Creating serializer instance...", "Creating local system comparison instance...",
          "Setting up environment for output...", "Getting System Information...",
          "Getting Operating System Information...", "Getting CPU Information...",
          "Getting Memory Information...", "Getting DirectX Information...",
          "Serializing System Information...", "Dumping XML Output...", "*** ShellExecute FAILED",
          "*** Windows returned: No such file or directory", "Run Complete.", "0"})
    {
        // Each search starts just past the previous match, so the lines must come in this order,
        // though others may stand between them. The added line break makes the text match at the
        // end of a line.
        const std::size_t found = err.find(std::string(line) + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << err;
        at = found + 1;
    }
    // A default-made directory_iterator is the end position. The comparison being false means that
    // the folder holds at least one entry.
    EXPECT_EQ(fs::directory_iterator(data.Path() + "/Rigscope/Images") == fs::directory_iterator(), false);
}

TEST(RunSupport, AnExceptionIsShownAddsItsBitAndTheLoopStillRuns)
{
    TestRun run;
    GoodMachine(run);
    TempDir data;
    run.env["XDG_DATA_HOME"] = data.Path();
    RunContext& ctx = run.Make(false);
    // A sink that fails on one progress line stands for any failure inside the run.
    bool thrown = false;
    const LogSink sink = [&](const char* line)
    {
        // Throws once only. The same sink must then carry the message about the exception and the
        // loop's last line, which would be lost if it kept failing.
        if (!thrown && std::string(line) == "Dumping XML Output...")
        {
            thrown = true;
            throw std::runtime_error("sink failed");
        }
        std::fprintf(run.err, "%s\n", line);
    };
    // Replaces the sinks on both loggers after Make. The lines still go to run.err, where ErrText
    // finds them.
    ctx.infoLog.SetSink(sink);
    ctx.errorLog.SetSink(sink);
    const std::uint32_t result = RunSupport(ctx);
    // Equality, not a bit test: the collectors all succeed on this machine, so nothing but the
    // exception may show.
    EXPECT_EQ(result, kResultException);
    EXPECT_EQ(ExitStatusOf(result), 16);
    const std::string err = run.ErrText();
    EXPECT_NE(err.find("Rigscope returned:\n\tTERMINATING RUN! \nCaught an unhandled exception.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.substr(err.size() - 2), "0\n") << "the message loop still runs";
    // The exception strikes at the line that announces the XML output, which comes before the step
    // that opens the page.
    EXPECT_TRUE(run.spawner.calls.empty());
}

TEST(RunExport, WritesOnlyRegbookSilently)
{
    TestRun run;
    GoodMachine(run);
    TempDir data;
    run.env["XDG_DATA_HOME"] = data.Path();
    EXPECT_EQ(RunInMode(run.Make(false), kRunExport), 0u);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(data.Path()))
        names.push_back(fs::relative(e.path(), data.Path()).string());
    // The walk names a folder before its contents, and there is one entry at each level, so the
    // order is fixed without sorting.
    EXPECT_EQ(names, (std::vector<std::string>{"Rigscope", "Rigscope/Regbook.xml"}));
    const std::string doc = ReadWhole(data.Path() + "/Rigscope/Regbook.xml");
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
                        "<?xml-stylesheet type=\"text/xsl\" href=\"Rigscope.xsl\" ?>\r\n<System_Info>\r\n",
                        0),
              0u);
    EXPECT_EQ(run.ErrText(), "");
    EXPECT_TRUE(run.spawner.calls.empty());
}

TEST(RunExport, AnUnwritableOutputFolderGivesTheSerializeBit)
{
    TestRun run;
    GoodMachine(run);
    TempDir data;
    run.env["XDG_DATA_HOME"] = data.Path();
    // "Rigscope" is a file, so no folder can be made there, whoever runs the test.
    WriteFileAtomic(data.Path() + "/Rigscope", "in the way");
    EXPECT_EQ(RunInMode(run.Make(false), kRunExport), kResultSerializeFailed);
    // The file in the way must keep its content; a failed run may not replace it.
    EXPECT_EQ(ReadWhole(data.Path() + "/Rigscope"), "in the way");
}

TEST(RunSupport, AReportThatCannotBeWrittenIsNamedAndNotOpened)
{
    TestRun run;
    GoodMachine(run);
    TempDir data;
    run.env["XDG_DATA_HOME"] = data.Path();
    WriteFileAtomic(data.Path() + "/Rigscope", "in the way");
    EXPECT_EQ(RunInMode(run.Make(false), kRunSupport), kResultSerializeFailed);
    EXPECT_TRUE(run.spawner.calls.empty()) << "no browser on a report that is not there";
    EXPECT_NE(run.ErrText().find("*** Unable to write " + data.Path() +
                                 "/Rigscope/Rigscope.xml: Not a directory\n"),
              std::string::npos)
        << run.ErrText();
    EXPECT_EQ(ReadWhole(data.Path() + "/Rigscope"), "in the way");
}

TEST(OutputFolder, FollowsXdgThenHomeThenThePasswordDatabase)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> env;
        std::optional<std::string> passwordHome;
        std::string folder;
    };
    // The order of choice is XDG_DATA_HOME, then HOME, then the password database. A relative
    // first value is passed over, an empty HOME counts as unset, and a trailing slash is not
    // doubled. With none of them the folder is relative to the current directory.
    const Case cases[] = {
        {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/pw", "/x/data/Rigscope/"},
        {"relative XDG_DATA_HOME is ignored",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u/"}},
         "/pw",
         "/home/u/.local/share/Rigscope/"},
        {"password database", {{"HOME", ""}}, "/pw", "/pw/.local/share/Rigscope/"},
        {"nothing at all", {}, std::nullopt, "Rigscope/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRun run;
        run.env = c.env;
        RunContext& ctx = run.Make();
        // Set after Make, which installs a lookup that finds nothing, and before the output folder
        // is asked for.
        ctx.passwordHome = [&c] { return c.passwordHome; };
        EXPECT_EQ(ctx.fileSystem().GetOutputFolder(), c.folder);
    }
}

// Runs the real program with a given environment; standard output and error go to files.
struct Program
{
    // Declared first because the three paths below are built from it.
    TempDir dir;
    // The constructor leaves this folder unmade, so its existence after a run shows that the
    // program wrote something.
    std::string data = dir.Path() + "/data";
    std::string runtime = dir.Path() + "/run";
    std::string stub = dir.Path() + "/stub";

    Program()
    {
        fs::create_directories(runtime);
        fs::create_directories(stub);
        // A stand-in browser opener that records its arguments.
        WriteFileAtomic(stub + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " + dir.Path() +
                                                "/args.tmp\nmv " + dir.Path() + "/args.tmp " + dir.Path() +
                                                "/args\n");
        ::chmod((stub + "/xdg-open").c_str(), 0755);
    }

    int Run(const std::vector<std::string>& args, bool withStub = true)
    {
        // The child gets exactly these variables and nothing from the test's own environment, so a
        // desktop session around the test does not reach it.
        std::vector<std::string> env = {
            "XDG_DATA_HOME=" + data, "XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir.Path(),
            // Without the stub, no opener may be found at all, even
            // where the machine has one.
            "PATH=" + (withStub ? stub + ":/usr/bin:/bin" : dir.Path() + "/nobin")};
        std::vector<std::string> argv = {std::string(RIGSCOPE_BIN_DIR) + "/rigscope"};
        argv.insert(argv.end(), args.begin(), args.end());
        // posix_spawn wants arrays of pointers closed by a null. The pointers lead into the
        // strings of argv and env, so neither vector may change from here until the spawn.
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's output and error streams are opened anew and truncated on each run, so Out
        // and Err show the latest run alone.
        posix_spawn_file_actions_addopen(&actions, 1, (dir.Path() + "/out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir.Path() + "/err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        // Takes a full path and does not search PATH, so the limited PATH above affects just what
        // the program itself looks up. Errors come back as the return value, not through errno.
        const int rc = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // -1 means the program did not start and -2 that it was ended by a signal; no exit status
        // can equal either.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::string Out() const { return ReadWhole(dir.Path() + "/out"); }
    std::string Err() const { return ReadWhole(dir.Path() + "/err"); }
    // The path that the program derives from the XDG_RUNTIME_DIR given in Run, so a test can take
    // the lock before it.
    std::string Lock() const { return runtime + "/{CAF94BF7-C292-45cb-B037-C7AB41E9A05C}.lock"; }
};

TEST(RigscopeProgram, WithoutAModeWordItDoesNothing)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"Support"}, {"supports"}, {"--help"}, {"sup", "port"}})
    {
        // A new object for each row, so that no row sees files left by another.
        Program p;
        EXPECT_EQ(p.Run(args), 0);
        EXPECT_EQ(p.Out(), "");
        EXPECT_EQ(p.Err(), "");
        EXPECT_FALSE(fs::exists(p.data));
    }
}

TEST(RigscopeProgram, LodgeWritesRegbookSilently)
{
    Program p;
    const int status = p.Run({"lodge"});
    // 1 only on a processor whose vendor the table lacks.
    EXPECT_TRUE(status == 0 || status == 1) << status;
    EXPECT_EQ(p.Out(), "");
    EXPECT_EQ(p.Err(), "");
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(p.data))
        names.push_back(fs::relative(e.path(), p.data).string());
    EXPECT_EQ(names, (std::vector<std::string>{"Rigscope", "Rigscope/Regbook.xml"}));
    const std::string doc = ReadWhole(p.data + "/Rigscope/Regbook.xml");
    EXPECT_EQ(doc.substr(doc.size() - 14), "</System_Info>");
}

TEST(RigscopeProgram, ASecondInstanceExitsWithFour)
{
    Program p;
    InstanceLock held;
    // Held by the test's own process, so the program meets a lock that a different process has.
    ASSERT_EQ(held.Acquire(p.Lock()), InstanceLock::Result::Acquired);
    EXPECT_EQ(p.Run({"lodge"}), 4);
    EXPECT_EQ(p.Run({"support"}), 4);
    EXPECT_FALSE(fs::exists(p.data));
    held.Release();
    // The vendor of the machine's processor may turn 0 into 1, so the check is just that the lock
    // no longer stops the run.
    EXPECT_NE(p.Run({"lodge"}), 4);
}

TEST(RigscopeProgram, SupportWritesEverythingAndOpensTheReport)
{
    Program p;
    const int status = p.Run({"-support"});
    EXPECT_TRUE(status == 0 || status == 1) << status;
    const std::string folder = p.data + "/Rigscope/";
    const char* const files[] = {"Rigscope.xml",
                                 "Rigscope.html",
                                 "Rigscope.xsl",
                                 "Rigscope.css",
                                 "Images/opened.gif",
                                 "Images/closed.gif",
                                 "Images/logo_corvane.gif",
                                 "Images/logo_corvaneb.gif",
                                 "Images/icon_bad.gif",
                                 "Images/icon_info.gif",
                                 "Images/icon_warn.gif"};
    std::map<std::string, std::string> first;
    for (const char* f : files)
    {
        ASSERT_TRUE(fs::is_regular_file(folder + f)) << f;
        // Kept for the comparison after the second run, which must leave these files with the same
        // bytes.
        first[f] = ReadWhole(folder + f);
    }
    EXPECT_EQ(first["Images/opened.gif"], first["Images/closed.gif"]);
    EXPECT_EQ(first["Images/icon_bad.gif"].substr(0, 6), "GIF89a");
    const std::string err = p.Err();
    EXPECT_EQ(err.rfind("BUILD TYPE: Client\n", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - 16), "Run Complete.\n0\n");
    // The opener runs on its own; its record appears once it has run.
    const std::string args = p.dir.Path() + "/args";
    // Waits at most 600 times 50 ms, which is 30 seconds, and stops as soon as the record appears.
    // If it never does, the comparison below fails on an empty text.
    for (int i = 0; i < 600 && !fs::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The 1 is the argument count: the path of the page arrives whole, as a single argument.
    EXPECT_EQ(ReadWhole(args), "1\n" + folder + "Rigscope.html\n");

    EXPECT_EQ(p.Run({"support"}), status);
    for (const char* f : files)
    {
        // The memory figures move between runs, and the page shows them.
        if (std::string(f) != "Rigscope.xml" && std::string(f) != "Rigscope.html")
        {
            EXPECT_EQ(ReadWhole(folder + f), first[f]) << f;
        }
    }
}

TEST(RigscopeProgram, AMissingOpenerIsLoggedAndChangesNothing)
{
    Program p;
    const int status = p.Run({"support"}, false);
    EXPECT_TRUE(status == 0 || status == 1) << status;
    const std::string err = p.Err();
    // The three lines are searched for as one text, so nothing may come between the failed opening
    // and the end of the run.
    EXPECT_NE(
        err.find("*** ShellExecute FAILED\n*** Windows returned: No such file or directory\nRun Complete.\n"),
        std::string::npos)
        << err;
}

} // namespace
} // namespace rigscope::test
