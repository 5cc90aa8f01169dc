// The kind classes of actors and controllers, the root position step and the commit.
#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/EntityRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// Builds one actor and one controller of each kind and checks the fixed answers of their class:
// kind number, field words, player and holdable tests, and what a reset draws or clears. The later
// tests join one actor, its controller and a record, queue commands against the match clock, and
// read the result from the actor's pending placement or its field word. That clock is global, so
// the binding sets it to 10 and puts it back to 0 when it goes.
TEST(ActorKinds, KindsAndTheirDisplayWords)
{
    CChaserActor chaser;
    CKeeperActor keeper;
    CBeaterActor beater;
    CSeekerActor seeker;
    CRefereeActor referee;
    CLobbetActor lobbet;
    CRamballActor ramball;
    CGlintetActor glintet;
    CBatActor bat;
    CTargetActor target;
    struct Case
    {
        CActor* actor;
        std::int32_t kind;
        // words[w] tells whether FieldWord(w) must give a pointer; word 3 is null for every kind.
        bool words[3];
    };
    const Case cases[] = {
        {&chaser, 0, {false, false, true}},  {&keeper, 1, {false, false, true}},
        {&beater, 2, {false, false, true}},  {&seeker, 3, {false, false, true}},
        {&referee, 4, {false, false, true}}, {&lobbet, 5, {true, true, false}},
        {&ramball, 6, {true, true, true}},   {&glintet, 7, {true, true, true}},
        {&bat, 8, {false, false, false}},    {&target, 9, {true, true, true}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.actor->GetKind(), c.kind);
        for (std::uint32_t w = 0; w < 3; ++w)
            EXPECT_EQ(c.actor->FieldWord(w) != nullptr, c.words[w]) << c.kind << " word " << w;
        EXPECT_EQ(c.actor->FieldWord(3), nullptr);
        EXPECT_EQ(c.actor->GetAnimModel(), nullptr);
        EXPECT_EQ(c.actor->ReservedValue(7), 48);
    }
    EXPECT_FLOAT_EQ(chaser.playbackFactor, 1.0f);
}

TEST(ControllerKinds, TypesAndTests)
{
    CChaserController chaser;
    CKeeperController keeper;
    CBeaterController beater;
    CSeekerController seeker;
    CRefereeController referee;
    CLobbetController lobbet;
    CRamballController ramball;
    CGlintetController glintet;
    CBatController bat;
    CTargetController target;
    // The position in this array is the type number expected, so the order matters: 0 to 4 are the
    // players, 5 and 7 the holdable balls, and 6 is a ball that cannot be held.
    const CActorController* all[10] = {&chaser, &keeper,  &beater,  &seeker, &referee,
                                       &lobbet, &ramball, &glintet, &bat,    &target};
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ(all[k]->GetType(), k);
        EXPECT_EQ(all[k]->IsPlayer(), k <= 4) << k;
        EXPECT_EQ(all[k]->IsHoldable(), k == 5 || k == 7) << k;
    }
    EXPECT_FLOAT_EQ(beater.batPlacement.matrix.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(ramball.extraPlacement.matrix.m[0][0], 1.0f);
}

TEST(ControllerKinds, PlayerResetDrawsTheReactionFactorAndFramesToReach)
{
    // A fixed seed makes the draws repeatable, so the comparison of the first and last factor
    // below cannot fail by chance.
    Random_Seed(5);
    CChaserController c;
    float first = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        c.Reset();
        EXPECT_GE(c.reactionFactor, 0.9f);
        EXPECT_LE(c.reactionFactor, 1.1f);
        if (i == 0)
            first = c.reactionFactor;
    }
    c.Reset();
    EXPECT_NE(c.reactionFactor, first); // drawn anew (the generator moved on)
    EXPECT_EQ(c.minusOneWord, -1);
    EXPECT_FLOAT_EQ(c.GetMaxSpeed(), 10.0f);
    Transform far;
    Transform_ResetWithTranslation(far, 15.0f, 20.0f, 0.0f, 1.0f); // 25 units away
    // sqrt(15² + 20²) = 25 units at a speed of 10 take 2.5 seconds, which is 60 frames at 24 a
    // second.
    EXPECT_EQ(c.FramesToReach(far), 60);

    CGlintetController g;
    CBatController holder;
    g.holder = &holder;
    g.stateWord = 3;
    g.Reset();
    EXPECT_EQ(g.holder, nullptr);
    EXPECT_EQ(g.stateWord, 0);
    EXPECT_EQ(g.slotIndex, -1);
}

// One actor bound to a record, as the match binds it.
struct Bound
{
    Bound()
    {
        // The record is initialised as an array of one, and then the links are made in both
        // directions: record with actor, actor with controller.
        CEntityRecord::InitAll(record.get(), 1);
        record->actor = &actor;
        actor.record = record.get();
        actor.controller = &controller;
        controller.actor = &actor;
        MatchClock::Set(10);
    }
    ~Bound() { MatchClock::Set(0); }
    std::unique_ptr<CEntityRecord> record = std::make_unique<CEntityRecord>();
    CTargetActor actor;
    CTargetController controller;
};

TEST(ActorRoot, LinearBlendExtrapolatesPastItsEndAndTheCommitKeepsPrevEqual)
{
    Bound b;
    Transform start;
    Transform_ResetWithTranslation(start, 0.0f, 0.0f, 0.0f, 1.0f);
    b.actor.SetTransform(start);
    // The current frame counts as done, so progress is (10 - 8 + 1) / 4.
    MoveCommand* m = QueueMoveCommand(&b.controller, 8, 12); // span 4; at frame 10 progress 3/4
    ASSERT_NE(m, nullptr);
    ActionCommand_SetTargetPosition(m, 8.0f, 4.0f, 0.0f, 1);
    ASSERT_TRUE(b.actor.AreCommandsReady());
    b.actor.ApplyPositionCommand();
    EXPECT_FLOAT_EQ(b.actor.pending.matrix.m[3][0], 6.0f);
    // The velocity is the step from the current position, 0 to 6 in one frame, times 24 frames a
    // second.
    EXPECT_FLOAT_EQ(b.actor.pending.vector.x, 6.0f * 24.0f);
    EXPECT_EQ(m->state, kCommandStarted);

    // The override replaces the span of 4 while the three elapsed frames stay, so x = 8 * 3/2 =
    // 12.
    m->durationOverride = 2; // progress 3/2: past the end, extrapolated
    b.actor.ApplyPositionCommand();
    EXPECT_FLOAT_EQ(b.actor.pending.matrix.m[3][0], 12.0f);

    // A commit with an unchanged velocity: zero acceleration, and the matrices agree.
    b.actor.pending.vector = b.actor.current.vector;
    b.actor.CommitTransform();
    EXPECT_FLOAT_EQ(b.actor.acceleration.x, 0.0f);
    EXPECT_FLOAT_EQ(b.actor.acceleration.y, 0.0f);
    // The comparison is bytewise, so even a rounding difference between the two matrices would
    // fail.
    EXPECT_EQ(std::memcmp(&b.actor.GetMatrix(), &b.actor.GetPrevMatrix(), sizeof(Matrix44)), 0);
}

TEST(ActorRoot, FieldQueueAndMatchCommandsWithoutAMode)
{
    Bound b;
    // ApplyPositionCommand also runs the field queue: 2 + (4 - 2) * 1/4 = 2.5.
    ASSERT_NE(QueueAnimFlagCommand(&b.controller, 2.0f, 4.0f, 10, 14), nullptr); // progress 1/4
    b.actor.ApplyPositionCommand();
    float v;
    // The field word is an integer that holds the bits of a float, hence the copy instead of a
    // cast.
    std::memcpy(&v, b.actor.FieldWord(0), sizeof v);
    EXPECT_FLOAT_EQ(v, 2.5f);

    CallbackCommand* c = QueueCallbackCommand(&b.controller, 10, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(b.actor.RunMatchCommands(0)); // no match mode: nothing handed on
    EXPECT_EQ(c->dispatched, 0);
    EXPECT_EQ(b.controller.stateWord, 0);
}

} // namespace
