// The small ball and the seekers in their least form: nothing moves and no duel is run.
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/Seekers.h"

void UpdateGlintetMovement(CMatchMode&) {}

void SeekerDuel_Update(CMatchMode&) {}

void SeekerDuel_SyncTrailProgress(CMatchMode&) {}

void SeekerDuel_CheckLeadChange(CMatchMode&) {}

void CMatchMode::OnBarChangeEvent(BarChangeEvent*) {}
