// The controller classes of the ten entity kinds.
//
// Riders' controllers (kinds 0..4) share the player state of CPlayerController; the scoring and
// small balls keep their holder. Every class answers its type and the two kind tests. Team play
// gives the player state its meaning; here it is kept and reset.
#pragma once

#include "Actors/ActorController.h"

#include <cstdint>

class CTeam;

class CPlayerController : public CActorController
{
public:
    CPlayerController();
    // The base reset, the player words cleared and the reaction factor drawn anew from the
    // game's generator: 0.9 + 0.2 x draw / 32767.
    void Reset() override;
    bool IsPlayer() const override { return true; }
    virtual float GetMaxSpeed() const { return 10.0f; }
    // Frames to reach the placement's position at the maximum speed, truncated.
    virtual std::int32_t FramesToReach(const Transform& placement) const;

    std::uint16_t word16 = 0;
    std::uint8_t byte8 = 0;
    Transform placements[3];
    std::int32_t words[3] = {};
    float reactionFactor = 1.0f;
    std::int32_t minusOneWord = -1;
    std::int32_t clearedWord = 0;
    CTeam* team = nullptr;                // set by team play
    CActorController* heldBall = nullptr; // the ball the rider holds

protected:
    ~CPlayerController() = default;
};

class CChaserController final : public CPlayerController
{
public:
    std::int32_t GetType() const override { return 0; }
};

class CKeeperController final : public CPlayerController
{
public:
    std::int32_t GetType() const override { return 1; }
};

class CBeaterController final : public CPlayerController
{
public:
    CBeaterController() { Transform_Reset(batPlacement); }
    std::int32_t GetType() const override { return 2; }

    Transform batPlacement;
};

class CSeekerController final : public CPlayerController
{
public:
    std::int32_t GetType() const override { return 3; }

    float seekerValue = 0.0f;
};

class CRefereeController final : public CPlayerController
{
public:
    std::int32_t GetType() const override { return 4; }
};

class CLobbetController final : public CActorController
{
public:
    void Reset() override;
    std::int32_t GetType() const override { return 5; }
    bool IsHoldable() const override { return true; }

    CActorController* holder = nullptr;
    std::int32_t word = 0;
    CActorController* exclusiveToucher = nullptr;
};

class CRamballController final : public CActorController
{
public:
    CRamballController() { Transform_Reset(extraPlacement); }
    std::int32_t GetType() const override { return 6; }

    Transform extraPlacement;
};

class CGlintetController final : public CActorController
{
public:
    void Reset() override;
    std::int32_t GetType() const override { return 7; }
    bool IsHoldable() const override { return true; }

    CActorController* holder = nullptr;
};

class CBatController final : public CActorController
{
public:
    std::int32_t GetType() const override { return 8; }
};

class CTargetController final : public CActorController
{
public:
    std::int32_t GetType() const override { return 9; }
};
