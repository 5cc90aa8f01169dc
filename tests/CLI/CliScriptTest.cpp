/*
 * Runs whole scripts through the registry, from memory with ExecuteBuffer and from disk with
 * ExecuteFile, and compares what the console printed. Several tests send the same bytes down both
 * routes and expect equal output, except where a line holds a NUL. Others cover the size bound,
 * the file names accepted, the changes made to the caller's buffer, and a script resource that
 * runs when loaded. A refused line does not stop the lines after it.
 */
#include "CLI/CLIRegistry.h"
#include "CLI/CLIScriptRequest.h"

#include "support/CliScriptWriter.h"
#include "support/CliTestTree.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
std::string BadParams(const std::string& line)
{
    return "Failed to execute Command String \"" + line + "\" Bad Params\n";
}

// Runs script bytes through ExecuteBuffer from a block of exactly their size.
std::string RunBuffer(CliTestTree& tree, const std::string& bytes)
{
    // ExecuteBuffer writes into the memory it is given, so it gets a copy; bytes stays intact and
    // the caller can pass the same script to RunFile.
    CoreExactBlock block(bytes);
    tree.registry.ExecuteBuffer(block.data(), block.size(), &ConsoleErrorSink::Instance());
    return tree.TakeOutput();
}

// Runs script bytes from a file through ExecuteFile.
std::string RunFile(CliTestTree& tree, const std::string& bytes, const std::string& name)
{
    const std::string dir = CliTempFolder(name);
    const std::string path = dir + "/script.cli";
    EXPECT_TRUE(CliWriteFile(path, bytes));
    EXPECT_TRUE(tree.registry.ExecuteFile(path.c_str(), &ConsoleErrorSink::Instance()));
    std::filesystem::remove_all(dir);
    return tree.TakeOutput();
}

// Assignments print nothing, so Test.Int 7 is proved by the bare Test.Int after it. The bare
// Test.Float lines on both sides of the refused one show that abc left the value at 0.
const std::vector<std::string> kLines = {
    "Test.Int 7",
    "# only a comment",
    "",
    "Test.Int   # a comment after a command",
    "Test.ShowString \"a \\\"quoted\\\" word\" # trailing",
    "Test.ShowString \"a#b\"",
    "Test.Nope",
    "Test.Float",
    "Test.Float abc",
    "Test.Float",
    "Test.Pair 4 5",
};
// Test.Nope is reported twice because a failed lookup is reported once for each of its two path
// segments. The # inside quotes ends the command, so that report stops after the a.
const std::string kExpected = "Int = 7(0x00000007)\n"
                              "string [a \"quoted\" word] 15\n" +
                              BadParams("Test.ShowString \"a") +
                              "Failed to execute Command String \"Test.Nope\" Unrecognised Command\n"
                              "Failed to execute Command String \"Test.Nope\" Unrecognised Command\n"
                              "Float = 0.000000\n" +
                              BadParams("Test.Float abc") + "Float = 0.000000\nPair 4 5\n";
} // namespace

TEST(CliScript, LineEndsAllRunTheSameCommands)
{
    struct Case
    {
        const char* what;
        const char* eol;
        bool finalEol;
    };
    const Case cases[] = {
        {"LF", "\n", true},          {"CR LF", "\r\n", true},          {"CR", "\r", true},
        {"LF, no end", "\n", false}, {"CR LF, no end", "\r\n", false}, {"CR, no end", "\r", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string script = CliScriptText(kLines, c.eol, c.finalEol);
        CliTestTree tree;
        EXPECT_EQ(RunBuffer(tree, script), kExpected);
        // The variable is static and still holds 7 from the buffer run. Without the reset the file
        // run could print 7 even if its own assignment had been lost.
        CliTestTree::intValue = 0;
        EXPECT_EQ(RunFile(tree, script, "line-ends"), kExpected);
    }
}

TEST(CliScript, LongLines)
{
    CliTestTree tree;
    const std::string x239(239, 'x');
    const std::string fits = "Test.ShowString " + x239;
    const std::string over = fits + "y";
    std::string commented = "Test.ShowString ok";
    // The # stands at index 100 and 199 characters follow it: the line is 300 long, but its
    // command part stays under 255, so it runs.
    commented += std::string(100 - commented.size(), ' ') + "#" + std::string(199, 'c');
    ASSERT_EQ(commented.size(), 300u);
    std::string longOne = "Test.ShowString " + std::string(284, 'z');
    const std::string script = CliScriptText({fits, over, commented, longOne, "Test.Pair 1"}, "\n", false);
    // Both overlong lines are reported with their first 255 characters. The rest of each is
    // dropped, not run as a line of its own, and Test.Pair 1 then runs normally.
    const std::string want = "string [" + x239 + "] 239\n" + BadParams(fits) + "string [ok] 2\n" +
                             BadParams(longOne.substr(0, 255)) + "Pair 1\n";
    EXPECT_EQ(RunBuffer(tree, script), want);
    EXPECT_EQ(RunFile(tree, script, "long-lines"), want);
}

TEST(CliScript, ChunkBoundariesAndOddBytes)
{
    CliTestTree tree;
    // A CR LF pair split across the first 256-byte chunk, then a line with a NUL inside.
    std::string first = "Test.ShowString " + std::string(200, 'a');
    std::string script = first + "\n";
    // The first line and its end take 217 bytes. Ten characters of command and 28 spaces bring the
    // script to 255, so CR is the last byte of the first chunk and LF the first of the next.
    script += "Test.Int 5" + std::string(255 - script.size() - 10, ' ') + "\r\n";
    ASSERT_EQ(script.size(), 257u);
    ASSERT_EQ(script[255], '\r');
    script += std::string("Test.ShowInt 9\0Test.ShowInt 8", 29) + "\nTest.Int";
    const std::string want = "string [" + std::string(200, 'a') + "] 200\n" + "int 9 0x00000009\n";
    // The buffer reader ends a line at the NUL; the file reader drops the rest of that line.
    EXPECT_EQ(RunBuffer(tree, script), want + "int 8 0x00000008\nInt = 5(0x00000005)\n");
    EXPECT_EQ(RunFile(tree, script, "chunks"), want + "Int = 5(0x00000005)\n");
}

TEST(CliScript, RefusedLinesAreShownWithoutTheirControlBytes)
{
    CliTestTree tree;
    // A damaged script: an escape sequence and a bell in an unknown command and in bad parameters.
    const std::string script = "\x1b[2J\x07Nope\x7f\xc3\xa9\nTest.Float \x1b]0;x\x07\n";
    // Escape, bell and delete bytes each become one ?, while C3 A9, a letter in UTF-8, passes
    // unchanged.
    EXPECT_EQ(RunBuffer(tree, script),
              "Failed to execute Command String \"?[2J?Nope?\xc3\xa9\" Unrecognised Command\n" +
                  BadParams("Test.Float ?]0;x?"));
}

TEST(CliScript, BufferIsOverwrittenOnlyInsideItsSize)
{
    CliTestTree tree;
    CoreExactBlock block("Test.Int 3\r\nTest.Int");
    EXPECT_TRUE(tree.registry.ExecuteBuffer(block.data(), block.size(), &ConsoleErrorSink::Instance()));
    // CR and LF are both overwritten with NUL. The last line ends with the block, has no end byte
    // to overwrite, and still runs.
    EXPECT_EQ(std::string(block.data(), block.size()), std::string("Test.Int 3\0\0Test.Int", 20));
    EXPECT_EQ(tree.TakeOutput(), "Int = 3(0x00000003)\n");
    EXPECT_FALSE(tree.registry.ExecuteBuffer(block.data(), 0, &ConsoleErrorSink::Instance()));
    EXPECT_FALSE(tree.registry.ExecuteBuffer(nullptr, 4, &ConsoleErrorSink::Instance()));
}

TEST(CliScript, FilesByTheGamesPathRules)
{
    CliTestTree tree;
    const std::string dir = CliTempFolder("path-rules");
    std::filesystem::create_directories(dir + "/Scripts/Sub");
    ASSERT_TRUE(CliWriteFile(dir + "/Scripts/Sub/Run.cli", "Test.Int 11\nTest.Int\n"));
    // Separators and letter case both differ from the folders and file created above, and the
    // lookup still has to find them.
    const std::string gamePath = dir + "\\scripts\\SUB\\run.CLI";
    EXPECT_TRUE(tree.registry.ExecuteFile(gamePath.c_str(), &ConsoleErrorSink::Instance()));
    EXPECT_EQ(tree.TakeOutput(), "Int = 11(0x0000000B)\n");
    EXPECT_FALSE(tree.registry.ExecuteFile((dir + "/missing.cli").c_str(), &ConsoleErrorSink::Instance()));
    EXPECT_FALSE(tree.registry.ExecuteFile("", &ConsoleErrorSink::Instance()));
    EXPECT_EQ(tree.TakeOutput(), "");
    std::filesystem::remove_all(dir);
}

// A script name that leads to a folder, a FIFO without a writer or a device is refused at once
// with one message; nothing is read from it, so nothing can block or run without end.
TEST(CliScript, OnlyRegularFilesRun)
{
    CliTestTree tree;
    const std::string dir = CliTempFolder("not-regular");
    std::filesystem::create_directories(dir + "/folder.cli");
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang here.
    ASSERT_EQ(::mkfifo((dir + "/fifo.cli").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end. The two devices are reached through links, and the
    // message quotes the link's path, not its target.
    std::filesystem::create_symlink("/dev/zero", dir + "/zero.cli");
    std::filesystem::create_symlink("/dev/null", dir + "/null.cli");
    for (const char* name : {"folder.cli", "fifo.cli", "zero.cli", "null.cli"})
    {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        EXPECT_FALSE(tree.registry.ExecuteFile(path.c_str(), &ConsoleErrorSink::Instance()));
        EXPECT_EQ(tree.TakeOutput(), "Script \"" + path + "\" not run: not a regular file\n");
        EXPECT_FALSE(tree.registry.ExecuteFile(path.c_str(), &SilentErrorSink::Instance()));
    }
    std::filesystem::remove_all(dir);
}

// A script runs up to kMaxScriptBytes: the lines inside the bound run, the line cut by it does
// not, and one message names the file. A script of exactly the bound runs whole.
TEST(CliScript, LongScriptsStopAtTheBound)
{
    CliTestTree tree;
    const std::uint32_t bound = CLIRegistry::kMaxScriptBytes;
    std::string exact(bound - 11, '\n');
    exact += "Test.Int 7\n";
    ASSERT_EQ(exact.size(), bound);
    EXPECT_EQ(RunFile(tree, exact, "bound-exact"), "");
    tree.registry.ExecuteString("Test.Int", &ConsoleErrorSink::Instance());
    EXPECT_EQ(tree.TakeOutput(), "Int = 7(0x00000007)\n");

    const std::string dir = CliTempFolder("bound-long");
    const std::string path = dir + "/long.cli";
    // The line ends and the nine characters of "Test.Int " fill the bound. If that cut piece ran,
    // it would print the variable and the exact comparison below would fail.
    std::string longer(bound - 9, '\n');
    longer += "Test.Int 12345\nTest.Int 1\n"; // the bound falls inside "12345"
    ASSERT_TRUE(CliWriteFile(path, longer));
    EXPECT_TRUE(tree.registry.ExecuteFile(path.c_str(), &ConsoleErrorSink::Instance()));
    EXPECT_EQ(tree.TakeOutput(),
              "Script \"" + path + "\" stopped after 1048576 bytes: the rest is not run\n");
    tree.registry.ExecuteString("Test.Int", &ConsoleErrorSink::Instance());
    EXPECT_EQ(tree.TakeOutput(), "Int = 7(0x00000007)\n") << "the cut line and those after it did not run";
    std::filesystem::remove_all(dir);

    // Here the file itself ends at the bound without a line end, so its last line is whole and
    // runs with no message.
    std::string exactWithLast(bound - 10, '\n');
    exactWithLast += "Test.Int 9";
    EXPECT_EQ(RunFile(tree, exactWithLast, "bound-last"), "") << "a last line ending at the bound runs";
    tree.registry.ExecuteString("Test.Int", &ConsoleErrorSink::Instance());
    EXPECT_EQ(tree.TakeOutput(), "Int = 9(0x00000009)\n");
}

TEST(CliScript, ResourcesRunSilently)
{
    CliTestTree tree;
    // The first and last lines are refused without output, yet the middle one must take effect;
    // the later Test.Int reads its 3.
    CoreExactBlock block("Nope\nTest.Int 3\nTest.Int x");
    CLIScriptRequest request;
    request.OnLoad(block.data(), block.size());
    EXPECT_EQ(request.data, block.data());
    EXPECT_EQ(request.size, block.size());
    EXPECT_EQ(tree.TakeOutput(), "");
    EXPECT_EQ(tree.Run({"Test.Int"}), "Int = 3(0x00000003)\n");
    // Until here the request holds the caller's pointer, not a copy, so the block has to stay
    // alive while the request uses it.
    EXPECT_TRUE(request.OnUnload());
    EXPECT_EQ(request.data, nullptr);
    EXPECT_EQ(request.size, 0u);
    EXPECT_EQ(request.GetCategory(), nullptr);
    EXPECT_EQ(request.GetFileName(), nullptr);
}
