#pragma once
// A match view that knows nothing: no mode, no teams, no balls, three chasers a team. Test views
// derive from it and answer only what their test asks.
#include "GameUpdate/AnimObjControl/AnimMatchView.h"

class SilentMatchView : public AnimMatchView
{
public:
    bool HasMode() const override { return false; }
    bool SeekerPhase() const override { return false; }
    bool HasTeam(std::int32_t) const override { return false; }
    bool SeekerWatch(std::int32_t) const override { return false; }
    bool Keeper(std::int32_t, Vec4&) const override { return false; }
    bool Chaser(std::int32_t, std::int32_t, Vec4&) const override { return false; }
    bool HasLinkedTeam(std::int32_t) const override { return false; }
    bool LinkedSeeker(std::int32_t, Vec4&) const override { return false; }
    bool ScoringBall(Vec4&) const override { return false; }
    bool SmallBall(Vec4&) const override { return false; }
    std::int32_t ChaserCount() const override { return 3; }
    bool IsBeater(std::uint32_t) const override { return false; }
    bool ContactMatrixNoPose(std::uint32_t, Matrix44&) const override { return false; }
    bool BatActorId(std::uint32_t, std::uint32_t&) const override { return false; }
};
