// The tackle resolution on a started match: both riders posed away from the victim's attacking
// half, the tackle scene chosen by the override or a draw over the team's variants and started
// through the cut-scene seam, the challenge's plain steal, and the special-move tackle.
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/Team.h"
#include "TeamActionFixture.h"

#include <cstring>
#include <string>

namespace
{

class SceneInstance final : public CutSceneInstance
{
};

// Records the scenes asked for and answers with one instance unless told a scene is active.
class RecordingScenes final : public MatchCutScenes
{
public:
    bool IsAnyActive() override { return active; }
    void StopAll() override {}
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void*) override { return -1; }
    CutSceneInstance* Instance(std::int32_t index) override { return index == 0 ? &instance : nullptr; }
    void SubscribeController() override {}
    void UnsubscribeController() override {}
    std::int32_t CreateNamedInstance(const char* name, std::int32_t code, std::int32_t team,
                                     std::int32_t) override
    {
        names.push_back(name);
        codes.push_back(code);
        teams.push_back(team);
        return 0;
    }
    bool AllCutScenesOff() override { return allOff; }
    std::int32_t TackleCutSceneCode() override { return override; }
    void ClearScreenGrabRequest() override { screenGrab = 0; }

    bool active = false;
    bool allOff = false;
    std::int32_t override = -1;
    std::uint8_t screenGrab = 1;
    SceneInstance instance;
    std::vector<std::string> names;
    std::vector<std::int32_t> codes, teams;
};

class TackleResolutionTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        g.SetModeUpdateEnabled(false);
        MatchServicesInUse().cutScenes = &scenes;
        tackler = Chaser(0, 0);
        victim = Chaser(1, 0);
        ball = Mode().Lobbet;
    }
    void TearDown() override
    {
        g.SetModeUpdateEnabled(true);
        TeamActionFixture::TearDown();
    }
    TackleCommand Tackle(const Vec4& point, std::int32_t ticks)
    {
        TackleCommand t;
        t.tackler = tackler;
        t.victim = victim;
        t.ball = ball;
        t.move.start = g.StepCounter;
        t.move.end = g.StepCounter + ticks;
        ActionCommand_SetTargetPosition(&t.move, point.x, point.y, point.z, 1);
        return t;
    }
    static Vec4 Facing(const CActorController* c)
    {
        const Matrix44& m = c->actor->current.matrix;
        return Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
    }

    RecordingScenes scenes;
    CPlayerController* tackler = nullptr;
    CPlayerController* victim = nullptr;
    CActorController* ball = nullptr;
};

TEST_F(TackleResolutionTest, BothRidersArePosedOutOfTheVictimsAttackingHalf)
{
    // The victim's team 1 attacks toward +x.
    const struct
    {
        Vec4 victimAt;
        Vec4 pose;
    } cases[] = {
        {Vec4{40, 3, 25, 1}, Vec4{0, 10, 10, 1}},
        {Vec4{-40, 12, -25, 1}, Vec4{-40, 12, -10, 1}},
        {Vec4{-5, 10, 4, 1}, Vec4{-5, 10, 4, 1}},
    };
    for (const auto& c : cases)
    {
        Put(victim, c.victimAt);
        Put(tackler, Vec4{0, 20, 0, 1});
        TackleCommand t = Tackle(Vec4{0, 20, 0, 1}, 10);
        QueueTackle(t, g.Records);
        EXPECT_VEC3(At(tackler), c.pose.x, c.pose.y, c.pose.z);
        EXPECT_VEC3(At(victim), c.pose.x + 1.0f, c.pose.y, c.pose.z);
        EXPECT_VEC3(Behaviour_PositionOf(tackler), c.pose.x, c.pose.y, c.pose.z);
        EXPECT_VEC3(Facing(tackler), 1.0f, 0.0f, 0.0f);
        EXPECT_VEC3(Facing(victim), 1.0f, 0.0f, 0.0f);
    }
}

TEST_F(TackleResolutionTest, SceneByOverrideOrDraw)
{
    // The index never leaves the team's variants (3 for a computer team, 1 for a human team
    // without a level) nor the three names; a negative override draws.
    const struct
    {
        std::int32_t override;
        std::uint8_t computer;
        const char* scene;
    } cases[] = {
        {2, 0, "tacar"}, {2, 1, "tasum"}, {7, 1, "tasum"}, {1, 1, "takick"}, {-3, 0, "tacar"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.override) + " " + c.scene);
        scenes.names.clear();
        scenes.override = c.override;
        tackler->team->aiControlled = c.computer;
        raised.clear();
        TackleCommand t = Tackle(Vec4{0, 20, 0, 1}, 10);
        const std::int32_t before = tackler->team->statistics[3];
        QueueTackle(t, g.Records);
        ASSERT_EQ(scenes.names.size(), 1u);
        EXPECT_EQ(scenes.names[0], c.scene);
        EXPECT_EQ(scenes.codes[0], -1);
        EXPECT_EQ(scenes.teams[0], 0);
        EXPECT_EQ(Count("MoveStartEvent"), 1);
        EXPECT_EQ(tackler->team->statistics[3], before + 1);
    }
}

TEST_F(TackleResolutionTest, StartedSceneGetsItsPhaseAndFlags)
{
    scenes.instance.FlagWord = 0x10000001u;
    scenes.allOff = false;
    TackleCommand t = Tackle(Vec4{0, 20, 0, 1}, 10);
    QueueTackle(t, g.Records);
    EXPECT_EQ(scenes.instance.PhaseWord, 6);
    EXPECT_EQ(scenes.instance.FlagWord, 0x0000000Du);
    EXPECT_EQ(scenes.screenGrab, 0);

    // While another scene plays: the riders are still posed, the event raised and the counter
    // grows; only no scene starts.
    scenes.active = true;
    scenes.names.clear();
    raised.clear();
    Put(victim, Vec4{40, 3, 25, 1});
    const std::int32_t before = tackler->team->statistics[3];
    TackleCommand again = Tackle(Vec4{0, 20, 0, 1}, 10);
    QueueTackle(again, g.Records);
    EXPECT_TRUE(scenes.names.empty());
    EXPECT_EQ(Count("MoveStartEvent"), 1);
    EXPECT_EQ(tackler->team->statistics[3], before + 1);
    EXPECT_VEC3(At(tackler), 0.0f, 10.0f, 10.0f);
}

TEST_F(TackleResolutionTest, ChallengeWithoutOverrideStealsWithoutAScene)
{
    g_MatchRules.ChallengeOn = 1;
    Put(victim, Vec4{10, 20, 0, 1});
    Put(tackler, Vec4{0, 20, 0, 1});
    Mode().SetBallHolder(ball, victim, 2);
    TackleCommand t = Tackle(Vec4{5, 20, 0, 1}, 8);
    QueueTackle(t, g.Records);
    EXPECT_TRUE(scenes.names.empty());
    EXPECT_VEC3(Behaviour_PositionOf(victim), 10.0f, 20.0f, 0.0f);
    Ticks(9);
    EXPECT_EQ(tackler->heldBall, ball);
    EXPECT_VEC3(At(victim), 5.0f, 20.0f, 0.0f);
}

TEST_F(TackleResolutionTest, SpecialMoveTackleAndItsMiss)
{
    // A hit resolves the tackle at once (the pose); a miss only flies the flyer, 10 toward where
    // the victim will be. A flyer already at that point gets no direction (and stays finite).
    Put(victim, Vec4{-20, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{4, 0, 0, 0});
    Put(tackler, Vec4{-40, 20, 0, 1});
    QueueSpecialMoveTackle(victim, tackler, ball, 0);
    EXPECT_EQ(scenes.names.size(), 1u);
    EXPECT_VEC3(At(tackler), -20.0f, 20.0f, 0.0f);

    scenes.names.clear();
    Put(victim, Vec4{-20, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{4, 0, 0, 0});
    Put(tackler, Vec4{-40, 20, 0, 1});
    QueueSpecialMoveTackle(victim, tackler, ball, 1);
    EXPECT_TRUE(scenes.names.empty());
    const auto run = Moves(tackler);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0]->end - run[0]->start, 36);
    EXPECT_VEC3(TargetOf(run[0]), -27.0f, 20.0f, 0.0f);

    Put(victim, Vec4{-20, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{4, 0, 0, 0});
    Put(tackler, Vec4{-17, 20, 0, 1});
    QueueSpecialMoveTackle(victim, tackler, ball, 1);
    EXPECT_VEC3(TargetOf(Moves(tackler)[0]), -14.0f, 20.0f, 0.0f);
    EXPECT_TRUE(Finite(Moves(tackler)[0]->target));
}

} // namespace
