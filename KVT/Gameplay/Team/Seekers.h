// The small ball's flight and the seekers' duel, as the normal match runs them each tick.
#pragma once

class CMatchMode;

// The seeker duel's three steps while the small ball is released.
void SeekerDuel_Update(CMatchMode& mode);
void SeekerDuel_SyncTrailProgress(CMatchMode& mode);
void SeekerDuel_CheckLeadChange(CMatchMode& mode);
