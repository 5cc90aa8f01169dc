/*
 * Computes arc functions, wraps angles and turns directions into yaw and pitch, all in radians and
 * without shared state. Math_ACos runs through Math_ATan's rational form, while the yaw and pitch
 * helpers go through std::atan2 in Angle_Atan2Wrapped. Angle_Wrap2Pi and Angle_WrapPi add or drop
 * whole turns in single steps and suit angles already near range; WrapTwoPiFull uses fmod and
 * serves the two delta functions, whose inputs may be many turns away.
 */
#include "Common/MathFunctions.h"

#include <cmath>

float Math_ATan(float x)
{
    // Outside [-1, 1] use atan(x) = ±pi/2 - atan(1/x), so the rational form only sees |x| <= 1.
    float offset = 0.0f;
    float sign = 1.0f;
    if (x > 1.0f || x < -1.0f)
    {
        // For x = 2 the fraction sees 0.5 and gives 0.46365, and pi/2 - 0.46365 = 1.10715 is
        // returned.
        x = 1.0f / x;
        offset = x >= 0.0f ? kMathHalfPi : -kMathHalfPi;
        sign = -1.0f;
    }
    const float x2 = x * x;
    const float numerator = 0.43157974f * x2 * x + x;
    const float denominator = 0.05831938f * x2 * x2 + 0.76443946f * x2 + 1.0f;
    return sign * (numerator / denominator) + offset;
}

float Math_ACos(float x)
{
    // Keeps the square root's argument from going negative when rounding pushes a cosine past 1.
    if (x > 1.0f || x < -1.0f)
        return 0.0f;
    // acos |x| = atan(sqrt(1 - x²) / |x|). At x = 0 the quotient is +infinity, which the
    // arctangent folds to 1/inf = 0 and so to pi/2; this relies on IEEE division (no fast-math).
    const float a = Math_ATan(std::sqrt(1.0f - x * x) / std::fabs(x));
    // The quotient used |x|, so a negative x is mirrored: for -0.5, a is 1.0472 and the result
    // 2.0944.
    return x < 0.0f ? kMathPi - a : a;
}

float Vec3_Distance(const Vec3& a, const Vec3& b)
{
    const Vec3 d{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
    return Vec3_Length(d);
}

void Vec3_NormaliseInPlaceSafe(Vec3& v)
{
    // At ordinary lengths the 1e-37 is lost in rounding; for a zero vector the factor is about
    // 3.2e18, still finite.
    const float inverse = 1.0f / std::sqrt(Vec3_LengthSq(v) + 1e-37f);
    Vec3_ScaleInPlace(v, inverse);
}

Vec3 Vec3_ToMatrixFrame(const Matrix44& m, const Vec3& v)
{
    Vec3 out;
    out.x = v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2];
    out.y = v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2];
    out.z = v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2];
    return out;
}

void Matrix44_RotateRowsZ(Matrix44& m, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Same as m · RotationZ(angle) for these rows; row 3, the translation, is not turned.
    for (int r = 0; r < 3; ++r)
    {
        // Both old values are needed by both results, so they are read before either is stored.
        const float x = m.m[r][0];
        const float y = m.m[r][1];
        m.m[r][0] = x * c - y * s;
        m.m[r][1] = x * s + y * c;
    }
}

float Angle_Wrap2Pi(float a)
{
    constexpr float kTwoPi = 2.0f * kMathPi;
    if (a < 0.0f)
        return a + kTwoPi;
    if (a >= kTwoPi)
        return a - kTwoPi;
    return a;
}

float Angle_WrapPi(float a)
{
    constexpr float kTwoPi = 2.0f * kMathPi;
    // The first two tests bring a into (-2 pi, 2 pi), the last two into [-pi, pi): 3.5 pi becomes
    // 1.5 pi, then -0.5 pi.
    if (a <= -kTwoPi)
        a += kTwoPi;
    if (a >= kTwoPi)
        a -= kTwoPi;
    if (a >= kMathPi)
        a -= kTwoPi;
    if (a < -kMathPi)
        a += kTwoPi;
    return a;
}

void Matrix44_RotateRowsX(Matrix44& m, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int r = 0; r < 3; ++r)
    {
        const float y = m.m[r][1];
        const float z = m.m[r][2];
        m.m[r][1] = y * c - z * s;
        m.m[r][2] = z * c + y * s;
    }
}

void Matrix44_RotateRowsY(Matrix44& m, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int r = 0; r < 3; ++r)
    {
        const float x = m.m[r][0];
        const float z = m.m[r][2];
        m.m[r][0] = x * c + z * s;
        m.m[r][2] = z * c - x * s;
    }
}

float Angle_Atan2Wrapped(float y, float x)
{
    constexpr float kTwoPi = 2.0f * kMathPi;
    float a = std::atan2(y, x);
    if (a < 0.0f)
        a += kTwoPi;
    // Only a NaN differs from itself. The two margins keep a nearly zero angle from jumping
    // between the ends: -0.0005 has become 6.2827 here and gives 0.
    if (!(a == a) || a < 0.001f || a > kTwoPi - 0.001f)
        return 0.0f;
    return a;
}

int Angle_Quadrant(float a)
{
    a = Angle_Wrap2Pi(a);
    if (a < kMathPi / 4.0f)
        return 0;
    if (a < 3.0f * kMathPi / 4.0f)
        return 1;
    if (a < 5.0f * kMathPi / 4.0f)
        return 2;
    if (a < 7.0f * kMathPi / 4.0f)
        return 3;
    return 0;
}

Vec4 Vec3_ToYawPitch(const Vec3& v)
{
    const float yaw = Angle_Atan2Wrapped(v.x, v.z);
    // The square root is never negative, so a climb of 45 degrees gives -pi/4 and a dive of 45
    // degrees -7 pi/4, the same turn as pi/4.
    const float pitch = -Angle_Atan2Wrapped(v.y, std::sqrt(v.x * v.x + v.z * v.z));
    return Vec4{pitch, yaw, 0.0f, 0.0f};
}

namespace
{
// Into [0, 2 pi] for any finite input, not only one step away.
float WrapTwoPiFull(float a)
{
    constexpr float kTwoPi = 2.0f * kMathPi;
    if (a >= 0.0f && a <= kTwoPi)
        return a;
    // fmod keeps the sign of a: -7 leaves -0.717, which becomes 5.566.
    float r = std::fmod(a, kTwoPi);
    if (r < 0.0f)
        r += kTwoPi;
    return r;
}
} // namespace

float Angle_Delta(float a, float b)
{
    constexpr float kTwoPi = 2.0f * kMathPi;
    // Both terms lie within one turn, so one correction is enough: from 6.0 to 0.2 the difference
    // -5.8 becomes 0.483.
    float d = WrapTwoPiFull(b) - WrapTwoPiFull(a);
    if (d > kMathPi)
        d -= kTwoPi;
    else if (d < -kMathPi)
        d += kTwoPi;
    return d;
}

Vec4 Angle_PairDelta(const Vec4& a, const Vec4& b)
{
    constexpr float kTwoPi = 2.0f * kMathPi;
    auto wrap = [&](float d)
    {
        d = WrapTwoPiFull(d);
        // WrapTwoPiFull can return 2 pi itself, which the half-open range excludes.
        return d >= kTwoPi ? 0.0f : d;
    };
    return Vec4{wrap(b.x - a.x), wrap(b.y - a.y), 0.0f, 0.0f};
}

Vec4 Vec3_YawPitchTo(const Vec3& from, const Vec3& to)
{
    return Vec3_ToYawPitch(Vec3{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f});
}

Vec4 Vec3_ToPitchYawRoll(const Vec3& forward, const Vec3& up)
{
    const Vec4 f = Vec3_ToYawPitch(forward);
    Vec3 side;
    Vec3_Cross(side, forward, up);
    const Vec4 s = Vec3_ToYawPitch(side);
    return Vec4{-f.x, f.y, -s.x, 0.0f};
}

Vec3 Vec3_RotateY(const Vec3& v, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Turns +z into (sin a, 0, cos a), whose yaw by Vec3_ToYawPitch is a again; turning +z by
    // Vec3_RotateX(pitch) and then by this with the yaw rebuilds a unit direction.
    return Vec3{v.x * c + v.z * s, v.y, v.z * c - v.x * s, 0.0f};
}

Vec3 Vec3_RotateX(const Vec3& v, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return Vec3{v.x, v.y * c - v.z * s, v.y * s + v.z * c, 0.0f};
}
