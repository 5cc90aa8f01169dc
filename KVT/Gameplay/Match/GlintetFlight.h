// The small ball's flight: a simulated point pushed along a steering direction, whose progress
// along the stadium's flight splines drives the time of the ball's path; the visible ball is put
// on the path at that time every tick. The match mode owns one GlintetFlight; the release
// sequence, the pace rules and the trail of past path times are here too.
#pragma once

#include "Common/Transform.h"
#include "Common/Vector.h"
#include "EventSystem/MatchEvents.h"
#include "GameUpdate/Splines/SplinePath.h"

#include <cstdint>

class CActorController;
class CMatchMode;

constexpr std::int32_t kGlintetTrailLength = 72;

// The small ball's states, carried by BarChangeEvent's release word.
enum GlintetStateValue : std::int32_t
{
    kGlintetNotReleased = 0,
    kGlintetReleased = 1,
    kGlintetFlutter = 2,
    kGlintetFreeFlight = 3,
    kGlintetCaught = 4,
    kGlintetOver = 5,
};

struct GlintetFlight
{
    GlintetFlight() { Reset(); }
    GlintetFlight(const GlintetFlight&) = delete;
    GlintetFlight& operator=(const GlintetFlight&) = delete;

    // The mode's Init: point at rest, steering along +z, trail empty, path not started.
    void Reset();

    Vec4 position;
    Vec4 velocity;                                 // units per second, w 0
    Vec4 steerDir{0.0f, 0.0f, 1.0f, 0.0f};         // unit, w 0
    float trailRing[kGlintetTrailLength] = {};     // past path times, -1 for an empty slot
    std::int32_t trailIndex = kGlintetTrailLength; // slot of the latest entry
    SplinePath path;
    Transform releaseTransform;
    Transform viewTransform;
    BarChangeEvent lastState; // latest small-ball state event; state in its release word
    std::uint8_t released = 0;
};

// Kept for the whole program: one match runs at a time.
struct GlintetGlobals
{
    float paceOffset = 0.0f;
    std::int32_t releaseStep = 0;
    std::int32_t flightAnimCountdown = 0;
    std::int32_t paceClock = 0;
    bool seekerGameStarted = false;
};
extern GlintetGlobals g_Glintet;

// The per-tick update of the small ball.
void UpdateGlintetMovement(CMatchMode& mode);
// One step of the release sequence (states 1 and 2).
void GlintetReleaseStep(CMatchMode& mode, CActorController* ball);
// The flight step's pieces.
void UpdateGlintetVelocity(CMatchMode& mode);
// False when no second path point distinct from the first was found (the time is kept).
bool FollowGlintetPath(CMatchMode& mode, float minAdvance, bool allowBackward);
void SteerGlintet(CMatchMode& mode, const Vec4& up, float lookAhead, float dirWeight, float velWeight);
void InitGlintetVelocity(CMatchMode& mode);
// The pace rules of free flight; they set g_Glintet.paceOffset.
void ApplyGlintetPace(CMatchMode& mode);

// Replaces the controller's queued commands with a type-1 move to the placement over frames.
void QueueMoveToTransform(CActorController* controller, std::int32_t frames, const Transform& placement);
