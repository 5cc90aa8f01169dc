#include "Actors/ControllerKinds.h"

#include "Common/Random.h"

#include <cmath>

CPlayerController::CPlayerController()
{
    // The player words start as Reset leaves them, but the reaction factor is drawn only when an
    // entity takes the controller: a draw here would move the game's generator during static
    // construction.
    for (Transform& t : placements)
        Transform_Reset(t);
}

void CPlayerController::Reset()
{
    CActorController::Reset();
    word16 = 0;
    byte8 = 0;
    for (std::int32_t& w : words)
        w = 0;
    reactionFactor = 0.9f + 0.2f * static_cast<float>(Random_Next()) / static_cast<float>(kRandomMax);
    minusOneWord = -1;
    clearedWord = 0;
    heldBall = nullptr;
}

std::int32_t CPlayerController::FramesToReach(const Transform& target) const
{
    const float dx = target.matrix.m[3][0] - placement.matrix.m[3][0];
    const float dy = target.matrix.m[3][1] - placement.matrix.m[3][1];
    const float dz = target.matrix.m[3][2] - placement.matrix.m[3][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return static_cast<std::int32_t>(d / GetMaxSpeed() * 24.0f);
}

void CLobbetController::Reset()
{
    CActorController::Reset();
    holder = nullptr;
    exclusiveToucher = nullptr;
}

void CGlintetController::Reset()
{
    CActorController::Reset();
    holder = nullptr;
}
