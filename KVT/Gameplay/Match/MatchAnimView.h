// MatchAnimView: the match's answers to the animation-object manager (AnimMatchView).
//
// CGameplay::Init installs it and Shutdown removes it. It answers from the active match mode,
// the mode's teams and balls, the match rules and the entity description table; an actor id is
// a description index. Without a mode, or a mode without teams, the team questions answer false.
#pragma once

#include "GameUpdate/AnimObjControl/AnimMatchView.h"

class MatchAnimView final : public AnimMatchView
{
public:
    static MatchAnimView& Get();

    bool HasMode() const override;
    bool SeekerPhase() const override;
    bool HasTeam(std::int32_t team) const override;
    bool SeekerWatch(std::int32_t team) const override;
    bool Keeper(std::int32_t team, Vec4& position) const override;
    bool Chaser(std::int32_t team, std::int32_t i, Vec4& position) const override;
    bool HasLinkedTeam(std::int32_t team) const override;
    bool LinkedSeeker(std::int32_t team, Vec4& position) const override;
    bool ScoringBall(Vec4& position) const override;
    bool SmallBall(Vec4& position) const override;
    std::int32_t ChaserCount() const override;
    // A description in use whose actor is of kind 2.
    bool IsBeater(std::uint32_t actorId) const override;
    // The beater's contact matrix, without posing its model (only while the model is ready).
    bool ContactMatrixNoPose(std::uint32_t actorId, Matrix44& out) const override;
    // The description index of the beater's bat, found through its team.
    bool BatActorId(std::uint32_t actorId, std::uint32_t& batActorId) const override;
    // The hair type of the player description at that index (0 for any other description).
    std::int32_t HairSet(std::uint32_t actorId) const override;
    // The active mode's AddToBar; nothing between matches.
    void AddToBar(std::int32_t team, float amount, std::uint8_t alsoMeters) override;
};
