// The control state machine on probe states: child changes and their Enter and Exit orders, the
// roots' Enter order, the choice of root and who runs the machine in a team's update.
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/Team.h"
#include "support/ActorDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_log;

// Logs its Enter, Update and Exit as E<id>, U<id> and X<id>; its Update runs its child.
class ProbeState final : public CControlState
{
public:
    explicit ProbeState(std::int32_t idValue) : id(idValue) {}
    void Enter() override
    {
        CControlState::Enter();
        g_log.push_back("E" + std::to_string(id));
    }
    std::int32_t GetType() const override { return id; }
    void Update() override
    {
        g_log.push_back("U" + std::to_string(id));
        RunChild();
    }
    void Exit() override { g_log.push_back("X" + std::to_string(id)); }

    std::int32_t id;
};

// A team of no riders of its own: only the possession test is answered.
class ProbeTeam final : public CTeam
{
public:
    void AssignRole(CPlayerController*, std::int32_t) override {}
    CPlayerController* GetKeeper() const override { return nullptr; }
    CPlayerController* GetChaser(std::int32_t) const override { return nullptr; }
    CPlayerController* GetBeater(std::int32_t) const override { return nullptr; }
    CPlayerController* GetSeeker() const override { return nullptr; }
    bool HoldsLobbet() const override { return holds; }
    void SetHomeSpots(CPlayerController*, std::int32_t, std::int32_t) override {}
    void LobbetReferenceHeight(float*, float*) const override {}

    bool holds = false;
};

// A set whose table entries 2..45 point at probes (entries 1 and 13 keep the real roots unless
// the test points them elsewhere); the run pointers are current while the fixture runs a test.
class ControlStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        for (std::int32_t id = 1; id <= CControlStateSet::kStates; ++id)
        {
            probes.push_back(std::make_unique<ProbeState>(id));
            if (id != 1 && id != 13)
                set.table[id - 1] = probes.back().get();
        }
        context.team = &team;
        context.opponent = &other;
        team.opponent = &other;
        other.opponent = &team;
    }
    void TearDown() override
    {
        g_CurrentControlSet = nullptr;
        g_ControlContext = nullptr;
        Tweaks::AI = Tweaks::AIValues{};
    }

    ProbeState& Probe(std::int32_t id) { return *probes[id - 1]; }
    void MakeCurrent()
    {
        g_CurrentControlSet = &set;
        g_ControlContext = &context;
    }

    CControlStateSet set;
    std::vector<std::unique_ptr<ProbeState>> probes;
    ProbeTeam team, other;
    ControlContext context;
};

TEST_F(ControlStateTest, SetChildAndForceChildFollowTheSameChildRule)
{
    MakeCurrent();
    ProbeState& parent = Probe(3);
    parent.SetChild(5);
    EXPECT_EQ(g_log, (std::vector<std::string>{"E5"}));
    EXPECT_EQ(parent.child, &Probe(5));
    EXPECT_STREQ(Probe(5).label, "RELEASE!");

    struct Case
    {
        const char* name;
        bool force;
        bool done;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"same child, not done", false, false, {}},
        {"same child, done", false, true, {"X5", "E5"}},
        {"forced, not done", true, false, {"X5", "E5"}},
        {"forced, done", true, true, {"X5", "E5"}},
    };
    for (const Case& c : cases)
    {
        g_log.clear();
        Probe(5).done = c.done ? 1 : 0;
        if (c.force)
            parent.ForceChild(5);
        else
            parent.SetChild(5);
        EXPECT_EQ(g_log, c.log) << c.name;
        EXPECT_EQ(parent.child, &Probe(5)) << c.name;
        EXPECT_EQ(Probe(5).done, c.log.empty() ? (c.done ? 1 : 0) : 0) << c.name;
    }

    // An id outside 1..45 leaves the old chain and makes no child.
    g_log.clear();
    EXPECT_EQ(set.GetState(0), nullptr);
    EXPECT_EQ(set.GetState(46), nullptr);
    parent.SetChild(46);
    EXPECT_EQ(g_log, (std::vector<std::string>{"X5"}));
    EXPECT_EQ(parent.child, nullptr);
}

TEST_F(ControlStateTest, LeavingAChainExitsTheDeepestStateFirst)
{
    MakeCurrent();
    ProbeState& root = Probe(16);
    root.SetChild(29);
    Probe(29).SetChild(34);
    Probe(34).SetChild(45);
    g_log.clear();
    root.SetChild(30);
    EXPECT_EQ(g_log, (std::vector<std::string>{"X45", "X34", "X29", "E30"}));
    // Child links of the left chain stay until those states are entered again.
    EXPECT_EQ(Probe(29).child, &Probe(34));

    g_log.clear();
    CControlState::ExitChain(&root);
    EXPECT_EQ(g_log, (std::vector<std::string>{"X30", "X16"}));
}

TEST_F(ControlStateTest, RootsEnterTheirDefaultChildThenDropIt)
{
    set.EnterRoots();
    EXPECT_EQ(g_log, (std::vector<std::string>{"E2", "E14"}));
    EXPECT_EQ(set.s1.child, nullptr);
    EXPECT_EQ(set.s13.child, nullptr);
    EXPECT_STREQ(set.s1.label, "RELEASE!");
    EXPECT_EQ(g_CurrentControlSet, nullptr);

    // The first run enters the chosen child again: the loose-ball state sees its second Enter.
    g_log.clear();
    set.Run(context, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"E2", "U2"}));
    EXPECT_EQ(set.LastRoot(), 1);
    EXPECT_EQ(g_CurrentControlSet, nullptr);
    EXPECT_EQ(g_ControlContext, nullptr);

    // Possession moves the chain to attack, then defence; the old chain is exited first.
    team.holds = true;
    g_log.clear();
    set.Run(context, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"X2", "E3", "U3"}));
    team.holds = false;
    other.holds = true;
    g_log.clear();
    set.Run(context, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"X3", "E4", "U4"}));

    // Entering the roots again (a switch of control) drops the chain without any Exit.
    g_log.clear();
    set.EnterRoots();
    EXPECT_EQ(g_log, (std::vector<std::string>{"E2", "E14"}));
}

TEST_F(ControlStateTest, TheRootFollowsControlAndTheTweak)
{
    set.table[12] = &Probe(13);
    struct Case
    {
        std::uint8_t ai;
        std::uint8_t useNew;
        std::int32_t root;
    };
    for (const Case c : {Case{0, 1, 1}, Case{1, 1, 13}, Case{1, 0, 1}, Case{0, 0, 1}})
    {
        set.aiControlled = c.ai;
        set.Run(context, c.useNew != 0);
        EXPECT_EQ(set.LastRoot(), c.root) << int(c.ai) << int(c.useNew);
    }
    g_log.clear();
    set.aiControlled = 1;
    set.Run(context, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"U13"}));
}

TEST_F(ControlStateTest, EveryIdAnswersItsOwnState)
{
    CControlStateSet fresh;
    for (std::int32_t id = 1; id <= CControlStateSet::kStates; ++id)
    {
        ASSERT_NE(fresh.GetState(id), nullptr) << id;
        EXPECT_EQ(fresh.GetState(id)->GetType(), id);
    }
    EXPECT_NE(ControlStateSet_Get(0), ControlStateSet_Get(1));
}

// The team runs its machine only while its current player's commands have all run out.
TEST_F(ControlStateTest, TheTeamRunsItsMachineOnlyForAFreeCurrentPlayer)
{
    CChaserController player;
    TestActor actor;
    auto record = std::make_unique<CEntityRecord>();
    record->rewound = 0;
    actor.record = record.get();
    player.actor = &actor;
    team.controlSet = &set;
    team.aiControlled = 1; // no pad input is read
    team.index = 0;
    set.aiControlled = 1;
    set.table[12] = &Probe(13);

    team.Update();
    EXPECT_EQ(team.machineRan, 0);
    team.currentPlayer = &player;
    team.Update();
    EXPECT_EQ(team.machineRan, 0);
    EXPECT_TRUE(g_log.empty());
    record->rewound = 1;
    team.Update();
    EXPECT_EQ(team.machineRan, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"U13"}));

    // With the tweak off a computer team runs the player tree on an all-zero input.
    Tweaks::AI.UseNew = 0;
    g_log.clear();
    team.Update();
    EXPECT_EQ(set.LastRoot(), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"E2", "U2"}));
    for (std::uint8_t b : team.LastInput().button)
        EXPECT_EQ(b, 0);
}

} // namespace
