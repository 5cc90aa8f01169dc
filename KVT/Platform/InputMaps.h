// The game's five input maps: player controls (43 channels, 2 players, the working key map),
// menu (16, 2), any key (1, 1), key sequence (8, 1) and debug camera (42, 1), with their channel
// kinds and fixed tables. Constructed on first use, before any poll.
#pragma once

#include "Platform/InputMap.h"

namespace InputMaps
{
InputMap& PlayerControls();
InputMap& Menu();
InputMap& AnyKey();
InputMap& KeySequence();
InputMap& Debug();
// Updates the five in their order: player controls, menu, any key, key sequence, debug.
void UpdateAll();
// Puts every map back to its constructed state (tests).
void ResetForTest();
// Rebuilds the maps over empty tables, the floor of the poll's cost (benchmarks).
void ResetWithEmptyTables();
} // namespace InputMaps
