// CFormationState: the formation record of one team, one static record per team index.
//
// The team links its record to the other team's; the modes and the formation requests read and
// write the fields below. Until the formation state machine is built the operations keep the
// record as it is set: Reset gives the constructed state and SetFormationFrame stores the frame.
#pragma once

#include "Common/Matrix44.h"

#include <cstdint>

class CActor;
class CTeam;
struct FormationDB;

class CFormationState
{
public:
    static constexpr std::int32_t kNoFormation = 18;
    static constexpr int kLanes = 3;

    // Back to the constructed state.
    void Reset() { *this = CFormationState(); }
    void SetFormationFrame(const Matrix44& frame) { Frame = frame; }
    // The chaser lanes and the per-tick steps of the formation state machine.
    void ClaimLane(std::int32_t, CActor*) {}
    void ReleaseLane(std::int32_t) {}
    void Update() {}
    void UpdateAnchors() {}

    std::int32_t Current = kNoFormation;
    std::int32_t Requested = 0;
    CTeam* Team = nullptr;
    CFormationState* Opponent = nullptr;
    CActor* FocusActor = nullptr;
    const FormationDB* DefaultDB = nullptr;
    const FormationDB* TeamDB = nullptr;
    Matrix44 Frame = Matrix44_Identity();
    CActor* Lanes[kLanes] = {};
};

// The record of team index 0 or 1; null for any other index.
CFormationState* FormationState_Get(std::int32_t index);
