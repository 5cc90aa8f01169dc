// Tackles on a started match: the victim's flight, the steal and the tackler's run queued over
// one window, carried out tick by tick, and the small builders around a tackle.
#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <vector>

namespace
{

// Checks a tackle from two sides: some tests read the commands straight out of the actors' queues
// without letting time pass, others tick the match and look at where the actors end up. Each test
// begins with the ball given to a team 1 chaser at (10, 20, 0), a team 0 chaser at (0, 20, 0) as
// tackler, and the queues of both and of the ball emptied. The expected commands therefore depend
// on these two positions and on the step counter. Tests that read queues must do so before
// ticking, because the commands are carried out as time advances.
class TacklesTest : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        // Seeded before the match starts, so that any random draws made during the start come out
        // the same on each run.
        Random_Seed(1);
        Start(0);
        holder = CNormalMatch::Get().Teams[1].chasers[0];
        tackler = CNormalMatch::Get().Teams[0].chasers[0];
        ball = CNormalMatch::Get().Lobbet;
        Put(holder, 10.0f, 20.0f, 0.0f);
        Put(tackler, 0.0f, 20.0f, 0.0f);
        CNormalMatch::Get().SetBallHolder(ball, holder, 2);
        // Must come after SetBallHolder and the placing, so that a command left by the start or by
        // the handover is not counted among those a test queues itself.
        for (CActorController* c :
             {static_cast<CActorController*>(holder), static_cast<CActorController*>(tackler), ball})
            CEntityRecord::ClearQueues(c->actor->record);
    }

    static void Put(CActorController* c, float x, float y, float z)
    {
        Transform t;
        Transform_ResetWithTranslation(t, x, y, z, 1.0f);
        c->actor->SetTransform(t);
        // The controller takes its transform from the actor, so this has to follow SetTransform;
        // the other way round it would keep the old place.
        c->SyncTransformFromActor();
    }
    // Follows the next links from the head, so the result is in queue order, which the tests rely
    // on when they index it. The pointers are borrowed from the record: use them before the next
    // tick or clear.
    static std::vector<const CActionCommand*> Queue(const CActorController* c, std::int32_t q)
    {
        std::vector<const CActionCommand*> out;
        for (const CActionCommand* k = c->actor->record->head[q]; k; k = k->next)
            out.push_back(k);
        return out;
    }
    // An unchecked cast: the caller has to know that the command is a move.
    static const MoveCommand* Move(const CActionCommand* c) { return static_cast<const MoveCommand*>(c); }
    static Vec4 At(const CActorController* c)
    {
        // Row 3 of the matrix holds the translation. This reads the actor's committed transform,
        // not the controller's.
        const Matrix44& m = c->actor->current.matrix;
        return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    }

    CPlayerController* holder = nullptr;
    CPlayerController* tackler = nullptr;
    CActorController* ball = nullptr;
};

// Evaluates the actor's position once and compares it within 0.001 per axis. The do/while wrapper
// makes it a single statement, so it also works as an unbraced if body.
#define EXPECT_AT(c, X, Y, Z)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        const Vec4 p_ = At(c);                                                                               \
        EXPECT_NEAR(p_.x, X, 1e-3f);                                                                         \
        EXPECT_NEAR(p_.y, Y, 1e-3f);                                                                         \
        EXPECT_NEAR(p_.z, Z, 1e-3f);                                                                         \
    } while (0)

TEST_F(TacklesTest, WindowsOfTheThreeParts)
{
    // The run's speed reaches the point at end; a window of no ticks is taken as one tick.
    const struct
    {
        // For 100 to 108 the flight ends at 107, the steal fills 107 to 108 and the run lasts 8
        // ticks. An end of -1 and an end equal to the start both give a last frame of 101, but the
        // flight then ends at 101 and 100 respectively.
        std::int32_t start, end, hold, last, ticks;
    } cases[] = {{100, 108, 107, 108, 8}, {100, -1, 101, 101, 1}, {100, 100, 100, 101, 1}};
    const Vec4 point{4.0f, 22.0f, 6.0f, 1.0f};
    for (const auto& c : cases)
    {
        // Ten steps before the windows open, so nothing is due yet and the whole sequence stays in
        // the queues to be read.
        g.StepCounter = 90;
        // No ticks pass between the cases, so the commands of the previous case would otherwise
        // still be there and break the counts.
        for (CActorController* e :
             {static_cast<CActorController*>(holder), static_cast<CActorController*>(tackler), ball})
            CEntityRecord::ClearQueues(e->actor->record);
        Vec4 finish, direction;
        ASSERT_TRUE(QueueInterceptSequence(g.Records, ball, holder, tackler, point, &finish, &direction,
                                           c.start, c.end));
        // The victim flies to the point, then holds there for the last frame.
        const auto flight = Queue(holder, kQueueMotion);
        ASSERT_EQ(flight.size(), 2u) << c.end;
        EXPECT_EQ(flight[0]->start, c.start);
        EXPECT_EQ(flight[0]->end, c.hold);
        EXPECT_EQ(flight[1]->start, c.hold);
        EXPECT_GT(flight[1]->end, flight[1]->start);
        EXPECT_FLOAT_EQ(Move(flight[0])->target.matrix.m[3][0], 4.0f);
        EXPECT_FLOAT_EQ(Move(flight[0])->startPlacement.vector.x, 0.0f);
        // Shows that the start vector was explicitly given to the command, so the zero checked
        // above is a chosen value.
        EXPECT_EQ(Move(flight[0])->startGiven[kMoveVector], 1);

        // The ball: states 12 then 3, the steal in the last frame, the carry from the end.
        std::vector<std::int32_t> states, stateFrames;
        const BallHolderCommand* steal = nullptr;
        // Splits the ball's match events by type: 5 carries a state value, 9 is the change of
        // holder. In the one-tick cases both states fall on frame 100, so the comparison also
        // fixes their order in the queue.
        for (const CActionCommand* k : Queue(ball, kQueueMatchEvents))
            if (k->GetType() == 5)
            {
                states.push_back(static_cast<const CallbackCommand*>(k)->value);
                stateFrames.push_back(k->start);
            }
            else if (k->GetType() == 9)
                steal = static_cast<const BallHolderCommand*>(k);
        EXPECT_EQ(states, (std::vector<std::int32_t>{12, 3}));
        EXPECT_EQ(stateFrames, (std::vector<std::int32_t>{c.start, c.last - 1}));
        ASSERT_NE(steal, nullptr);
        EXPECT_EQ(steal->start, c.last - 1);
        EXPECT_EQ(steal->end, c.last);
        EXPECT_EQ(steal->kind, 0);
        EXPECT_EQ(steal->holder, tackler);
        EXPECT_EQ(steal->passer, holder);
        const auto ballMoves = Queue(ball, kQueueMotion);
        // The ball first rides with the victim, then from the last frame on with the tackler, with
        // no end set.
        ASSERT_EQ(ballMoves.size(), 2u);
        EXPECT_EQ(Move(ballMoves[0])->attachedActor, holder->actor);
        EXPECT_EQ(ballMoves[1]->start, c.last);
        EXPECT_EQ(ballMoves[1]->end, kEndEndless);
        EXPECT_EQ(Move(ballMoves[1])->attachedActor, tackler->actor);
        const auto fields = Queue(ball, kQueueFields);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0]->start, c.last - 1);

        // The tackler's run at the constant speed (T - p) x 24 / ticks.
        const auto run = Queue(tackler, kQueueMotion);
        ASSERT_EQ(run.size(), 1u);
        EXPECT_EQ(run[0]->start, c.start);
        // With 8 ticks the factor is 3, so the offset (4, 2, 6) from the tackler to the point
        // gives the vector (12, 6, 18); with one tick it is 24.
        const float speed = 24.0f / static_cast<float>(c.ticks);
        EXPECT_FLOAT_EQ(Move(run[0])->target.vector.x, 4.0f * speed);
        EXPECT_FLOAT_EQ(Move(run[0])->target.vector.z, 6.0f * speed);
        EXPECT_FLOAT_EQ(Move(run[0])->startPlacement.vector.y, 2.0f * speed);
        EXPECT_FLOAT_EQ(finish.x, 4.0f);
        EXPECT_NEAR(Vec3_Length(direction), 1.0f, 1e-5f);
    }
}

TEST_F(TacklesTest, ATackleFromNowChangesHandsAtTheMeetingPoint)
{
    const std::int32_t now = g.StepCounter;
    Vec4 finish, direction;
    ASSERT_TRUE(QueueInterceptSequence(g.Records, ball, holder, tackler, Vec4{5.0f, 20.0f, 5.0f, 1.0f},
                                       &finish, &direction, now, now + 8));
    EXPECT_EQ(ball->stateWord, 12); // state 12 ran at once
    // Seven ticks reach the frame where the flight ends and the hold begins, so the victim must
    // already be at the point.
    Ticks(7);
    EXPECT_NE(CNormalMatch::Get().Teams[0].chasers[0], nullptr);
    EXPECT_AT(holder, 5.0f, 20.0f, 5.0f);
    // Ten ticks in all, two past the end of the window: the tackler must have stopped at the point
    // instead of running on, with the ball riding along.
    Ticks(3);
    EXPECT_AT(tackler, 5.0f, 20.0f, 5.0f);
    EXPECT_AT(ball, 5.0f, 20.0f, 5.0f);
    EXPECT_EQ(ball->stateWord, 3);
    EXPECT_EQ(CNormalMatch::Get().PossessingTeam, 0);
}

TEST_F(TacklesTest, AMeetingPointAtTheTacklerStaysFinite)
{
    const std::int32_t now = g.StepCounter;
    // Filled with ones so that the zeros expected below prove the call wrote the direction. The
    // distance to run is zero here, and normalising it naively would divide by zero.
    Vec4 finish, direction{1.0f, 1.0f, 1.0f, 0.0f};
    ASSERT_TRUE(QueueTackleRun(tackler, ball, At(tackler), &finish, &direction, now, now + 9, 0, 1));
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.z, 0.0f);
    ASSERT_TRUE(QueueTackledFlight(holder, holder, At(holder), now, now + 9));
    // Runs past the end at nine ticks, so that a bad value from any step of the run or the flight
    // would have reached the transforms.
    Ticks(10);
    for (const CActorController* c :
         {static_cast<CActorController*>(tackler), static_cast<CActorController*>(holder)})
    {
        const Transform& t = c->actor->current;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(std::isfinite(t.matrix.m[r][k]));
    }
    EXPECT_AT(tackler, 0.0f, 20.0f, 0.0f);
    EXPECT_AT(holder, 10.0f, 20.0f, 0.0f);
}

TEST_F(TacklesTest, MissingEntitiesQueueNothing)
{
    const std::int32_t now = g.StepCounter;
    const Vec4 point{1.0f, 20.0f, 1.0f, 1.0f};
    EXPECT_FALSE(
        QueueInterceptSequence(g.Records, ball, holder, nullptr, point, nullptr, nullptr, now, now + 9));
    EXPECT_FALSE(
        QueueInterceptSequence(g.Records, nullptr, holder, tackler, point, nullptr, nullptr, now, now + 9));
    EXPECT_FALSE(QueueTackledFlight(nullptr, tackler, point, now, now + 9));
    EXPECT_FALSE(QueueBallSteal(ball, nullptr, holder, now, now + 9));
    EXPECT_FALSE(QueueRideWith(ball, nullptr));
    // Has no result checked here, so only the empty queues below show that it did nothing.
    QueueMoveAlongPoints(nullptr, point, 1.0f, now, now + 4);
    // Returning false is not enough: a sequence that queued the victim's flight before noticing
    // the missing tackler would leave a command behind in one of these queues.
    for (const CActorController* c :
         {static_cast<CActorController*>(holder), static_cast<CActorController*>(tackler), ball})
        for (std::int32_t q = 0; q < 5; ++q)
            EXPECT_EQ(c->actor->record->head[q], nullptr);
}

TEST_F(TacklesTest, PivotAndRideWith)
{
    const std::int32_t now = g.StepCounter;
    // An end of -1 becomes one tick after the start, hence the window from now + 9 to now + 10
    // below.
    QueueMoveAlongPoints(tackler, Vec4{1.0f, 2.0f, 3.0f, 0.0f}, 0.5f, now + 9, -1);
    const auto pivot = Queue(tackler, kQueueMotion);
    ASSERT_EQ(pivot.size(), 1u);
    // Type 2 is the pivot command, which the casts below depend on.
    EXPECT_EQ(pivot[0]->GetType(), 2);
    EXPECT_EQ(pivot[0]->start, now + 9);
    EXPECT_EQ(pivot[0]->end, now + 10);
    EXPECT_FLOAT_EQ(static_cast<const PivotCommand*>(pivot[0])->point.z, 3.0f);
    EXPECT_FLOAT_EQ(static_cast<const PivotCommand*>(pivot[0])->value, 0.5f);

    ASSERT_TRUE(QueueRideWith(ball, tackler));
    const auto carry = Queue(ball, kQueueMotion);
    ASSERT_EQ(carry.size(), 1u);
    EXPECT_EQ(carry[0]->start, now);
    EXPECT_EQ(carry[0]->end, kEndEndless);
    EXPECT_EQ(Move(carry[0])->attachedActor, tackler->actor);
    Ticks(2);
    // The pivot is not due until now + 9, so after two ticks the tackler still stands where SetUp
    // put it, and the ball must be there too.
    EXPECT_AT(ball, 0.0f, 20.0f, 0.0f);
}

} // namespace
