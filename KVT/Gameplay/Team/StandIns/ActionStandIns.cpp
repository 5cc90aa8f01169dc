// Requests of the control states and the team tick whose actions come with later work, in their
// least form: no attacking-ball hit is processed, no pass receiver is chosen and no shot aimed,
// and a restart race's result queues no flight.
#include "Gameplay/Team/Team.h"

void CTeam::ProcessRamballHits() {}

bool CTeam::ChoosePassTarget(float, const Vec4&)
{
    return false;
}

void CTeam::AimShot(const Vec4&, float) {}

void CTeam::QueueRestartCatch() {}

void CTeam::QueueRestartYield() {}
