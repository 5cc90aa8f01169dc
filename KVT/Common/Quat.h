// Quaternions (x, y, z, w with w last) of the math library.
#pragma once

#include "Common/Vector.h"

struct Matrix44;

struct Quat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// The rotation matrix of q (assumed unit), translation 0, m[3][3] = 1.
void Quat_ToMatrix44(Matrix44& out, const Quat& q);

// Each component times 1/length; q must not be zero.
void Quat_Normalise(Quat& q);

// Spherical interpolation the shorter way round, linear when q0 and q1 are close
// (dot product above 0.799999). The result is not normalised.
void Quat_Slerp(Quat& out, Quat q0, Quat q1, float t);

// The rotation by angle radians about axis (normalised here), normalised. A zero axis gives the
// identity.
void Quat_FromAxisAngle(Quat& out, const Vec3& axis, float angle);
// p · (v, 0) · conjugate(p): v rotated by p; the result's w is the given w.
Vec4 Quat_RotateVector(const Quat& p, const Vec4& v, float w);
