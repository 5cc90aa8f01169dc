// Passes on a started match: the ball's plan with its states, possession and carry, the
// receiver's flight to meet it and its facing, and the combo pass's form.
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "TeamActionFixture.h"

#include <utility>

namespace
{

class PassesTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        g.SetModeUpdateEnabled(false);
        thrower = Chaser(0, 0);
        receiver = Chaser(0, 1);
        ball = Mode().Lobbet;
        Put(thrower, Vec4{0, 20, 0, 1});
        Put(receiver, Vec4{10, 20, 10, 1});
        Put(ball, Vec4{0, 20, 0, 1});
    }
    void TearDown() override
    {
        g.SetModeUpdateEnabled(true);
        TeamActionFixture::TearDown();
    }
    using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
    static Pairs States(const CActorController* c)
    {
        Pairs out;
        for (const CActionCommand* k : Queue(c, kQueueMatchEvents))
            if (k->GetType() == 5)
                out.emplace_back(k->start, static_cast<const CallbackCommand*>(k)->value);
        return out;
    }
    static std::vector<const BallHolderCommand*> Holders(const CActorController* c)
    {
        std::vector<const BallHolderCommand*> out;
        for (const CActionCommand* k : Queue(c, kQueueMatchEvents))
            if (k->GetType() == 9)
                out.push_back(static_cast<const BallHolderCommand*>(k));
        return out;
    }

    CPlayerController* thrower = nullptr;
    CPlayerController* receiver = nullptr;
    CActorController* ball = nullptr;
};

TEST_F(PassesTest, TheBallFliesToTheCatchPointAndTheReceiverTakesIt)
{
    // Fast enough that the receiver does not touch the ball before the catch.
    const std::int32_t s = g.StepCounter, e = s + 8;
    const Vec4 point{12, 22, 8, 1};
    ASSERT_TRUE(QueuePass(ball, s, thrower, receiver, nullptr, point, 0, e));

    EXPECT_EQ(States(ball), (Pairs{{s, 5}, {s + 2, 6}, {e - 2, 7}, {e - 1, 3}}));
    const auto holders = Holders(ball);
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0]->start, s);
    EXPECT_EQ(holders[0]->holder, nullptr);
    EXPECT_EQ(holders[1]->start, e - 1);
    EXPECT_EQ(holders[1]->kind, 1);
    EXPECT_EQ(holders[1]->holder, receiver);
    const auto flight = Moves(ball);
    ASSERT_EQ(flight.size(), 2u);
    EXPECT_EQ(flight[0]->end, e);
    EXPECT_VEC3(TargetOf(flight[0]), 12.0f, 22.0f, 8.0f);
    EXPECT_EQ(flight[0]->targetMode[kMoveVector], 0);
    EXPECT_EQ(flight[1]->start, e);
    EXPECT_EQ(flight[1]->end, kEndEndless);
    EXPECT_EQ(flight[1]->attachedActor, receiver->actor);
    const auto link = Queue(ball, kQueueLinks);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(static_cast<const LinkCommand*>(link[0])->other, receiver);
    EXPECT_EQ(link[0]->end, e);
    for (const CActionCommand* f : Queue(ball, kQueueFields))
        EXPECT_EQ(f->end, e);

    // Team 0 attacks toward -x; the throw goes toward +x, so the receiver turns to +x and drifts
    // along half the throw direction.
    const auto run = Moves(receiver);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_VEC3(TargetOf(run[0]), 12.0f, 22.0f, 8.0f);
    EXPECT_VEC3(run[0]->target.vector, 14.7072f, 0.0f, 2.8613f);
    EXPECT_NEAR(run[0]->target.matrix.m[2][0], 1.0f, 1e-6f);
    const auto throws = Queue(thrower, kQueueMatchEvents);
    ASSERT_FALSE(throws.empty());
    const auto* t = static_cast<const ThrowCommand*>(throws.back());
    ASSERT_EQ(t->GetType(), 12);
    EXPECT_EQ(t->flagB, 1);

    Ticks(e - s);
    EXPECT_VEC3(At(ball), 12.0f, 22.0f, 8.0f);
    EXPECT_VEC3(At(receiver), 12.0f, 22.0f, 8.0f);
    Ticks(1);
    EXPECT_VEC3(At(ball), 12.0f, 22.0f, 8.0f);
    EXPECT_VEC3(At(receiver), 12.0f, 22.0f, 8.0f);
    EXPECT_EQ(receiver->heldBall, ball);
    EXPECT_EQ(ball->stateWord, 3);
}

TEST_F(PassesTest, DisplayWindowAndFacing)
{
    // A long pass's display ramps end 24 ticks after the start. A team-1 receiver (attacking
    // toward +x) of a pass thrown toward -x faces -x.
    CPlayerController* thrower1 = Chaser(1, 0);
    CPlayerController* receiver1 = Chaser(1, 1);
    Put(thrower1, Vec4{10, 20, 0, 1});
    Put(receiver1, Vec4{0, 20, 10, 1});
    const std::int32_t s = g.StepCounter;
    QueuePass(ball, s, thrower1, receiver1, nullptr, Vec4{2, 20, 6, 1}, 1, s + 50);
    for (const CActionCommand* f : Queue(ball, kQueueFields))
        EXPECT_EQ(f->end, s + 24);
    EXPECT_EQ(Moves(ball)[0]->arcKind, 1);
    const auto run = Moves(receiver1);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_NEAR(run[0]->target.matrix.m[2][0], -1.0f, 1e-6f);
    EXPECT_LT(run[0]->target.vector.x, 0.0f);
}

TEST_F(PassesTest, CatchPointAtTheThrowerGivesNoDirection)
{
    // The throw direction is zero: the receiver faces its own attack axis (team 0: -x).
    const std::int32_t s = g.StepCounter;
    QueuePass(ball, s, thrower, receiver, nullptr, Vec4{0, 20, 0, 1}, 0, s + 10);
    const auto run = Moves(receiver);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_VEC3(run[0]->target.vector, -15.0f, 0.0f, 0.0f);
    Ticks(12);
    EXPECT_TRUE(Finite(receiver->actor->current));
    EXPECT_TRUE(Finite(ball->actor->current));
}

TEST_F(PassesTest, ComboPassDriftsAlongItsDirection)
{
    const std::int32_t s = g.StepCounter;
    QueueComboPass(ball, s, thrower, receiver, Vec4{12, 22, 8, 1}, Vec4{0, 0, -1, 0}, s + 12);
    const auto* t = static_cast<const ThrowCommand*>(Queue(thrower, kQueueMatchEvents).back());
    ASSERT_EQ(t->GetType(), 12);
    EXPECT_EQ(t->flagA, 1);
    EXPECT_EQ(t->flagB, 1);
    EXPECT_TRUE(Queue(thrower, kQueueAnimation).empty());
    // d = -1 is kept (d D.x = 0); n = normalise(0, 0, -0.5) + (-1, 0, 0).
    const auto run = Moves(receiver);
    ASSERT_EQ(run.size(), 1u);
    const float k = 15.0f / std::sqrt(1.25f);
    EXPECT_VEC3(run[0]->target.vector, -k, 0.0f, -0.5f * k);
    EXPECT_EQ(Moves(ball)[0]->arcKind, 0);
    const auto fields = Queue(ball, kQueueFields);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(static_cast<const FieldCommand*>(fields[1])->to, 1.0f);
}

TEST_F(PassesTest, ShortPassesStillEndInTheCatch)
{
    // Below four ticks the Part's state frames cross: each state still runs in its tick, none
    // before the start or after the catch, and the pass's own possession command gives the ball.
    const struct
    {
        std::int32_t ticks;
        Pairs states; // frames from the start
    } cases[] = {
        {1, {{0, 5}, {0, 3}}},
        {2, {{0, 5}, {0, 7}, {1, 3}}},
        {3, {{0, 5}, {1, 7}, {2, 6}, {2, 3}}},
        {4, {{0, 5}, {2, 6}, {2, 7}, {3, 3}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        Put(thrower, Vec4{0, 20, 0, 1});
        Put(receiver, Vec4{6, 20, 6, 1});
        Put(ball, Vec4{0, 20, 0, 1});
        Mode().SetBallHolder(ball, nullptr, 2);
        const std::int32_t s = g.StepCounter;
        QueuePass(ball, s, thrower, receiver, nullptr, Vec4{6, 20, 0, 1}, 0, s + c.ticks);
        Pairs relative;
        for (const auto& [frame, value] : States(ball))
            relative.emplace_back(frame - s, value);
        EXPECT_EQ(relative, c.states);
        Ticks(c.ticks);
        EXPECT_EQ(receiver->heldBall, ball);
        EXPECT_EQ(ball->stateWord, 3);
        Ticks(3);
        EXPECT_EQ(ball->stateWord, 3);
    }
}

TEST_F(PassesTest, FrameOfThePlan)
{
    // A pass from now: the ball is loose before QueuePass returns (its possession command of the
    // start tick has run), and the opposing team's chaser nearest to the point is its current
    // player. A pass from a later tick clears nothing queued before it.
    Mode().SetBallHolder(ball, thrower, 2);
    ASSERT_EQ(thrower->heldBall, ball);
    CTeam& other = Mode().Teams[1];
    for (int i = 0; i < 3; ++i)
        Put(Chaser(1, i), Vec4{-60.0f, 20.0f, 20.0f * static_cast<float>(i), 1});
    Put(Chaser(1, 2), Vec4{12, 20, 8, 1});
    other.currentPlayer = Chaser(1, 0);
    const std::int32_t s = g.StepCounter;
    QueuePass(ball, s, thrower, receiver, nullptr, Vec4{12, 22, 8, 1}, 0, s + 8);
    EXPECT_EQ(thrower->heldBall, nullptr);
    EXPECT_EQ(other.currentPlayer, Chaser(1, 2));

    Put(receiver, Vec4{10, 20, 10, 1});
    QueueMoveCommand(receiver, s, s + 30);
    QueuePass(ball, s + 5, thrower, receiver, nullptr, Vec4{12, 22, 8, 1}, 0, s + 15);
    const auto moves = Moves(receiver);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]->end, s + 30);
    EXPECT_EQ(moves[1]->start, s + 5);
}

} // namespace
