/*
 * Carries out an entity's queued commands and moves its placement through three stages.
 * ApplyPositionCommand builds pending from current with the motion queue's due head and the due
 * field commands; CommitTransform then copies pending into current and committed. Match events and
 * animation requests come from their own queues in the same record, and each is marked as
 * dispatched so that it is handed on once. Without a bound record no queue is read.
 */
#include "Actors/Actor.h"

#include "GameUpdate/AnimObjControl/AnimationModel.h"

#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cstring>
#include <initializer_list>

namespace
{

constexpr float kStepsPerSecond = 24.0f;

// The window is half open: a command with start 10 and end 20 is due in frames 10 to 19, so one
// that starts at 20 follows it without a shared frame.
bool Due(const CActionCommand* c, std::int32_t now)
{
    return c->start <= now && now < c->end;
}

} // namespace

CActor::CActor()
{
    for (Transform* t : {&current, &pending, &committed})
    {
        t->vector = Vec4{};
        std::memset(&t->matrix, 0, sizeof t->matrix);
    }
    Matrix44_SetIdentity(current.matrix);
}

CEntityDesc* CActor::LookupDescription()
{
    return GetDescription(this);
}

void CActor::SetTransform(const Transform& placement)
{
    current = placement;
    // Pending is written too, because a commit that runs before the next position step would
    // otherwise bring the old placement back. Committed keeps its value until that commit.
    pending = placement;
    OnTransformSet(placement.matrix);
}

CEntityDesc* CActor::GetDescription(const CActor* actor)
{
    return actor ? GetEntityDescTable().Slot(actor->descIndex) : nullptr;
}

bool CActor::RunMatchCommands(std::int32_t)
{
    CMatchMode* mode = g_pMatchMode;
    if (!mode || !record)
        return false;
    bool handed = false;
    CEntityRecord::WalkDue(record, kQueueMatchEvents, MatchClock::Now(),
                           [&](CActionCommand* c)
                           {
                               if (!c->IsMatchEvent())
                                   return;
                               auto* event = static_cast<MatchEventCommand*>(c);
                               if (event->dispatched)
                                   return;
                               // Marked before the call, so a handler that walks this queue again
                               // does not receive the same event twice.
                               event->dispatched = 1;
                               mode->HandleMatchEvent(c);
                               handed = true;
                           });
    return handed;
}

void CActor::RunAnimCommands()
{
    AnimationModel* model = GetAnimModel();
    if (!record || !model)
        return;
    CEntityRecord::WalkDue(record, kQueueAnimation, MatchClock::Now(),
                           [model](CActionCommand* c)
                           {
                               if (c->GetType() != 20)
                                   return;
                               auto* anim = static_cast<AnimCommand*>(c);
                               if (anim->dispatched)
                                   return;
                               model->PlayRequest(&anim->request);
                               anim->dispatched = 1;
                           });
}

MoveCommand* CActor::DueMove() const
{
    MoveCommand* head = HeadMove();
    const std::int32_t now = MatchClock::Now();
    return head && Due(head, now) ? head : nullptr;
}

MoveCommand* CActor::HeadMove() const
{
    CActionCommand* head = record ? record->head[kQueueMotion] : nullptr;
    return head && head->GetType() == 1 ? static_cast<MoveCommand*>(head) : nullptr;
}

bool CActor::AreCommandsReady() const
{
    if (!record)
        return true;
    const std::int32_t now = MatchClock::Now();
    for (const CActionCommand* head : record->head)
        if (head && Due(head, now) && !head->IsReady())
            return false;
    return true;
}

void CActor::ApplyPositionCommand()
{
    // Starting from current means that a step in which no handler writes leaves the actor where it
    // is, at velocity 0.
    pending = current;
    pending.vector = Vec4{};
    if (!record)
    {
        OnNoPositionCommand();
        return;
    }
    const std::int32_t now = MatchClock::Now();
    CActionCommand* head = record->head[kQueueMotion];
    if (!head || !Due(head, now))
        OnNoPositionCommand();
    else
    {
        head->state = kCommandStarted;
        switch (head->GetType())
        {
            case 1:
            {
                auto& move = static_cast<MoveCommand&>(*head);
                ActionCommand_ApplyTransform(&move, current);
                BlendMotion(move, now);
                break;
            }
            case 2:
            {
                auto& pivot = static_cast<PivotCommand&>(*head);
                // The word latches the start: the placement is captured on the first due step and
                // later steps compute from it. Capturing it again each step would add the turn to
                // an already turned placement.
                if (!pivot.word)
                {
                    pivot.placement = current;
                    pivot.word = 1;
                }
                OrbitMotion(pivot, now);
                break;
            }
            case 3:
            {
                auto& hover = static_cast<HoverCommand&>(*head);
                if (!hover.word)
                {
                    hover.placement = current;
                    hover.word = 1;
                }
                HoverMotion(hover, now);
                break;
            }
            case 4:
            {
                auto& flight = static_cast<BallisticCommand&>(*head);
                if (!flight.word)
                {
                    flight.placement = current;
                    flight.word = 1;
                }
                BallisticMotion(flight, now);
                break;
            }
            // Another type is marked as started but moves nothing, and OnNoPositionCommand is not
            // called for it.
            default:
                break;
        }
    }
    // Unlike the motion queue, the whole field queue is walked, so several field commands can act
    // in one step. The link is read after Apply, so Apply must leave the command in the queue.
    for (CActionCommand* c = record->head[kQueueFields]; c; c = c->next)
        if (Due(c, now) && (c->GetType() == 18 || c->GetType() == 19))
            static_cast<FieldCommand*>(c)->Apply(*this, now);
}

void CActor::CommitTransform()
{
    const float k = 1.0f / kStepsPerSecond;
    // The old velocity is needed here, so this comes before current is overwritten.
    acceleration = Vec4{(pending.vector.x - current.vector.x) * k, (pending.vector.y - current.vector.y) * k,
                        (pending.vector.z - current.vector.z) * k, 0.0f};
    current = pending;
    committed = current;
}
