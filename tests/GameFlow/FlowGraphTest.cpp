// The flow graph file: reading, the refusals of bad images, and the graph's queries.
#include "GameFlow/FlowGraph.h"
#include "GameFlow/FlowTestSupport.h"

#include "datawriters/FlowGraphWriter.h"

#include <gtest/gtest.h>

namespace
{

// Loads flow graph images made by the writer and checks what the graph answers, what it refuses
// and what memory it holds. Each test changes a description, writes it to bytes and loads it
// through this wrapper, whose counting heap shows leaks and can make a chosen allocation fail. A
// load takes effect completely or not at all: a refused image leaves the earlier graph and its
// current node in place. The last test covers the writer's text form, which must give the same
// bytes as the description built in code.
struct Graph
{
    CoreCountingMemory heap;
    FlowGraph graph;
    Graph() { graph.SetMemory(&heap); }
    bool Load(const std::vector<std::uint8_t>& image)
    {
        // An exact-size copy, so a read past the image is caught by the sanitizer.
        CoreExactBlock block(std::string(image.begin(), image.end()));
        // The block is gone once this returns, so the graph must have copied everything that the
        // tests read afterwards, strings included.
        return graph.Load(block.data(), block.size(), &reason);
    }
    std::string reason; // of the last refusal
};

} // namespace

TEST(FlowGraph, LoadsTheGameGraph)
{
    Graph g;
    FlowGraphDesc d = FlowTestGameGraph();
    d.nodes[1].objectId = 0x12345678; // the loader puts the node id in its place
    // A node's first string is its name, so the ids are offset by one: stringIds[1] belongs to
    // strings[2].
    d.nodes[1].strings[2] = "third";
    d.nodes[1].stringIds[1] = FlowTestId("third");
    d.groups[1].type = 7;
    ASSERT_TRUE(g.Load(FlowGraphWrite(d))) << g.reason;
    const FlowGraph& f = g.graph;
    EXPECT_EQ(f.Version(), 1);
    EXPECT_EQ(f.EntryCount(), 2u);
    EXPECT_EQ(f.GroupCount(), 2u);
    EXPECT_EQ(f.NodeCount(), 2u);
    EXPECT_EQ(f.ExitCount(), 3u);
    EXPECT_EQ(f.Group(1).groupId, 0x22FE46DCu);
    EXPECT_EQ(f.Group(1).groupType, 7u);
    EXPECT_EQ(f.Node(0).nodeId, 0x6AD34D62u);
    EXPECT_EQ(f.Node(1).objectId, 0x7DB81D1Cu);
    EXPECT_EQ(f.Node(1).name3Id, FlowTestId("third"));
    EXPECT_STREQ(f.GroupName(0), "FrontEnd");
    EXPECT_STREQ(f.NodeString(1, 0), "Match");
    EXPECT_STREQ(f.NodeString(1, 2), "third");
    EXPECT_EQ(f.NodeString(1, 1), nullptr) << "an empty string leaves its slot empty";
    EXPECT_EQ(f.CurrentIndex(), -1) << "unset until a start";

    // Tried while no node is current, and again below with node 1 current; a failed selection
    // changes nothing in either case.
    EXPECT_FALSE(g.graph.SelectGroup(0xDEADBEEF));
    ASSERT_TRUE(g.graph.SelectGroup(0x22FE46DC));
    // The group "Main Menu" enters at node 0, so selecting a group makes its entry node current.
    EXPECT_EQ(f.CurrentIndex(), 0);
    EXPECT_EQ(f.FindExitTo(0x7DB81D1C), 0);
    // The search covers only the current node's exits; the exit to this group belongs to Match.
    EXPECT_EQ(f.FindExitTo(0x22FE46DC), -1);
    g.graph.SetCurrent(1);
    EXPECT_EQ(f.FindExitTo(0x22FE46DC), 0) << "a group exit is found by the group's id";
    // Exits are numbered within their node. Match owns exits 1 and 2 of the file, so the exit to
    // MainMenu, the file's exit 2, is found as 1.
    EXPECT_EQ(f.FindExitTo(0x6AD34D62), 1);
    EXPECT_FALSE(g.graph.SelectGroup(0xDEADBEEF));
    EXPECT_EQ(f.CurrentIndex(), 1) << "an unknown group keeps the current node";
}

TEST(FlowGraph, VariantsThatLoad)
{
    {
        SCOPED_TRACE("no strings, version 0");
        Graph g;
        FlowGraphDesc d = FlowTestGameGraph();
        d.hasStrings = 0;
        d.version = 0;
        ASSERT_TRUE(g.Load(FlowGraphWrite(d))) << g.reason;
        EXPECT_EQ(g.graph.NodeString(0, 0), nullptr);
        EXPECT_EQ(g.graph.GroupName(0), nullptr);
        EXPECT_EQ(g.heap.Live(), 1u) << "the record block only";
    }
    {
        SCOPED_TRACE("a negative version counts as below 1; an empty graph");
        Graph g;
        FlowGraphDesc d;
        // Read as a signed number this is -1, so it passes where version 2 is refused.
        d.version = 0xFFFFFFFF;
        ASSERT_TRUE(g.Load(FlowGraphWrite(d))) << g.reason;
        EXPECT_TRUE(g.graph.Loaded());
        // An empty graph counts as loaded, but every query has to cope with there being no group
        // and no current node.
        EXPECT_FALSE(g.graph.SelectGroup(0));
        EXPECT_EQ(g.graph.FindExitTo(0), -1);
    }
    {
        SCOPED_TRACE("two listed groups with one id; a group that is not listed");
        Graph g;
        FlowGraphDesc d = FlowTestRing();
        FlowWriterAddGroup(d, "G", 2);
        FlowWriterAddGroup(d, "Hidden", 1);
        // Removes the entry just added for "Hidden". The group stays in the file, but SelectGroup
        // looks only at listed groups.
        d.entries.pop_back();
        ASSERT_TRUE(g.Load(FlowGraphWrite(d))) << g.reason;
        ASSERT_TRUE(g.graph.SelectGroup(FlowTestId("G")));
        EXPECT_EQ(g.graph.CurrentIndex(), 0) << "the earlier listed group wins";
        EXPECT_FALSE(g.graph.SelectGroup(FlowTestId("Hidden")));
    }
    {
        SCOPED_TRACE("group and node exits with one target");
        Graph g;
        FlowGraphDesc d;
        for (const char* n : {"N0", "N1", "N2", "N3", "N4"})
            FlowWriterAddNode(d, n);
        // The groups enter the nodes in reverse, G0 at node 4 down to G3 at node 1, so a group
        // index mistaken for a node index gives a different answer.
        for (int i = 0; i < 4; ++i)
            FlowWriterAddGroup(d, "G" + std::to_string(i), static_cast<std::uint32_t>(4 - i));
        // Both exits have target 3. As a group it leads to G3's entry, node 4 - 3 = 1; as a node
        // it is node 3 itself.
        FlowWriterAddExit(d, 3, true);
        FlowWriterAddExit(d, 3, false);
        ASSERT_TRUE(g.Load(FlowGraphWrite(d))) << g.reason;
        EXPECT_EQ(g.graph.ExitDestination(0), 1) << "group 3 enters node 1";
        EXPECT_EQ(g.graph.ExitDestination(1), 3);
        // There are only two exits, so the number 2 has no destination.
        EXPECT_EQ(g.graph.ExitDestination(2), -1);
    }
}

TEST(FlowGraph, RefusesMalformedImagesAndKeepsTheGraph)
{
    struct Bad
    {
        const char* what;
        void (*mutate)(FlowGraphDesc&);
        std::size_t cut; // bytes kept, 0 for all
    };
    // Several values are picked to wrap in 32 bits. 0x40000000 entries of 4 bytes come to 2^32,
    // which would look like a size of 0. Likewise a first exit of 0xFFFFFFFF plus a count of 2
    // gives 1, which would seem to lie inside the 3 exits. A count of 3 from Match's first exit 1
    // is the plain overrun: 1 + 3 = 4.
    const Bad kBad[] = {
        {"shorter than the header", [](FlowGraphDesc&) {}, 27},
        {"wrong magic", [](FlowGraphDesc& d) { d.magic = 0x574F4C46u + 1; }, 0},
        {"version 2", [](FlowGraphDesc& d) { d.version = 2; }, 0},
        {"entry array past the end", [](FlowGraphDesc& d) { d.counts[0] = 0x40000000u; }, 0},
        {"group array past the end", [](FlowGraphDesc& d) { d.counts[1] = 0xFFFFFFFFu; }, 0},
        {"node array past the end", [](FlowGraphDesc& d) { d.counts[2] = 0x80000000u; }, 0},
        {"exit array past the end", [](FlowGraphDesc& d) { d.counts[3] = 0x20000000u; }, 0},
        {"records cut", [](FlowGraphDesc&) {}, 40},
        {"entry names no group", [](FlowGraphDesc& d) { d.entries[1] = 2; }, 0},
        {"group enters no node", [](FlowGraphDesc& d) { d.groups[0].entryNode = 2; }, 0},
        {"exits past the array", [](FlowGraphDesc& d) { d.nodes[1].exitCount = 3; }, 0},
        {"exit range wraps", [](FlowGraphDesc& d) { d.nodes[1].firstExit = 0xFFFFFFFFu; }, 0},
        {"node exit to no node", [](FlowGraphDesc& d) { d.exits[2].target = 2; }, 0},
        {"group exit to no group", [](FlowGraphDesc& d) { d.exits[1].target = 2; }, 0},
        {"string past the end", [](FlowGraphDesc& d) { d.stringLengths[9] = 1; }, 0},
        {"huge string length", [](FlowGraphDesc& d) { d.stringLengths[2] = 0xFFFFFFFFu; }, 0},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        Graph g;
        // A different graph is loaded first, with three nodes and node 2 current, so that any
        // change made by the refused load would show.
        ASSERT_TRUE(g.Load(FlowGraphWrite(FlowTestRing())));
        g.graph.SetCurrent(2);
        // Taken after the good load; the refused one must free everything it allocated and nothing
        // that was there before.
        const std::size_t live = g.heap.Live();
        FlowGraphDesc d = FlowTestGameGraph();
        c.mutate(d);
        if (c.cut)
            d.cutAt = c.cut;
        EXPECT_FALSE(g.Load(FlowGraphWrite(d)));
        EXPECT_NE(g.reason, "");
        EXPECT_EQ(g.heap.Live(), live) << "nothing of the refused load is left";
        EXPECT_EQ(g.graph.NodeCount(), 3u) << "the earlier graph is kept";
        EXPECT_STREQ(g.graph.NodeString(2, 0), "C");
        EXPECT_EQ(g.graph.CurrentIndex(), 2);
    }
    {
        SCOPED_TRACE("an exit count of 0 may name any first exit");
        Graph g;
        FlowGraphDesc d = FlowTestGameGraph();
        FlowWriterAddNode(d, "Dead end");
        d.nodes[2].firstExit = 0xFFFFFFFFu;
        // With no exits to follow, the first exit is never used as an index, so its range is not a
        // reason to refuse.
        EXPECT_TRUE(g.Load(FlowGraphWrite(d))) << g.reason;
    }
}

TEST(FlowGraph, EveryCutAndEveryFailedAllocationIsRefusedCleanly)
{
    const std::vector<std::uint8_t> image = FlowGraphWrite(FlowTestGameGraph());
    // Tries each shorter length, beginning with no bytes at all; no cut may pass as a smaller
    // valid graph.
    for (std::size_t keep = 0; keep < image.size(); ++keep)
    {
        SCOPED_TRACE(keep);
        Graph g;
        EXPECT_FALSE(
            g.Load(std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<long>(keep))));
        EXPECT_EQ(g.heap.Live(), 0u);
        EXPECT_FALSE(g.graph.Loaded());
    }
    // The record block, the string table and the 4 non-empty strings: each allocation fails once.
    for (int fail = 0; fail < 6; ++fail)
    {
        SCOPED_TRACE(fail);
        Graph g;
        // Counted from 0, so 5 fails the last string after five blocks were obtained, and all five
        // must be freed again.
        g.heap.failAt = fail;
        EXPECT_FALSE(g.Load(image));
        EXPECT_NE(g.reason.find("out of memory"), std::string::npos) << g.reason;
        EXPECT_EQ(g.heap.Live(), 0u);
    }
}

TEST(FlowGraph, SecondLoadReplacesAndClearEmpties)
{
    Graph g;
    ASSERT_TRUE(g.Load(FlowGraphWrite(FlowTestRing())));
    ASSERT_TRUE(g.graph.SelectGroup(FlowTestId("G")));
    ASSERT_TRUE(g.Load(FlowGraphWrite(FlowTestGameGraph())));
    // The node selected in the first graph does not carry over; a successful load leaves no
    // current node until a group is selected.
    EXPECT_EQ(g.graph.CurrentIndex(), -1);
    EXPECT_EQ(g.graph.NodeCount(), 2u);
    // One record block, one string table and four strings: two group names and two node names.
    EXPECT_EQ(g.heap.Live(), 6u) << "the first graph's block and strings were freed";
    g.graph.Clear();
    EXPECT_EQ(g.heap.Live(), 0u);
    EXPECT_FALSE(g.graph.SelectGroup(0x22FE46DC));
    EXPECT_EQ(g.graph.NodeCount(), 0u);
    // The heap records a tag with each allocation; records and strings must be the only two kinds
    // the graph asks for.
    for (const auto& a : g.heap.allocs)
        EXPECT_TRUE(a.file == "GameFlow\\FlowNode" || a.file == "GameFlow\\FlowString") << a.file;
}

TEST(FlowGraph, SourceFormOfTheWriter)
{
    FlowGraphDesc d;
    int line = 0;
    std::string error;
    // Covers a comment on its own line and after a statement, a CRLF line end, quoted names and
    // references to nodes declared further down. FrontEnd states its id, while the other names get
    // theirs from the name.
    const std::string source = "# the game's graph, names used before they are declared\n"
                               "flo version 1\n"
                               "group \"FrontEnd\" id 0x756FBFB5 entry MainMenu\r\n"
                               "group \"Main Menu\" entry MainMenu\n"
                               "node MainMenu # a comment\n"
                               "exit Match\n"
                               "node Match\n"
                               "exit group \"Main Menu\"\n"
                               "exit MainMenu\n";
    ASSERT_TRUE(FlowGraphParse(source, d, line, error)) << line << ": " << error;
    // Compares whole images. The source has no entry lines and the game graph has two entries, so
    // without such lines each group is listed.
    EXPECT_EQ(FlowGraphWrite(d), FlowGraphWrite(FlowTestGameGraph()));

    // A "#" gives an index directly and the parser does not check it: node 7 is accepted here
    // although only one node exists. That makes it possible to write images the loader must
    // refuse.
    ASSERT_TRUE(FlowGraphParse(
        "flo nostrings version 0\ngroup G type 3 entry #7\nnode N id 12 strings a \"b c\" \"\"\n"
        "exit #9\nexit group #4\nentry #2\nentry G\n",
        d, line, error))
        << error;
    EXPECT_EQ(d.hasStrings, 0u);
    EXPECT_EQ(d.groups[0].entryNode, 7u);
    EXPECT_EQ(d.groups[0].type, 3u);
    EXPECT_EQ(d.nodes[0].id, 12u);
    // Slot 0 is the node's name, so the strings listed in the source fill the slots from 1 on.
    EXPECT_EQ(d.nodes[0].strings[2], "b c");
    EXPECT_EQ(d.nodes[0].stringIds[0], FlowTestId("a"));
    EXPECT_EQ(d.nodes[0].stringIds[2], 0u);
    EXPECT_EQ(d.exits[0].target, 9u);
    // Flag 1 marks a target that is a group; a node exit has no such mark.
    EXPECT_EQ(d.exits[1].flags, 1u);
    // Explicit entry lines take the place of the automatic listing and keep their order: index 2
    // as given, then G, which is group 0.
    EXPECT_EQ(d.entries, (std::vector<std::uint32_t>{2, 0}));

    struct Bad
    {
        const char* source;
        int line;
    };
    const Bad kBad[] = {
        {"", 1},
        {"node A\n", 1},
        {"flo\nflo\n", 2},
        {"flo\nexit A\n", 2},
        {"flo\nnode A\nexit Nowhere\n", 3},
        {"flo\ngroup G\n", 2},
        {"flo\ngroup G entry A\nnode A\nentry H\n", 4},
        {"flo version x\n", 1},
        {"flo\nnode A id 0x1FFFFFFFF\n", 2},
        {"flo\nnode \"A\n", 2},
        {"flo\nwobble\n", 2},
        {"flo\nnode A strings x y\n", 2},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.source);
        EXPECT_FALSE(FlowGraphParse(c.source, d, line, error));
        EXPECT_EQ(line, c.line);
        EXPECT_FALSE(error.empty());
    }
}
