// The Ramballs on a started match: a summon's steps with their curves, swing and strike for
// periods down to below the swing phase, a beater's block, a hit and its resolution.
#include "Gameplay/Match/StandIns/MatchStandIns.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "TeamActionFixture.h"

#include <cstring>

namespace
{

class RamballTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        g.SetModeUpdateEnabled(false);
        ramball = Mode().Ramballs[0];
        beater = Mode().Teams[0].GetBeater(0);
        player = Chaser(1, 0);
    }
    void TearDown() override
    {
        g.SetModeUpdateEnabled(true);
        TeamActionFixture::TearDown();
    }
    template <class T> static const T* First(const CActorController* c, std::int32_t q, std::int32_t type)
    {
        for (const CActionCommand* k : Queue(c, q))
            if (k->GetType() == type)
                return static_cast<const T*>(k);
        return nullptr;
    }

    CActorController* ramball = nullptr;
    CPlayerController* beater = nullptr;
    CPlayerController* player = nullptr;
};

TEST_F(RamballTest, SummonStepsSwingAndStrikeForEveryPeriod)
{
    // Periods of 20 ticks or less have no ready phase; the swing and the strike keep their steps.
    const struct
    {
        std::int32_t period;
        std::int32_t swingStep; // 0 none
    } cases[] = {{24, 14}, {21, 11}, {20, 10}, {12, 2}, {5, 0}};
    const RamballSummon summon{Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{-2, 20, 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.period);
        Put(ramball, Vec4{-20, 20, 10, 1});
        Put(beater, Vec4{0, 20, -10, 1});
        ramball->savedPlacement = ramball->placement;
        beater->savedPlacement = beater->placement;
        std::int32_t swing = 0, strike = 0;
        for (std::int32_t step = 1; step < c.period; ++step)
        {
            QueueRamballSummonStep(summon, ramball, beater, step, c.period);
            ASSERT_EQ(Moves(beater).size(), 1u);
            ASSERT_EQ(Moves(ramball).size(), 1u);
            const MoveCommand* b = Moves(beater)[0];
            ASSERT_TRUE(Finite(b->target));
            ASSERT_TRUE(Finite(Moves(ramball)[0]->target));
            // The swing curve starts at the ready placement: G + 2.5 V - 0.8 S.
            if (c.period > 20 && step == c.period - 20)
                EXPECT_VEC3(TargetOf(b), 4.5f, 20.0f, -0.8f);
            const AnimCommand* a = Anim(beater);
            if (a && swing == 0)
            {
                EXPECT_EQ(a->request.code, 11);
                EXPECT_EQ(a->request.time, 500);
                EXPECT_EQ(a->end - a->start, 10);
                swing = step;
            }
            if (First<RamballStrikeCommand>(ramball, kQueueMatchEvents, 13))
                strike = step;
            Ticks(1);
        }
        EXPECT_EQ(swing, c.swingStep);
        EXPECT_EQ(strike, c.period - 1);
        EXPECT_TRUE(Finite(ramball->actor->current));
        EXPECT_TRUE(Finite(beater->actor->current));
    }
}

TEST_F(RamballTest, BlockMeetsTheBallAndBatsItAway)
{
    const std::int32_t s = g.StepCounter, e = s + 10;
    Put(ramball, Vec4{10, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{-24, 0, 0, 0});
    Put(beater, Vec4{0, 20, 0, 1});
    ASSERT_TRUE(QueueRamballBlock(ramball, beater, s, e));
    // Five ticks ahead of the ball.
    const auto moves = Moves(ramball);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]->end, e - 2);
    EXPECT_VEC3(TargetOf(moves[0]), 5.0f, 20.0f, 0.0f);
    EXPECT_EQ(moves[1]->start, e - 1);
    EXPECT_VEC3(moves[1]->target.vector, 5.0f, 0.0f, 0.0f);
    EXPECT_VEC3(TargetOf(moves[1]), 5.0f + 5.0f / 24.0f, 20.0f, 0.0f);
    const auto* block = First<RamballStrikeCommand>(ramball, kQueueMatchEvents, 13);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->start, e - 2);
    EXPECT_EQ(block->struck, 0);
    const auto* state = First<CallbackCommand>(ramball, kQueueMatchEvents, 5);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->start, e - 1);
    EXPECT_EQ(state->value, 13);
    // The blocker meets it half a unit short along n, a little to the side and below.
    EXPECT_VEC3(TargetOf(Moves(beater)[0]), 4.5f, 20.2f, 0.3f);

    // A ball at the blocker's own position rebounds straight up.
    Put(ramball, Vec4{0, 20, 0, 1});
    QueueRamballBlock(ramball, beater, g.StepCounter, g.StepCounter + 10);
    EXPECT_VEC3(Moves(ramball)[1]->target.vector, 0.0f, 5.0f, 0.0f);
}

TEST_F(RamballTest, HitRidesWithThePlayerAndHitsInTheLastTick)
{
    const std::int32_t s = g.StepCounter;
    ASSERT_TRUE(QueueRamballHit(ramball, player, s, s + 1));
    const auto moves = Moves(ramball);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]->attachedActor, player->actor);
    EXPECT_EQ(moves[0]->targetMode[kMovePosition], 3);
    const auto* hit = First<RamballHitCommand>(ramball, kQueueMatchEvents, 14);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->start, s);
    EXPECT_EQ(hit->hitPlayer, player);
    const auto* clear = First<FieldCommand>(ramball, kQueueFields, 19);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->start, s + 1);
    EXPECT_EQ(clear->field, kFieldDisplay2);
}

TEST_F(RamballTest, ReleaseKnocksBackAndDropsTheBall)
{
    CActorController* lobbet = Mode().Lobbet;
    Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{2, 0, 0, 0});
    Put(ramball, Vec4{-1, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{10, 0, 0, 0});
    Mode().SetBallHolder(lobbet, player, 2);
    ASSERT_EQ(player->heldBall, lobbet);
    const std::int32_t s = g.StepCounter;
    ASSERT_TRUE(QueueRamballRelease(player, ramball, s));
    EXPECT_EQ(Moves(player)[0]->end, s + 48);
    EXPECT_VEC3(TargetOf(Moves(player)[0]), 12.0f, 20.0f, 0.0f);
    EXPECT_VEC3(Moves(ramball)[0]->target.vector, -10.0f, 0.0f, 0.0f);
    // The held ball is loose at once and hangs where it was dropped.
    EXPECT_EQ(player->heldBall, nullptr);
    EXPECT_EQ(lobbet->stateWord, 0);
    const auto hang = Queue(lobbet, kQueueMotion);
    ASSERT_EQ(hang.size(), 1u);
    EXPECT_EQ(hang[0]->GetType(), 3);
    EXPECT_EQ(hang[0]->end, kEndEndless);
}

TEST_F(RamballTest, ReleaseReactsByWhereTheHitCameFrom)
{
    // With a loaded model: from behind or at rest the rider's own reaction, head-on the
    // "HitRamo" scene unless one is active. A ball at rest gives no direction and counts as a
    // hit from the side.
    auto* scenes = static_cast<CutScenesStandIn*>(MatchServicesInUse().cutScenes);
    Body(player);
    const struct
    {
        const char* what;
        Vec4 velocity;
        bool scene;
    } cases[] = {
        {"from behind", Vec4{10, 0, 0, 0}, false},
        {"at rest", Vec4{0, 0, 0, 0}, false},
        {"head-on", Vec4{-10, 0, 0, 0}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        scenes->namedCount = 0;
        Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0});
        Put(ramball, Vec4{1, 20, 0, 1}, Vec4{1, 0, 0, 0}, c.velocity);
        QueueRamballRelease(player, ramball, g.StepCounter);
        EXPECT_EQ(Anim(player) != nullptr, !c.scene);
        EXPECT_EQ(scenes->namedCount, c.scene ? 1 : 0);
        if (c.scene)
        {
            EXPECT_STREQ(scenes->named[0], "HitRamo");
        }
        EXPECT_TRUE(Finite(Moves(player)[0]->target));
    }
}

} // namespace
