// The controlled player's steering in its least form: the current player is not moved.
#include "Gameplay/Team/Team.h"

void CTeam::SteerTowardLobbet(const ControlInput&, bool) {}

void CTeam::ApplyRopePull() {}

void CTeam::UpdateControlledPlayer(const ControlInput&) {}
