// The seekers in their least form: no duel is run.
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/Seekers.h"

void SeekerDuel_Update(CMatchMode&) {}

void SeekerDuel_SyncTrailProgress(CMatchMode&) {}

void SeekerDuel_CheckLeadChange(CMatchMode&) {}
