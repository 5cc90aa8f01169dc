// Mutated graphs from the writer, loaded and walked with random requests: nothing may crash,
// hang or touch memory outside its buffers, and every node event names a node of the graph.
#include "FlowWalk.h"
#include "GameFlow/FlowGraph.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowTestSupport.h"
#include "GameFlow/FlowWarning.h"

#include "Common/Random.h"
#include "datawriters/FlowGraphWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace
{

// Returns 0 to n - 1, and 0 for n = 0, where the remainder would be undefined. A caller that
// indexes with the result must still check for an empty container.
std::uint32_t Pick(std::uint32_t n)
{
    return n ? static_cast<std::uint32_t>(Random_Next()) % n : 0;
}

// A small index, sometimes just out of range, sometimes huge.
std::uint32_t WildIndex(std::uint32_t count)
{
    // For a count of 8, a quarter of the results are 0xFFFFFFFD to 0xFFFFFFFF, a quarter are 8 to
    // 10, and half are 0 to 8. The huge values probe sums and products that may wrap around.
    switch (Pick(4))
    {
        case 0:
            return 0xFFFFFFFFu - Pick(3);
        case 1:
            return count + Pick(3);
        default:
            // The upper end is count itself, so even this branch sometimes gives the first invalid
            // index.
            return Pick(count + 1);
    }
}

// Builds a graph of 1 to 6 nodes and 1 to 3 groups whose targets all lie within those numbers.
// Both counts are drawn first, so an exit may name a node or group that is added later.
FlowGraphDesc RandomGraph()
{
    FlowGraphDesc d;
    const std::uint32_t nodes = 1 + Pick(6);
    const std::uint32_t groups = 1 + Pick(3);
    for (std::uint32_t i = 0; i < nodes; ++i)
    {
        FlowWriterAddNode(d, "N" + std::to_string(i));
        if (Pick(3) == 0)
            d.nodes.back().strings[2] = "extra";
        const std::uint32_t exits = Pick(4);
        for (std::uint32_t x = 0; x < exits; ++x)
        {
            // About a third of the exits lead to a group instead of a node, and the index is drawn
            // from the matching range.
            const bool group = Pick(3) == 0;
            FlowWriterAddExit(d, group ? Pick(groups) : Pick(nodes), group);
        }
    }
    for (std::uint32_t g = 0; g < groups; ++g)
        FlowWriterAddGroup(d, "G" + std::to_string(g), Pick(nodes));
    // In a quarter of the graphs the entry list ends up one shorter.
    if (Pick(4) == 0)
        d.entries.pop_back();
    return d;
}

FlowGraphDesc BaseGraph()
{
    switch (Pick(3))
    {
        case 0:
            return FlowTestRing();
        case 1:
            return FlowTestGameGraph();
        default:
            return RandomGraph();
    }
}

// Damages a graph in two stages: first one aspect of the description, which the writer turns into
// an otherwise regular image, then perhaps the bytes themselves. The description is taken by
// value, so the caller's graph stays as it was.
std::vector<std::uint8_t> Mutate(FlowGraphDesc d)
{
    // One name for each group and four strings for each node. The ring's three nodes and one
    // group, for example, make 13.
    const std::size_t strings = d.groups.size() + 4 * d.nodes.size();
    switch (Pick(6))
    {
        case 0:
            // The chosen count becomes 0 to 10 or a value near the top of 32 bits, whatever the
            // lists really hold.
            d.counts[Pick(4)] = WildIndex(8);
            break;
        case 1:
            // Both an entry and a group's entry node may change in this case, so the two kinds of
            // bad index can meet in one graph.
            if (!d.entries.empty())
                d.entries[Pick(static_cast<std::uint32_t>(d.entries.size()))] =
                    WildIndex(static_cast<std::uint32_t>(d.groups.size()));
            if (!d.groups.empty())
                d.groups[Pick(static_cast<std::uint32_t>(d.groups.size()))].entryNode =
                    WildIndex(static_cast<std::uint32_t>(d.nodes.size()));
            break;
        case 2:
            if (!d.nodes.empty())
            {
                // The conditional below selects the field that is assigned, so either the start or
                // the length of the node's exit range goes wrong, never both.
                FlowWriterNode& n = d.nodes[Pick(static_cast<std::uint32_t>(d.nodes.size()))];
                (Pick(2) ? n.firstExit : n.exitCount) = WildIndex(static_cast<std::uint32_t>(d.exits.size()));
            }
            break;
        case 3:
            if (!d.exits.empty())
            {
                FlowWriterExit& x = d.exits[Pick(static_cast<std::uint32_t>(d.exits.size()))];
                // Flag changes either flip the lowest bit, which leaves a target chosen for the
                // other kind, or set all the higher bits and draw the lowest at random.
                if (Pick(2))
                    x.flags = Pick(2) ? x.flags ^ 1 : 0xFFFFFFFEu | Pick(2);
                else
                    x.target =
                        WildIndex(static_cast<std::uint32_t>(std::max(d.groups.size(), d.nodes.size())));
            }
            break;
        case 4:
            // The + 1 lets the choice fall one past the last string.
            d.stringLengths[Pick(static_cast<std::uint32_t>(strings + 1))] = WildIndex(16);
            break;
        default:
            d.hasStrings = Pick(2);
            // A third of these graphs get version 2, the rest 0 or 1.
            d.version = Pick(3) == 0 ? 2 : Pick(2);
            break;
    }
    std::vector<std::uint8_t> image = FlowGraphWrite(d);
    switch (Pick(3))
    {
        case 0:
            // An empty image has no byte to change, and Pick(0) would still return index 0. The
            // mask is 1 to 255, so each step really changes its byte, though two steps on the same
            // byte can cancel out.
            if (!image.empty())
                for (std::uint32_t i = 0, n = 1 + Pick(4); i < n; ++i)
                    image[Pick(static_cast<std::uint32_t>(image.size()))] ^=
                        static_cast<std::uint8_t>(1 + Pick(255));
            break;
        case 1:
            // Cuts the image to any length from nothing to its full size.
            image.resize(Pick(static_cast<std::uint32_t>(image.size() + 1)));
            break;
        default:
            break;
    }
    return image;
}

// The walk options take nodes as text, so ids are written as "0x" and eight digits.
std::string Hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

} // namespace

TEST(FlowManager, MutatedGraphsWalkSafely)
{
    // A fixed seed gives the same graphs and requests on each run, so the case number in a failure
    // is enough to repeat it.
    Random_Seed(26);
    FlowSetWarningSink([](void*, const char*) {}, nullptr);
    int accepted = 0;
    for (int c = 0; c < 2000; ++c)
    {
        SCOPED_TRACE(c);
        const std::vector<std::uint8_t> image = Mutate(BaseGraph());
        // The graph as the walk will read it, for the ids its events may carry.
        FlowWalkHeap heap;
        // Declared after its heap and so destroyed before it, while the memory it returns still
        // has an owner.
        FlowGraph graph;
        graph.SetMemory(&heap);
        // The same block goes to this load and to the walk further down, so the ids collected here
        // come from exactly the bytes the walk reads. Building the string from iterators keeps
        // zero bytes.
        CoreExactBlock exact(std::string(image.begin(), image.end()));
        // Refusing a damaged graph is a valid outcome; only accepted ones are walked and counted.
        if (!graph.Load(exact.data(), exact.size()))
            continue;
        ++accepted;
        std::vector<std::uint32_t> nodeIds, groupIds;
        for (std::uint32_t i = 0; i < graph.NodeCount(); ++i)
            nodeIds.push_back(graph.Node(i).objectId);
        for (std::uint32_t i = 0; i < graph.GroupCount(); ++i)
            groupIds.push_back(graph.Group(i).groupId);

        FlowWalkOptions o;
        o.noFrontend = Pick(8) == 0;
        // With the front end off the fallback graph replaces the loaded one, so its single node is
        // the only id allowed. The group ids stay those of the loaded graph, so starts may then
        // name groups the fallback lacks.
        if (o.noFrontend)
            nodeIds = {FlowManager::kFallbackNodeId};
        o.ticks = 50;
        o.loadTicks = static_cast<int>(Pick(4));
        if (!groupIds.empty() && Pick(4))
        {
            o.startGiven = true;
            o.startGroup = groupIds[Pick(static_cast<std::uint32_t>(groupIds.size()))];
        }
        // One id in five is random and most likely unknown to the graph. The empty check comes
        // first because the last branch would otherwise index an empty list.
        auto anyNode = [&]
        {
            return nodeIds.empty() || Pick(5) == 0
                       ? Random_Next()
                       : nodeIds[Pick(static_cast<std::uint32_t>(nodeIds.size()))];
        };
        // Up to two nodes get two loadsets each, drawn from 0 to 3, so repeated and shared
        // loadsets are common.
        for (std::uint32_t i = 0, n = Pick(3); i < n && !nodeIds.empty(); ++i)
            o.loadsets.push_back({Hex(anyNode()), {Pick(4), Pick(4)}});
        for (int t = 1; t <= o.ticks; ++t)
        {
            // Two ticks in three pass without a request, which leaves about 17 requests in 50
            // ticks, some of them close enough to overlap a transition.
            if (Pick(3))
                continue;
            FlowWalkAction a;
            a.tick = t;
            switch (Pick(4))
            {
                case 0:
                    a.kind = FlowWalkAction::Exit;
                    a.value = Pick(6) == 0 ? 0xFFFFFFFFu : Pick(4);
                    break;
                case 1:
                    a.kind = FlowWalkAction::ExitTo;
                    a.node = Hex(static_cast<std::uint32_t>(anyNode()));
                    break;
                case 2:
                    a.kind = FlowWalkAction::Goto;
                    a.node = Hex(static_cast<std::uint32_t>(anyNode()));
                    break;
                default:
                    a.kind = FlowWalkAction::Start;
                    a.value = groupIds.empty() || Pick(4) == 0
                                  ? static_cast<std::uint32_t>(Random_Next())
                                  : groupIds[Pick(static_cast<std::uint32_t>(groupIds.size()))];
                    break;
            }
            o.actions.push_back(a);
        }
        // Only these events carry nothing but node ids; the words of others are not checked.
        static const std::set<std::string> kNodeEvents = {
            "FlowNodePrepareEvent",  "FlowNodeEnterEvent",       "FlowNodeActivateEvent",
            "FlowNodeExitedEvent",   "FlowNodeReadyEvent",       "FlowNodeLoadedEvent",
            "FlowNodeUnloadedEvent", "FlowTransitionBeginEvent", "FlowTransitionSwapEvent"};
        int strays = 0;
        // Strays are counted here and checked after the walk, when the full output can be printed
        // with the failure. The captured locals outlive the call to FlowWalkRun below.
        o.onEvent = [&](const char* name, const std::uint32_t* words, int count)
        {
            if (!kNodeEvents.count(name))
                return;
            for (int i = 0; i < count; ++i)
                if (std::find(nodeIds.begin(), nodeIds.end(), words[i]) == nodeIds.end())
                    ++strays;
        };
        std::string out, error;
        ASSERT_EQ(FlowWalkRun(exact.data(), exact.size(), o, out, error), kFlowWalkOk) << error;
        ASSERT_EQ(strays, 0) << out;
        ASSERT_NE(out.find("\nhistory"), std::string::npos);
    }
    FlowSetWarningSink(nullptr, nullptr);
    // A tenth of the 2000 cases must load. Without this, a loader that refused every graph would
    // pass.
    EXPECT_GT(accepted, 200) << "enough mutated graphs are walked";
}
