// The contact actions on a started match: the recoil's and the barge's flights carried out, the
// barge's side and the direct animation requests by side, the lunge's timing, and what a rider
// without a body queues.
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/RiderActions.h"
#include "TeamActionFixture.h"

namespace
{

class ContactActionsTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        player = Chaser(0, 0);
        opponent = Chaser(1, 0);
    }
    CPlayerController* player = nullptr;
    CPlayerController* opponent = nullptr;
};

TEST_F(ContactActionsTest, RecoilCarriesOnAtHalfSpeedAndLeavesAtAQuarter)
{
    const std::int32_t now = g.StepCounter;
    Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{12, 0, 0, 0});
    QueueTackleRecoil(player, now, now + 10);
    const auto moves = Moves(player);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]->start, now);
    EXPECT_EQ(moves[0]->end, now + 10);
    EXPECT_VEC3(TargetOf(moves[0]), 2.5f, 20.0f, 0.0f);
    EXPECT_VEC3(moves[0]->target.vector, 3.0f, 0.0f, 0.0f);
    // Without a body the default request is queued, one tick short of the window.
    const AnimCommand* anim = Anim(player);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->end, now + 9);
    EXPECT_EQ(anim->request.row, -1);
    Ticks(10);
    EXPECT_VEC3(At(player), 2.5f, 20.0f, 0.0f);

    // With a body the control's recoil over 10 ticks gets the duration value 0.
    Body(player);
    Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{12, 0, 0, 0});
    QueueTackleRecoil(player, g.StepCounter, g.StepCounter + 10);
    ASSERT_NE(Anim(player), nullptr);
    EXPECT_EQ(Anim(player)->request.mode, 4);
    EXPECT_EQ(Anim(player)->request.timeToContact, 0);
}

TEST_F(ContactActionsTest, BargeSideAndRequestByWhereTheOpponentIs)
{
    Body(player);
    // Facing +x, the right axis is (0, 0, -1).
    const struct
    {
        const char* what;
        Vec4 opponentAt;
        std::int32_t side;
        std::int16_t row;
    } cases[] = {
        {"on the right", Vec4{1, 20, -3, 1}, 1, 99},
        {"on the left", Vec4{1, 20, 3, 1}, 0, 98},
        {"at the rider (no direction)", Vec4{0, 20, 0, 1}, 1, 99},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::int32_t now = g.StepCounter;
        Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{6, 0, 0, 0});
        Put(opponent, c.opponentAt);
        Body(player).flyer.flags = 0;
        const Vec4 offset{c.opponentAt.x, c.opponentAt.y - 20.0f, c.opponentAt.z, 0.0f};
        EXPECT_EQ(QueueBarge(player, opponent, offset, now, now + 12), c.side);
        const AnimCommand* anim = Anim(player);
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(anim->start, now);
        EXPECT_EQ(anim->end, now + 12);
        EXPECT_EQ(anim->request.code, 25);
        EXPECT_EQ(anim->request.row, c.row);
        EXPECT_EQ(anim->request.time, 500);
        EXPECT_NE(Body(player).flyer.flags & (1u << 15), 0u);
        // The barge carries on at the rider's speed, at the height of play where it ends.
        const auto moves = Moves(player);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0]->targetMode[kMoveAxes], 4);
        EXPECT_VEC3(TargetOf(moves[0]), 3.0f, FlightHeight(Vec4{3, 20, 0, 1}), 0.0f);
        EXPECT_TRUE(Finite(moves[0]->target));
    }
}

TEST_F(ContactActionsTest, ShoveAndMissRequestsBySide)
{
    Body(opponent);
    Body(player);
    const std::int32_t now = g.StepCounter;
    Put(opponent, Vec4{4, 20, 0, 1});
    QueueShoved(opponent, 1, Vec4{0, 0, 24, 0}, now, now + 6);
    const AnimCommand* anim = Anim(opponent);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->request.code, 26);
    EXPECT_EQ(anim->request.row, 101);
    EXPECT_EQ(anim->end, now + 6);
    Ticks(6);
    EXPECT_VEC3(At(opponent), 4.0f, 20.0f, 6.0f);

    const std::int32_t later = g.StepCounter;
    Put(player, Vec4{0, 20, 0, 1});
    QueueBargeMiss(player, 0, later, later + 5);
    anim = Anim(player);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->request.code, 27);
    EXPECT_EQ(anim->request.row, 102);
    EXPECT_EQ(anim->end, later + 1);
    EXPECT_TRUE(Moves(player).empty());
}

TEST_F(ContactActionsTest, LungeAsksForTheWholeLungeInAOneTickCommand)
{
    Body(player);
    const std::int32_t now = g.StepCounter;
    Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{6, 0, 0, 0});
    QueueLunge(player, now, now + 12);
    const AnimCommand* anim = Anim(player);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->end, now + 1);
    EXPECT_EQ(anim->request.timeToContact, 504);
    EXPECT_NE(Body(player).flyer.flags & (1u << 15), 0u);

    // A missed tackle at the rider's own position: its window, and nothing NaN.
    Put(player, Vec4{0, 20, 0, 1});
    QueueTackleMiss(player, Vec4{0, 20, 0, 1}, now, now + 3);
    anim = Anim(player);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->end, now + 3);
    EXPECT_TRUE(std::isfinite(anim->request.direction.x));
}

TEST_F(ContactActionsTest, ARiderWithoutABody)
{
    const std::int32_t now = g.StepCounter;
    Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{6, 0, 0, 0});
    Put(opponent, Vec4{1, 20, -3, 1});
    // Something queued before: the barge's and the shove's start-now resets still clear it.
    QueueMoveCommand(player, now + 5, now + 6);
    QueueMoveCommand(opponent, now + 5, now + 6);
    EXPECT_EQ(QueueBarge(player, opponent, Vec4{}, now, now + 12), 0);
    QueueShoved(opponent, 0, Vec4{0, 0, 10, 0}, now, now + 4);
    QueueBargeMiss(player, 1, now, now + 1);
    QueueLunge(player, now, now + 12);
    QueueTackleMiss(player, Vec4{5, 20, 0, 1}, now, now + 1);
    for (const CActorController* c :
         {static_cast<CActorController*>(player), static_cast<CActorController*>(opponent)})
        for (std::int32_t q = 0; q < 5; ++q)
            EXPECT_EQ(c->actor->record->head[q], nullptr) << q;
    // Missing riders are refused.
    EXPECT_EQ(QueueBarge(nullptr, opponent, Vec4{}, now, now + 12), 0);
    EXPECT_EQ(QueueBarge(player, nullptr, Vec4{}, now, now + 12), 0);
    QueueTackleRecoil(nullptr, now, now + 10);
    QueueShoved(nullptr, 0, Vec4{}, now, now + 4);
}

} // namespace
