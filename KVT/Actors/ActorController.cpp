#include "Actors/ActorController.h"

#include "Actors/Actor.h"

CActorController::CActorController()
{
    Transform_Reset(placement);
}

void CActorController::Reset()
{
    actor = nullptr;
    slotIndex = -1;
    stateWord = 0;
}

void CActorController::SyncTransformFromActor()
{
    if (actor)
        placement = actor->current;
}
