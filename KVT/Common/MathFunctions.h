// Scalar helpers of the math library: min and max, the fast arc functions, and the vector,
// frame and angle helpers that animation and gameplay share.
//
// Math_ATan is a rational approximation within about 7.5e-6 of the true arctangent; Math_ACos is
// the arctangent of sqrt(1 - x²) / |x| through the same approximation, evaluated with a single
// division. Both are plain IEEE float arithmetic: the build never enables fast-math.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

constexpr float kMathPi = 3.1415927f;
constexpr float kMathHalfPi = 1.5707964f;

// a when b < a, otherwise b.
inline float Float_Max(float a, float b)
{
    return b < a ? a : b;
}

// a when a < b, otherwise b.
inline float Float_Min(float a, float b)
{
    return a < b ? a : b;
}

// Fast arctangent, any x.
float Math_ATan(float x);

// Fast arccosine: 0 when |x| > 1, otherwise in [0, pi].
float Math_ACos(float x);

// |a - b| over x, y and z.
float Vec3_Distance(const Vec3& a, const Vec3& b);

// v.xyz / sqrt(|v|² + 1e-37): never divides by zero, and a zero vector stays zero.
void Vec3_NormaliseInPlaceSafe(Vec3& v);

// The row vector v.xyz times the transpose of m's upper-left 3x3 (translation ignored): for an
// orthonormal m, the direction expressed in m's own axes. w 0.
Vec3 Vec3_ToMatrixFrame(const Matrix44& m, const Vec3& v);

// Rows 0..2 of m: each (x, y) pair turned by angle radians (counter-clockwise).
void Matrix44_RotateRowsZ(Matrix44& m, float angle);
// Rows 0..2 of m turned about x (y' = y cos - z sin, z' = z cos + y sin) or about y
// (x' = x cos + z sin, z' = z cos - x sin), in place.
void Matrix44_RotateRowsX(Matrix44& m, float angle);
void Matrix44_RotateRowsY(Matrix44& m, float angle);

// One step into [0, 2 pi): a < 0 gains 2 pi, a >= 2 pi loses it.
float Angle_Wrap2Pi(float a);

// Into [-pi, pi) for inputs in (-4 pi, 4 pi), by single 2 pi steps.
float Angle_WrapPi(float a);

// atan2(y, x) in [0, 2 pi); a result within 0.001 of 0 or of 2 pi, or not a number, gives 0.
float Angle_Atan2Wrapped(float y, float x);

// The quarter a lies in after one step into [0, 2 pi): 0 for [7 pi/4, 2 pi) and [0, pi/4), 1 for
// [pi/4, 3 pi/4), 2 for [3 pi/4, 5 pi/4), 3 for [5 pi/4, 7 pi/4).
int Angle_Quadrant(float a);

// (pitch, yaw, 0, 0) of a direction: yaw = Angle_Atan2Wrapped(x, z), pitch =
// -Angle_Atan2Wrapped(y, sqrt(x² + z²)).
Vec4 Vec3_ToYawPitch(const Vec3& v);

// b - a after both are wrapped into [0, 2 pi], itself wrapped into [-pi, pi]: the signed turn
// from a to b. Any finite inputs.
float Angle_Delta(float a, float b);

// For the pairs (a.x, a.y) and (b.x, b.y): each b - a wrapped into [0, 2 pi); z and w 0.
Vec4 Angle_PairDelta(const Vec4& a, const Vec4& b);

// Vec3_ToYawPitch of to - from.
Vec4 Vec3_YawPitchTo(const Vec3& from, const Vec3& to);

// (-pitch, yaw, -roll, 0): pitch and yaw of forward as Vec3_ToYawPitch gives them, roll the
// pitch of the cross product forward x up (the tilt of the side axis out of the horizontal).
Vec4 Vec3_ToPitchYawRoll(const Vec3& forward, const Vec3& up);

// v turned about y (x' = x cos a + z sin a, z' = z cos a - x sin a) or about x
// (y' = y cos a - z sin a, z' = y sin a + z cos a); w 0.
Vec3 Vec3_RotateY(const Vec3& v, float a);
Vec3 Vec3_RotateX(const Vec3& v, float a);
