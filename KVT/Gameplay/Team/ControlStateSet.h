// CControlStateSet: a team slot's 45 control states, one static set per team index, and the
// two process-wide pointers of a run.
//
// Each state object belongs to one team slot and keeps that team's data for the state. GetState
// answers through a table of pointers (tests may point entries at probe states). The run's set
// and context (g_CurrentControlSet, g_ControlContext) are set only while a team runs or enters
// its roots and are null otherwise.
#pragma once

#include "Gameplay/Team/AiStates.h"
#include "Gameplay/Team/ControlState.h"
#include "Gameplay/Team/PlayerStates.h"

#include <cstdint>

// The computer's bookkeeping of one team index, for the whole program.
struct TeamAiRecord
{
    std::int32_t shotCountdown = 0;   // ticks left of the shot wind-up
    std::int32_t possessionTicks = 0; // ticks since the attack began or last changed
};

class CControlStateSet
{
public:
    static constexpr std::int32_t kStates = 45;

    CControlStateSet();
    CControlStateSet(const CControlStateSet&) = delete;
    CControlStateSet& operator=(const CControlStateSet&) = delete;

    // The state of an id 1..45, else null.
    CControlState* GetState(std::int32_t id) const;
    // Enters the player root (state 1) and the computer root (state 13) with this set current;
    // the old chains get no Exit.
    void EnterRoots();
    // Runs one root with this set and the context current: state 13 when useNew is set and the
    // set is computer-controlled, else state 1.
    void Run(ControlContext& context, bool useNew);
    // The root that ran last (for display): its id, or 0 before any run.
    std::int32_t LastRoot() const { return lastRoot; }

    std::uint8_t aiControlled = 0;
    std::int32_t teamIndex = 0;
    CControlState* table[kStates] = {};

    PlayerRootState s1;
    PlayerLooseBallState s2;
    PlayerAttackState s3;
    PlayerDefenceState s4;
    CarryState s5;
    CPlainControlState<6> s6;
    AimReleaseState s7;
    SpecialMoveState s8;
    PlayerChaseState s9;
    DefenceFlightState s10;
    RamballSteerState s11;
    BeaterAimState s12;
    AiRootState s13;
    AiLooseBallState s14;
    AiAttackState s15;
    AiDefenceState s16;
    AiAdvanceState s17;
    AiFlightThreatState s18;
    AiRamballThreatState s19;
    AiEvadeState s20;
    AiWeaveRunState s21;
    AiRamballDodgeRunState s22;
    AiAttackActionState s23;
    CPlainControlState<24> s24;
    CPlainControlState<25> s25;
    CPlainControlState<26> s26;
    CPlainControlState<27> s27;
    CPlainControlState<28> s28;
    AiMarkTacticState s29;
    AiFlightTacticState s30;
    AiBeaterTacticState s31;
    AiKeeperGuardState s32;
    AiInterceptState s33;
    AiMarkState s34;
    AiChaseState s35;
    AiFlightStepState<36> s36;
    AiFlightStepState<37> s37;
    AiFlightStepState<38> s38;
    AiRamballAimState s39;
    AiRamballSteerState<40> s40;
    AiRamballSteerState<41> s41;
    CPlainControlState<42> s42;
    CPlainControlState<43> s43;
    CPlainControlState<44> s44;
    AiShadowState s45;

private:
    std::int32_t lastRoot = 0;
};

extern CControlStateSet* g_CurrentControlSet;
extern ControlContext* g_ControlContext;

// The set of team index 0 or 1; any other index gives the set of 0.
CControlStateSet* ControlStateSet_Get(std::int32_t index);
// The computer record of team index 0 or 1; any other index gives that of 0.
TeamAiRecord* TeamAiRecord_Get(std::int32_t index);
// Both records zero and the shared volley request delay 1 (for tests; the game never calls it).
void TeamAiRecord_ResetAll();
// The volley request delay both teams share, in updates.
extern std::int32_t g_VolleyRequestDelay;
