/*
 * These tests build element trees with Serializer and check the text that XmlWriter makes of them,
 * then check how that text reaches the disk. A tree test takes its serializer from a TestRun,
 * opens and closes nodes in pairs, and compares the rendered document, the leaves or the logged
 * lines. The writing tests work on real files, pipes, sockets and folders inside a TempDir. They
 * look at the result and the error text, and also at what is left in the folder afterwards,
 * because a failed write must leave neither a damaged target nor a temporary file.
 */
#include "FileSystem.h"
#include "RigscopeTestSupport.h"
#include "Serializer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rigscope::test
{
namespace
{

// Renders into memory, so a test can compare text without a file, or render before and after a
// call to show that the tree did not change.
std::string Doc(const Serializer& s)
{
    return XmlWriter(s.Root(), true).WriteDocument();
}

TEST(Serializer, LeavesAreWrittenBeforeChildrenEachOnItsOwnLine)
{
    TestRun run;
    Serializer& s = run.Make().serializer;
    s.OpenNode("Root");
    s.OpenNode("Child");
    s.AddLeaf("Inner", "1");
    s.CloseNode();
    s.AddLeaf("Late", "2"); // added after the child, written before it
    s.CloseNode();
    // Lines are joined by CRLF, with none after the root tag, and each depth indents by two
    // spaces.
    EXPECT_EQ(Doc(s), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
                      "<?xml-stylesheet type=\"text/xsl\" href=\"Rigscope.xsl\" ?>\r\n"
                      "<Root>\r\n"
                      "  <Late>2</Late>\r\n"
                      "  <Child>\r\n"
                      "    <Inner>1</Inner>\r\n"
                      "  </Child>\r\n"
                      "</Root>");
    EXPECT_EQ(s.Depth(), 0);
}

TEST(Serializer, CloseAtDepthZeroLogsAndLeavesTheTree)
{
    TestRun run;
    Serializer& s = run.Make().serializer;
    s.OpenNode("Root");
    // This close takes the depth from 1 to 0 and succeeds; the next one finds nothing open.
    EXPECT_TRUE(s.CloseNode());
    const std::string before = Doc(s);
    EXPECT_FALSE(s.CloseNode());
    // The comparison is exact, so the message here and in the serializer must change together.
    EXPECT_EQ(run.lines.back(), "*** Impossble Case! Serializer node depth is less than 1.");
    EXPECT_EQ(Doc(s), before);
}

TEST(Serializer, OpenAfterTheRootClosedStartsANewRoot)
{
    TestRun run;
    Serializer& s = run.Make().serializer;
    s.OpenNode("First");
    s.CloseNode();
    s.OpenNode("Second");
    s.AddLeaf("A", "b");
    s.CloseNode();
    ASSERT_NE(s.Root(), nullptr);
    // Root() now gives the second tree, while OpenedCount() goes on counting over both roots.
    EXPECT_EQ(s.Root()->name, "Second");
    EXPECT_EQ(s.OpenedCount(), 2);
}

TEST(Serializer, LeafFormsFormatTheirValues)
{
    TestRun run;
    Serializer& s = run.Make().serializer;
    s.OpenNode("R");
    s.AddLeafLong("L", -5);
    s.AddLeafInt("I", -5);
    s.AddLeafDouble("D", 2.25);
    s.AddLeafDouble("E", 16384.0);
    s.AddLeafDouble("F", 0.05);
    s.AddLeafBool("T", true);
    s.AddLeafBool("N", false);
    s.AddLeafCStr("C", nullptr);
    s.CloseNode();
    const auto& leaves = s.Root()->leaves;
    // Doubles keep one decimal. 2.25 is exact in binary, so the tie rounds to the even digit and
    // gives 2.2, while 0.05 is stored slightly above its decimal value and gives 0.1. A null C
    // string becomes an empty value.
    const char* const want[] = {"-5", "-5", "2.2", "16384.0", "0.1", "True", "False", ""};
    // Must stop the test on a mismatch, since the loop indexes want by the leaf count.
    ASSERT_EQ(leaves.size(), std::size(want));
    for (std::size_t i = 0; i < leaves.size(); ++i)
    {
        char printed[64];
        EXPECT_EQ(leaves[i].value, want[i]) << leaves[i].name;
        if (leaves[i].name == "D")
        {
            std::snprintf(printed, sizeof printed, "%0.1f", 2.25);
            EXPECT_EQ(leaves[i].value, printed);
        }
    }
}

TEST(XmlWriter, ValuesAreEscapedControlBytesReplacedAndUtf8Transcoded)
{
    struct Case
    {
        const char* what;
        std::string in;
        std::string out;
    };
    // Code points up to 0xFF become one byte: C3 A9 is U+00E9 and comes out as E9. A valid
    // character above that gives one question mark, however many bytes it had, while in the
    // malformed pair C0 AF each byte gives its own. The control byte literal is split in two
    // because a hex escape would otherwise take the following b as another digit.
    const Case cases[] = {
        {"ampersand", "a & b", "a &amp; b"},
        {"tags", "<x>", "&lt;x&gt;"},
        {"cdata end", "]]>", "]]&gt;"},
        {"quotes stay", "\"q\" 'q'", "\"q\" 'q'"},
        {"tab stays", "a\tb", "a\tb"},
        {"control byte",
         std::string("a\x01"
                     "b"),
         "a?b"},
        {"line feed", "a\nb", "a?b"},
        {"carriage return", "a\rb", "a?b"},
        {"e acute", "\xc3\xa9", "\xe9"},
        {"euro sign", "\xe2\x82\xac", "?"},
        {"lone FF", "\xff", "?"},
        {"truncated sequence", "\xc3", "?"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"four-byte emoji", "\xf0\x9f\x98\x80!", "?!"},
        {"C1 control point", "\xc2\x85", "\x85"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XmlWriter::EscapeValue(c.in), c.out);
    }
}

TEST(XmlWriter, TwoWritesAreIdenticalAndEndWithTheRootTag)
{
    TestRun run;
    Serializer& s = run.Make().serializer;
    s.OpenNode("System_Info");
    s.AddLeaf("A", "x & y");
    s.CloseNode();
    TempDir dir;
    const std::string a = dir.Path() + "/a.xml", b = dir.Path() + "/b.xml";
    ASSERT_TRUE(XmlWriter(s.Root(), true).Write(a));
    // SaveAs must give the same bytes as a writer used directly.
    ASSERT_TRUE(s.SaveAs(b));
    const std::string first = ReadWhole(a);
    EXPECT_EQ(first, ReadWhole(b));
    // The closing tag is 14 characters long, so this also shows that no line break follows it.
    EXPECT_EQ(first.substr(first.size() - 14), "</System_Info>");
}

TEST(XmlWriter, FailedWriteReportsFalseAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.Path() + "/report.xml";
    ASSERT_TRUE(WriteFileAtomic(path, "old contents"));
    // A file-size limit makes the write fail for any user, root included; the child reports
    // the result through its exit status.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // The default action of SIGXFSZ ends the process. When it is ignored, the write call
        // itself fails and WriteFileAtomic can report the error.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 4 bytes against 4096 to write. It is set in the child only, so the parent
        // keeps its own limit.
        rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        // Exit status 1 means the write succeeded, 2 that it failed without a reason, and 0 that
        // it failed with one. _exit skips the exit handlers and stream buffers copied from the
        // parent.
        const bool ok = WriteFileAtomic(path, std::string(4096, 'x'), &error);
        ::_exit(ok ? 1 : (error.empty() ? 2 : 0));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadWhole(path), "old contents");
    std::vector<std::string> names;
    SysRoot(dir.Path()).List("/", names);
    EXPECT_EQ(names, std::vector<std::string>{"report.xml"}) << "the temporary file is removed";
}

TEST(XmlWriter, SomethingOtherThanAFileIsWrittenIntoNotReplaced)
{
    // "--out /dev/null" must not rename a file over the device; a pipe shows the same rule.
    TempDir dir;
    const std::string pipe = dir.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader must exist before the write, as a pipe without one is refused. O_NONBLOCK lets
    // this open return without waiting for a writer.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(WriteFileAtomic(pipe, "through"));
    // The zero fill ends the 7 bytes read with a null for the string comparison.
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(reader);
    struct stat st;
    // A rename over the path would have left a regular file here.
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Targets that are not files or devices are refused at once with their reason, and nothing is
// created beside them.
TEST(XmlWriter, PipeWithoutReaderSocketAndFolderAreRefused)
{
    TempDir dir;
    const std::string pipe = dir.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir.Path() + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string socket = dir.Path() + "/socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Strictly less, so the zeroed address keeps a terminating null after the copied path.
    ASSERT_LT(socket.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socket.c_str(), socket.size());
    // Binding creates the socket's entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const struct
    {
        std::string path;
        const char* reason;
    } cases[] = {{pipe, "is a pipe with no reader"}, {folder, "is a folder"}, {socket, "is a socket"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(XmlWriter(nullptr, true).Write(c.path, &error));
        EXPECT_EQ(error, c.reason);
    }
    ::close(sock);
    std::size_t entries = 0;
    // A name starting with a dot counts as 100, so a sum of 3 means just the pipe, the folder and
    // the socket; one hidden leftover would give 103.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(entries, 3u) << "no temporary file left";
}

TEST(XmlWriter, MissingFolderGivesFalseWithTheReason)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(XmlWriter(nullptr, true).Write(dir.Path() + "/no/such/folder/r.xml", &error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
} // namespace rigscope::test
