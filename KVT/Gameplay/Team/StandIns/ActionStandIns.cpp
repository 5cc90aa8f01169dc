// Requests of the control states and the team tick whose actions come with later work, in their
// least form: no attacking-ball hit is processed, no pass receiver is chosen and no shot aimed,
// the power shot and the defensive flight are not available, a restart race's result queues no
// flight, and the volleys' passes, shots and placements queue nothing.
#include "Gameplay/Team/RiderActions.h"
#include "Gameplay/Team/Team.h"

void CTeam::ProcessRamballHits() {}

bool CTeam::ChoosePassTarget(float, const Vec4&)
{
    return false;
}

void CTeam::AimShot(const Vec4&, float) {}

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

void QueueComboPass(CActorController*, std::int32_t, CPlayerController*, CPlayerController*, const Vec4&,
                    const Vec4&, std::int32_t)
{
}

void QueueComboShot(CPlayerController*, CActorController*, std::int32_t, const Vec4&, std::int32_t,
                    std::int32_t)
{
}

void QueueShotPlacement(CPlayerController*, const Vec4&, const Vec4&, std::int32_t, std::int32_t) {}

void QueueShotPlacementAt(CPlayerController*, const Vec4&, const Vec4&, std::int32_t, std::int32_t) {}
