// The controller classes of the ten entity kinds.
//
// Riders' controllers (kinds 0..4) share the player state of CPlayerController; the scoring and
// small balls keep their holder. Every class answers its type and the two kind tests. Team play
// gives the player state its meaning; here it is kept and reset.
#pragma once

#include "Actors/ActorController.h"
#include "Common/Vector.h"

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
    // Whether the object may be taken by this rider: false for its own held ball (both null
    // included) and without a team, else the team's two held-ball queries.
    virtual bool QueryA(const CActorController* object) const;
    virtual bool QueryB(const CActorController* object) const;

    // The rider's team: the team's index once team play has set it, else its description's team
    // index, else -1.
    std::int32_t TeamIndex() const;

    std::uint16_t word16 = 0;
    std::uint8_t byte8 = 0;
    Transform placements[3];        // the home spots of spot sets 0, 1 and 2
    std::uint8_t homeValid[3] = {}; // spot set j has a home spot
    std::int32_t moveKind = 0;      // the special-move code, 0 none
    std::int32_t words[3] = {};
    float reactionFactor = 1.0f;
    std::int32_t minusOneWord = -1;
    std::int32_t clearedWord = 0;
    CTeam* team = nullptr;                      // set by team play
    CActorController* heldBall = nullptr;       // the ball the rider holds
    CActorController* lastRamballHit = nullptr; // the attacking ball that last hit the rider
    float roll = 0.0f;                          // bank angle of the controlled flight, radians
    float rollRate = 0.0f;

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

// The base of the power-ups: a position and direction, a range, and the target picked in it.
class CTargetingController : public CActorController
{
public:
    CTargetingController();
    std::int32_t GetType() const override { return 2; }

    void SetPosition(const Vec4& p) { position = p; }
    void SetDirection(const Vec4& d) { direction = d; }
    // Picks the actor of the two within range of the position (a null actor is out of range):
    // both in range, the generator chooses (an even draw the second, 0; an odd one the first,
    // 1); one alone is picked; neither clears the target and answers -1.
    std::int16_t PickTargetInRange(CActor* first, CActor* second);

    std::int32_t holderWord = 0;
    CActor* target = nullptr;
    std::int32_t word = 3;
    float range = 0.0f;
    Vec4 position;
    Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 vectorA;
    Vec4 vectorB{0.0f, 0.0f, 1.0f, 0.0f};
    std::uint8_t flag = 0;

protected:
    ~CTargetingController() = default;
};

// A power-up. The power-up work gives it its state; here it answers its kind and starts.
class CPowerUp : public CTargetingController
{
public:
    static constexpr int kPowerUps = 5;

    CPowerUp() = default;
    virtual ~CPowerUp() = default;
    std::int32_t GetType() const override { return kind; }

    // Constructs the five power-ups in place, stamps the block's last tick with the current
    // step, and gives each a first delay of 120 + (draw mod 800) steps and kind 10.
    static void InitAll();
    // The block's tick stamp on the game tick event (head of its list), and its removal.
    static void EventSubscribe_PowerUpStamp();
    static void Unsubscribe();
    // The five power-ups' step toward the lead point and the two seekers, their publication in
    // PowerUpDisplayEvent, and their end.
    static void UpdateAll(const Vec4& lead, CPlayerController* seeker0, CPlayerController* seeker1);
    static void PublishAll();
    static void DestroyAll();

    std::int32_t kind = 10;
    std::int32_t firstDelay = 0;
    std::int32_t state = 0; // 3 parked
};

// The five power-ups and the block's last-tick word.
struct PowerUpBlock
{
    CPowerUp powerUps[CPowerUp::kPowerUps];
    std::int32_t lastTick = 0;
};
PowerUpBlock& PowerUps();
