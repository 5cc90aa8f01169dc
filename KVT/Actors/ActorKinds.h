// The actor classes of the ten entity kinds, and their static pools.
//
// Riders (kinds 0..4, FlyerActor.h) derive from CFlyerActor; the balls (5..7, BallActors.h), the
// bat (8) and the target marker (9) from CActor directly. Each class answers its kind and the
// display words that field commands drive: a ball its two published words (the attacking and
// small balls a third), a target marker its state and its two, a rider only word 2, its special-move flag; a
// bat none.
#pragma once

#include "Actors/Actor.h"
#include "Actors/BallActors.h"
#include "Actors/FlyerActor.h"

#include <cstdint>

// A beater's bat: it takes no position commands and is placed from outside.
class CBatActor final : public CActor
{
public:
    std::int32_t GetKind() const override { return kActorBat; }
    CBatDesc* GetBatDescription() override;
    void ApplyPositionCommand() override {}
    void BlendMotion(MoveCommand&, std::int32_t) override {}
    void PublishDisplayState() override;
};

// A team's target marker: it blends linearly and publishes its state's colour.
class CTargetActor final : public CActor
{
public:
    std::int32_t GetKind() const override { return kActorTarget; }
    CTeamEntityDesc* GetTargetDescription();
    void PublishDisplayState() override;
    // Word 0 is the state, words 1 and 2 the two published words.
    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        if (selector == 0)
            return reinterpret_cast<std::uint32_t*>(&state);
        return selector < 3 ? &words[selector - 1] : nullptr;
    }

    std::int32_t state = 0;      // 0..4
    std::uint32_t words[2] = {}; // the flight's value and the fade (float bits)
    CActor* targetActor = nullptr;
};

// Registers every kind's static actors and controllers with the entity pools; a second call
// does nothing.
void RegisterActorPools();
// Forgets the registration, so that the next RegisterActorPools registers again (after a test
// reset the entity pools).
void ForgetActorPools();
