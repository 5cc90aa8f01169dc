// The script check: the first line the command tree would refuse, found without running any.
#include "CLI/CliScriptCheck.h"

#include "support/CliTestTree.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(CliScriptCheck, FindsTheFirstRefusedLineAndRunsNothing)
{
    CliTestTree tree;
    const std::int32_t before = CliTestTree::intValue;
    const int calls = CliTestTree::calls;
    const struct
    {
        std::string script;
        bool ok;
        int line;
        const char* reason;
    } cases[] = {
        {"", true, 0, ""},
        {"Test.Int 7\r\nTest.Float 2.5\r\n# a comment\r\n\r\nTest.Int   # trailing\r\n", true, 0, ""},
        {"Test", true, 0, ""}, // a group runs nothing
        {"Test.Int 7\nTest.Nope 1\nTest.Float abc\n", false, 2, "unrecognised command"},
        {"Test.Float abc", false, 1, "bad parameters"},
        {"\r\n\r\n# c\r\nTest.Int x\r\n", false, 4, "bad parameters"}, // CR LF ends one line
        {"Test.Int 7\rTest.Int 8\n\rNope", false, 4, "unrecognised command"},
        {"Test.Int 7 8", false, 1, "bad parameters"},
        {"Test.Int 7" + std::string(300, ' ') + "\nTest.Nope", false, 1, "bad parameters"},
        {std::string("Test.Int 7\0Nope\nTest.Int 8", 25), true, 0, ""}, // the line ends at its NUL
    };
    for (const auto& c : cases)
    {
        const CliScriptCheckResult r =
            CliScript_Check(tree.registry, c.script.data(), static_cast<std::uint32_t>(c.script.size()));
        EXPECT_EQ(r.ok, c.ok) << c.script;
        EXPECT_EQ(r.line, c.line) << c.script;
        EXPECT_STREQ(r.reason, c.reason) << c.script;
    }
    EXPECT_EQ(CliTestTree::intValue, before);
    EXPECT_EQ(CliTestTree::calls, calls);
    EXPECT_EQ(tree.TakeOutput(), "");

    // What the checker refuses is what running the lines reports.
    EXPECT_EQ(tree.Run({"Test", "Test.Int 7 8"}),
              "Failed to execute Command String \"Test.Int 7 8\" Bad Params\n");
}

} // namespace
