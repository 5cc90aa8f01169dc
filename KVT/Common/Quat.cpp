/*
 * Builds, blends and applies rotations held as quaternions. The matrix and vector forms assume
 * unit length, which Quat_FromAxisAngle provides; a Quat_Slerp result needs Quat_Normalise before
 * it is used with them.
 */
#include "Common/Quat.h"

#include "Common/MathFunctions.h"
#include "Common/Matrix44.h"

#include <bit>
#include <cmath>
#include <cstdint>

void Quat_ToMatrix44(Matrix44& out, const Quat& q)
{
    // m · v with v as a column turns v the same way as Quat_RotateVector; v · m with v as a row
    // turns it the opposite way.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out.m[0][1] = 2.0f * (x * y - w * z);
    out.m[0][2] = 2.0f * (x * z + w * y);
    out.m[0][3] = 0.0f;
    out.m[1][0] = 2.0f * (x * y + w * z);
    out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out.m[1][2] = 2.0f * (y * z - w * x);
    out.m[1][3] = 0.0f;
    out.m[2][0] = 2.0f * (x * z - w * y);
    out.m[2][1] = 2.0f * (y * z + w * x);
    out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    out.m[2][3] = 0.0f;
    out.m[3][0] = 0.0f;
    out.m[3][1] = 0.0f;
    out.m[3][2] = 0.0f;
    out.m[3][3] = 1.0f;
}

void Quat_Normalise(Quat& q)
{
    const float k = 1.0f / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q.x *= k;
    q.y *= k;
    q.z *= k;
    q.w *= k;
}

// The inputs come by value, so out may be one of the caller's own inputs.
void Quat_Slerp(Quat& out, Quat q0, Quat q1, float t)
{
    // Just below 0.8: above it the inputs are close enough for a linear blend.
    constexpr float kLinearAbove = std::bit_cast<float>(std::uint32_t{0x3F4CCCBCu});

    float c = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    float flip = 1.0f;
    // q and -q are the same rotation, so a negative dot product is handled by negating q1's
    // weight. A dot of -0.5 becomes 0.5, an angle of 60 degrees; at t = 0.5 the weights are about
    // 0.577 and -0.577.
    if (c < 0.0f)
    {
        c = -c;
        flip = -1.0f; // the shorter way round
    }
    float w0 = 1.0f - t;
    float w1 = t;
    // In this branch the angle is at least about 37 degrees, so the division by its sine stays
    // well away from zero.
    if (c <= kLinearAbove)
    {
        const float angle = Math_ACos(c);
        const float s = std::sin(angle);
        w0 = std::sin((1.0f - t) * angle) / s;
        w1 = std::sin(t * angle) / s;
    }
    w1 *= flip;
    out.x = w0 * q0.x + w1 * q1.x;
    out.y = w0 * q0.y + w1 * q1.y;
    out.z = w0 * q0.z + w1 * q1.z;
    out.w = w0 * q0.w + w1 * q1.w;
}

void Quat_FromAxisAngle(Quat& out, const Vec3& axis, float angle)
{
    const float length = Vec3_Length(axis);
    // Written as a negation so that a NaN length also gives the identity.
    if (!(length > 0.0f))
    {
        out = Quat{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const float s = std::sin(0.5f * angle) / length;
    out = Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * angle)};
    Quat_Normalise(out);
}

Vec4 Quat_RotateVector(const Quat& p, const Vec4& v, float w)
{
    // t = p · (v, 0)
    const float tx = p.w * v.x + p.y * v.z - p.z * v.y;
    const float ty = p.w * v.y + p.z * v.x - p.x * v.z;
    const float tz = p.w * v.z + p.x * v.y - p.y * v.x;
    const float tw = -(p.x * v.x + p.y * v.y + p.z * v.z);
    // t · conjugate(p), conjugate = (-x, -y, -z, w)
    Vec4 out;
    out.x = tw * -p.x + tx * p.w + ty * -p.z - tz * -p.y;
    out.y = tw * -p.y + ty * p.w + tz * -p.x - tx * -p.z;
    out.z = tw * -p.z + tz * p.w + tx * -p.y - ty * -p.x;
    out.w = w;
    return out;
}
