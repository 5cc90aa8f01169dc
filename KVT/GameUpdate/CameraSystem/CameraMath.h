// The pure math of the player cameras: interpolation, direction frames and their quaternions, and
// the conversions of event values into tick counts.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "Common/Vector.h"

#include <cstdint>

// out = a + (b - a) t per component (x, y, z), w 0.
void Vec3_Lerp(Vec3& out, const Vec3& a, const Vec3& b, float t);

// Row 2 normalised; row 1 made orthogonal to row 2 and normalised; row 0 = row 1 x row 2; the w
// column 0.
void Matrix44_Orthonormalise(Matrix44& m);

// The frame whose forward row (row 2) is d normalised, with its up row in the vertical plane of d.
// A vertical d builds its frame with (0, 0, 1) in place of the world up; a zero d gives the
// identity.
Quat Quat_FromDirection(const Vec3& d);

// The forward row of q's matrix, normalised.
Vec3 Direction_FromQuat(const Quat& q);

// From direction a (t 0) to direction b (t 1) through the slerp of their frames.
Vec3 Direction_Slerp(const Vec3& a, const Vec3& b, float t);

// Game ticks of a cue of the given seconds (24 per second, truncated), clamped to 0..240000 before
// the conversion; NaN gives 0.
std::int32_t CueTicksFromSeconds(float seconds);

// 0..1 eased in and out: 2e² below 0.5, else 1 - 2(1 - e)²; e is clamped to 0..1 first.
float Ease_InOut(float e);

// Clamp of v to lo..hi.
inline float Camera_Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// One hoop as the camera reads the match mode's hoop table.
struct CameraHoop
{
    Vec3 position;
    std::int32_t team = 0;
};

// Centres of the two ends for the camera of team `player`: the hoops of that team form the own
// end, the others the attacked end, each averaged with z then 0. One empty end mirrors the other
// (x negated); with no hoops the own end is (97.5, 15, 0) for player 0 and (-97.5, 15, 0) for
// player 1, and the attacked end its mirror. At most six hoops are read.
void HoopCentres_Compute(const CameraHoop* hoops, int count, std::uint32_t player, Vec3& own, Vec3& attacked);
