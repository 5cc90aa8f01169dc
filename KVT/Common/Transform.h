// Transforms: a leading vector followed by a matrix (rows 0..2 the axes, row 3 the position).
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

struct Transform
{
    Vec4 vector;
    Matrix44 matrix;
};

// Leading vector 0, matrix identity.
void Transform_Reset(Transform& t);

// As Transform_Reset, then matrix row 3 = (x, y, z, 1); w is ignored.
void Transform_ResetWithTranslation(Transform& t, float x, float y, float z, float w);

// Matrix rows 0..2 = the three axes, each with its fourth component 0.
void Transform_SetAxes(Transform& t, const Vec3& row0, const Vec3& row1, const Vec3& row2);

// Matrix row 3 = (p.x, p.y, p.z, 1).
void Transform_SetPosition(Transform& t, const Vec3& p);

// Rows 0..2 become right, up and forward for the direction d (right = Y axis × forward);
// row 3 stays. A direction along Y gives zero rows 0 and 1; a zero direction gives zero rows.
void Transform_SetDirection(Transform& t, const Vec3& d);

// Facing a horizontal direction: with h = (x, 0, z), when x² + z² > 0.1 rows 0..2 become right
// (h.z, 0, -h.x), up (0, 1, 0) and forward h for h normalised; otherwise nothing changes. The
// position row stays and y is ignored.
void Transform_SetHeading(Transform& t, const Vec3& direction);
void Transform_SetHeadingXYZ(Transform& t, float x, float y, float z);

// The Hermite blend from pair[0] to pair[1] as a cubic Bezier at t: control points A.position,
// A.position + A.vector · duration / 3, B.position - B.vector · duration / 3, B.position.
void Transform_CurvePoint(Vec3& out, const Transform pair[2], float t, float duration);
