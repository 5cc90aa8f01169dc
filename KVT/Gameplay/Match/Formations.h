// CFormationState: how a team's chasers without the scoring ball take their places.
//
// Each team index has one static state. Team play claims a lane per chaser and asks for a
// formation type; each match step the mode runs Update (the state machine: when a lane starts a
// new formotion, and which) and then UpdateAnchors (each lane's leashed focus point and one step
// of its formotion, FormationMotion.h). Formotions come from the team's database and the default
// one (FormationDB.h). Two further single-motion records per team index serve team play.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/FormationMotion.h"

#include <cstdint>

class CActor;
class CTeam;

class CFormationState
{
public:
    static constexpr std::int32_t kNoFormation = kFormationNone;
    static constexpr int kLanes = 3;

    // Lanes constructed, anchors zero, every time scale 1, then Reset.
    CFormationState();

    // No databases; every lane reset. The time scales, team links and states stay.
    void Reset();
    // The team's frame, copied into every lane.
    void SetFormationFrame(const Matrix44& frame);
    // The lane becomes active for the player with a free code: a side first, the middle (4) once
    // both sides are taken. An active lane is left as it is.
    void ClaimLane(std::int32_t lane, CActor* player);
    // The lane is reset; a middle lane moves to a side that is free again.
    void ReleaseLane(std::int32_t lane);
    // On the opposing state: its first active lane facing the given one (any for a middle lane),
    // else its first active middle lane, else null.
    FormationRecord* FindFacingLane(const FormationRecord* mine);
    // The automatic choice of a formotion of the type: team table before default table pass by
    // pass (the group key, then the prefer bits, then no situation bits), the last preferred
    // (0x08) candidate or a random one; the default table's first item when nothing qualifies.
    const FormotionRecord* ChooseFormotion(std::int32_t type, std::uint32_t required, std::uint32_t excluded,
                                           std::uint32_t prefer, std::int32_t group) const;
    // The state machine of one step: adopts the requested state, starts formotions on fresh,
    // finished or (on a change) every active lane, and settles a transitional state.
    void Update();
    // Per active lane: the anchor leashed 4.0 behind the focus, given as the lane's focus
    // sample, then one step of the lane's formotion.
    void UpdateAnchors();

    const FormationDB* DefaultDB = nullptr;
    const FormationDB* TeamDB = nullptr;
    CTeam* Team = nullptr;
    float TimeScale[kFormationTypes];
    CFormationState* Opponent = nullptr;
    CActor* FocusActor = nullptr; // what the team's non-defensive formotions follow
    FormationRecord Lanes[kLanes];
    Vec4 Anchor[kLanes];
    std::int32_t Current = kNoFormation;
    std::int32_t Requested = 0;
};

// The state of team index 0 or 1; null for any other index.
CFormationState* FormationState_Get(std::int32_t index);
// The single-motion record of team index 0 or 1; null for any other index.
FormationRecord* FormationRecord_Single(std::int32_t index);

// 1, 4, 8 settle on DTD (5); 2, 6, 7 on ATA (3); anything else 18.
std::int32_t FormationType_SettledState(std::int32_t type);
// The record's follow-on in the database's table of the state, when it has one and its flags hold
// every required bit; else null.
const FormotionRecord* FormationDB_FindFollowOn(const FormotionRecord* record, const FormationDB* db,
                                                std::int32_t state, std::uint32_t requiredFlags);
