// AnimMatchView: what the animation-object manager and the models ask of the match in play.
//
// The match installs one with AnimationObjectControl::SetMatchView and removes it (null) when it
// ends; with none installed there is no current match mode, so no look targets are chosen and
// no bat pose is published. Positions are world translations (the placement's translation row).
// A query that has nothing to answer returns false and leaves its output alone.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

#include <cstdint>

class AnimMatchView
{
public:
    virtual ~AnimMatchView() = default;

    // A match mode is current.
    virtual bool HasMode() const = 0;
    // The mode's seeker phase is set.
    virtual bool SeekerPhase() const = 0;

    // The mode has a team of this index.
    virtual bool HasTeam(std::int32_t team) const = 0;
    // The team's seeker-watch byte (written by the small ball's movement).
    virtual bool SeekerWatch(std::int32_t team) const = 0;
    virtual bool Keeper(std::int32_t team, Vec4& position) const = 0;
    virtual bool Chaser(std::int32_t team, std::int32_t i, Vec4& position) const = 0;
    // The team has a linked team (the opponents it watches).
    virtual bool HasLinkedTeam(std::int32_t team) const = 0;
    // The linked team's seeker.
    virtual bool LinkedSeeker(std::int32_t team, Vec4& position) const = 0;

    virtual bool ScoringBall(Vec4& position) const = 0;
    virtual bool SmallBall(Vec4& position) const = 0;
    // Chasers a team looks at: the rules' chaser count while the challenge is on, else 3.
    virtual std::int32_t ChaserCount() const = 0;

    // The actor of this id is a beater (its entity description exists and is in use).
    virtual bool IsBeater(std::uint32_t actorId) const = 0;
    // The beater's contact matrix, taken without posing its model.
    virtual bool ContactMatrixNoPose(std::uint32_t actorId, Matrix44& out) const = 0;
    // The actor id of the beater's bat, when the bat exists and has an actor.
    virtual bool BatActorId(std::uint32_t actorId, std::uint32_t& batActorId) const = 0;

    // The hair set (the HAIR type 0..2 of the rider's player description) of an actor; 0 when
    // there is no description. A view that knows no riders answers 0.
    virtual std::int32_t HairSet(std::uint32_t /*actorId*/) const { return 0; }
    // The current mode's AddToBar; nothing without a mode or in a view that has none.
    virtual void AddToBar(std::int32_t /*team*/, float /*amount*/, std::uint8_t /*alsoMeters*/) {}
};
