#include "Common/Transform.h"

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
    Vec3_Cross(up, forward, right);
    Vec3_NormaliseInPlace(up);
    Transform_SetAxes(t, right, up, forward);
}
