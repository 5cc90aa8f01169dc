// The actor classes of the ten entity kinds, and their static pools.
//
// Riders (kinds 0..4) derive from CFlyerActor; the balls (5..7), the bat (8) and the target
// marker (9) from CActor directly. Each class answers its kind and the display words that field
// commands drive: a ball its two published words (the attacking and small balls a third), a
// target marker its two, a rider only word 2, its special-move flag; a bat none. The riders'
// models, the ball flight and the display records come with the actors' own animation work.
#pragma once

#include "Actors/Actor.h"

#include <cstdint>

class CFlyerActor : public CActor
{
public:
    CFlyerActor() = default;
    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        return selector == kFieldDisplay2 ? &specialMoveFlag : nullptr;
    }

    void* model = nullptr;
    std::int32_t detailLevel = 0;
    float previousSpeed = 0.0f;
    std::int32_t requestCooldown = 0;
    Vec4 previousForward;
    std::int32_t forceMoving = 0;
    float playbackFactor = 1.0f;
    std::uint32_t specialMoveFlag = 0;

protected:
    ~CFlyerActor() = default;
};

class CChaserActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorChaser; }
};

class CKeeperActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorKeeper; }
};

class CBeaterActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorBeater; }
};

class CSeekerActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorSeeker; }

    float trailProgress = 0.0f; // written by the seeker duel
};

class CRefereeActor final : public CFlyerActor
{
public:
    std::int32_t GetKind() const override { return kActorReferee; }
};

// The three balls: a model pointer, the two published words, and for the attacking and small
// balls a third word.
template <std::int32_t kKind, int kWords> class BallActor final : public CActor
{
public:
    std::int32_t GetKind() const override { return kKind; }
    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        return selector < static_cast<std::uint32_t>(kWords) ? &words[selector] : nullptr;
    }

    void* model = nullptr;
    std::uint32_t words[kWords] = {};
};

using CLobbetActor = BallActor<kActorLobbet, 2>;
using CRamballActor = BallActor<kActorRamball, 3>;
using CGlintetActor = BallActor<kActorGlintet, 3>;

class CBatActor final : public CActor
{
public:
    std::int32_t GetKind() const override { return kActorBat; }
};

class CTargetActor final : public CActor
{
public:
    std::int32_t GetKind() const override { return kActorTarget; }
    std::uint32_t* FieldWord(std::uint32_t selector) override
    {
        return selector < 2 ? &words[selector] : nullptr;
    }

    std::int32_t state = 0; // 0..4
    std::uint32_t words[2] = {};
    CActor* targetActor = nullptr;
};

// Registers every kind's static actors and controllers with the entity pools; a second call
// does nothing.
void RegisterActorPools();
// Forgets the registration, so that the next RegisterActorPools registers again (after a test
// reset the entity pools).
void ForgetActorPools();
