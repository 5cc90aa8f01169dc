// Shots on a started match: the ball's plan through the hoop with the goal one tick before it
// arrives, the combo shot's form, and the placement of a rider's hands at a point.
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "TeamActionFixture.h"

namespace
{

// Queues a shot or a hand placement for one rider, then checks the commands left in the queues of
// the shooter and the ball, and in one case runs the ticks to see the goal happen. Shooter and
// ball start together at x 60, and the hoop is copied from the mode's table. The mode's own update
// is off from SetUp to TearDown, so ticks carry out the queued commands without the match's play
// joining in.
class ShotsTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        g.SetModeUpdateEnabled(false);
        shooter = Chaser(0, 0);
        ball = Mode().Lobbet;
        Put(shooter, Vec4{60, 20, 0, 1});
        Put(ball, Vec4{60, 20, 0, 1});
        const HoopEntry& h = Mode().Hoops[1];
        hoop = Vec4{h.x, h.y, h.z, 1.0f};
    }
    void TearDown() override
    {
        g.SetModeUpdateEnabled(true);
        TeamActionFixture::TearDown();
    }
    // (start, value) of the type-5 commands of the entity's match queue, in queue order.
    static std::vector<std::pair<std::int32_t, std::int32_t>> States(const CActorController* c)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (const CActionCommand* k : Queue(c, kQueueMatchEvents))
            if (k->GetType() == 5)
                out.emplace_back(k->start, static_cast<const CallbackCommand*>(k)->value);
        return out;
    }
    // The cast is unchecked: T has to be the command class that belongs to the type number given.
    // Gives null when the queue has no such command.
    template <class T> static const T* First(const CActorController* c, std::int32_t q, std::int32_t type)
    {
        for (const CActionCommand* k : Queue(c, q))
            if (k->GetType() == type)
                return static_cast<const T*>(k);
        return nullptr;
    }

    CPlayerController* shooter = nullptr;
    CActorController* ball = nullptr;
    Vec4 hoop;
};

TEST_F(ShotsTest, TheBallGoesThroughTheHoopWithTheGoalATickBefore)
{
    // A flight of 12 ticks: the states fall at s, s + 1 and s + 10, the goal at s + 11 and the
    // arrival at s + 12.
    const std::int32_t s = g.StepCounter, e = s + 12;
    ASSERT_TRUE(QueueShot(shooter, ball, hoop, 1, 0, s, e, 1, 1));
    using V = std::vector<std::pair<std::int32_t, std::int32_t>>;
    EXPECT_EQ(States(ball), (V{{s, 8}, {s + 1, 9}, {e - 2, 10}}));
    const auto* goal = First<GoalCommand>(ball, kQueueMatchEvents, 6);
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(goal->start, e - 1);
    EXPECT_EQ(goal->end, e);
    EXPECT_EQ(goal->teamIndex, 0);
    EXPECT_EQ(goal->value, 1);
    EXPECT_EQ(goal->scorer, shooter->actor);
    EXPECT_EQ(goal->announce, 1);
    const auto* after = First<TeamValueCommand>(ball, kQueueMatchEvents, 7);
    ASSERT_NE(after, nullptr);
    // The last tick of the 24 that follow the arrival, so it ends together with the ball's second
    // motion at e + 24.
    EXPECT_EQ(after->start, e + 23);
    EXPECT_EQ(after->end, e + 24);
    const auto q0 = Queue(ball, kQueueMotion);
    ASSERT_EQ(q0.size(), 2u);
    EXPECT_EQ(q0[0]->end, e);
    EXPECT_EQ(static_cast<const MoveCommand*>(q0[0])->arcKind, 0);
    // The second motion starts on the tick where the first ends, which leaves the ball no gap at
    // the hoop.
    EXPECT_EQ(q0[1]->GetType(), 4);
    EXPECT_EQ(q0[1]->start, e);
    EXPECT_EQ(q0[1]->end, e + 24);
    const auto* throwCommand = First<ThrowCommand>(shooter, kQueueMatchEvents, 12);
    ASSERT_NE(throwCommand, nullptr);
    EXPECT_EQ(throwCommand->flagA, 0);
    EXPECT_EQ(throwCommand->flagB, 0);
    // The shooter's actor has no model here: no throw animation.
    EXPECT_TRUE(Queue(shooter, kQueueAnimation).empty());

    // Eleven ticks bring the counter to e - 1, where the goal command starts but has not run yet.
    // The twelfth runs it and also completes the flight, so the event and the ball's arrival are
    // seen after the same tick.
    raised.clear();
    Ticks(e - s - 1);
    EXPECT_EQ(Count("GoalEvent"), 0);
    Ticks(1);
    EXPECT_EQ(Count("GoalEvent"), 1);
    EXPECT_VEC3(At(ball), hoop.x, hoop.y, hoop.z);
}

TEST_F(ShotsTest, FormsOfTheShot)
{
    const struct
    {
        const char* what;
        bool combo;
        // The two inputs act apart: special sets the throw's flag, the arc and the second display
        // value, while states decides both the state commands and the goal's announcement. The
        // combo shares the throw flag and display value of a special shot but keeps arc 0.
        std::uint8_t special, states;
        std::uint8_t throwFlag, arc, announce;
        float second;
        std::size_t stateCount;
    } cases[] = {
        {"plain", false, 0, 1, 0, 0, 1, 0.0f, 3},
        {"special", false, 1, 1, 1, 1, 1, 1.0f, 3},
        {"without states", false, 0, 0, 0, 0, 0, 0.0f, 0},
        {"combo", true, 0, 0, 1, 0, 1, 1.0f, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // No tick runs between the cases, so s is the same for each. Placing both again clears
        // what the case before queued, which the exact counts below depend on.
        Put(shooter, Vec4{60, 20, 0, 1});
        Put(ball, Vec4{60, 20, 0, 1});
        const std::int32_t s = g.StepCounter;
        // The combo call takes its number before the hoop and has no argument for special or
        // states, so those two columns go unused in its row.
        if (c.combo)
            QueueComboShot(shooter, ball, 1, hoop, s, s + 10);
        else
            QueueShot(shooter, ball, hoop, 1, c.special, s, s + 10, c.states, 1);
        EXPECT_EQ(States(ball).size(), c.stateCount);
        EXPECT_EQ(First<ThrowCommand>(shooter, kQueueMatchEvents, 12)->flagA, c.throwFlag);
        EXPECT_EQ(Moves(ball)[0]->arcKind, c.arc);
        EXPECT_EQ(First<GoalCommand>(ball, kQueueMatchEvents, 6)->announce, c.announce);
        const auto* second = First<FieldCommand>(ball, kQueueFields, 18);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->field, kFieldDisplay1);
        EXPECT_EQ(second->fromGiven, 1);
        // Equal ends make the field hold one value for the whole command instead of ramping.
        EXPECT_EQ(second->from, c.second);
        EXPECT_EQ(second->to, c.second);
    }
}

TEST_F(ShotsTest, PlacementPutsTheHandsAtThePoint)
{
    const Vec4 point{10, 20, 5, 1};
    const struct
    {
        std::int32_t moveKind;
        Vec4 direction;
        // The hands' height is taken off the point's y by kind: 2.75 for kinds 0 and 4, 1.75 for
        // kind 5, 2.25 for kind 3. The vector is the direction's horizontal part brought to length
        // 15, so {3, 1, 0} gives {15, 0, 0} and the length of the input does not matter.
        Vec4 at, vector;
    } cases[] = {
        {0, Vec4{0, 0, 2, 0}, Vec4{10, 17.25f, 5, 1}, Vec4{0, 0, 15, 0}},
        {5, Vec4{3, 1, 0, 0}, Vec4{10, 18.25f, 5, 1}, Vec4{15, 0, 0, 0}},
        // Kind 3 holds the hands a little behind: 0.15 against the facing.
        {3, Vec4{1, 0, 0, 0}, Vec4{9.85f, 17.75f, 5, 1}, Vec4{15, 0, 0, 0}},
        // A direction with no horizontal part: no speed, the axes untouched.
        {4, Vec4{0, 1, 0, 0}, Vec4{10, 17.25f, 5, 1}, Vec4{0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.moveKind);
        Put(shooter, Vec4{0, 20, 0, 1});
        shooter->moveKind = c.moveKind;
        const std::int32_t s = g.StepCounter;
        // With -1 as the end the move lasts a single tick, from s to s + 1.
        QueueShotPlacement(shooter, point, c.direction, s, -1);
        const auto moves = Moves(shooter);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0]->end, s + 1);
        EXPECT_EQ(moves[0]->targetMode[kMoveAxes], 4);
        EXPECT_VEC3(TargetOf(moves[0]), c.at.x, c.at.y, c.at.z);
        EXPECT_VEC3(moves[0]->target.vector, c.vector.x, c.vector.y, c.vector.z);
        // Back to kind 0, so that the next case's Put places the rider in the same state as the
        // first.
        shooter->moveKind = 0;
    }
}

} // namespace
