/*
 * Writes the parts of a Transform and blends between the positions of two. The axis setters touch
 * only matrix rows 0..2 and Transform_SetPosition only row 3, so they can be called in either
 * order; the resets overwrite the whole transform. The direction and heading setters both finish
 * in Transform_SetAxes.
 */
#include "Common/Transform.h"

#include "Common/Bezier.h"

#include <cmath>

void Transform_Reset(Transform& t)
{
    t.vector = Vec4{};
    Matrix44_SetIdentity(t.matrix);
}

void Transform_ResetWithTranslation(Transform& t, float x, float y, float z, float /*w*/)
{
    Transform_Reset(t);
    t.matrix.m[3][0] = x;
    t.matrix.m[3][1] = y;
    t.matrix.m[3][2] = z;
    t.matrix.m[3][3] = 1.0f;
}

namespace
{

void SetRow(Matrix44& m, int row, const Vec3& v)
{
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = 0.0f;
}

} // namespace

void Transform_SetAxes(Transform& t, const Vec3& row0, const Vec3& row1, const Vec3& row2)
{
    SetRow(t.matrix, 0, row0);
    SetRow(t.matrix, 1, row1);
    SetRow(t.matrix, 2, row2);
}

void Transform_SetPosition(Transform& t, const Vec3& p)
{
    t.matrix.m[3][0] = p.x;
    t.matrix.m[3][1] = p.y;
    t.matrix.m[3][2] = p.z;
    t.matrix.m[3][3] = 1.0f;
}

void Transform_SetDirection(Transform& t, const Vec3& d)
{
    Vec3 forward;
    Vec3_Normalised(d, forward);
    Vec3 right{forward.z, 0.0f, -forward.x, 0.0f}; // the Y axis × forward
    Vec3_NormaliseInPlace(right);
    Vec3 up;
    // Forward × right, in this order, gives an up that leans towards +Y; swapping the operands
    // would turn it downwards.
    Vec3_Cross(up, forward, right);
    Vec3_NormaliseInPlace(up);
    Transform_SetAxes(t, right, up, forward);
}

void Transform_SetHeadingXYZ(Transform& t, float x, float /*y*/, float z)
{
    const float lengthSq = x * x + z * z;
    // The test is on the squared length, so a horizontal part shorter than about 0.316 is ignored;
    // the negated form also rejects NaN. For x = 3, z = 4 forward becomes (0.6, 0, 0.8) and right
    // (0.8, 0, -0.6).
    if (!(lengthSq > 0.1f))
        return;
    const float inverse = 1.0f / std::sqrt(lengthSq);
    const float hx = x * inverse;
    const float hz = z * inverse;
    Transform_SetAxes(t, Vec3{hz, 0.0f, -hx, 0.0f}, Vec3{0.0f, 1.0f, 0.0f, 0.0f}, Vec3{hx, 0.0f, hz, 0.0f});
}

void Transform_SetHeading(Transform& t, const Vec3& direction)
{
    Transform_SetHeadingXYZ(t, direction.x, direction.y, direction.z);
}

void Transform_CurvePoint(Vec3& out, const Transform pair[2], float t, float duration)
{
    // A cubic Bezier leaves p0 with slope 3 · (p1 - p0), so a third of the duration makes the end
    // slopes vector · duration.
    const float third = duration / 3.0f;
    const float* a = pair[0].matrix.m[3];
    const float* b = pair[1].matrix.m[3];
    const Vec4& va = pair[0].vector;
    const Vec4& vb = pair[1].vector;
    BezierCurve curve;
    curve.p0 = Vec4{a[0], a[1], a[2], 0.0f};
    curve.p1 = Vec4{a[0] + va.x * third, a[1] + va.y * third, a[2] + va.z * third, 0.0f};
    curve.p2 = Vec4{b[0] - vb.x * third, b[1] - vb.y * third, b[2] - vb.z * third, 0.0f};
    curve.p3 = Vec4{b[0], b[1], b[2], 0.0f};
    Bezier_Evaluate(out, curve, t);
}
