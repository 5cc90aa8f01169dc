// CControlState: one state of a team's hierarchical control state machine, and ControlContext,
// what every state of a run sees.
//
// A state's Update applies its own transitions and then runs the Update of its (new) child, so
// one call on a root runs the whole active chain top-down. Child ids resolve in the current set
// (g_CurrentControlSet); the context of the run is g_ControlContext. Both are set by the team
// only while it runs or enters its roots, so the machine is not re-entrant.
#pragma once

#include "Gameplay/Team/ControlInput.h"

#include <cstdint>

class CActorController;
class CPlayerController;
class CTeam;
struct KickOffBanner;
struct TeamAiRecord;

struct ControlContext
{
    std::int32_t teamIndex = 0;
    CTeam* team = nullptr;
    CTeam* opponent = nullptr;
    CPlayerController* player = nullptr; // the team's current player
    CActorController* lobbet = nullptr;
    ControlInput input; // all zero for a computer team
    TeamAiRecord* aiRecord = nullptr;
    KickOffBanner* restart = nullptr; // the mode's restart race record
};

class CControlState
{
public:
    CControlState() = default;
    CControlState(const CControlState&) = delete;
    CControlState& operator=(const CControlState&) = delete;
    virtual ~CControlState() = default;

    // done clear, label "RELEASE!", no child.
    virtual void Enter();
    virtual std::int32_t GetType() const = 0;
    virtual void Update() = 0;
    virtual void Exit() {}

    // Makes the state of the id the child: nothing when it already is and is not done; else the
    // old chain is exited (deepest first) and the new state entered.
    void SetChild(std::int32_t id);
    // As SetChild, also when the state is already the child.
    void ForceChild(std::int32_t id);
    // Exits the state and everything below it, deepest first; child links stay.
    static void ExitChain(CControlState* state);
    // Runs the child's Update when there is a child.
    void RunChild();

    static constexpr const char* kLabel = "RELEASE!";

    std::uint8_t done = 0;
    const char* label = nullptr;
    CControlState* child = nullptr;
};
