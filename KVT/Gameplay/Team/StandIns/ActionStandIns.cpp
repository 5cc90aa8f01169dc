// Requests of the control states whose actions come with later work, in their least form: the
// power shot and the defensive flight are not available, and a restart race's result queues no
// flight; the rider actions of the steering queue nothing.
#include "Gameplay/Team/RiderActions.h"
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

// The rider actions queue nothing yet; a shove starts on side 0.
void QueueLunge(CPlayerController*, std::int32_t, std::int32_t) {}

void QueueTackleMiss(CPlayerController*, const Vec4&, std::int32_t, std::int32_t) {}

void QueueTackleRecoil(CPlayerController*, std::int32_t, std::int32_t) {}

std::int32_t QueueBarge(CPlayerController*, CPlayerController*, const Vec4&, std::int32_t, std::int32_t)
{
    return 0;
}

void QueueShoved(CPlayerController*, std::int32_t, const Vec4&, std::int32_t, std::int32_t) {}

void QueueBargeMiss(CPlayerController*, std::int32_t, std::int32_t, std::int32_t) {}
