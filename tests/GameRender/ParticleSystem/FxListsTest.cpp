// The effect systems' named lists and the scope walk: keys without case, counted references,
// newest-first order, a refused allocation, patterns over the scope tree, groups and names.
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include "Memory/IMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Malloc that refuses the n-th allocation (0: never) and counts what is live.
class CountingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        // Refused attempts are counted too. The count is at least 1 when compared, so a failAt of
        // 0 never matches, and allocations + 1 picks the very next request.
        if (++allocations == failAt)
            return nullptr;
        ++live;
        return std::malloc(size);
    }
    void Free(void* p, const char*, int) override
    {
        // Freeing null is allowed and must not lower the count, or a leak could be cancelled out.
        if (p)
            --live;
        std::free(p);
    }
    int failAt = 0;
    int allocations = 0;
    int live = 0;
};

// The defaults are not zero, so an entry that was only cleared, or left as raw memory from malloc,
// would be noticed.
struct Payload
{
    int value = 7;
    float weights[3] = {1.0f, 2.0f, 3.0f};
};

// Collects the leaves that a pattern picks, in order, then asks once more to make sure that a
// finished walk does not start again.
std::vector<std::string> Walk(const char* pattern)
{
    std::vector<std::string> out;
    FxScopeIterator it;
    for (const char* n = FxScope_First(it, pattern); n; n = FxScope_Next(it))
        out.push_back(n);
    EXPECT_EQ(FxScope_Next(it), nullptr) << "the walk stays over";
    return out;
}

} // namespace

// FindOrAdd takes a reference and Find does not, so two adds under different case share one entry
// with a count of 2, and two releases are needed before it goes.
TEST(FxLists, EntriesAreCountedByCaseFoldedNameAndVisitedNewestFirst)
{
    CountingMemory memory;
    ParticleHashList<Payload> list;
    list.Init(&memory);
    auto* head = list.FindOrAdd("actor_team0_keeper_0_head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->payload.value, 7) << "a new entry has its kind's defaults";
    EXPECT_EQ(head->payload.weights[2], 3.0f);
    EXPECT_EQ(list.FindOrAdd("ACTOR_TEAM0_KEEPER_0_HEAD"), head);
    EXPECT_EQ(head->refCount, 2);
    EXPECT_EQ(list.Find("Actor_Team0_Keeper_0_Head"), head);
    EXPECT_EQ(head->refCount, 2) << "Find counts nothing";
    list.FindOrAdd("B");
    list.FindOrAdd("C");
    std::vector<std::uint32_t> order;
    // The entries were added as head, B, C, so the visit gives C, B, head: the newest at 0 and the
    // oldest at 2.
    list.ForEach([&](const ParticleHashList<Payload>::Entry& e) { order.push_back(e.key); });
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], list.Find("c")->key);
    EXPECT_EQ(order[2], head->key);

    EXPECT_TRUE(list.ReleaseByName("actor_TEAM0_keeper_0_HEAD"));
    EXPECT_EQ(list.Find("ACTOR_TEAM0_KEEPER_0_HEAD"), head) << "one holder is left";
    EXPECT_TRUE(list.ReleaseByName("ACTOR_TEAM0_KEEPER_0_HEAD"));
    EXPECT_EQ(list.Find("ACTOR_TEAM0_KEEPER_0_HEAD"), nullptr);
    EXPECT_FALSE(list.ReleaseByName("nosuch"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(memory.live, 2);

    // Unlink leaves the entry alive and out of the chain; unlinking it again does nothing.
    auto* b = list.Find("B");
    list.Unlink(b);
    list.Unlink(b);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(memory.live, 2);
    // The unlinked B can no longer be found by name, so this makes a second one. Three blocks are
    // then live; Clear frees C and the new B, and only the unlinked one remains.
    list.FindOrAdd("B")->refCount = 5;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(memory.live, 1) << "Clear frees every entry in the chain, whatever its count";
    // Once unlinked, the entry belongs to the test, which has to free it.
    memory.Free(b, nullptr, 0);
}

TEST(FxLists, ARefusedEntryIsNullAndChangesNothing)
{
    CountingMemory memory;
    ParticleHashList<Payload> list;
    list.Init(&memory);
    list.FindOrAdd("A");
    // Refuses the next request only, so B fails while the repeated A below needs no memory and
    // still works.
    memory.failAt = memory.allocations + 1;
    EXPECT_EQ(list.FindOrAdd("B"), nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Find("B"), nullptr);
    EXPECT_EQ(list.FindOrAdd("A")->refCount, 2) << "an existing name needs no allocation";
    ParticleHashList<Payload> noHeap;
    // A list without Init has no memory to ask and gives null.
    EXPECT_EQ(noHeap.FindOrAdd("A"), nullptr);
    list.Clear();
    EXPECT_EQ(memory.live, 0);
}

TEST(FxLists, ScopePatternsPickLeavesInWalkOrder)
{
    const std::vector<std::string> team1 = {
        "ACTOR_TEAM1_BEATER_0", "ACTOR_TEAM1_BEATER_1", "ACTOR_TEAM1_CHASER_0", "ACTOR_TEAM1_CHASER_1",
        "ACTOR_TEAM1_CHASER_2", "ACTOR_TEAM1_KEEPER_0", "ACTOR_TEAM1_SEEKER_0"};
    // The whole tree in walk order: seven players for each of two teams, then the two balls and
    // six hoops, 22 leaves. The first 14 are therefore the ACTOR part.
    std::vector<std::string> all;
    for (const char* team : {"TEAM0", "TEAM1"})
        for (const char* leaf :
             {"BEATER_0", "BEATER_1", "CHASER_0", "CHASER_1", "CHASER_2", "KEEPER_0", "SEEKER_0"})
            all.push_back(std::string("ACTOR_") + team + "_" + leaf);
    for (const char* leaf :
         {"RAMBALL_0", "RAMBALL_1", "HOOP_A_0", "HOOP_A_1", "HOOP_A_2", "HOOP_B_0", "HOOP_B_1", "HOOP_B_2"})
        all.push_back(leaf);
    const std::vector<std::string> hoopB = {"HOOP_B_0", "HOOP_B_1", "HOOP_B_2"};
    const std::string longComponent(200, 'A');
    // ACTOR and sixteen further parts make seventeen. The text is only 5 + 16 × 6 = 101
    // characters, so it stays within the length limit tested at the end.
    std::string seventeen = "ACTOR";
    for (int i = 0; i < 16; ++i)
        seventeen += ".TEAM0";
    struct Case
    {
        std::string pattern;
        std::vector<std::string> leaves;
    };
    // A part may name a node below the root, so CHASER.2 finds one leaf in each team. Empty parts
    // are skipped, and dots alone pick nothing. An exclamation mark leaves out the named child of
    // the part before it, with or without a dot between; as the very first part, as in !ACTOR, it
    // leaves out nothing.
    const Case kCases[] = {
        {"HOOP.B", hoopB},
        {"hoop..b.", hoopB},
        {"TEAM1", team1},
        {"!ACTOR", all},
        {"ACTOR", std::vector<std::string>(all.begin(), all.begin() + 14)},
        {"ACTOR.TEAM1.!SEEKER", std::vector<std::string>(team1.begin(), team1.end() - 1)},
        {"TEAM0!KEEPER",
         {"ACTOR_TEAM0_BEATER_0", "ACTOR_TEAM0_BEATER_1", "ACTOR_TEAM0_CHASER_0", "ACTOR_TEAM0_CHASER_1",
          "ACTOR_TEAM0_CHASER_2", "ACTOR_TEAM0_SEEKER_0"}},
        {"CHASER.2", {"ACTOR_TEAM0_CHASER_2", "ACTOR_TEAM1_CHASER_2"}},
        {"RAMBALL", {"RAMBALL_0", "RAMBALL_1"}},
        {"ACTOR.TEAM0.KEEPER.0.X", {}},
        {"WORLD", {}},
        {"", {}},
        {"..", {}},
        {seventeen, {}},
        {"HOOP." + longComponent, {}},
    };
    for (const Case& c : kCases)
    {
        // The longest pattern has 205 characters, so the trace shows only its beginning.
        SCOPED_TRACE(c.pattern.substr(0, 40));
        EXPECT_EQ(Walk(c.pattern.c_str()), c.leaves);
    }
    FxScopeIterator it;
    EXPECT_EQ(FxScope_First(it, nullptr), nullptr);
    FxScopePattern p;
    EXPECT_TRUE(FxScope_Parse(std::string(127, 'B').c_str(), p)) << "127 characters fit";
    EXPECT_FALSE(FxScope_Parse(std::string(128, 'B').c_str(), p));
}

TEST(FxLists, GroupsAndNames)
{
    struct Case
    {
        int group;
        const char* keyword;
        int count;
        const char* first;
        const char* last;
    };
    const Case kCases[] = {
        {0, "null", 0, nullptr, nullptr},
        {1, "RAMBALLS", 2, "RAMBALL_0", "RAMBALL_1"},
        {2, "HOOPS", 6, "HOOP_A_0", "HOOP_B_2"},
        {3, "ACTORS", 14, "ACTOR_TEAM0_BEATER_0", "ACTOR_TEAM1_SEEKER_0"},
        {4, "TEAMA", 7, "ACTOR_TEAM0_BEATER_0", "ACTOR_TEAM0_SEEKER_0"},
        {5, "TEAMB", 7, "ACTOR_TEAM1_BEATER_0", "ACTOR_TEAM1_SEEKER_0"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.group);
        EXPECT_STREQ(FxScopeGroup_Keyword(c.group), c.keyword);
        EXPECT_EQ(FxScopeGroup_Count(c.group), c.count);
        const char* first = FxScopeGroup_Member(c.group, 0);
        // For the empty group 0 this asks for member -1, which must give null like the index one
        // past the end.
        const char* last = FxScopeGroup_Member(c.group, c.count - 1);
        // Null is turned into "-" on both sides, so that a missing member can be compared as a
        // string.
        EXPECT_EQ(first ? std::string(first) : "-", c.first ? std::string(c.first) : "-");
        EXPECT_EQ(last ? std::string(last) : "-", c.last ? std::string(c.last) : "-");
        EXPECT_EQ(FxScopeGroup_Member(c.group, c.count), nullptr);
    }
    EXPECT_EQ(FxScopeGroup_Member(6, 0), nullptr);
    EXPECT_EQ(FxScopeGroup_Keyword(-1), nullptr);
    // Groups 4 and 5 stand for the two sides and may be renamed; the call for group 1 is ignored.
    FxScopeGroup_SetKeyword(4, "DRAGONS");
    FxScopeGroup_SetKeyword(1, "X");
    EXPECT_STREQ(FxScopeGroup_Keyword(4), "DRAGONS");
    EXPECT_STREQ(FxScopeGroup_Keyword(1), "RAMBALLS") << "only the sides' keywords change";
    // Null brings back the built-in keyword, which also keeps the change from reaching later
    // tests.
    FxScopeGroup_SetKeyword(4, nullptr);
    EXPECT_STREQ(FxScopeGroup_Keyword(4), "TEAMA");

    // Room for 23 characters and the terminator. A name that does not fit leaves the buffer empty
    // instead of cut short, since a shortened name could match the wrong entry.
    char name[24];
    EXPECT_TRUE(FxJoinName(name, sizeof name, "HOOP_A_0", "GLOW"));
    EXPECT_STREQ(name, "HOOP_A_0_GLOW");
    EXPECT_TRUE(FxInstanceName(name, sizeof name, "SPARKS", 12));
    EXPECT_STREQ(name, "SPARKS_12");
    EXPECT_TRUE(FxScalerName(name, sizeof name, "RAMBALL_0", "SPEED"));
    EXPECT_STREQ(name, "RAMBALL_0.SPEED");
    EXPECT_FALSE(FxJoinName(name, sizeof name, "ACTOR_TEAM0_KEEPER_0", "ROOT_LAG")) << "29 characters";
    EXPECT_STREQ(name, "");
}
