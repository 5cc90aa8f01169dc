// Catches: a rider taking a loose or flying ball, and a keeper's catch animation.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/Team.h"

namespace
{

// Queues the commands for a catch over a window of ticks, on the ball and on the rider or keeper
// taking it. Both entry points turn away a missing controller or actor, reset both queues from the
// start tick, queue their commands and then run the match commands of both. The attaching catch
// moves the rider to the given placement and hands over possession in the last tick of the window.
// The keeper's catch queues no movement of its own, just a team notice and an animation. Direction
// supplies the unit vectors the animations are aimed with.
Vec4 Direction(const Vec4& to, const Vec4& from)
{
    Vec4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    return Vec3_NormaliseInPlace(d);
}

} // namespace

bool QueueCatchAttach(CEntityRecord*, CActorController* ball, CPlayerController* catcher,
                      const Transform& placement, std::uint8_t extraMove, std::int32_t start,
                      std::int32_t end, std::uint8_t secondForm)
{
    if (!ball || !ball->actor || !catcher || !catcher->actor)
        return false;
    // An end of -1 means a window of one tick, so last - 1 below is then the start tick itself.
    const std::int32_t last = end == -1 ? start + 1 : end;
    Behaviour_StartNowReset(ball, start);
    Behaviour_StartNowReset(catcher, start);

    const Matrix44& c = placement.matrix;
    const Vec4 forward{c.m[2][0], c.m[2][1], c.m[2][2], c.m[2][3]};
    const Vec4 point{c.m[3][0], c.m[3][1], c.m[3][2], 1.0f};
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, catcher->actor, start));
    if (move)
    {
        move->attachedActor = ball->actor;
        if (extraMove)
            move->arcKind = 1;
        Transform target;
        Transform_Reset(target);
        Transform_SetHeading(target, forward);
        // The catcher arrives with 5 times the forward axis as its vector and no vertical part, so
        // a tilted placement does not send it up or down.
        target.vector = Vec4{forward.x * 5.0f, 0.0f, forward.z * 5.0f, forward.w};
        target.matrix.m[3][0] = point.x;
        target.matrix.m[3][1] = point.y;
        target.matrix.m[3][2] = point.z;
        target.matrix.m[3][3] = 1.0f;
        ActionCommand_SetTarget(move, target);
    }
    Vec4 offset;
    const std::uint8_t computer = catcher->team && catcher->team->IsAIControlled() ? 1 : 0;
    // The animation is asked for even when the move was refused, because it stands first in the
    // condition. Its offset shifts the end point set above, so this must come after SetTarget.
    if (Behaviour_SpecialAnim(catcher, 9, forward,
                              Direction(Behaviour_PositionOf(catcher), Behaviour_PositionOf(ball)), point,
                              computer, start, last, &offset) &&
        move)
        ActionCommand_SetTargetPosition(move, point.x + offset.x, point.y + offset.y, point.z + offset.z, 1);

    Behaviour_StateAt(ball, start, 4);
    if (extraMove)
        if (auto* flight = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, ball->actor, start)))
        {
            ActionCommand_SetTargetPosition(flight, point.x, point.y, point.z, 1);
            flight->ballistic = 1;
        }
    // The last tick belongs to the catch: for start 100 and end 112, state 3 and the possession
    // command fall on tick 111 and the carry begins at 112. In a one-tick window states 4 and 3
    // share a tick, so 4 has to be queued first.
    Behaviour_StateAt(ball, last - 1, 3);
    if (auto* p =
            static_cast<BallHolderCommand*>(QueueCommand(kQueueMatchEvents, 9, last, ball->actor, last - 1)))
    {
        p->kind = secondForm ? 2 : 1;
        p->ball = ball;
        p->holder = catcher;
        p->passer = nullptr;
    }
    Behaviour_Carry(ball, catcher, last);
    Behaviour_FieldRamp(ball, kFieldDisplay0, 0.0f, last - 1, last);
    Behaviour_RunMatchCommands(ball);
    Behaviour_RunMatchCommands(catcher);
    return true;
}

bool QueueCatchAnimation(CEntityRecord*, CActorController* ball, CPlayerController* keeper,
                         std::int32_t start, std::int32_t end)
{
    if (!ball || !ball->actor || !keeper || !keeper->actor)
        return false;
    const std::int32_t last = end == -1 ? start + 1 : end;
    Behaviour_StartNowReset(ball, start);
    Behaviour_StartNowReset(keeper, start);
    if (auto* touch = static_cast<TeamNoticeCommand*>(
            QueueCommand(kQueueMatchEvents, 8, last, keeper->actor, last - 1)))
    {
        touch->teamIndex = keeper->TeamIndex();
        touch->actor = keeper->actor;
    }
    const Matrix44& b = ball->actor->current.matrix;
    const Vec4 ballPosition{b.m[3][0], b.m[3][1], b.m[3][2], 1.0f};
    const Vec4 d = Direction(ballPosition, Behaviour_PositionOf(keeper));
    // The keeper faces the ball, and the second direction is the exact opposite, from ball to
    // keeper. No offset is asked for, as there is no move to correct.
    Behaviour_SpecialAnim(keeper, 13, d, Vec4{-d.x, -d.y, -d.z, 0.0f}, ballPosition, 0, start, last, nullptr);
    Behaviour_RunMatchCommands(ball);
    Behaviour_RunMatchCommands(keeper);
    return true;
}
