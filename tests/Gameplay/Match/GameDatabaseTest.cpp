// The game database's requests and the entity description table.
#include "Actors/Actor.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/GameDatabase.h"
#include "datawriters/DescriptionWriter.h"
#include "support/ActorDoubles.h"
#include "support/AlertCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Builds the text of a seven-rider team and names each rider after its place in the list.
// "ARDENFELL" therefore gives "ARDENFELL 3" for the fourth rider, which is the third chaser.
std::string TeamText(const char* name)
{
    TeamDescText t;
    t.name = name;
    const char* order[7] = {"EKEEPER", "ECHASER", "ECHASER", "ECHASER", "EBEATER", "EBEATER", "ESEEKER"};
    // Numbers restart with each type: the chasers at indices 1 to 3 are 0, 1, 2 and the beaters at
    // 4 and 5 are 0, 1. Type and number together pick out one rider of a team.
    const int number[7] = {0, 0, 1, 2, 0, 1, 0};
    for (int i = 0; i < 7; ++i)
    {
        TeamCharacter c;
        c.type = order[i];
        c.name = std::string(name) + " " + std::to_string(i);
        c.teamTypeId = number[i];
        c.model = "m";
        t.characters.push_back(c);
    }
    std::string out, why;
    // An EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(WriteTeamDesc(t, &out, &why)) << why;
    return out;
}

class DatabaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Database and table are shared by the whole process, so both are emptied before and after
        // each test. A leftover description would shift the slots the next test counts on.
        db.Reset();
        GetEntityDescTable().Clear();
    }
    void TearDown() override
    {
        db.Reset();
        GetEntityDescTable().Clear();
    }
    // Takes the string by reference, so the request gets the caller's own buffer and not that of a
    // temporary copy.
    static void Load(ResourceRequest& r, std::string& text)
    {
        r.OnLoad(text.data(), static_cast<std::uint32_t>(text.size()));
    }

    CGameDatabase& db = CGameDatabase::Get();
};

TEST_F(DatabaseFixture, TeamUnloadFreesOnlyThatTeamAndEndLoadFreesAll)
{
    std::string first = TeamText("ARDENFELL");
    std::string second = TeamText("DUNMARSH");
    Load(db.teamRequests[0], first);
    Load(db.teamRequests[1], second);
    CEntityDescTable& table = GetEntityDescTable();
    CPlayerDesc* chaser = table.FindPlayer(0, ECHASER, 2);
    ASSERT_NE(chaser, nullptr);
    EXPECT_STREQ(chaser->name, "ARDENFELL 3");
    EXPECT_EQ(db.teams[1].teamType, 9);
    // Noted before the unload, to show that removing one team does not renumber the other team's
    // descriptions.
    const std::int32_t keptSlot = chaser->slot;

    EXPECT_TRUE(db.teamRequests[1].OnUnload());
    EXPECT_EQ(db.teams[1].flag, 0);
    EXPECT_EQ(db.teams[0].flag, 1);
    EXPECT_EQ(table.FindPlayer(1, ECHASER, 2), nullptr);
    // Compares the pointer itself and not just its presence: anyone holding team 0's description
    // can go on using it after team 1 has gone.
    EXPECT_EQ(table.FindPlayer(0, ECHASER, 2), chaser);
    EXPECT_EQ(chaser->slot, keptSlot);
    EXPECT_EQ(db.teamRequests[1].data, nullptr);

    db.EndLoad();
    for (std::int32_t s = 0; s < kDescSlots; ++s)
        EXPECT_EQ(table.Slot(s), nullptr) << s;
    // Asks by team and type as well as by slot. Number 0 had been loaded for each of these types,
    // so a null answer here means the record was freed.
    for (int t = 0; t < 2; ++t)
        for (std::int32_t type : {EKEEPER, ECHASER, EBEATER, ESEEKER})
            EXPECT_EQ(table.FindPlayer(t, type, 0), nullptr);
    EXPECT_EQ(db.teams[0].flag, 0);
}

TEST_F(DatabaseFixture, MatchUnloadFreesBallsAndResetsTheDescription)
{
    MatchDescText m;
    // Two balls and one player, so that both counts have something to fall back from when the
    // description is unloaded.
    m.balls = {{"ELOBBET", 0}, {"EGLINTET", 0}};
    m.players = {{"ECHASER", 0, 0}};
    std::string text, why;
    ASSERT_TRUE(WriteMatchDesc(m, &text, &why)) << why;
    Load(db.matchRequest, text);
    EXPECT_EQ(db.match.flag, 1);
    EXPECT_EQ(db.match.ballCount, 2);
    EXPECT_TRUE(db.matchRequest.OnUnload());
    EXPECT_EQ(db.match.flag, 0);
    EXPECT_EQ(db.match.ballCount, 0);
    EXPECT_EQ(db.match.playerCount, 0);
    // A reset description carries the four letters NULL as its name, not an empty string.
    EXPECT_STREQ(db.match.name, "NULL");
    for (std::int32_t s = 0; s < kDescSlots; ++s)
        EXPECT_EQ(GetEntityDescTable().Slot(s), nullptr);
}

TEST(EntityDescTable, AddsTakeTheLowestFreeSlotAndLookupsCheckTheNumber)
{
    CEntityDescTable& table = GetEntityDescTable();
    table.Clear();
    CBatDesc* bat = table.AddBatDesc(EBAT);
    ASSERT_NE(bat, nullptr);
    EXPECT_EQ(bat->slot, 0);
    EXPECT_TRUE(bat->IsBat());
    CTeamEntityDesc* team = table.AddTeamDesc(9);
    // Starts at a value the call must overwrite, so the 0 expected below can only come from the
    // table. It is the index within the cut-scene records, while the slot in the whole table is 2.
    std::int32_t pool = -1;
    CCutsceneDesc* cut = table.AddCutsceneDesc(42, &pool);
    CModelDesc* model = table.AddModelDesc(77);
    ASSERT_NE(team, nullptr);
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(pool, 0);
    EXPECT_EQ(cut->entityType, 42);
    EXPECT_EQ(model->slot, 3);
    EXPECT_FALSE(model->IsPlayer() || model->IsBall() || model->IsBat() || model->IsTeamEntity() ||
                 model->IsReserved() || model->IsCutsceneCharacter());

    // Opens slots 0 and 1 while 2 and 3 stay in use. Nothing moves down to fill the gap, and the
    // next add takes slot 0.
    table.RemoveBatsAndTeams();
    EXPECT_EQ(table.Slot(0), nullptr);
    EXPECT_EQ(table.Slot(1), nullptr);
    EXPECT_EQ(table.Slot(2), cut);
    EXPECT_EQ(table.AddPlayerDesc(ECHASER)->slot, 0);
    table.RemoveModelDesc(3);
    EXPECT_EQ(table.Slot(3), nullptr);

    // Every lookup answers none outside 0..39.
    TestActor actor;
    // The values next to each end of the range and two far outside it, tried through four
    // different lookups.
    for (std::int32_t index : {-1, 40, 1000, -2147483647})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(table.Slot(index), nullptr);
        actor.descIndex = index;
        EXPECT_EQ(CActor::GetDescription(&actor), nullptr);
        EXPECT_EQ(actor.LookupDescription(), nullptr);
        EXPECT_EQ(table.FindPlayerByActor(&actor), nullptr);
    }
    actor.descIndex = 0;
    EXPECT_EQ(table.FindPlayerByActor(&actor), table.Slot(0));
    // Slot 2 is occupied, so the null answer comes from the kind check and not from the range
    // check.
    actor.descIndex = 2;
    EXPECT_EQ(table.FindPlayerByActor(&actor), nullptr); // a cut-scene character

    table.Clear();
    EXPECT_EQ(table.AddBallDesc(ELOBBET)->slot, 0);
    table.Clear();
}

// Two limits are met in turn: first the records of one kind run out while slots remain, then the
// slots themselves.
TEST(EntityDescTable, FullTableOrPoolAnswersNoneWithAWarning)
{
    CEntityDescTable& table = GetEntityDescTable();
    table.Clear();
    AlertCapture alerts;
    for (int i = 0; i < kModelDescs; ++i)
        ASSERT_NE(table.AddModelDesc(i), nullptr);
    EXPECT_EQ(table.AddModelDesc(99), nullptr);
    EXPECT_EQ(AlertCapture::Count("CEntityDescTable::AddModelDesc WARNING no free record"), 1);
    for (int i = 0; i < kCutsceneDescs; ++i)
        ASSERT_NE(table.AddCutsceneDesc(i, nullptr), nullptr);
    for (int i = 0; i < 9; ++i)
        ASSERT_NE(table.AddPlayerDesc(ECHASER), nullptr);
    std::int32_t pool = 5;
    EXPECT_EQ(table.AddPlayerDesc(ECHASER), nullptr); // all 40 slots taken
    // The cut-scene records are used up too, yet the warning counted below is the one about slots,
    // so that is the limit reported when both are reached.
    EXPECT_EQ(table.AddCutsceneDesc(1, &pool), nullptr);
    EXPECT_EQ(pool, -1);
    EXPECT_EQ(AlertCapture::Count("no free slot"), 2);
    table.Clear();
}

} // namespace
