#include "Actors/Actor.h"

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

bool Due(const CActionCommand* c, std::int32_t now)
{
    return c->start <= now && now < c->end;
}

void CopyAxes(Matrix44& to, const Matrix44& from)
{
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c)
            to.m[row][c] = from.m[row][c];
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
                               event->dispatched = 1;
                               mode->HandleMatchEvent(c);
                               handed = true;
                           });
    return handed;
}

void CActor::RunAnimCommands()
{
    if (!record || !GetAnimModel())
        return;
    // The model's play request arrives with the actors' animation work; until then a command
    // handed to a model is only marked.
    CEntityRecord::WalkDue(record, kQueueAnimation, MatchClock::Now(),
                           [](CActionCommand* c)
                           {
                               if (c->GetType() == 20)
                                   static_cast<AnimCommand*>(c)->dispatched = 1;
                           });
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
                if (!pivot.word)
                {
                    pivot.placement = current;
                    pivot.word = 1;
                }
                MoveOrbit(pivot, now);
                break;
            }
            case 3:
            case 4:
            {
                // Types 3 and 4 share their layout; only the handler differs.
                auto& ball = static_cast<HoverCommand&>(*head);
                if (!ball.word)
                {
                    ball.placement = current;
                    ball.word = 1;
                }
                if (head->GetType() == 3)
                    HoverMotion(*head, now);
                else
                    BallisticMotion(*head, now);
                break;
            }
            default:
                break;
        }
    }
    for (CActionCommand* c = record->head[kQueueFields]; c; c = c->next)
        if (Due(c, now) && (c->GetType() == 18 || c->GetType() == 19))
            static_cast<FieldCommand*>(c)->Apply(*this, now);
}

void CActor::CommitTransform()
{
    const float k = 1.0f / kStepsPerSecond;
    acceleration = Vec4{(pending.vector.x - current.vector.x) * k, (pending.vector.y - current.vector.y) * k,
                        (pending.vector.z - current.vector.z) * k, 0.0f};
    current = pending;
    committed = current;
}

void CActor::BlendMotion(MoveCommand& command, std::int32_t frame)
{
    const Matrix44& start = command.startPlacement.matrix;
    Vec4 s{start.m[3][0], start.m[3][1], start.m[3][2], 1.0f};
    Vec4 e{command.target.matrix.m[3][0], command.target.matrix.m[3][1], command.target.matrix.m[3][2], 1.0f};
    const CActor* reference = command.attachedActor;
    switch (command.targetMode[kMovePosition])
    {
        case 0:
            e = s;
            break;
        case 3:
            if (reference)
            {
                e.x += reference->current.matrix.m[3][0];
                e.y += reference->current.matrix.m[3][1];
                e.z += reference->current.matrix.m[3][2];
            }
            break;
        default:
            break;
    }
    const float t = command.GetProgress(frame);
    Matrix44& m = pending.matrix;
    m.m[3][0] = s.x * (1.0f - t) + e.x * t;
    m.m[3][1] = s.y * (1.0f - t) + e.y * t;
    m.m[3][2] = s.z * (1.0f - t) + e.z * t;
    m.m[3][3] = 1.0f;
    pending.vector = Vec4{(m.m[3][0] - current.matrix.m[3][0]) * kStepsPerSecond,
                          (m.m[3][1] - current.matrix.m[3][1]) * kStepsPerSecond,
                          (m.m[3][2] - current.matrix.m[3][2]) * kStepsPerSecond, 0.0f};

    switch (command.targetMode[kMoveAxes])
    {
        case 1:
        {
            Quat q;
            Quat_Slerp(q, Matrix44_ToQuat(start), Matrix44_ToQuat(command.target.matrix), t);
            Matrix44 r;
            Quat_ToMatrix44(r, q);
            CopyAxes(m, r);
            break;
        }
        case 3:
            if (reference)
                CopyAxes(m, reference->current.matrix);
            break;
        default:
            break;
    }
    switch (command.targetMode[kMoveVector])
    {
        case 1:
            pending.vector = command.target.vector;
            break;
        case 2:
            pending.vector.y = command.target.vector.y;
            break;
        default:
            break;
    }
}
