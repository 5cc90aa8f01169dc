// The flow manager: starts, transitions, queued and refused requests, the fallback graph.
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowTestSupport.h"

#include "EventSystem/Router.h"
#include "WalkNodeSet.h"
#include "Resource/ResourceManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Ids of the three nodes of the ring graph, computed from their names. In these tests exit 0 leads
// from A to B and from B to C, and group G starts at A, so each expected transition can be written
// as a pair of these ids.
const std::uint32_t kA = FlowTestId("A");
const std::uint32_t kB = FlowTestId("B");
const std::uint32_t kC = FlowTestId("C");

// Builds the text that the test environment records for an event with two ids, so whole event
// lists can be compared. Each id takes 11 characters with its leading space, which leaves room for
// a name of 41 characters before snprintf cuts the text.
std::string Pair(const char* name, std::uint32_t a, std::uint32_t b)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s 0x%08X 0x%08X", name, a, b);
    return text;
}

// Zero stands for "no current node", so callers can compare ids without a null check of their own.
std::uint32_t CurrentId()
{
    const FlowNodeRecord* n = FlowManager::Get().Graph().CurrentNode();
    return n ? n->objectId : 0;
}

// Every id a node event carries belongs to the graph.
void ExpectOnlyGraphIds(const FlowTestEnv& env, std::vector<std::uint32_t> ids)
{
    for (const std::string& e : env.events)
    {
        // Compares the 11 characters of the prefix only. An exit request does not count as a node
        // event here, so the number it carries is not looked up.
        if (e.compare(0, 11, "ExitRequest") == 0)
            continue;
        // The search resumes two characters on, past the "0x" just found; from the same position
        // it would find it again and never end.
        for (std::size_t at = e.find("0x"); at != std::string::npos; at = e.find("0x", at + 2))
        {
            // Ten characters are "0x" and eight digits, the width that %08X gives a 32-bit id.
            // Base 16 accepts the prefix.
            const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(e.substr(at, 10), nullptr, 16));
            EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << e;
        }
    }
}

} // namespace

TEST(FlowManager, StartsAndRunsOneTransition)
{
    FlowTestEnv env(FlowTestRing());
    ASSERT_TRUE(env.loaded);
    env.Start(FlowTestId("G"));
    env.Tick(2);
    EXPECT_EQ(CurrentId(), kA);
    EXPECT_EQ(env.History(), "1 10 11 2");
    env.Exit(0);
    env.Tick(4);
    EXPECT_EQ(CurrentId(), kB);
    // The history accumulates: the first four codes come from the start, the ten after them from
    // the exit. A request that begins no transition stops after 6 7, as the refused requests below
    // show.
    EXPECT_EQ(env.History(), "1 10 11 2 6 7 13 10 11 3 14 4 12 5");
    // Comparing the whole list checks the count as well as the ids: a second Begin would fail
    // here.
    EXPECT_EQ(env.EventsNamed("Begin"), (std::vector<std::string>{Pair("Begin", kA, kB)}));
    EXPECT_EQ(env.EventsNamed("Swap"), (std::vector<std::string>{Pair("Swap", kA, kB)}));
    EXPECT_TRUE(env.warnings.empty());
    EXPECT_FALSE(FlowManager::Get().Busy());
    // The lines of the least node set, each printed as its step begins.
    auto line = [](const char* name, const char* step)
    {
        char text[96];
        std::snprintf(text, sizeof text, "FlowNode \"%s\" 0x%08X %s", name, FlowTestId(name), step);
        return std::string(text);
    };
    // The order matters as much as the steps: B loads before A finishes leaving, B is activated
    // only after A has finished its swap, and A is destroyed last. B's own end is absent because
    // the environment is still alive.
    EXPECT_EQ(env.nodeLines,
              (std::vector<std::string>{line("A", "Load"), line("A", "Ready"), line("A", "Enter"),
                                        line("A", "Activate"), line("A", "BeginLeave"), line("B", "Load"),
                                        line("A", "FinishLeave"), line("B", "Ready"), line("B", "Enter"),
                                        line("A", "BeginSwap"), line("A", "FinishSwap"),
                                        line("B", "Activate"), line("A", "Exited"), line("A", "Destroyed")}));
}

TEST(FlowManager, RequestsThatNameNothingChangeNothing)
{
    FlowTestEnv env(FlowTestRing());
    env.Exit(0); // before a start: no current node
    EXPECT_EQ(env.History(), "6 7");
    EXPECT_EQ(env.warnings.size(), 1u);
    env.Goto(kB);
    EXPECT_EQ(env.warnings.size(), 2u);
    env.Start(FlowTestId("G"));
    env.Tick(2);
    // Events and warnings start afresh for the cases, but the history cannot be compared that way,
    // so its text so far is kept as the prefix of what each case expects.
    env.events.clear();
    env.warnings.clear();
    const std::string before = env.History();

    struct Case
    {
        // One request and its expected effect: codes is the text added to the history, with its
        // leading space, and warns tells whether exactly one warning or none follows.
        const char* what;
        void (*act)(FlowTestEnv&);
        const char* codes;
        bool warns;
    };
    // A has one exit, so index 1 is the first invalid one. Naming an unknown target warns, while
    // naming the current node is quietly ignored. The exit forms still add 6 7, the go-to forms
    // add nothing.
    const Case kCases[] = {
        {"exit index = exit count", [](FlowTestEnv& e) { e.Exit(1); }, " 6 7", true},
        {"exit index 0xFFFFFFFF", [](FlowTestEnv& e) { e.Exit(0xFFFFFFFFu); }, " 6 7", true},
        {"exit to an unknown id", [](FlowTestEnv& e) { e.ExitTo(0x12345678); }, " 6 7", true},
        {"exit to the current node", [](FlowTestEnv& e) { e.ExitTo(FlowTestId("A")); }, " 6 7", false},
        {"go to an unknown id", [](FlowTestEnv& e) { e.Goto(0x12345678); }, "", true},
        {"go to the current node", [](FlowTestEnv& e) { e.Goto(FlowTestId("A")); }, "", false},
    };
    std::string codes = before;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        env.warnings.clear();
        c.act(env);
        // Three ticks give a wrongly accepted request time to show itself as an event or a changed
        // node.
        env.Tick(3);
        // The expected text grows with the cases: after the first it is the prefix plus " 6 7",
        // after the second plus " 6 7 6 7".
        codes += c.codes;
        EXPECT_EQ(env.History(), codes);
        EXPECT_EQ(env.warnings.size(), c.warns ? 1u : 0u);
        // Events are not cleared between cases, so this covers all the cases run so far; the sum
        // is zero only if both counts are.
        EXPECT_EQ(env.EventsNamed("Begin").size() + env.EventsNamed("Prepare").size(), 0u);
        EXPECT_EQ(CurrentId(), kA);
    }
}

TEST(FlowManager, UnknownStartGroups)
{
    {
        SCOPED_TRACE("no current node: nothing starts");
        FlowTestEnv env(FlowTestRing());
        // The ring has no such group, though the game graph used in the last test does.
        env.Start(0x756FBFB5);
        env.Tick(3);
        EXPECT_EQ(env.warnings,
                  (std::vector<std::string>{"FlowManager::OnStart WARNING: no flow group 0x756FBFB5"}));
        EXPECT_TRUE(env.events.empty());
        EXPECT_EQ(env.History(), "");
    }
    {
        SCOPED_TRACE("a refused graph: nothing starts");
        FlowGraphDesc bad = FlowTestRing();
        // This version makes the load fail, so the later start finds no graph to work on.
        bad.version = 5;
        FlowTestEnv env(bad);
        EXPECT_FALSE(env.loaded);
        env.Start(FlowTestId("G"));
        env.Tick(3);
        EXPECT_TRUE(env.events.empty());
        EXPECT_EQ(env.warnings.size(), 1u);
    }
    {
        SCOPED_TRACE("with a current node: it is prepared again");
        FlowTestEnv env(FlowTestRing());
        env.Start(FlowTestId("G"));
        env.Tick(2);
        env.events.clear();
        // Group 1 does not exist either, but with a current node the start falls back to that
        // node: A goes through Prepare and Activate a second time.
        env.Start(0x1);
        env.Tick(2);
        EXPECT_EQ(env.EventsNamed("Prepare").size(), 1u);
        EXPECT_EQ(env.EventsNamed("Activate").size(), 1u);
        EXPECT_EQ(CurrentId(), kA);
    }
}

TEST(FlowManager, StartWaitsForIdleResources)
{
    FlowTestEnv env(FlowTestRing());
    // Raised by hand with no real load behind it, so resources count as busy until the matching
    // done event below.
    Router::Raise(ResourceLoadStartEvent{0});
    env.Start(FlowTestId("G"));
    env.Tick(3);
    EXPECT_TRUE(env.events.empty());
    Router::Raise(ResourceLoadDoneEvent{0});
    env.Tick(1);
    // 16 comes once, 20 once for each of the three waiting ticks, and 15 after the done event. One
    // tick then yields 1 10 11; the code 2 seen after two ticks elsewhere is not there yet.
    EXPECT_EQ(env.History(), "16 20 20 20 15 1 10 11");
    EXPECT_EQ(env.EventsNamed("Prepare").size(), 1u);
}

TEST(FlowManager, ExitsDuringATransitionWaitForItsEnd)
{
    // A has a loadset of its own and B one that loads for two ticks, so every phase lasts a while:
    // loading, leave done, swapping, unloading. Exits arrive at each tick of the transition.
    for (int at = 0; at <= 3; ++at)
        for (const bool two : {false, true})
        {
            SCOPED_TRACE("second request " + std::to_string(at) + (two ? ", then a third" : ""));
            FlowTestEnv env(FlowTestRing());
            WalkNodeSet::Get().AddNodeLoadset(kA, 10);
            WalkNodeSet::Get().AddNodeLoadset(kB, 20);
            env.Start(FlowTestId("G"));
            // Finishes A's own load and lets the start complete, so the transition under test
            // begins from an idle A.
            for (int t = 0; t < 3; ++t)
            {
                env.resources.Finish();
                env.Tick();
            }
            ASSERT_EQ(CurrentId(), kA);
            env.Exit(0); // A -> B
            for (int t = 0; t < 30; ++t)
            {
                if (t == at)
                {
                    // At 0 this comes before the first tick of the transition. The index is
                    // resolved when the request is carried out, so exit 0 means B's exit to C, not
                    // A's exit to B again.
                    env.Exit(0); // from B: to C
                    if (two)
                        env.ExitTo(kA); // replaces it: from B to A
                }
                // Loads finish on odd ticks only, which stretches the phases so that the four
                // arrival times fall at different points.
                if (t % 2 == 1)
                    env.resources.Finish();
                env.Tick();
            }
            // Only one request is kept. With a third, the exit to C is lost and the second
            // transition goes from B back to A.
            const std::uint32_t last = two ? kA : kC;
            EXPECT_EQ(env.EventsNamed("Begin"),
                      (std::vector<std::string>{Pair("Begin", kA, kB), Pair("Begin", kB, last)}));
            EXPECT_EQ(CurrentId(), last);
            EXPECT_FALSE(FlowManager::Get().Busy());
            ExpectOnlyGraphIds(env, {kA, kB, kC});
            EXPECT_TRUE(env.warnings.empty());
        }
}

TEST(FlowManager, ExitDuringAStartWaitsAndGotoIsDropped)
{
    FlowTestEnv env(FlowTestRing());
    env.Start(FlowTestId("G"));
    // Requested before the first tick, while the start is still pending, so it has to wait for A.
    env.Exit(0);
    env.Tick(1); // A prepared
    env.Goto(kC);
    env.Exit(0);
    env.Tick(8);
    // Had the go-to been kept, C would appear here; had both exits counted, a second Begin from B
    // would follow. Eight ticks leave time for either.
    EXPECT_EQ(env.EventsNamed("Begin"), (std::vector<std::string>{Pair("Begin", kA, kB)}));
    EXPECT_EQ(CurrentId(), kB);
    // The same request that was dropped during the start is accepted once the manager is idle.
    env.Goto(kC);
    env.Tick(4);
    EXPECT_EQ(CurrentId(), kC);
}

TEST(FlowManager, FallbackGraphWithTheFrontEndOff)
{
    FlowTestEnv env(FlowTestRing(), false);
    const FlowGraph& g = FlowManager::Get().Graph();
    ASSERT_EQ(g.NodeCount(), 1u) << "the fallback replaced the loaded graph";
    EXPECT_STREQ(g.NodeString(0, 0), "FBNode A");
    EXPECT_STREQ(g.GroupName(0), "Main Menu");
    env.Start(FlowManager::kFallbackGroupId);
    env.Tick(2);
    env.Exit(0);
    env.Tick(4);
    EXPECT_EQ(CurrentId(), FlowManager::kFallbackNodeId);
    EXPECT_EQ(env.History(), "1 10 11 2 6 7") << "its exit leads to itself";
    // Stops the test before the index 3 below if fewer lines were recorded.
    ASSERT_EQ(env.nodeLines.size(), 4u);
    EXPECT_EQ(env.nodeLines[3], "FlowNode \"FBNode A\" 0x873E26D8 Activate");
}

TEST(FlowManager, HistoryWraps)
{
    FlowTestEnv env(FlowTestRing());
    // No done event follows, so the start waits for the whole test and each tick writes one code.
    Router::Raise(ResourceLoadStartEvent{0});
    env.Start(FlowTestId("G"));
    env.Tick(1030);
    const FlowHistory& h = FlowManager::Get().History();
    EXPECT_EQ(h.wraps, 1u);
    // One code for the load start and 1030 for the ticks make 1031, which is 1024 + 7: one wrap,
    // with slot 7 next. Slot 0 first held 16 and now holds the 20 that overwrote it.
    EXPECT_EQ(h.index, 7u);
    EXPECT_EQ(h.ring[1023], 20);
    EXPECT_EQ(h.ring[0], 20);
}

TEST(FlowManager, InitAndShutdownRepeat)
{
    // The manager is a single object that outlives each environment, so anything left over from
    // one run would show in the next.
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE(run);
        FlowTestEnv env(FlowTestGameGraph());
        env.Start(0x756FBFB5);
        env.Tick(2);
        EXPECT_EQ(FlowManager::Get().LastStartGroup(), 0x756FBFB5u);
        EXPECT_EQ(env.nodeLines.size(), 4u) << "a fresh start each run";
        env.Exit(0);
        env.Tick(4);
        EXPECT_EQ(CurrentId(), 0x7DB81D1Cu);
        // Called explicitly so that the heap can be counted while the environment still exists.
        env.Teardown();
        EXPECT_FALSE(FlowManager::Get().Graph().Loaded());
        EXPECT_EQ(env.heap.Live(), 0u) << "graph, nodes, arrays and statistics all returned";
    }
}
