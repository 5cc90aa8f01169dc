/*
 * Defines the seeker tuning record and one shared camera source, built on first use, that reports
 * the match's step counter.
 */
#include "Gameplay/Team/StandIns/SeekerCameraStandIn.h"

#include "Gameplay/Match/Gameplay.h"

SeekerGameTuning g_SeekerGameTuning;

std::int32_t SeekerCameraStandIn::StepCounter()
{
    return CGameplay::Get().StepCounter;
}

SeekerCameraStandIn& SeekerCameraStandInInstance()
{
    static SeekerCameraStandIn standIn;
    return standIn;
}
