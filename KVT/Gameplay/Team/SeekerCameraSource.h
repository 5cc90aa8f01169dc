// What the seeker duel camera and the stadium routes read of the seekers and the small ball:
// the facts of each team's seeker, the match step, the small ball's move queue and the paths the
// small ball and the seekers fly. The seeker duel and small-ball code answer it; until they do, a
// least stand-in (StandIns/SeekerCameraStandIn.h) answers that no seeker is present and no path
// exists. Installed in MatchServicesInUse().seekerCamera.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Transform.h"

#include <cstdint>

class SplinePath;

// One team's seeker as the duel camera sees it; seeker i is the seeker of team i.
struct SeekerCameraFacts
{
    bool active = false;
    Matrix44 actorFrame = Matrix44_Identity(); // rows right, up, forward; row 3 the position
    Matrix44 ownFrame = Matrix44_Identity();   // the player object's own frame
    std::int32_t team = 0;
    bool computer = false;    // the team is the computer's
    bool boosting = false;    // the seeker boosted in its last flight step
    bool boostResult = false; // the outcome of its last flight step
    float boostAmount = 0.0f;
    std::int32_t attackStamp = 0;   // tick it was last struck by the other seeker's attack
    std::int32_t reactionStamp = 0; // tick it last began a special reaction animation
    float power = 0.0f;             // the team's seeker power bar (kind 4)
};

class SeekerCameraSource
{
public:
    // The facts of team's seeker; false when there is none.
    virtual bool Seeker(std::int32_t team, SeekerCameraFacts& out) = 0;
    // The match step counter in game ticks.
    virtual std::int32_t StepCounter() = 0;
    // Queues a move of the small ball to the transform over ticks.
    virtual void QueueSmallBallMove(std::uint32_t ticks, const Transform& to) = 0;
    // The small ball's path and a team's seeker path; null when there is none.
    virtual SplinePath* SmallBallPath() = 0;
    virtual SplinePath* SeekerPath(std::int32_t team) = 0;

protected:
    ~SeekerCameraSource() = default;
};
