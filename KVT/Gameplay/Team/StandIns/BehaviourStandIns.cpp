// Behaviours whose plans come with the rider actions, in their least form: a tackle and a turn
// queue nothing, and an interception is the steal alone.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

void QueueTackle(TackleCommand&, CEntityRecord*) {}

void QueueMoveAlongPoints(CPlayerController*, const Vec4&, float, std::int32_t, std::int32_t) {}

void QueueInterceptSequence(CEntityRecord*, CActorController* ball, CPlayerController* holder,
                            CPlayerController* tackler, const Vec4& aim, Vec4* end0, Vec4* end1,
                            std::int32_t start, std::int32_t end)
{
    if (end0)
        *end0 = aim;
    if (end1)
        *end1 = Vec4{};
    if (!ball || !ball->actor || !tackler || !tackler->actor)
        return;
    const std::int32_t last = end == -1 ? start + 1 : end;
    Behaviour_StartNowReset(ball, start);
    Behaviour_StartNowReset(tackler, start);
    Behaviour_StartNowReset(holder, start);
    Behaviour_StateAt(ball, start, 12);
    Behaviour_StateAt(ball, last - 1, 3);
    if (auto* p =
            static_cast<BallHolderCommand*>(QueueCommand(kQueueMatchEvents, 9, last, ball->actor, last - 1)))
    {
        p->kind = 0;
        p->ball = ball;
        p->holder = tackler;
        p->passer = holder;
    }
    Behaviour_Carry(ball, tackler, last);
    Behaviour_RunMatchCommands(ball);
    Behaviour_RunMatchCommands(tackler);
    Behaviour_RunMatchCommands(holder);
}
