// RenderCamera's computations: defaults, the derived basis, planes and matrices, the projection,
// the pyramid's edges, and the distance level of detail.
#include "Common/RenderComponent.h"
#include "Common/RenderMath.h"

#include "Common/Quat.h"

#include <cmath>

namespace
{

// The half-angles of the default camera: 45 degrees horizontally at aspect 4/3, computed once.
struct DefaultAngles
{
    float horizontal = 0.0f;
    float vertical = 0.0f;
    float squaredTangent = 0.0f;
    DefaultAngles()
    {
        horizontal = 3.14159265358979f / 4.0f;
        // atan(1 / (4/3)) is about 36.87 degrees, so squaredTangent comes to 0.5625.
        vertical = std::atan(std::tan(horizontal) / (4.0f / 3.0f));
        const float t = std::tan(vertical);
        squaredTangent = t * t;
    }
};

const DefaultAngles& Defaults()
{
    static const DefaultAngles angles;
    return angles;
}

float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 Normalised(const Vec4& v, float w)
{
    Vec4 out;
    Vec3_NormaliseTo(out, v);
    out.w = w;
    return out;
}

Vec4 Cross(const Vec4& a, const Vec4& b)
{
    Vec4 out;
    Vec3_Cross(out, a, b);
    return out;
}

// A side plane through the eye: the normal is base rotated about axis by angle.
RenderPlane SidePlane(const Vec4& base, const Vec4& axis, float angle, const Vec4& eye)
{
    Quat q;
    Quat_FromAxisAngle(q, axis, angle);
    RenderPlane p;
    p.normal = Normalised(Quat_RotateVector(q, base, 0.0f), 0.0f);
    p.w = 0.0f;
    // Chosen so that normal · eye + d is 0, which puts the eye on the plane.
    p.d = -Dot3(p.normal, eye);
    return p;
}

Vec4 Negated(const Vec4& v)
{
    return Vec4{-v.x, -v.y, -v.z, v.w};
}

} // namespace

// Position, basis, matrices and planes are left as they are, so Update must run before those are
// used. lodFactor becomes 1 / 0.5625, about 1.78.
void RenderCamera::SetDefaults()
{
    const DefaultAngles& d = Defaults();
    lodScale = 1.0f;
    horizontalHalfAngle = d.horizontal;
    verticalHalfAngle = d.vertical;
    aspect = 4.0f / 3.0f;
    squaredTangent = d.squaredTangent;
    nearDist = 0.25f;
    farDist = 16383.0f;
    lodFactor = lodScale * lodScale / squaredTangent;
    lodOffset = 0.0f;
    lodMinimum = 0.0f;
    cut = 0;
    focusDistance = 0.0f;
    focusRange = 0.0f;
    depthOfFieldOn = 0.0f;
}

// The incoming up need not be exact, but it must not be parallel to forward, or the cross product
// has no direction. squaredTangent is read here and not derived, so set it whenever
// verticalHalfAngle changes.
void RenderCamera::Update()
{
    forward = Normalised(forward, forward.w);
    // The order matters: right needs the unit forward, and up is then rebuilt from both, which
    // makes the three axes perpendicular.
    right = Normalised(Cross(up, forward), right.w);
    up = Normalised(Cross(forward, right), up.w);

    RenderPlane& nearPlane = planes[4];
    nearPlane.normal = Vec4{forward.x, forward.y, forward.z, 0.0f};
    nearPlane.w = forward.w;
    const Vec4 onNear{position.x + forward.x * nearDist, position.y + forward.y * nearDist,
                      position.z + forward.z * nearDist, 0.0f};
    // With the eye at the origin looking along z and near 0.25, d is -0.25, so a point at z = 1
    // scores 0.75 and is inside.
    nearPlane.d = -Dot3(forward, onNear);

    // Each normal starts square to the view direction and is turned towards forward by the
    // half-angle. The signs differ per side so that all four end up pointing inward.
    planes[0] = SidePlane(right, up, -horizontalHalfAngle, position);
    planes[1] = SidePlane(Negated(right), up, horizontalHalfAngle, position);
    planes[2] = SidePlane(Negated(up), right, -verticalHalfAngle, position);
    planes[3] = SidePlane(up, right, verticalHalfAngle, position);

    const Vec4 target{position.x + forward.x, position.y + forward.y, position.z + forward.z, 0.0f};
    Matrix44_LookAtLH(view, position, target, up);
    Matrix44_TransposeRotation(cameraToWorld, view);
    lodFactor = lodScale * lodScale / squaredTangent;
}

// The third column copies view z into w. At z = near the depth row gives -near, and dividing by w
// yields -1. Near and far must differ.
void RenderCamera::Projection(Matrix44& out) const
{
    const float t = std::tan(verticalHalfAngle);
    const float a = aspect, n = nearDist, f = farDist;
    Matrix44_SetDiagonal(out, 0.0f);
    out.m[0][0] = 1.0f / (a * t);
    out.m[1][1] = 1.0f / t;
    out.m[2][2] = (f + n) / (f - n);
    out.m[2][3] = 1.0f;
    out.m[3][2] = -2.0f * f * n / (f - n);
}

// Reads the planes, so Update must have run. The edges go top left, top right, bottom right,
// bottom left; swapping the operands of a cross product would point that edge behind the eye.
void RenderCamera::FrustumEdges(Vec4& origin, Vec4 edges[4]) const
{
    origin = position;
    const Vec4& l = planes[0].normal;
    const Vec4& r = planes[1].normal;
    const Vec4& t = planes[2].normal;
    const Vec4& b = planes[3].normal;
    edges[0] = Normalised(Cross(t, l), 0.0f);
    edges[1] = Normalised(Cross(r, t), 0.0f);
    edges[2] = Normalised(Cross(b, r), 0.0f);
    edges[3] = Normalised(Cross(l, b), 0.0f);
}

std::uint32_t SelectLodIndex(const RenderCamera& camera, std::uint32_t levelCount, const Vec4& centre,
                             float size, float lodSize)
{
    if (levelCount == 0)
        return 0;
    const float dx = centre.x - camera.position.x;
    const float dy = centre.y - camera.position.y;
    const float dz = centre.z - camera.position.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float n = static_cast<float>(levelCount);
    // The subtracted term shrinks with squared distance, so far objects get higher, coarser
    // levels. With 4 levels, a term of 0.5 gives level 2 and a term of 0.25 gives level 3.
    float v = n * (1.0f - size * camera.lodFactor / (d2 * lodSize));
    // Very near objects go negative here; raising them to 0 first makes lodOffset count from the
    // finest level. NaN is caught too.
    if (!(v > 0.0f))
        v = 0.0f;
    v += camera.lodOffset;
    if (v < camera.lodMinimum)
        v = camera.lodMinimum;
    const float top = n - 1.0f;
    if (!(v > 0.0f)) // negative or NaN
        return 0;
    if (v >= top)
        return levelCount - 1;
    return static_cast<std::uint32_t>(v);
}
