/*
 * Turns directions into rotation frames and back so that they can be blended as quaternions, and
 * derives tick counts, an easing curve and the centres of the two hoop ends. Direction_Slerp runs
 * the whole path: each direction becomes a frame, then a quaternion, and the forward row of the
 * blend is the result. No state is kept between calls.
 */
#include "GameUpdate/CameraSystem/CameraMath.h"

#include <cmath>

namespace
{

void Row(const Matrix44& m, int r, Vec3& out)
{
    out = Vec3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

void SetRow(Matrix44& m, int r, const Vec3& v)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = 0.0f;
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

void Vec3_Lerp(Vec3& out, const Vec3& a, const Vec3& b, float t)
{
    out = Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

void Matrix44_Orthonormalise(Matrix44& m)
{
    Vec3 forward, up, side;
    Row(m, 2, forward);
    Row(m, 1, up);
    Vec3_NormaliseInPlace(forward);
    // forward must already have unit length: only then does subtracting along times forward remove
    // the whole of up's share in it.
    const float along = Dot(up, forward);
    up = Vec3{up.x - forward.x * along, up.y - forward.y * along, up.z - forward.z * along, 0.0f};
    Vec3_NormaliseInPlace(up);
    Vec3_Cross(side, up, forward);
    SetRow(m, 0, side);
    SetRow(m, 1, up);
    SetRow(m, 2, forward);
}

Quat Quat_FromDirection(const Vec3& d)
{
    Vec3 forward;
    Vec3_Normalised(d, forward);
    if (Vec3_LengthSq(forward) == 0.0f)
        return Quat{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 right;
    Vec3_Cross(right, forward, Vec3{0.0f, 1.0f, 0.0f, 0.0f});
    // Straight up or down the world up gives no side axis: build the frame about +Z instead.
    if (Vec3_Length(right) < 1e-6f)
        Vec3_Cross(right, forward, Vec3{0.0f, 0.0f, 1.0f, 0.0f});
    Vec3_NormaliseInPlace(right);
    Vec3 up;
    Vec3_Cross(up, right, forward);
    Vec3_NormaliseInPlace(up);
    Matrix44 m = Matrix44_Identity();
    SetRow(m, 0, right);
    SetRow(m, 1, up);
    SetRow(m, 2, forward);
    // This also turns the side row round: right is forward x up, while row 0 becomes up x forward.
    // For d = (0, 0, 1), right is (-1, 0, 0) and row 0 ends as (1, 0, 0). Otherwise the rows would
    // form a mirror image, which no quaternion can express.
    Matrix44_Orthonormalise(m);
    return Matrix44_ToQuat(m);
}

Vec3 Direction_FromQuat(const Quat& q)
{
    Matrix44 m;
    Quat_ToMatrix44(m, q);
    Vec3 forward;
    Row(m, 2, forward);
    Vec3_NormaliseInPlace(forward);
    return forward;
}

Vec3 Direction_Slerp(const Vec3& a, const Vec3& b, float t)
{
    Quat q;
    Quat_Slerp(q, Quat_FromDirection(a), Quat_FromDirection(b), t);
    return Direction_FromQuat(q);
}

std::int32_t CueTicksFromSeconds(float seconds)
{
    const float ticks = seconds * 24.0f;
    if (!(ticks > 0.0f)) // negative, zero or NaN
        return 0;
    // The limit comes before the cast because converting a float beyond the integer's range is
    // undefined. 2.5 seconds give 60 ticks; 0.04 seconds give 0.96, so 0.
    return static_cast<std::int32_t>(ticks < 240000.0f ? ticks : 240000.0f);
}

float Ease_InOut(float e)
{
    e = Camera_Clamp(e, 0.0f, 1.0f);
    // The halves meet at 0.5: an e of 0.25 gives 0.125, 0.75 gives 0.875.
    if (e < 0.5f)
        return 2.0f * e * e;
    const float f = 1.0f - e;
    return 1.0f - 2.0f * f * f;
}

void HoopCentres_Compute(const CameraHoop* hoops, int count, std::uint32_t player, Vec3& own, Vec3& attacked)
{
    constexpr int kMaxHoops = 6;
    Vec3 sum[2] = {};
    int n[2] = {};
    for (int i = 0; hoops && i < count && i < kMaxHoops; ++i)
    {
        const int end = static_cast<std::uint32_t>(hoops[i].team) == player ? 0 : 1;
        sum[end].x += hoops[i].position.x;
        sum[end].y += hoops[i].position.y;
        sum[end].z += hoops[i].position.z;
        ++n[end];
    }
    if (n[0] == 0 && n[1] == 0)
    {
        own = Vec3{player == 1 ? -97.5f : 97.5f, 15.0f, 0.0f, 0.0f};
        attacked = Vec3{-own.x, own.y, own.z, 0.0f};
        return;
    }
    Vec3 centre[2];
    for (int end = 0; end < 2; ++end)
        if (n[end] > 0)
        {
            centre[end] = sum[end];
            Vec3_Scale(centre[end], centre[end], 1.0f / static_cast<float>(n[end]));
            centre[end].z = 0.0f;
        }
    // Needs the averaging finished, and the early return above ensures that one end has hoops. Own
    // hoops at (97.5, 12) and (97.5, 18) give (97.5, 15, 0); an empty attacked end becomes (-97.5,
    // 15, 0).
    for (int end = 0; end < 2; ++end)
        if (n[end] == 0)
        {
            const Vec3& other = centre[1 - end];
            centre[end] = Vec3{-other.x, other.y, other.z, 0.0f};
        }
    own = centre[0];
    attacked = centre[1];
}
