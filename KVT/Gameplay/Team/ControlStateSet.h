// CControlStateSet: a team's container of control states, one static set per team index.
//
// The control state machine runs one set at a time: the set made current before a run is the
// one the states read. Here the set holds the two words the team writes; its states, and what
// entering the roots does, come with the state machine.
#pragma once

#include <cstdint>

class CControlStateSet
{
public:
    // Enters the player root (state 1) and the AI root (state 13).
    void EnterRoots() {}
    // Makes this the set the state machine runs.
    void MakeCurrent();

    std::uint8_t aiControlled = 0;
    std::int32_t teamIndex = 0;
};

// The set of team index 0 or 1; any other index gives the set of 0.
CControlStateSet* ControlStateSet_Get(std::int32_t index);
// The set made current last, or null.
CControlStateSet* ControlStateSet_Current();
