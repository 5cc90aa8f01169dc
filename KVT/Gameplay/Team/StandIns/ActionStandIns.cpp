// Requests of the control states whose actions come with later work, in their least form: the
// power shot and the defensive flight are not available, and a restart race's result queues no
// flight.
#include "Gameplay/Team/Team.h"

bool CTeam::TryPowerShot()
{
    return false;
}

bool CTeam::CanDefenceFlight() const
{
    return false;
}

void CTeam::QueueRestartCatch() {}

void CTeam::QueueRestartYield() {}
