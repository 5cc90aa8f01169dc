// CActorController: the gameplay side of a match entity.
//
// Team play, the match mode and the power-ups look at and steer an entity through its controller;
// the controller reaches the entity's record through its actor. It keeps the entity's slot, its
// cached type, a state word and a copy of the actor's placement that the match refreshes after
// every commit. Controllers are static pool members like the actors.
#pragma once

#include "Common/Transform.h"

#include <cstdint>

class CActor;

class CActorController
{
public:
    // Placement zero with an identity matrix, no actor, slot -1, state word 0.
    CActorController();
    CActorController(const CActorController&) = delete;
    CActorController& operator=(const CActorController&) = delete;

    // Unbinds: actor null, slot -1, state word 0; the cached type stays.
    virtual void Reset();
    // Stores the state word (the mode setter gameplay and type-5 commands call).
    virtual void SetKind(std::int32_t word) { stateWord = word; }
    // The controller type CreateEntity caches; the root answers 2.
    virtual std::int32_t GetType() const { return 2; }
    virtual bool IsPlayer() const { return false; }
    virtual bool IsHoldable() const { return false; }

    // placement := the actor's current placement (nothing without an actor).
    void SyncTransformFromActor();
    // The rider's held ball := ball (for a rider's controller), and its model's hold-pose flag
    // := ball not null when the actor has a model.
    void SetHeldBall(CActorController* ball);
    // The touch test of the scoring ball's controller against a rider's: skipped while the ball
    // is held or another rider is its exclusive toucher; a rider closer than 1.5 (0.75 in ball
    // states 5..7), by the two placement copies, raises TouchEvent and clears the exclusive
    // toucher.
    void TestTouch(CActorController* rider);

    std::int32_t slotIndex = -1;
    CActor* actor = nullptr;
    std::int32_t type = 0;
    std::int32_t stateWord = 0;
    Transform placement;
    // A placement kept for later plans (a Ramball summon saves the ball's and the beater's).
    Transform savedPlacement;

protected:
    ~CActorController() = default;
};
