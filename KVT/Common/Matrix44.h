// 4x4 matrices of the math library, row-vector convention.
//
// A point p transforms as p' = (p.x, p.y, p.z, 1) · M: rows 0..2 are the frame's X, Y and Z axes
// and row 3 its translation, with m[3][3] = 1. Element m[row][column].
//
// Matrix44_Multiply picks its path on every call: the SSE path when the processor has SSE, the
// scalar path otherwise. Both sum each element in the same order, so they give bit-identical
// products; both accept out = a (not out = b: use Matrix44_MultiplyTo for that). The SSE path
// uses unaligned loads and stores, so a misaligned matrix never faults. Both paths can be called
// directly (tests, benchmarks, probes); where there is no SIMD path, the SIMD entry is the scalar
// one.
//
// The projection and rotation builders are the left-handed ones the renderer uses.
#pragma once

#include "Common/Quat.h"
#include "Common/Vector.h"

struct alignas(16) Matrix44
{
    float m[4][4];
};

// out = a · b, by the path the processor supports. out may be a, not b.
void Matrix44_Multiply(const Matrix44& a, const Matrix44& b, Matrix44& out);

// The two paths of Matrix44_Multiply, callable directly; same aliasing rule.
void Matrix44_MultiplyScalar(const Matrix44& a, const Matrix44& b, Matrix44& out);
void Matrix44_MultiplySimd(const Matrix44& a, const Matrix44& b, Matrix44& out);

// Whether Matrix44_Multiply takes the SIMD path on this processor (SSE, bit 25 of the feature word).
bool Matrix44_UsesSimd();

// a · b into a temporary, then copied to out (out may be a or b). Returns out.
Matrix44& Matrix44_MultiplyTo(const Matrix44& a, const Matrix44& b, Matrix44& out);

// All elements 0 but the diagonal, which is s (1 gives the identity).
inline void Matrix44_SetDiagonal(Matrix44& out, float s)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = i == j ? s : 0.0f;
}

inline void Matrix44_SetIdentity(Matrix44& out)
{
    Matrix44_SetDiagonal(out, 1.0f);
}

inline Matrix44 Matrix44_Identity()
{
    Matrix44 m;
    Matrix44_SetIdentity(m);
    return m;
}

inline void Matrix44_Copy(Matrix44& out, const Matrix44& m)
{
    out = m;
}

// The Euler rotation of the first kind (all angles negated relative to the second), translation 0.
void Matrix44_FromEuler(Matrix44& out, const Vec3& angles);

// Rows 0..2, first three columns only: the second-kind rotation of angles, row i times scale[i].
void Matrix44_SetRotationFromEuler(Matrix44& out, const Vec3& angles, const Vec3& scale);

// Rows 0..2 become the second-kind rotation of (x, y, z), keeping each row's current length.
void Matrix44_SetEulerKeepScale(Matrix44& m, float x, float y, float z);

// Rows 0..2 (first three columns) rescaled to lengths s0, s1, s2; a row of length 0 stays.
void Matrix44_SetRowScale(Matrix44& m, float s0, float s1, float s2);

// Rows 0..2 (first three columns) to unit length; a row of length 0 stays.
void Matrix44_NormaliseRows(Matrix44& m);

// Lengths of rows 0..2 (first three columns), w 0.
Vec3 Matrix44_GetRowScale(const Matrix44& m);

// Angles (x, y, z) of the second kind; rows are normalised on a copy first. Near Y = ±90
// degrees z is 0.
Vec3 Matrix44_ToEuler(const Matrix44& m);

// Rotation part as a quaternion (trace method).
Quat Matrix44_ToQuat(const Matrix44& m);

// out.xyz = x·row0 + y·row1 + z·row2 + row3 (first three columns); out.w untouched.
void Matrix44_TransformXYZ(Vec4& out, const Matrix44& m, Vec3 p);
// x row0 + y row1 + z row2 + row3: Matrix44_TransformXYZ under the name the actors use.
inline Vec4 Matrix44_TransformPoint(const Matrix44& m, float x, float y, float z)
{
    Vec4 out;
    Matrix44_TransformXYZ(out, m, Vec3{x, y, z, 0.0f});
    return out;
}

// out.xyz = direction through rows 0..2 only, out.w = 0; out may alias the direction.
void Matrix44_TransformNormal(Vec3& out, const Matrix44& m, Vec3 d);

// Second-kind Euler rotation: RotationX(x) · RotationY(y) · RotationZ(z), translation 0.
void Matrix44_SetEuler(Matrix44& out, float x, float y, float z);

// Rotations about one axis by `angle` radians, in the row-vector convention.
void Matrix44_SetRotationX(Matrix44& out, float angle);
void Matrix44_SetRotationY(Matrix44& out, float angle);
void Matrix44_SetRotationZ(Matrix44& out, float angle);

// The frame at eye looking at target: rows side, up, forward and eye, where forward is
// normalise(target - eye), side normalise(up × forward) and up normalise(forward × side); the
// last column (0, 0, 0, 1). A non-zero roll turns it by RotationZ(roll) · frame.
void Matrix44_LookAt(Matrix44& out, const Vec3& eye, const Vec3& target, const Vec3& up, float roll);

// The left-handed view matrix of a camera at eye looking at target: z = normalise(target - eye),
// y = normalise(up - z (z · up)), x = y × z; rows (x.x, y.x, z.x, 0), (x.y, y.y, z.y, 0),
// (x.z, y.z, z.z, 0) and (-x · eye, -y · eye, -z · eye, 1).
void Matrix44_LookAtLH(Matrix44& out, const Vec3& eye, const Vec3& target, const Vec3& up);
// A copy of m with its 3x3 part transposed and the rest (translation row, last column) unchanged:
// a view matrix's axes in world space. out may be m.
void Matrix44_TransposeRotation(Matrix44& out, const Matrix44& m);
// The three axis rows and the translation row of m, their fourth elements set to 0, 0, 0 and 1.
void Matrix44_From4x3(Matrix44& out, const Matrix44& m);

// Identity with row 3 = (x, y, z, 1).
void Matrix44_SetTranslation(Matrix44& out, float x, float y, float z);

// out = transpose of m; out may be m.
void Matrix44_Transpose(Matrix44& out, const Matrix44& m);

// Left-handed orthographic projection of the box [l, r] × [b, t] × [zn, zf] onto
// [-1, 1] × [-1, 1] × [0, 1].
void Matrix44_SetOrthoOffCentreLH(Matrix44& out, float l, float r, float b, float t, float zn, float zf);

// Left-handed perspective projection with a vertical field of view in radians.
void Matrix44_SetPerspectiveFovLH(Matrix44& out, float fovy, float aspect, float zn, float zf);

// out = (v.xyz, 1) · m, all four components.
void Vec3_Transform(Vec4& out, const Vec3& v, const Matrix44& m);

// out = v · m with v's own w, all four components.
void Vec4_Transform(Vec4& out, const Vec4& v, const Matrix44& m);

// (v.xyz, 1) · m divided by its w; out.w = 0.
void Vec3_TransformCoord(Vec3& out, const Vec3& v, const Matrix44& m);

// v.xyz through rows 0..2 only; out.w = 0.
void Vec3_TransformNormal(Vec3& out, const Vec3& v, const Matrix44& m);
