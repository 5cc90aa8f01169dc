// Flow statistics: the timeline of a visit, pool limits, buckets and names.
#include "GameFlow/FlowStatistic.h"

#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Puts the FlowStatistic singleton on a private heap with a clock the test moves by hand. Each
// scope that builds one starts from empty pools, because the destructor resets the singleton
// again.
struct Stats
{
    CoreCountingMemory heap;
    std::uint32_t now = 0;
    FlowStatistic& s = FlowStatistic::Instance();
    Stats(std::uint32_t nodes = 100, std::uint32_t events = 2000)
    {
        // The clock reads now through a pointer into this object, so it is valid only while the
        // object lives at this address; the destructor takes it out again.
        FlowStatistic::SetClock([](void* user) { return *static_cast<std::uint32_t*>(user); }, &now);
        s.Init(&heap, nodes, events);
    }
    ~Stats()
    {
        // Runs in the destructor body, before the members go, so the pools are given back while
        // heap still exists.
        s.Reset();
        FlowStatistic::SetClock(nullptr, nullptr);
    }
    void At(std::uint32_t t, std::uint32_t kind, std::uint32_t id, std::uint32_t code = 0)
    {
        // The time has to be set before Record, which stamps the event from the clock.
        now = t;
        s.Record(kind, id, code);
    }
    std::vector<std::string> Dump() const
    {
        std::vector<std::string> lines;
        s.Dump([](void* user, const char* line)
               { static_cast<std::vector<std::string>*>(user)->push_back(line); },
               &lines);
        return lines;
    }
};

const std::string kDashes(74, '-');

} // namespace

// Initialising is LOAD to ENTER (130 - 100), Loading is LOAD to LOADED (125 - 101), Transition is
// the LOAD state to FINISHSWAP (400 - 100) and Unloading is 950 - 900. The second visit has its
// own Initialising, 1010 - 1000, and no other complete pair.
TEST(FlowStatistic, TimesAVisit)
{
    Stats st;
    const std::uint32_t id = 0x6AD34D62;
    st.At(100, FLOWSTAT_STATE, id, FLOWCODE_LOAD);
    // The name comes after the first event because there is no record to hold it before that.
    st.s.SetName(id, "MainMenu");
    st.At(101, FLOWSTAT_LOAD, id, 176);
    st.At(125, FLOWSTAT_LOADED, id);
    st.At(130, FLOWSTAT_STATE, id, FLOWCODE_ENTER);
    st.At(400, FLOWSTAT_STATE, id, FLOWCODE_FINISHSWAP);
    st.At(900, FLOWSTAT_UNLOAD, id, 176);
    st.At(950, FLOWSTAT_UNLOADED, id);
    // A second visit that never unloads is printed once, after its last event; the times of the
    // first visit carry over where the second has none.
    st.At(1000, FLOWSTAT_STATE, id, FLOWCODE_LOAD);
    st.At(1010, FLOWSTAT_STATE, id, FLOWCODE_ENTER);
    st.At(1020, FLOWSTAT_LOADED, id);
    EXPECT_EQ(st.Dump(),
              (std::vector<std::string>{
                  kDashes,
                  "Flow STATs",
                  kDashes,
                  "MainMenu, 6ad34d62,Initialising(30ms),Loading(24ms),Transition(300ms),Unloading(50ms)",
                  "MainMenu, 6ad34d62,Initialising(10ms),Loading(24ms),Transition(300ms),Unloading(50ms)",
                  kDashes,
              }));
}

TEST(FlowStatistic, PoolsBucketsAndNames)
{
    {
        SCOPED_TRACE("101 nodes");
        Stats st;
        for (std::uint32_t id = 1; id <= 101; ++id)
            st.At(id, FLOWSTAT_STATE, id, FLOWCODE_LOAD);
        EXPECT_EQ(st.s.UsedNodes(), 100u);
        EXPECT_EQ(st.s.Find(101), nullptr);
        EXPECT_NE(st.s.Find(100), nullptr);
    }
    {
        SCOPED_TRACE("2001 events");
        Stats st;
        // Ids cycle through 0 to 2, so the node pool is far from full and the event pool alone is
        // the limit. Node 2 gets times 2, 5 and so on up to 1997; 2000 would be next.
        for (int i = 0; i < 2001; ++i)
            st.At(static_cast<std::uint32_t>(i), FLOWSTAT_STATE, static_cast<std::uint32_t>(i % 3),
                  FLOWCODE_ENTER);
        EXPECT_EQ(st.s.UsedEvents(), 2000u);
        EXPECT_EQ(st.s.Find(2)->lastEvent->timeMs, 1997u) << "the 2001st event (node 2, 2000 ms) is dropped";
    }
    {
        SCOPED_TRACE("ids 0, 255 and 510 share bucket 0");
        Stats st;
        // The ids are multiples of 255, so they collide, and Find has to compare whole ids along
        // the chain.
        for (std::uint32_t id : {0u, 255u, 510u})
            st.At(id, FLOWSTAT_STATE, id, FLOWCODE_LOAD);
        int chained = 0;
        for (const FlowStatisticNode* n = st.s.Bucket(0); n; n = n->next)
            ++chained;
        EXPECT_EQ(chained, 3);
        for (std::uint32_t id : {0u, 255u, 510u})
            ASSERT_NE(st.s.Find(id), nullptr) << id;
        EXPECT_EQ(st.s.Find(510)->nodeId, 510u);
        // Bucket takes a bucket number, not an id: 255 gives null although id 255 has a record.
        EXPECT_EQ(st.s.Bucket(255), nullptr);
    }
    {
        SCOPED_TRACE("names");
        Stats st;
        st.s.SetName(7, "no record yet");
        EXPECT_EQ(st.s.Find(7), nullptr) << "SetName creates no record";
        st.At(1, FLOWSTAT_STATE, 7, FLOWCODE_LOAD);
        st.s.SetName(7, std::string(100, 'n').c_str());
        EXPECT_EQ(std::string(st.s.Find(7)->name), std::string(64, 'n'));
        st.s.SetName(7, "");
        EXPECT_EQ(std::string(st.s.Find(7)->name), std::string(64, 'n')) << "an empty name changes nothing";
    }
    {
        SCOPED_TRACE("no pools");
        Stats st(0, 0);
        st.At(1, FLOWSTAT_STATE, 7, FLOWCODE_LOAD);
        EXPECT_EQ(st.s.UsedNodes(), 0u);
        // With no visits the dump still has its frame: rule, title, rule and closing rule.
        EXPECT_EQ(st.Dump().size(), 4u);
    }
}
