/*
 * Appends timed commands to the queues of an entity's record. The typed builders go through
 * QueueCommand, which allocates the command in the record and sets its window and owner; they then
 * cast the result and fill in the fields of that type, so the type number passed must match the
 * cast. The commands live in the record's storage, so a caller may adjust a returned one but does
 * not own it.
 */
#include "Gameplay/Team/ActionQueue.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cstring>

namespace
{

CActor* ActorOf(CActorController* controller)
{
    return controller ? controller->actor : nullptr;
}

} // namespace

CActionCommand* QueueCommand(std::int32_t queue, std::int32_t type, std::int32_t end, CActor* actor,
                             std::int32_t start)
{
    if (!actor || !actor->record)
        return nullptr;
    CActionCommand* c = CEntityRecord::AllocCommand(actor->record, type, queue);
    if (!c)
        return nullptr;
    c->start = start;
    // An end of -1 with start 100 gives the window [100, 101), due at frame 100 alone.
    c->end = end == -1 ? start + 1 : end;
    c->owner = actor;
    actor->record->rewound = 0;
    return c;
}

MoveCommand* QueueMoveCommand(CActorController* controller, std::int32_t start, std::int32_t end)
{
    CActor* actor = ActorOf(controller);
    if (!actor || !actor->record)
        return nullptr;
    // The flush has to come before the append, or it would remove the new move too. A later start
    // leaves the queues as they are, so the move joins what is already planned.
    if (start == MatchClock::Now())
        CEntityRecord::ClearQueues(actor->record);
    return static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, end, actor, start));
}

CallbackCommand* QueueCallbackCommand(CActorController* controller, std::int32_t start, std::int32_t value)
{
    auto* c =
        static_cast<CallbackCommand*>(QueueCommand(kQueueMatchEvents, 5, -1, ActorOf(controller), start));
    // A non-null command implies a non-null controller, because ActorOf turns a null one into a
    // null actor and QueueCommand then refuses.
    if (c)
    {
        c->controller = controller;
        c->value = value;
    }
    return c;
}

AnimPlayParams* QueueAnimCommand(CActor* actor, const AnimPlayParams& params, std::int32_t start,
                                 std::int32_t end)
{
    auto* c = static_cast<AnimCommand*>(QueueCommand(kQueueAnimation, 20, end, actor, start));
    if (!c)
        return nullptr;
    ActionCommand_CopyParams(c, &params);
    // This is the command's own copy, so the caller may pass a local request and still change the
    // queued one through the pointer.
    return &c->request;
}

AnimPlayParams* QueueAnimCommand(CActorController* controller, const AnimPlayParams& params,
                                 std::int32_t start, std::int32_t end)
{
    return QueueAnimCommand(ActorOf(controller), params, start, end);
}

MoveCommand* QueueAttachToActor(CActorController* controller, CActorController* otherController)
{
    CActor* other = ActorOf(otherController);
    CActor* actor = ActorOf(controller);
    if (!other || !actor || !actor->record)
        return nullptr;
    const std::int32_t now = MatchClock::Now();
    MoveCommand* move = QueueMoveCommand(controller, now, kEndEndless);
    // QueueMoveCommand has just flushed the queues, since the start is now; the display ramp must
    // therefore be queued after it.
    if (!move)
        return nullptr;
    move->attachedActor = other;
    ActionCommand_SetTargetPosition(move, 0.0f, 0.0f, 0.0f, 3);
    move->target.vector = Vec4{};
    move->targetMode[kMoveVector] = 3;
    move->attachment = 1;

    auto* field = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 18, -1, actor, now));
    if (field)
    {
        field->field = kFieldDisplay0;
        // The word holds float bits, so they are copied rather than converted. Without a word
        // fromGiven stays 0.
        if (const std::uint32_t* word = actor->FieldWord(kFieldDisplay0))
        {
            std::memcpy(&field->from, word, sizeof field->from);
            field->fromGiven = 1;
        }
        // On its single due frame the progress is (0 + 1) / 1 = 1.0, so the ramp lands on this
        // value at once.
        field->to = 0.0f;
    }
    return move;
}

FieldCommand* QueueAnimFlagCommand(CActorController* controller, float fieldFrom, float fieldTo,
                                   std::int32_t start, std::int32_t end)
{
    auto* c = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 18, end, ActorOf(controller), start));
    if (c)
    {
        c->field = kFieldDisplay0;
        c->from = fieldFrom;
        c->to = fieldTo;
        // Stops Apply from replacing the given start with the word's current value. From 1.0 to
        // 0.0 over [10, 14) it writes 0.75, 0.5, 0.25 and 0.0 at frames 10 to 13.
        c->fromGiven = 1;
    }
    return c;
}
