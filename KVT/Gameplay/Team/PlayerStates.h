// The player tree of the control state machine (states 1 to 12): a human team's input turned
// into team play. Every state acts on the team, current player and ball of g_ControlContext.
#pragma once

#include "Common/Vector.h"
#include "Gameplay/Team/ControlState.h"

#include <cstdint>

// A state with its id and the base operations only; Update runs the child.
template <std::int32_t Id> class CPlainControlState : public CControlState
{
public:
    std::int32_t GetType() const override { return Id; }
    void Update() override { RunChild(); }
};

// 1: picks loose ball, attack or defence by who holds the scoring ball.
class PlayerRootState final : public CControlState
{
public:
    void Enter() override;
    std::int32_t GetType() const override { return 1; }
    void Update() override;
};

// 2: the restart race by button or stick, else the player flies at the loose ball.
class PlayerLooseBallState final : public CControlState
{
public:
    std::int32_t GetType() const override { return 2; }
    void Update() override;

    std::uint8_t pushedLast = 0;
};

// 3: the team holds the ball: carrying, aiming and special moves.
class PlayerAttackState final : public CControlState
{
public:
    void Enter() override;
    std::int32_t GetType() const override { return 3; }
    void Update() override;

    std::uint8_t armed = 0;
};

// 4: the opponent holds the ball: chasing, defensive flight, beater control, special moves.
class PlayerDefenceState final : public CControlState
{
public:
    void Enter() override;
    std::int32_t GetType() const override { return 4; }
    void Update() override;
};

// 5: the human flies the carrier.
class CarryState final : public CControlState
{
public:
    void Enter() override;
    std::int32_t GetType() const override { return 5; }
    void Update() override;
};

// 7: charge and release a pass or a shot (its steps come with passing and shooting).
class AimReleaseState final : public CControlState
{
public:
    std::int32_t GetType() const override { return 7; }
    void Update() override {}

    std::int32_t charge = 0;
    std::int32_t releaseTicks = 0;
    std::uint8_t shotMode = 0;
    std::uint8_t started = 0;
    Vec4 storedAim;
    std::uint8_t passAccepted = 0;
    std::uint8_t shotLock = 0;
};

// 8: a special move runs; the parent watches for its end.
class SpecialMoveState final : public CControlState
{
public:
    std::int32_t GetType() const override { return 8; }
    void Update() override {}
};

// 9: the human flies the player at the carrier.
class PlayerChaseState final : public CControlState
{
public:
    std::int32_t GetType() const override { return 9; }
    void Update() override;
};

// 10: the timed defensive special-move flight (its steps come with the defensive flight).
class DefenceFlightState final : public CControlState
{
public:
    std::int32_t GetType() const override { return 10; }
    void Update() override {}

    std::int32_t timer = 0;
    std::int32_t hold = 0;
};

// 11 and 12: steering the team's attacking ball, and its summon (they come with that ball).
using RamballSteerState = CPlainControlState<11>;
using BeaterAimState = CPlainControlState<12>;
