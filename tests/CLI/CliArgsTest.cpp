/*
 * Checks how the text after a console command becomes typed values, and how variables print and
 * take new ones. The tests that run commands build a CliTestTree, feed it lines and compare the
 * printed text, where a refused argument shows as a Bad Params report. Tables of rows cover the
 * value formats, and the last test calls the parse functions directly. Variables keep their values
 * from one line to the next, so order matters where one line assigns and a later one prints.
 */
#include "CLI/CLIParamRegInfo.h"
#include "CLI/CLIVariables.h"

#include "support/CliTestTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// One line to run with the exact text it must print. A null output stands for the Bad Params
// report quoting the whole line; a report that quotes less has to be spelled out.
struct Row
{
    const char* line;
    const char* output;
};

std::string BadParams(const std::string& line)
{
    return "Failed to execute Command String \"" + line + "\" Bad Params\n";
}

// Runs each row's line on its own and compares what the console printed.
void ExpectRows(CliTestTree& tree, const std::vector<Row>& rows)
{
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.line);
        const std::string want = row.output ? row.output : BadParams(row.line);
        EXPECT_EQ(tree.Run({row.line}), want);
    }
}
} // namespace

TEST(CliArgs, Integers)
{
    CliTestTree tree;
    // Decimal and hex follow different range rules. A decimal outside -2147483648 to 2147483647 is
    // refused, but hex keeps the low 32 bits, so 0x123456789 becomes 0x23456789. A leading zero
    // does not mean octal, a lone sign reads as 0, and the hex prefix must be a lower-case 0x with
    // no sign.
    ExpectRows(tree, {
                         {"Test.ShowInt 12", "int 12 0x0000000C\n"},
                         {"Test.ShowInt -12", "int -12 0xFFFFFFF4\n"},
                         {"Test.ShowInt +12", "int 12 0x0000000C\n"},
                         {"Test.ShowInt 0x1F", "int 31 0x0000001F\n"},
                         {"Test.ShowInt 0xfF", "int 255 0x000000FF\n"},
                         {"Test.ShowInt 012", "int 12 0x0000000C\n"},
                         {"Test.ShowInt -", "int 0 0x00000000\n"},
                         {"Test.ShowInt +", "int 0 0x00000000\n"},
                         {"Test.ShowInt 0x123456789", "int 591751049 0x23456789\n"},
                         {"Test.ShowInt 2147483647", "int 2147483647 0x7FFFFFFF\n"},
                         {"Test.ShowInt -2147483648", "int -2147483648 0x80000000\n"},
                         {"Test.ShowInt 0X1F", nullptr},
                         {"Test.ShowInt 1e3", nullptr},
                         {"Test.ShowInt 0x", nullptr},
                         {"Test.ShowInt -0x1F", nullptr},
                         {"Test.ShowInt 0x1G", nullptr},
                         {"Test.ShowInt 2147483648", nullptr},
                         {"Test.ShowInt -2147483649", nullptr},
                         {"Test.ShowInt 99999999999999999999999", nullptr},
                         {"Test.ShowInt 1,", nullptr},
                     });
}

TEST(CliArgs, Floats)
{
    CliTestTree tree;
    // The bit pattern separates the two zeros: "-" without digits gives 0x00000000, while "-0"
    // gives 0x80000000. At the top of the range, 34028235 followed by 31 zeros rounds to the
    // largest float and passes; with 34028236 in front the value rounds beyond it and is refused.
    ExpectRows(tree, {
                         {"Test.ShowFloat 1", "float 1.000000 0x3F800000\n"},
                         {"Test.ShowFloat -1.5", "float -1.500000 0xBFC00000\n"},
                         {"Test.ShowFloat .5", "float 0.500000 0x3F000000\n"},
                         {"Test.ShowFloat +.5", "float 0.500000 0x3F000000\n"},
                         {"Test.ShowFloat 2.", "float 2.000000 0x40000000\n"},
                         {"Test.ShowFloat .", "float 0.000000 0x00000000\n"},
                         {"Test.ShowFloat -", "float 0.000000 0x00000000\n"},
                         {"Test.ShowFloat -.", "float 0.000000 0x00000000\n"},
                         {"Test.ShowFloat 0.1", "float 0.100000 0x3DCCCCCD\n"},
                         {"Test.ShowFloat -0", "float -0.000000 0x80000000\n"},
                         {"Test.ShowFloat 340282350000000000000000000000000000000",
                          "float 340282346638528859811704183484516925440.000000 0x7F7FFFFF\n"},
                         {"Test.ShowFloat 1.2.3", nullptr},
                         {"Test.ShowFloat 1e5", nullptr},
                         {"Test.ShowFloat 1f", nullptr},
                         {"Test.ShowFloat --1", nullptr},
                         {"Test.ShowFloat 340282360000000000000000000000000000000", nullptr},
                     });
}

TEST(CliArgs, Bools)
{
    CliTestTree tree;
    // The match covers the whole token, so 10 and true1 are refused although they begin with a
    // valid value.
    ExpectRows(tree, {
                         {"Test.ShowBool TRUE", "bool 1\n"},
                         {"Test.ShowBool False", "bool 0\n"},
                         {"Test.ShowBool 1", "bool 1\n"},
                         {"Test.ShowBool 0", "bool 0\n"},
                         {"Test.ShowBool yes", nullptr},
                         {"Test.ShowBool 2", nullptr},
                         {"Test.ShowBool 10", nullptr},
                         {"Test.ShowBool true1", nullptr},
                     });
}

TEST(CliArgs, Strings)
{
    CliTestTree tree;
    // The command name and its space take 16 characters, so 239 more make exactly 255.
    const std::string x239(239, 'x');
    // A backslash lets a quote or another backslash through, while \q is dropped whole. A # starts
    // a comment even between quotes, so the last row is cut to an unclosed string and its report
    // stops before the #. That row's text belongs to a temporary string, which lives until the
    // ExpectRows call ends.
    ExpectRows(tree, {
                         {"Test.ShowString \"a b\"", "string [a b] 3\n"},
                         {"Test.ShowString \"a\\\"b\\\\c\"", "string [a\"b\\c] 5\n"},
                         {"Test.ShowString abc", "string [abc] 3\n"},
                         {"Test.ShowString a\\\"b", "string [a\"b] 3\n"},
                         {"Test.ShowString \"a\\qb\"", "string [ab] 2\n"},
                         {"Test.ShowString\t\"tab\t\"", "string [tab\t] 4\n"},
                         {"Test.ShowString \"a b\"x", nullptr},
                         {"Test.ShowString a b", nullptr},
                         {"Test.ShowString \"\"", nullptr},
                         {"Test.ShowString \"open", nullptr},
                         {"Test.ShowString a\"b", nullptr},
                         {"Test.ShowString \"ends\\", nullptr},
                         {"Test.ShowString ends\\", nullptr},
                         {"Test.ShowString \"a#b\"", BadParams("Test.ShowString \"a").c_str()},
                     });
    // A command part of exactly 255 characters runs; one more is reported, quoting 255.
    const std::string fits = "Test.ShowString " + x239;
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_EQ(tree.Run({fits}), "string [" + x239 + "] 239\n");
    const std::string over = fits + "x";
    EXPECT_EQ(tree.Run({over}), BadParams(fits));
    EXPECT_FALSE(tree.registry.ExecuteString(over.c_str(), &SilentErrorSink::Instance()));
    // A long comment does not count.
    EXPECT_EQ(tree.Run({"Test.ShowString ok #" + std::string(400, 'c')}), "string [ok] 2\n");
    // A quoted string of exactly 255 characters fits in its collector.
    const std::string quoted = "Test.Text \"" + std::string(243, 'q') + "\"";
    EXPECT_EQ(quoted.size(), 255u);
    EXPECT_EQ(tree.Run({quoted, "Test.Text"}), "Text = " + std::string(243, 'q') + "\n");
}

TEST(CliArgs, ArgumentCountsAndSeparators)
{
    CliTestTree tree;
    // Test.Pair needs one integer and takes a second if given. Being optional does not excuse a
    // bad value: "1 x" is refused as a whole instead of running with 1 alone.
    ExpectRows(tree, {
                         {"Test.Pair 1", "Pair 1\n"},
                         {"Test.Pair 1 2", "Pair 1 2\n"},
                         {"Test.Pair\t1 \t 2\t", "Pair 1 2\n"},
                         {"  Test.Pair 3", "Pair 3\n"},
                         {"Test.Pair", nullptr},
                         {"Test.Pair 1 2 3", nullptr},
                         {"Test.Pair x", nullptr},
                         {"Test.Pair 1 x", nullptr},
                     });
    // Bad parameters still count as a run line.
    EXPECT_TRUE(tree.registry.ExecuteString("Test.Pair 1 2 3", &SilentErrorSink::Instance()));
}

TEST(CliArgs, IdentifiersAndEnums)
{
    CliTestTree tree;
    // Enum words match in any letter case and arrive as numbers, such as blue as 10. The number
    // itself is not accepted as input: 1 is refused although green has that value.
    ExpectRows(tree, {
                         {"Test.Words _a1 red", "words _a1 0\n"},
                         {"Test.Words b GREEN", "words b 1\n"},
                         {"Test.Words b blue", "words b 10\n"},
                         {"Test.Words b cyan \"some text\"", "words b 11 some text\n"},
                         {"Test.Words 1a red", nullptr},
                         {"Test.Words a-b red", nullptr},
                         {"Test.Words b purple", nullptr},
                         {"Test.Words b 1", nullptr},
                     });
}

TEST(CliArgs, VariablesPrintAndAssign)
{
    CliTestTree tree;
    EXPECT_EQ(tree.Run({"Test.Int 0x1F", "Test.Int"}), "Int = 31(0x0000001F)\n");
    // A refused assignment leaves the variable alone, so the second line still prints the 31 set
    // before.
    EXPECT_EQ(tree.Run({"Test.Int 1.5", "Test.Int"}), BadParams("Test.Int 1.5") + "Int = 31(0x0000001F)\n");
    EXPECT_EQ(tree.Run({"Test.Float -2.25", "Test.Float"}), "Float = -2.250000\n");
    EXPECT_EQ(tree.Run({"Test.Bool"}), "Bool = false\n");
    EXPECT_EQ(tree.Run({"Test.Bool TRUE", "Test.Bool"}), "Bool = true\n");
    EXPECT_EQ(tree.Run({"test.text hello", "TEST.TEXT"}), "Text = hello\n");

    // CLIVarBool writes one byte and no more.
    unsigned char storage[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    CLIValue value{};
    value.tag = CLI_TAG_BOOL;
    value.b = 1;
    // The target sits between two 0xEE bytes that are checked afterwards, so a write wider than
    // one byte would change the one behind it.
    CLIVarBool(nullptr, reinterpret_cast<std::uintptr_t>(storage + 1), 1, &value);
    EXPECT_EQ(storage[0], 0xEE);
    EXPECT_EQ(storage[1], 1);
    EXPECT_EQ(storage[2], 0xEE);
}

TEST(CliArgs, TextValuesAreReleasedAfterTheCallback)
{
    CliTestTree tree;
    // Taken once the tree is built, so its own nodes are in the count. The third line below has an
    // unknown enum word, which puts a refused line under the same check.
    const std::size_t before = tree.memory.Live();
    tree.Run({"Test.ShowString \"some words\"", "Test.Words name red text", "Test.Words name purple text"});
    EXPECT_EQ(tree.memory.Live(), before);
    // A failed copy fails the argument.
    tree.memory.failAll = true;
    EXPECT_EQ(tree.Run({"Test.ShowString abc"}), BadParams("Test.ShowString abc"));
    tree.memory.failAll = false;
}

TEST(CliArgs, ParsersOnTheirOwn)
{
    std::int32_t i = -1;
    EXPECT_TRUE(CLIParseInt("42", &i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(CLIParseInt("4 2", &i)); // a token ends at white space
    EXPECT_EQ(i, 4);
    float f = -1.0f;
    EXPECT_TRUE(CLIParseFloat("+", &f));
    EXPECT_EQ(f, 0.0f);
    // -0.0f compares equal to 0.0f, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(f));
    std::uint8_t b = 9;
    EXPECT_TRUE(CLIParseBool("fAlSe", &b));
    EXPECT_EQ(b, 0);
}
