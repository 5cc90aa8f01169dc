// Queue windows, flushes, retire passes and the storage bound of entity records.
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/EntityRecord.h"
#include "support/ActorDoubles.h"
#include "support/AlertCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Two records side by side, the first bound to an actor and its controller.
class RecordFixture : public ::testing::Test
{
protected:
    // The actor, its controller and records[0] are linked by hand, because the builders reach the
    // record through controller, actor and record in turn. InitAll must run before any of this.
    // The clock starts at 100, so a start of 100 means now and 101 means later throughout the
    // tests.
    void SetUp() override
    {
        records = std::make_unique<CEntityRecord[]>(2);
        CEntityRecord::InitAll(records.get(), 2);
        actor.record = &records[0];
        actor.slotIndex = 0;
        actor.controller = &controller;
        controller.actor = &actor;
        records[0].actor = &actor;
        MatchClock::Set(100);
    }
    // The clock is shared between tests, so it must not stay at the last tick used here.
    void TearDown() override { MatchClock::Set(0); }

    CEntityRecord& record() { return records[0]; }
    int QueueLength(int q)
    {
        int n = 0;
        for (CActionCommand* c = record().head[q]; c; c = c->next)
            ++n;
        return n;
    }
    // Only the heads are checked, since a queue with a null head holds no command to walk to.
    bool AllEmpty()
    {
        for (CActionCommand* h : record().head)
            if (h)
                return false;
        return true;
    }
    // RetireExpired takes no tick and works from the match clock, so the clock is moved first. It
    // stays at that tick afterwards, which matters to commands queued later in the same test.
    void RetireAt(std::int32_t tick, bool retireHeld = true)
    {
        MatchClock::Set(tick);
        CEntityRecord::RetireExpired(&record(), retireHeld);
    }

    std::unique_ptr<CEntityRecord[]> records;
    TestActor actor;
    TestController controller;
};

TEST_F(RecordFixture, BuildersTurnEndMinusOneIntoOneFrame)
{
    struct Case
    {
        const char* what;
        CActionCommand* command;
    };
    AnimPlayParams params;
    AnimPlayParams_Init(&params);
    QueueAnimCommand(&actor, params, 120, -1);
    // The table is filled from left to right, so the animation tail is read after the animation
    // command was queued and before the flag command is built.
    const Case cases[] = {
        {"QueueCommand", QueueCommand(kQueueLinks, 17, -1, &actor, 120)},
        {"QueueMoveCommand", QueueMoveCommand(&controller, 120, -1)},
        {"QueueCallbackCommand", QueueCallbackCommand(&controller, 120, 7)},
        {"QueueAnimCommand", record().tail[kQueueAnimation]},
        {"QueueAnimFlagCommand", QueueAnimFlagCommand(&controller, 1.0f, 0.0f, 120, -1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.command, nullptr);
        EXPECT_EQ(c.command->start, 120);
        EXPECT_EQ(c.command->end, 121);
        EXPECT_EQ(c.command->owner, &actor);
    }
    // Every start lies at 120, ahead of the clock at 100, so the move command did not trigger a
    // flush and the storage was never rewound.
    EXPECT_EQ(record().rewound, 0);
}

TEST_F(RecordFixture, CommandIsDueOverItsWindowAndRetiresAfterItsLastTick)
{
    // The end is exclusive: a window of 101 to 105 covers four ticks.
    CActionCommand* c = QueueCommand(kQueueLinks, 17, 105, &actor, 101);
    ASSERT_NE(c, nullptr);
    // Due in ticks 101..104; the retire pass of tick 104 runs with the clock at 105.
    for (std::int32_t tick = 101; tick <= 104; ++tick)
    {
        RetireAt(tick);
        EXPECT_EQ(record().head[kQueueLinks], c) << tick;
    }
    // Progress counts the current frame as done: (frame - start + 1) / (end - start). Frame 101
    // gives 1/4 and frame 104 gives 4/4, so the last due tick reaches the full value.
    EXPECT_FLOAT_EQ(c->GetProgress(101), 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(c->GetProgress(104), 1.0f);
    RetireAt(105);
    EXPECT_EQ(record().head[kQueueLinks], nullptr);
    EXPECT_EQ(record().tail[kQueueLinks], nullptr);
    EXPECT_EQ(record().storageNext, record().storageBase);
    // This was the only command in the record, so retiring it also rewinds the storage.
    EXPECT_EQ(record().rewound, 1);
}

TEST_F(RecordFixture, ProgressOfAnEmptyOrNegativeSpanIsOne)
{
    struct Case
    {
        const char* what;
        std::int32_t start, end, override_;
        std::int32_t frame;
        float want;
    };
    // A span of zero or less yields 1 instead of a division. A positive override replaces the span
    // and the result is not clamped: frame 103 gives (103 - 100 + 1) / 2 = 2. The plain span gives
    // 5 / 10 = 0.5.
    const Case cases[] = {
        {"end equals start", 100, 100, 0, 100, 1.0f},
        {"end before start", 100, 90, 0, 100, 1.0f},
        {"negative override", 100, 110, -4, 103, 1.0f},
        {"override shorter than the span", 100, 110, 2, 103, 2.0f},
        {"plain span", 100, 110, 0, 104, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MoveCommand m;
        m.start = c.start;
        m.end = c.end;
        m.durationOverride = c.override_;
        EXPECT_FLOAT_EQ(m.GetProgress(c.frame), c.want);
        CActionCommand base;
        base.start = c.start;
        base.end = c.end;
        // The base command has no override of its own, so it is compared only where the override
        // is zero.
        if (c.override_ == 0)
        {
            EXPECT_FLOAT_EQ(base.GetProgress(c.frame), c.want);
        }
    }
}

TEST_F(RecordFixture, EndlessCommandSurvivesRetiresAndCountsOnlyAsADueHead)
{
    CActionCommand* link = QueueCommand(kQueueLinks, 17, 102, &actor, 100);
    CActionCommand* endless = QueueCommand(kQueueLinks, 17, kEndEndless, &actor, 100);
    ASSERT_NE(endless, nullptr);
    EXPECT_FALSE(CEntityRecord::HasEndlessCommand(&record())); // behind the link
    // The link ends at 102 and retires, which moves the endless command up to the head, where
    // HasEndlessCommand can see it.
    RetireAt(102);
    EXPECT_EQ(record().head[kQueueLinks], endless);
    EXPECT_TRUE(CEntityRecord::HasEndlessCommand(&record()));
    for (std::int32_t tick = 103; tick < 1103; ++tick)
        RetireAt(tick);
    EXPECT_EQ(record().head[kQueueLinks], endless);
    EXPECT_NE(link, endless);

    // An endless head not yet started does not count.
    CEntityRecord::ClearQueues(&record());
    // The loop left the clock at 1102, so a start of 2000 is still ahead and the head is not due.
    QueueCommand(kQueueMotion, 1, kEndEndless, &actor, 2000);
    EXPECT_FALSE(CEntityRecord::HasEndlessCommand(&record()));
    MatchClock::Set(2000);
    EXPECT_TRUE(CEntityRecord::HasEndlessCommand(&record()));
}

TEST_F(RecordFixture, MoveQueuedForNowFlushesEveryQueueAndALaterOneDoesNot)
{
    CActionCommand* queued[kCommandQueues];
    // One command goes into each of the five queues, all endless and started at 90, so that
    // nothing but a flush could remove them.
    const std::int32_t types[kCommandQueues] = {1, 6, 17, 19, 20};
    for (int q = 0; q < kCommandQueues; ++q)
        queued[q] = QueueCommand(q, types[q], kEndEndless, &actor, 90);

    // With the clock at 100, a start of 101 is still ahead, so the move is simply appended behind
    // the endless command in the motion queue.
    MoveCommand* later = QueueMoveCommand(&controller, 101, 110);
    ASSERT_NE(later, nullptr);
    for (int q = 0; q < kCommandQueues; ++q)
        EXPECT_EQ(queued[q]->state, kCommandQueued) << q;
    EXPECT_EQ(QueueLength(kQueueMotion), 2);

    // At this point the storage holds six commands. After the flush it holds only the new move, so
    // its end must lie lower.
    std::uint8_t* before = record().storageNext;
    // A start equal to the clock already counts as now, and the flush has to come before the new
    // move is allocated, or the move would be cancelled with the rest.
    MoveCommand* now = QueueMoveCommand(&controller, 100, 110);
    ASSERT_NE(now, nullptr);
    // The new move reuses the storage of the first command; the others still show the flush.
    for (int q = 1; q < kCommandQueues; ++q)
        EXPECT_EQ(queued[q]->state, kCommandCancelled) << q;
    // The move queued for later is flushed too, although its window had not opened yet.
    EXPECT_EQ(later->state, kCommandCancelled);
    EXPECT_EQ(record().head[kQueueMotion], now);
    EXPECT_EQ(QueueLength(kQueueMotion), 1);
    for (int q = 1; q < kCommandQueues; ++q)
        EXPECT_EQ(record().head[q], nullptr) << q;
    // The flush rewound the storage: the new move sits at its start.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(now), record().storageBase);
    EXPECT_LT(record().storageNext, before);
}

TEST_F(RecordFixture, FlushCancelsEveryCommandAndRewindsTheStorage)
{
    std::vector<CActionCommand*> queued;
    for (int q = 0; q < kCommandQueues; ++q)
        for (int i = 0; i < 2; ++i)
            queued.push_back(QueueCommand(q, q == 0 ? 2 : 17, kEndEndless, &actor, 90 + i));
    CEntityRecord::ClearQueues(&record());
    // The old pointers can still be read here because rewinding moves the storage position without
    // wiping the commands. The next append may overwrite them, so the states are checked first.
    for (CActionCommand* c : queued)
        EXPECT_EQ(c->state, kCommandCancelled);
    EXPECT_TRUE(AllEmpty());
    EXPECT_EQ(record().rewound, 1);
    // The next command after a flush is placed at the very start of the storage.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(QueueCommand(kQueueLinks, 17, -1, &actor, 100)),
              record().storageBase);
}

TEST_F(RecordFixture, StorageRewindsOnlyWhenAllFiveQueuesAreEmpty)
{
    QueueCommand(kQueueLinks, 17, 102, &actor, 100);
    QueueCommand(kQueueFields, 18, 104, &actor, 100);
    // Storage is not handed back command by command. This position must hold after the first
    // retire, because the command in the fields queue still lives behind the retired one.
    std::uint8_t* used = record().storageNext;
    RetireAt(102);
    EXPECT_EQ(record().head[kQueueLinks], nullptr);
    EXPECT_EQ(record().storageNext, used);
    EXPECT_EQ(record().rewound, 0);
    // With the last of the five queues empty, no command points into the storage any more and it
    // can be reused from its base.
    RetireAt(104);
    EXPECT_TRUE(AllEmpty());
    EXPECT_EQ(record().storageNext, record().storageBase);
    EXPECT_EQ(record().rewound, 1);
}

TEST_F(RecordFixture, FinishedCommandWaitsBehindARunningOne)
{
    CActionCommand* running = QueueCommand(kQueueMatchEvents, 8, 120, &actor, 100);
    CActionCommand* shortOne = QueueCommand(kQueueMatchEvents, 8, 101, &actor, 100);
    // The short command ended at 101, but retiring works from the head and stops at the running
    // one, so it stays linked.
    RetireAt(105);
    EXPECT_EQ(record().head[kQueueMatchEvents], running);
    EXPECT_EQ(running->next, shortOne);
    // Once the running head ends, the same pass goes on to the finished command behind it and
    // clears both.
    RetireAt(120);
    EXPECT_EQ(record().head[kQueueMatchEvents], nullptr);
}

TEST_F(RecordFixture, DueWalksStopAtTheFirstCommandNotDue)
{
    struct Case
    {
        const char* what;
        std::int32_t queue, type;
    };
    for (const Case c : {Case{"match events", kQueueMatchEvents, 8}, Case{"animation", kQueueAnimation, 20}})
    {
        SCOPED_TRACE(c.what);
        CEntityRecord::ClearQueues(&record());
        // At frame 100 the windows 99 to 102 and 100 to 101 are due, while the third starts at 105
        // and stops the walk. The fourth is due as well but is not visited, so the count is 2.
        CActionCommand* first = QueueCommand(c.queue, c.type, 102, &actor, 99);
        CActionCommand* second = QueueCommand(c.queue, c.type, 101, &actor, 100);
        QueueCommand(c.queue, c.type, 110, &actor, 105); // not yet due
        CActionCommand* behind = QueueCommand(c.queue, c.type, 110, &actor, 100);
        // Collecting the pointers checks the order of the visits as well as their number.
        std::vector<CActionCommand*> seen;
        EXPECT_EQ(
            CEntityRecord::WalkDue(&record(), c.queue, 100, [&](CActionCommand* x) { seen.push_back(x); }),
            2);
        EXPECT_EQ(seen, (std::vector<CActionCommand*>{first, second}));
        EXPECT_NE(behind, nullptr);
        // A head that is over but not yet retired stops the walk too.
        EXPECT_EQ(CEntityRecord::WalkDue(&record(), c.queue, 102, [](CActionCommand*) {}), 0);
    }
    // Queue 7 is outside the range 0 to 4 and counts as having nothing due.
    EXPECT_EQ(CEntityRecord::WalkDue(&record(), 7, 100, [](CActionCommand*) {}), 0);
}

TEST_F(RecordFixture, HeldCommandsRetireOnlyWhenTheCallerSaysSo)
{
    CActionCommand* held = QueueCommand(kQueueMotion, 1, kEndHeld, &actor, 100);
    // Passing time alone does not end a held command: even at 5000 it stays while the caller
    // passes false.
    RetireAt(5000, false);
    EXPECT_EQ(record().head[kQueueMotion], held);
    RetireAt(100, true); // whatever the frame
    EXPECT_EQ(record().head[kQueueMotion], nullptr);
}

TEST_F(RecordFixture, HoldFlagRetiresEveryQueuedCommand)
{
    QueueCommand(kQueueMotion, 1, kEndEndless, &actor, 100);
    QueueCommand(kQueueMotion, 1, 500, &actor, 200);
    QueueCommand(kQueueAnimation, 20, kEndHeld, &actor, 100);
    // The hold flag overrides each reason to stay: an endless end, a start still ahead at 200, and
    // a held end with retireHeld false.
    record().hold = 1;
    RetireAt(101, false);
    EXPECT_TRUE(AllEmpty());
    EXPECT_EQ(record().storageNext, record().storageBase);
}

TEST_F(RecordFixture, FullStorageRefusesTheCommandAndLeavesTheNeighbourAlone)
{
    std::vector<std::uint8_t> neighbour(sizeof(CEntityRecord));
    // The second record lies directly behind the first, so a write past the first one's storage
    // would show up as a change in this byte copy.
    std::memcpy(neighbour.data(), &records[1], sizeof(CEntityRecord));
    AlertCapture alerts;
    int appended = 0;
    // An endless tackle per append: nothing ever retires, so the storage fills.
    while (QueueCommand(kQueueMatchEvents, 11, kEndEndless, &actor, 100))
        ++appended;
    // Without permission to write, Create only reports the size, so a null place is fine. Adding
    // 15 and dividing rounds up to the next multiple of 16, for example 40 to 48, which is the
    // step the storage uses per command.
    const std::uint32_t rounded = (CActionCommand::Create(11, nullptr, false) + 15) / 16 * 16;
    // The division drops the remainder, because a tail too short for a whole command stays unused.
    EXPECT_EQ(appended, static_cast<int>(kCommandStorageBytes / rounded));
    EXPECT_EQ(std::memcmp(neighbour.data(), &records[1], sizeof(CEntityRecord)), 0);
    // The alert comes from the append that ended the loop. Each refusal reports itself, so the
    // second one below brings the count to 2.
    ASSERT_EQ(AlertCapture::Lines().size(), 1u);
    EXPECT_EQ(AlertCapture::Lines()[0],
              "CEntityRecord::AllocCommand WARNING storage full: slot 0, type 11\n");

    // A refusal leaves the record as it was.
    std::uint8_t* next = record().storageNext;
    CActionCommand* tail = record().tail[kQueueMatchEvents];
    EXPECT_EQ(QueueCommand(kQueueMatchEvents, 11, kEndEndless, &actor, 100), nullptr);
    EXPECT_EQ(record().storageNext, next);
    EXPECT_EQ(record().tail[kQueueMatchEvents], tail);
    // The old tail must not be linked to a command that was never allocated.
    EXPECT_EQ(tail->next, nullptr);
    EXPECT_EQ(AlertCapture::Lines().size(), 2u);
}

TEST_F(RecordFixture, UnknownTypeOrQueueIsRefused)
{
    struct Case
    {
        const char* what;
        std::int32_t type, queue;
    };
    // Valid types run from 0 to 20 and valid queues from 0 to 4. Each case breaks only one of the
    // two, so neither check can hide behind the other.
    const Case cases[] = {{"type 21", 21, 1}, {"type -1", -1, 1}, {"queue 5", 5, 5}, {"queue -1", 5, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CEntityRecord::AllocCommand(&record(), c.type, c.queue), nullptr);
        EXPECT_TRUE(AllEmpty());
        // A refusal must come before any storage is taken, otherwise repeated bad requests would
        // eat up the record.
        EXPECT_EQ(record().storageNext, record().storageBase);
    }
}

TEST_F(RecordFixture, BuildersWithoutActorOrRecordAppendNothing)
{
    TestController unbound;
    TestActor noRecord;
    TestController withActor;
    withActor.actor = &noRecord;
    AnimPlayParams params;
    AnimPlayParams_Init(&params);
    // The three controllers break the chain at different points: no actor, an actor without a
    // record, and no controller at all.
    for (CActorController* c :
         {static_cast<CActorController*>(&unbound), static_cast<CActorController*>(&withActor),
          static_cast<CActorController*>(nullptr)})
    {
        EXPECT_EQ(QueueMoveCommand(c, 100, 101), nullptr);
        EXPECT_EQ(QueueCallbackCommand(c, 100, 1), nullptr);
        EXPECT_EQ(QueueAnimCommand(c, params, 100, 101), nullptr);
        EXPECT_EQ(QueueAnimFlagCommand(c, 0.0f, 1.0f, 100, 101), nullptr);
        EXPECT_EQ(QueueAttachToActor(c, &controller), nullptr);
    }
    // Attaching also needs an actor on the target's side, even when the controller to be attached
    // is fully bound.
    EXPECT_EQ(QueueAttachToActor(&controller, &unbound), nullptr);
    EXPECT_EQ(QueueAttachToActor(&controller, nullptr), nullptr);
    EXPECT_EQ(QueueCommand(kQueueLinks, 17, -1, &noRecord, 100), nullptr);
    EXPECT_TRUE(AllEmpty());
}

TEST_F(RecordFixture, CreateGivesSizesAndWritesOnlyWhenAskedTo)
{
    alignas(16) std::uint8_t place[512];
    // The fill pattern makes any stray write visible, both for size queries and for refused types.
    std::memset(place, 0xAB, sizeof place);
    for (std::int32_t type = 0; type < kCommandTypes; ++type)
    {
        SCOPED_TRACE(type);
        const std::uint32_t size = CActionCommand::Create(type, place, false);
        EXPECT_GT(size, 0u);
        EXPECT_LE(size, sizeof place);
        for (std::uint8_t b : place)
            ASSERT_EQ(b, 0xAB);
    }
    // Zero is the sign of a refused type, and nothing is written even though writing was asked
    // for.
    EXPECT_EQ(CActionCommand::Create(21, place, true), 0u);
    EXPECT_EQ(CActionCommand::Create(-3, place, true), 0u);
    for (std::uint8_t b : place)
        ASSERT_EQ(b, 0xAB);

    for (std::int32_t type = 0; type < kCommandTypes; ++type)
    {
        // Each type is built over the previous one in the same buffer, so a field that a type
        // failed to set would still show the old value.
        CActionCommand::Create(type, place, true);
        const auto* c = reinterpret_cast<const CActionCommand*>(place);
        EXPECT_EQ(c->type, type);
        EXPECT_EQ(c->GetType(), type);
        // A command belongs to no queue until it is appended, and -1 marks that state.
        EXPECT_EQ(c->queue, -1);
        EXPECT_EQ(c->IsMatchEvent(), type >= 5 && type <= 16) << type;
    }
    // The largest types still leave room for several of each in one record.
    EXPECT_GE(kCommandStorageBytes / ((CActionCommand::Create(11, nullptr, false) + 15) / 16 * 16), 5u);
}

TEST_F(RecordFixture, MoveTakesItsStartFromTheActorAtItsFirstRunNotAtQueueTime)
{
    // The start is one tick ahead, so the move waits in its queue while the actor is moved below.
    MoveCommand* m = QueueMoveCommand(&controller, 101, 110);
    ASSERT_NE(m, nullptr);
    Transform target;
    Transform_ResetWithTranslation(target, 5.0f, 6.0f, 7.0f, 1.0f);
    ActionCommand_SetTarget(m, target);

    Transform later;
    Transform_ResetWithTranslation(later, 1.0f, 2.0f, 3.0f, 1.0f);
    later.vector = Vec4{0.5f, 0.0f, 0.0f, 0.0f};
    Transform_SetHeadingXYZ(later, 0.0f, 0.0f, -1.0f);
    actor.SetTransform(later);
    EXPECT_EQ(actor.transformsSet, 1);

    // The first call copies the placement passed to it into startPlacement. The capture therefore
    // reflects where the actor stands when the move begins, not where it stood when the move was
    // queued.
    ActionCommand_ApplyTransform(m, actor.current);
    EXPECT_FLOAT_EQ(m->startPlacement.matrix.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(m->startPlacement.matrix.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(m->startPlacement.matrix.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(m->startPlacement.vector.x, 0.5f);
    // The heading is part of the captured placement and sits in row 2 of the matrix, while the
    // translation sits in row 3.
    EXPECT_FLOAT_EQ(m->startPlacement.matrix.m[2][2], -1.0f);
    // Each part is captured once.
    Transform elsewhere;
    Transform_ResetWithTranslation(elsewhere, 9.0f, 9.0f, 9.0f, 1.0f);
    // If a later call captured again, the start would follow the actor and the move would never
    // run from a fixed point.
    ActionCommand_ApplyTransform(m, elsewhere);
    EXPECT_FLOAT_EQ(m->startPlacement.matrix.m[3][0], 1.0f);
    EXPECT_EQ(m->targetMode[kMovePosition], 1);
}

TEST_F(RecordFixture, CallbackDispatchSetsTheControllerKind)
{
    CallbackCommand* c = QueueCallbackCommand(&controller, 100, 13);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->queue, kQueueMatchEvents);
    c->Dispatch();
    // Dispatch passes the number given at queue time to the controller, and kinds shows that it
    // arrived exactly once.
    EXPECT_EQ(controller.stateWord, 13);
    EXPECT_EQ(controller.kinds, std::vector<std::int32_t>{13});
    GoalCommand goal;
    goal.Dispatch(); // the other match events dispatch nothing
    EXPECT_EQ(goal.teamIndex, -1);
}

TEST_F(RecordFixture, FieldCommandsRampFloatsAndSetRawWords)
{
    const float three = 3.0f;
    // The display words are raw 32-bit values, so floats go in and out by copying their bits
    // rather than by conversion.
    std::memcpy(&actor.display[0], &three, sizeof three);
    auto* ramp = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 18, 104, &actor, 100));
    ramp->field = kFieldDisplay0;
    ramp->to = 5.0f;
    // Frame 101 of the window 100 to 104 gives (1 + 1) / 4 = 0.5. The first run reads 3.0 from the
    // actor as the start, so the value becomes 3 + (5 - 3) x 0.5 = 4.
    ramp->Apply(actor, 101); // progress 0.5
    float value;
    std::memcpy(&value, &actor.display[0], sizeof value);
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_FLOAT_EQ(ramp->from, 3.0f);
    // Frame 103 is the last due one, where progress is 4 / 4 and the field lands exactly on its
    // goal.
    ramp->Apply(actor, 103);
    std::memcpy(&value, &actor.display[0], sizeof value);
    EXPECT_FLOAT_EQ(value, 5.0f);

    auto* set = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 19, -1, &actor, 100));
    set->field = kFieldDisplay2;
    // The word is stored bit for bit through toBits, with no ramp and no float conversion.
    set->toBits = 0xDEADBEEF;
    actor.display[2] = 7;
    set->Apply(actor, 100);
    EXPECT_EQ(actor.display[2], 0xDEADBEEFu);

    // A fresh field command names no field, so running it must leave the display words as they
    // are.
    auto* none = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 19, -1, &actor, 100));
    EXPECT_EQ(none->field, kFieldNone);
    none->toBits = 1;
    none->Apply(actor, 100);
    EXPECT_EQ(actor.display[0], 0x40A00000u); // 5.0f, untouched
    EXPECT_EQ(actor.display[1], 0u);
}

TEST_F(RecordFixture, AttachQueuesAnEndlessRelativeMoveAndClearsTheFirstDisplayWord)
{
    TestActor carrier;
    TestController carrierController;
    carrierController.actor = &carrier;
    const float two = 2.0f;
    std::memcpy(&actor.display[0], &two, sizeof two);

    MoveCommand* m = QueueAttachToActor(&controller, &carrierController);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->start, 100);
    // The attachment has no end of its own and lasts until a flush or another retire rule removes
    // it.
    EXPECT_EQ(m->end, kEndEndless);
    EXPECT_EQ(m->attachedActor, &carrier);
    EXPECT_TRUE(m->IsAttachment());
    EXPECT_EQ(m->targetMode[kMovePosition], 3);
    EXPECT_EQ(m->targetMode[kMoveVector], 3);
    EXPECT_FLOAT_EQ(m->target.matrix.m[3][3], 1.0f);
    // An attached move depends on the carrier's placement, so it is not ready until the carrier's
    // Committed is set.
    EXPECT_FALSE(m->IsReady());
    carrier.Committed = 1;
    EXPECT_TRUE(m->IsReady());

    // Attaching also queues a second command in the fields queue. Its window of 100 to 101 has
    // progress 1 in its only frame, so the word drops from 2.0 to 0 in one step.
    auto* field = static_cast<FieldCommand*>(record().head[kQueueFields]);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetType(), 18);
    EXPECT_EQ(field->end, 101);
    EXPECT_EQ(field->field, kFieldDisplay0);
    // Here the start value is already filled in at queue time, since the command has not been run
    // yet.
    EXPECT_FLOAT_EQ(field->from, 2.0f);
    EXPECT_FLOAT_EQ(field->to, 0.0f);
}

TEST(AnimPlayParams, InitSetsTheDefaultsAndTheCopyIsWhole)
{
    AnimPlayParams p;
    // Filling the bytes first makes it visible which fields the init sets and which it leaves
    // alone.
    std::memset(static_cast<void*>(&p), 0x5A, sizeof p);
    AnimPlayParams_Init(&p);
    EXPECT_EQ(p.mode, 0);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.handle, 0xFFFFFFFFu);
    EXPECT_EQ(p.row, -1);
    EXPECT_EQ(p.time, 100);
    EXPECT_EQ(p.timeToContact, 0);
    EXPECT_EQ(p.playMode, 0);
    EXPECT_EQ(p.flags, 0);
    EXPECT_FLOAT_EQ(p.speed, 1.0f);
    EXPECT_FLOAT_EQ(p.startFrame, 0.0f);
    std::uint32_t bits = 0;
    // The bits are compared instead of the float, so the check shows that the fill pattern
    // survived unchanged.
    std::memcpy(&bits, &p.direction.x, sizeof bits);
    EXPECT_EQ(bits, 0x5A5A5A5Au); // not the init's to set

    AnimCommand c;
    p.row = 12;
    p.direction.y = 3.0f;
    // The copy must carry changed fields, the direction and untouched defaults alike, so one of
    // each is checked.
    ActionCommand_CopyParams(&c, &p);
    EXPECT_EQ(c.request.row, 12);
    EXPECT_FLOAT_EQ(c.request.direction.y, 3.0f);
    EXPECT_EQ(c.request.handle, 0xFFFFFFFFu);
}

} // namespace
