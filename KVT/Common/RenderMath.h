// Render math the renderers share: the box clip test, the distance level-of-detail index and the
// focal length of an angle of view. Stateless, single precision.
#pragma once

#include "Common/AABox.h"
#include "Common/Matrix44.h"

#include <cstdint>

struct RenderCamera;

// Clip-code bits of one point against |w| of its transformed form.
enum : std::uint32_t
{
    kClipRight = 1,  // x > |w|
    kClipLeft = 2,   // x < -|w|
    kClipTop = 4,    // y > |w|
    kClipBottom = 8, // y < -|w|
    kClipFar = 16,   // z > |w|
    kClipNear = 32,  // z < -|w|
    kClipAll = 63,
};

// The eight corners of box (w 1) through m (p' = p · m): returns the OR of their clip codes and
// ANDs every corner's code into mask. Start the mask at kClipAll: a non-zero mask afterwards means
// every corner lies outside one same plane.
std::uint32_t BoxClipCodes(const Matrix44& m, const AABox& box, std::uint32_t& mask);

// The level of detail, 0 (finest) to levelCount - 1, of a sphere at centre with size measure
// size and a model whose level size is lodSize, seen from camera. No levels give 0. The value
// is clamped to the levels in floating point before truncation, so a camera at the centre or an
// infinite factor gives a level, never an undefined conversion; NaN gives 0.
std::uint32_t SelectLodIndex(const RenderCamera& camera, std::uint32_t levelCount, const Vec4& centre,
                             float size, float lodSize);

// 31.92 / (2 tan(angle / 2)) for a full angle of view in radians; the sine stands in for the
// tangent when the half-angle's cosine is 0.
float FocalLength(float angle);
