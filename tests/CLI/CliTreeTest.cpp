/*
 * Checks the command tree itself: how a dotted path is looked up, how nodes are inserted and
 * named, and how typed text is completed. Lookup ignores letter case, and the order kept among
 * siblings decides what completion offers for an index. The tests start from the nodes a
 * CliTestTree registers, and some add their own. Printed text and call counters show what ran;
 * node pointers and sibling links show how the tree was built.
 */
#include "CLI/CLIRegistry.h"

#include "support/CliTestTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string Unrecognised(const std::string& line)
{
    return "Failed to execute Command String \"" + line + "\" Unrecognised Command\n";
}

// Follows the sibling links from the first child, so the result is the stored order, with no
// sorting here.
std::vector<std::string> ChildNames(const CLINode* node)
{
    std::vector<std::string> names;
    for (const CLINode* c = node->child; c; c = c->sibling)
        names.push_back(c->name);
    return names;
}

// Counts calls of First. Both counters outlast a tree, so the test that reads them sets them to 0
// before it starts.
int g_firstCalls = 0;
int g_secondCalls = 0;
void First(std::uintptr_t, int, CLIValue*)
{
    ++g_firstCalls;
}
void Second(std::uintptr_t, int, CLIValue*)
{
    ++g_secondCalls;
}
} // namespace

TEST(CliTree, PathsThatRunNothing)
{
    CliTestTree tree;
    for (const char* line : {"heaps.all.usage", "HEAPS.ALL.USAGE", "Test.", "Test", "# comment", "", "   ",
                             "\t#x", "Heaps.GAMEPLAY", "Test.  "})
    {
        SCOPED_TRACE(line);
        EXPECT_TRUE(tree.registry.ExecuteString(line, &ConsoleErrorSink::Instance()));
        EXPECT_EQ(tree.TakeOutput(), "");
    }
    EXPECT_TRUE(tree.registry.ExecuteString(nullptr, nullptr));
}

TEST(CliTree, UnknownSegmentsAreReportedAtEachLevel)
{
    CliTestTree tree;
    struct Case
    {
        const char* line;
        int reports;
    };
    // A failed lookup is reported once per path segment, quoting the whole line each time:
    // Heaps.All.Nope has three segments and prints three reports. A comma is no separator, so
    // "Int,5" is looked up as one name.
    const Case cases[] = {
        {"Test.Nope 1", 2},       {"Test.Int,5", 2},      {"Nope", 1},
        {"Heaps.All.Nope", 3},    {"Test.Int.Deeper", 3}, {"Test!", 1},
        {"\xC3\xA9t\xC3\xA9", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(tree.registry.ExecuteString(c.line, &ConsoleErrorSink::Instance()));
        std::string want;
        for (int i = 0; i < c.reports; ++i)
            want += Unrecognised(c.line);
        EXPECT_EQ(tree.TakeOutput(), want);
    }
    // Bad parameters are reported once, however deep the command lies.
    EXPECT_EQ(tree.Run({"Heaps.All.Usage 1"}),
              "Failed to execute Command String \"Heaps.All.Usage 1\" Bad Params\n");
    EXPECT_EQ(CliTestTree::calls, 0);
}

TEST(CliTree, SiblingsStandInFoldedOrder)
{
    CliTestTree tree;
    CLINode* group = tree.registry.AddRoot("Order", 0, nullptr);
    for (const char* name : {"AB", "aa", "A_B", "b", "A"})
        tree.registry.AddNode(group, name, 0, nullptr);
    // A_B comes before aa because names compare as lower case, where _ (0x5F) is below a (0x61);
    // against an upper-case A (0x41) it would come after.
    EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"A", "A_B", "aa", "AB", "b"}));
    EXPECT_EQ(ChildNames(tree.registry.Root()), (std::vector<std::string>{"Heaps", "Order", "Test"}));
}

TEST(CliTree, SecondRegistrationMergesIntoTheFirst)
{
    CliTestTree tree;
    g_firstCalls = g_secondCalls = 0;
    CLINode* first = tree.registry.AddNode(tree.test, "Twice", 1, &First);
    const std::size_t live = tree.memory.Live();
    // The name differs only in case, so the existing node comes back with its data and callback
    // unchanged, and Second is not called.
    CLINode* second = tree.registry.AddNode(tree.test, "TWICE", 2, &Second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(tree.memory.Live(), live); // the new node was released
    EXPECT_EQ(first->data, 1u);
    tree.Run({"test.twice"});
    EXPECT_EQ(g_firstCalls, 1);
    EXPECT_EQ(g_secondCalls, 0);
}

TEST(CliTree, NullNodesAreAccepted)
{
    CliTestTree tree;
    tree.memory.failAll = true;
    CLINode* lost = tree.registry.AddRoot("Lost", 0, nullptr);
    EXPECT_EQ(lost, nullptr);
    EXPECT_EQ(tree.registry.AddNode(lost, "Child", 0, nullptr), nullptr);
    EXPECT_EQ(tree.registry.AddArgument(lost, "Value", CLI_PARAM_INT, true), nullptr);
    tree.registry.SetCallbacks(lost, nullptr, nullptr);
    tree.registry.AddEnumValue(nullptr, "X", false, 0);
    tree.memory.failAll = false;
    // Memory works again at this point, so the null result comes from the argument kind 6 being
    // refused.
    EXPECT_EQ(tree.registry.AddArgument(tree.test, "Bad", 6, false), nullptr);
    char buffer[8] = "zz";
    EXPECT_EQ(CLINode::GetFullName(nullptr, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(tree.Run({"Lost"}), Unrecognised("Lost"));
}

TEST(CliTree, FullNames)
{
    CliTestTree tree;
    CLINode* heaps = CLINode::FindChild(tree.registry.Root(), "HEAPS", 5);
    ASSERT_NE(heaps, nullptr);
    CLINode* usage = CLINode::FindChild(CLINode::FindChild(heaps, "all", 3), "usage", 5);
    ASSERT_NE(usage, nullptr);
    struct Case
    {
        int size;
        const char* text;
        int written;
    };
    // The size includes the terminator: 16 just holds the 15 characters of Heaps.All.Usage, and 10
    // cuts the name to nine. The return value leaves the terminator out.
    for (const Case c : {Case{64, "Heaps.All.Usage", 15}, Case{16, "Heaps.All.Usage", 15},
                         Case{10, "Heaps.All", 9}, Case{6, "Heaps", 5}, Case{1, "", 0}})
    {
        SCOPED_TRACE(c.size);
        char buffer[80];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(CLINode::GetFullName(usage, buffer, c.size), c.written);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.size], '#'); // nothing written past the size
    }
}

TEST(CliTree, CompletionCyclesInNameOrder)
{
    CliTestTree tree;
    struct Case
    {
        const char* text;
        int index;
        const char* result;
    };
    // The index wraps in both directions over the matches. With two for heaps.le, 7 and -1 give
    // the second and -4 the first. Earlier segments may be shortened too, as in he.al; text after
    // the space is kept, and input without a match comes back as typed.
    const Case cases[] = {
        {"hea", 0, "Heaps"},
        {"heaps.le", 0, "Heaps.LeakShow"},
        {"heaps.le", 1, "Heaps.LeakStamp"},
        {"heaps.le", 2, "Heaps.LeakShow"},
        {"heaps.le", -1, "Heaps.LeakStamp"},
        {"heaps.le", -4, "Heaps.LeakShow"},
        {"heaps.le", 7, "Heaps.LeakStamp"},
        {"heaps.l", 0, "Heaps.LANGUAGE"},
        {"heaps.a", 1, "Heaps.ANIMATION"},
        {"HEAPS.ALL.USAGE", 0, "Heaps.All.Usage"},
        {"heaps.all.usage 12", 0, "Heaps.All.Usage 12"},
        {"heaps.le 1 2", 1, "Heaps.LeakStamp 1 2"},
        {"test.s", 3, "Test.ShowString"},
        {"he.al", 0, "Heaps.All"},
        {"he.a", 2, "Heaps.AUDIO"},
        {"heaps.", 0, "Heaps.All"},
        {"nothing", 0, "nothing"},
        {"heaps.zz", 0, "heaps.zz"},
        {"heaps,", 0, "heaps,"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.index);
        EXPECT_EQ(tree.Complete(c.text, c.index), c.result);
    }
}

TEST(CliTree, CompletionStaysInsideItsBuffer)
{
    CliTestTree tree;
    for (int size : {1, 2, 6, 9, 12})
    {
        SCOPED_TRACE(size);
        std::vector<char> buffer(std::size_t(size) + 8, '#');
        // Nine bytes hold heaps.le and its terminator; smaller sizes get a cut text, ended by the
        // next line. The completed Heaps.LeakStamp would need 16 bytes, more than any size tried.
        std::memcpy(buffer.data(), "heaps.le", std::size_t(std::min(size, 9)));
        buffer[std::size_t(size) - 1] = 0;
        tree.registry.Complete(buffer.data(), size, 1);
        for (std::size_t i = std::size_t(size); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#');
        EXPECT_LT(std::strlen(buffer.data()), std::size_t(size));
    }
    // The caller's text is never written past its terminator.
    char text[32];
    std::memset(text, '#', sizeof(text));
    std::memcpy(text, "Test.Pair 1", 12);
    EXPECT_TRUE(tree.registry.ExecuteString(text, &ConsoleErrorSink::Instance()));
    EXPECT_EQ(text[12], '#');
    EXPECT_EQ(tree.TakeOutput(), "Pair 1\n");
}
