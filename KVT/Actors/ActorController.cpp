/*
 * Ties a controller to its actor: it copies the actor's placement, passes the hold state to the
 * rider's controller and animation model, and turns closeness of ball and rider into a touch
 * event. TestTouch measures between the controllers' own copies, so both need
 * SyncTransformFromActor after a move for the distance to be current.
 */
#include "Actors/ActorController.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"

CActorController::CActorController()
{
    Transform_Reset(placement);
    Transform_Reset(savedPlacement);
}

void CActorController::Reset()
{
    // Both placements keep their last values, since a sync without an actor does nothing.
    actor = nullptr;
    slotIndex = -1;
    stateWord = 0;
}

void CActorController::SyncTransformFromActor()
{
    if (actor)
        placement = actor->current;
}

void CActorController::SetHeldBall(CActorController* ball)
{
    if (IsPlayer())
        static_cast<CPlayerController*>(this)->heldBall = ball;
    AnimationModel* model = actor ? actor->GetAnimModel() : nullptr;
    if (!model || !model->IsMatchFlyer())
        return;
    SFlyerAnimControl& c = static_cast<MatchFlyerModel*>(model)->flyer;
    if (ball)
        c.flags |= SFlyerAnimControl::kFlagHoldsBall;
    else
        c.flags &= ~SFlyerAnimControl::kFlagHoldsBall;
}

void CActorController::TestTouch(CActorController* rider)
{
    if (!rider || GetType() != 5)
        return;
    auto* ball = static_cast<CLobbetController*>(this);
    if (ball->holder)
        return;
    if (ball->exclusiveToucher && ball->exclusiveToucher != rider)
        return;
    const float r = stateWord >= 5 && stateWord <= 7 ? 0.75f : 1.5f;
    const Matrix44& a = rider->placement.matrix;
    const Matrix44& b = placement.matrix;
    const Vec3 d{a.m[3][0] - b.m[3][0], a.m[3][1] - b.m[3][1], a.m[3][2] - b.m[3][2], 0.0f};
    // Squared lengths are compared: an offset of (1, 0, 1) gives 2, a touch against 1.5 x 1.5 =
    // 2.25 but not against 0.75 x 0.75 = 0.5625.
    if (Vec3_LengthSq(d) >= r * r)
        return;
    TouchEvent e;
    e.touching = this;
    e.touched = rider;
    e.value = 0;
    Router::Raise(e);
    ball->exclusiveToucher = nullptr;
}
