// Least forms of the seeker duel and small-ball work's answers to the duel camera: no seeker is
// present, the step is the match's, a small-ball move is only kept, and no path exists. The
// seeker tuning the duel camera reads keeps its defaults until the parameter tree registers it.
#pragma once

#include "Gameplay/Team/SeekerCameraSource.h"

class SeekerCameraStandIn final : public SeekerCameraSource
{
public:
    bool Seeker(std::int32_t, SeekerCameraFacts&) override { return false; }
    std::int32_t StepCounter() override;
    void QueueSmallBallMove(std::uint32_t ticks, const Transform& to) override
    {
        lastTicks = ticks;
        lastMove = to;
        ++moves;
    }
    SplinePath* SmallBallPath() override { return nullptr; }
    SplinePath* SeekerPath(std::int32_t) override { return nullptr; }

    std::uint32_t lastTicks = 0;
    Transform lastMove;
    std::uint32_t moves = 0;
};

SeekerCameraStandIn& SeekerCameraStandInInstance();

// SeekerGame.NearGlintetFOVDelta and NearGlintetDropBackFactor.
struct SeekerGameTuning
{
    float nearGlintetFovDelta = 45.0f;
    float nearGlintetDropBackFactor = 8.0f;
};
extern SeekerGameTuning g_SeekerGameTuning;
