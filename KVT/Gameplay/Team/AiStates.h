// The computer's tree of the control state machine (states 13 to 45). The root enters and resets
// as the player root does; the states below it keep their ids and the base operations until the
// computer's play fills them.
#pragma once

#include "Gameplay/Team/PlayerStates.h"

#include <cstdint>

// 13: picks loose ball, attack or defence for a computer team.
class AiRootState final : public CControlState
{
public:
    void Enter() override;
    std::int32_t GetType() const override { return 13; }
    void Update() override {}
};

using AiLooseBallState = CPlainControlState<14>;
using AiAttackState = CPlainControlState<15>;
using AiDefenceState = CPlainControlState<16>;
using AiAdvanceState = CPlainControlState<17>;
using AiFlightThreatState = CPlainControlState<18>;
using AiRamballThreatState = CPlainControlState<19>;
using AiEvadeState = CPlainControlState<20>;
using AiWeaveRunState = CPlainControlState<21>;
using AiRamballDodgeRunState = CPlainControlState<22>;
using AiAttackActionState = CPlainControlState<23>;
using AiMarkTacticState = CPlainControlState<29>;
using AiFlightTacticState = CPlainControlState<30>;
using AiBeaterTacticState = CPlainControlState<31>;
using AiKeeperGuardState = CPlainControlState<32>;
using AiInterceptState = CPlainControlState<33>;
using AiMarkState = CPlainControlState<34>;
using AiChaseState = CPlainControlState<35>;
template <std::int32_t Id> using AiFlightStepState = CPlainControlState<Id>; // 36, 37, 38
using AiRamballAimState = CPlainControlState<39>;
template <std::int32_t Id> using AiRamballSteerState = CPlainControlState<Id>; // 40, 41
using AiShadowState = CPlainControlState<45>;
