/*
 * Multiplies, builds, converts and applies row-vector matrices. The products exist as a scalar and
 * an SSE body, and Matrix44_Multiply chooses between them at run time. The Euler setters all write
 * through EulerRows, which touches only the 3x3 part, so a setter either starts from the identity
 * or leaves the caller's translation and last column in place. Matrix44_ToEuler reads the same
 * elements back. Functions that allow their output to overlap an input finish their reads first or
 * work in a local copy.
 */
#include "Common/Matrix44.h"

#include "LowLevel/Cpu.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define KVT_MATRIX_SSE 1
#endif

namespace
{

// The two product bodies, inlined into their public entries and into the dispatcher.
inline void ScalarProduct(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    // With out = b, storing row 0 would destroy b.m[0], which rows 1 to 3 still need.
    for (int i = 0; i < 4; ++i)
    {
        // Row i of a in locals, so that out may be a.
        const float a0 = a.m[i][0];
        const float a1 = a.m[i][1];
        const float a2 = a.m[i][2];
        const float a3 = a.m[i][3];
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = ((a0 * b.m[0][j] + a1 * b.m[1][j]) + a2 * b.m[2][j]) + a3 * b.m[3][j];
    }
}

#ifdef KVT_MATRIX_SSE
// Each output row is a[i][0]·b0 + a[i][1]·b1 + a[i][2]·b2 + a[i][3]·b3, summed left to right like
// the scalar path, so both give the same bits. Row i of a is read before row i of out is stored.
inline void SseProduct(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    // All of b is loaded before the first store, but callers can't rely on that for out = b,
    // because the scalar body reads b throughout.
    const __m128 b0 = _mm_loadu_ps(b.m[0]);
    const __m128 b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]);
    const __m128 b3 = _mm_loadu_ps(b.m[3]);
    for (int i = 0; i < 4; ++i)
    {
        // Multiply and add stay separate steps: a fused multiply-add would round once instead of
        // twice and break the bit match with the scalar body.
        __m128 r = _mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a.m[i][3]), b3));
        _mm_storeu_ps(out.m[i], r);
    }
}
#endif

} // namespace

void Matrix44_MultiplyScalar(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    ScalarProduct(a, b, out);
}

// Runs the SSE body without asking CPU_hassse, so on x86 the caller checks Matrix44_UsesSimd
// first.
void Matrix44_MultiplySimd(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
#ifdef KVT_MATRIX_SSE
    SseProduct(a, b, out);
#else
    ScalarProduct(a, b, out);
#endif
}

bool Matrix44_UsesSimd()
{
#ifdef KVT_MATRIX_SSE
    // Must stay the same test as the one in Matrix44_Multiply, or the answer no longer describes
    // the path taken.
    return CPU_hassse();
#else
    return false;
#endif
}

void Matrix44_Multiply(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
#ifdef KVT_MATRIX_SSE
    if (CPU_hassse())
    {
        SseProduct(a, b, out);
        return;
    }
#endif
    ScalarProduct(a, b, out);
}

Matrix44& Matrix44_MultiplyTo(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    Matrix44 product;
    Matrix44_Multiply(a, b, product);
    out = product;
    return out;
}

namespace
{

// Rows 0..2 (first three columns) of the second-kind Euler rotation, row i scaled by s[i].
void EulerRows(Matrix44& out, float x, float y, float z, const float s[3])
{
    // The rows of RotationX(x) · RotationY(y) · RotationZ(z), multiplied out. Column 3 and row 3
    // are not written. Matrix44_ToEuler depends on this layout: m[0][2] holds -sin y, m[0][0] and
    // m[0][1] share the factor cos y with cos z and sin z, and m[1][2] and m[2][2] share it with
    // sin x and cos x.
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    out.m[0][0] = cy * cz * s[0];
    out.m[0][1] = cy * sz * s[0];
    out.m[0][2] = -sy * s[0];
    out.m[1][0] = (sx * sy * cz - cx * sz) * s[1];
    out.m[1][1] = (sx * sy * sz + cx * cz) * s[1];
    out.m[1][2] = sx * cy * s[1];
    out.m[2][0] = (cx * sy * cz + sx * sz) * s[2];
    out.m[2][1] = (cx * sy * sz - sx * cz) * s[2];
    out.m[2][2] = cx * cy * s[2];
}

float RowLength(const Matrix44& m, int row)
{
    const float* r = m.m[row];
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

void ScaleRowTo(Matrix44& m, int row, float length)
{
    const float current = RowLength(m, row);
    // A zero row has no direction to stretch, and the division below would turn it into NaNs.
    if (current == 0.0f)
        return;
    // A row (3, 4, 0) brought to length 1 has k = 0.2 and becomes (0.6, 0.8, 0).
    const float k = length / current;
    for (int j = 0; j < 3; ++j)
        m.m[row][j] *= k;
}

} // namespace

void Matrix44_SetEuler(Matrix44& out, float x, float y, float z)
{
    constexpr float kOne[3] = {1.0f, 1.0f, 1.0f};
    // Supplies the last column and the translation row that EulerRows leaves alone.
    Matrix44_SetIdentity(out);
    EulerRows(out, x, y, z, kOne);
}

void Matrix44_FromEuler(Matrix44& out, const Vec3& angles)
{
    // Negating the angles keeps the order X, Y, Z, so with more than one non-zero angle this is in
    // general not the inverse of Matrix44_SetEuler.
    Matrix44_SetEuler(out, -angles.x, -angles.y, -angles.z);
}

void Matrix44_SetRotationFromEuler(Matrix44& out, const Vec3& angles, const Vec3& scale)
{
    const float s[3] = {scale.x, scale.y, scale.z};
    // The last column and row 3 of out keep what they held, so the caller must have set them.
    EulerRows(out, angles.x, angles.y, angles.z, s);
}

void Matrix44_SetEulerKeepScale(Matrix44& m, float x, float y, float z)
{
    // The lengths have to be taken before EulerRows overwrites the rows. They are never negative,
    // so a mirrored matrix comes out unmirrored, and a zero row stays zero.
    const float s[3] = {RowLength(m, 0), RowLength(m, 1), RowLength(m, 2)};
    EulerRows(m, x, y, z, s);
}

void Matrix44_SetRowScale(Matrix44& m, float s0, float s1, float s2)
{
    ScaleRowTo(m, 0, s0);
    ScaleRowTo(m, 1, s1);
    ScaleRowTo(m, 2, s2);
}

void Matrix44_NormaliseRows(Matrix44& m)
{
    Matrix44_SetRowScale(m, 1.0f, 1.0f, 1.0f);
}

Vec3 Matrix44_GetRowScale(const Matrix44& m)
{
    return Vec3{RowLength(m, 0), RowLength(m, 1), RowLength(m, 2), 0.0f};
}

Vec3 Matrix44_ToEuler(const Matrix44& source)
{
    Matrix44 m = source;
    Matrix44_NormaliseRows(m);
    // This is |cos y|, so y always comes back within ±90 degrees. A matrix built with y = 120
    // degrees returns another triple for the same rotation, with y = 60 and x and z each half a
    // turn away.
    const float c = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1]);
    constexpr float kGimbal = 1.9073486e-6f; // 2^-19
    // Below the limit the elements that carry x and z separately are only rounding noise. At y =
    // 90 degrees just x - z can be recovered: x = 50 and z = 20 come back as (30, 90, 0).
    if (c > kGimbal)
        return Vec3{std::atan2(m.m[1][2], m.m[2][2]), std::atan2(-m.m[0][2], c),
                    std::atan2(m.m[0][1], m.m[0][0]), 0.0f};
    // Y near ±90 degrees: X and Z turn about the same axis, so all of it goes to X.
    return Vec3{std::atan2(-m.m[2][1], m.m[1][1]), std::atan2(-m.m[0][2], c), 0.0f, 0.0f};
}

Quat Matrix44_ToQuat(const Matrix44& mat)
{
    const auto& m = mat.m;
    // For a rotation these are 4x², 4y², 4z² and 4w² of the quaternion. The rows must already have
    // unit length, since nothing is normalised here.
    const float t[4] = {1.0f + m[0][0] - m[1][1] - m[2][2], 1.0f - m[0][0] + m[1][1] - m[2][2],
                        1.0f - m[0][0] - m[1][1] + m[2][2], 1.0f + m[0][0] + m[1][1] + m[2][2]};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (t[i] > t[largest])
            largest = i;

    // The four terms add up to 4, so the largest is at least 1 and root at least 2, which keeps
    // the division away from zero. Root is four times the size of the largest component.
    const float root = std::sqrt(4.0f * t[largest]);
    const float s = 1.0f / root;
    Quat q;
    // The other components come from sums or differences of mirrored elements, each four times a
    // product with the largest one. RotationX(60 degrees) gives t = {1, 0, 0, 3}, root 3.464, w
    // 0.866 and x -0.5, so a positive angle yields a negative x beside a positive w.
    switch (largest)
    {
        case 3:
            q.w = root / 4.0f;
            q.x = (m[2][1] - m[1][2]) * s;
            q.y = (m[0][2] - m[2][0]) * s;
            q.z = (m[1][0] - m[0][1]) * s;
            break;
        case 0:
            q.x = root / 4.0f;
            q.y = (m[1][0] + m[0][1]) * s;
            q.z = (m[2][0] + m[0][2]) * s;
            q.w = (m[2][1] - m[1][2]) * s;
            break;
        case 1:
            q.x = (m[1][0] + m[0][1]) * s;
            q.y = root / 4.0f;
            q.z = (m[2][1] + m[1][2]) * s;
            q.w = (m[0][2] - m[2][0]) * s;
            break;
        default:
            q.x = (m[2][0] + m[0][2]) * s;
            q.y = (m[2][1] + m[1][2]) * s;
            q.z = root / 4.0f;
            q.w = (m[1][0] - m[0][1]) * s;
            break;
    }
    return q;
}

void Matrix44_TransformXYZ(Vec4& out, const Matrix44& m, Vec3 p)
{
    // p is a copy, so storing out.x can't disturb the columns still to come.
    const auto column = [&](int j)
    { return p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j]; };
    out.x = column(0);
    out.y = column(1);
    out.z = column(2);
}

void Matrix44_TransformNormal(Vec3& out, const Matrix44& m, Vec3 d)
{
    Vec3_TransformNormal(out, d, m);
}

// A quarter turn takes +y to +z.
void Matrix44_SetRotationX(Matrix44& out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix44_SetIdentity(out);
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
}

void Matrix44_SetRotationY(Matrix44& out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix44_SetIdentity(out);
    out.m[0][0] = c;
    // The minus sign sits in row 0 here, unlike in the X and Z builders, so that a quarter turn
    // takes +z to +x.
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
}

void Matrix44_SetRotationZ(Matrix44& out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix44_SetIdentity(out);
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
}

void Matrix44_SetTranslation(Matrix44& out, float x, float y, float z)
{
    Matrix44_SetIdentity(out);
    out.m[3][0] = x;
    out.m[3][1] = y;
    out.m[3][2] = z;
}

void Matrix44_Transpose(Matrix44& out, const Matrix44& m)
{
    // Written in place, m[0][1] would be replaced before m[1][0] could receive it.
    Matrix44 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[i][j] = m.m[j][i];
    out = t;
}

void Matrix44_SetOrthoOffCentreLH(Matrix44& out, float l, float r, float b, float t, float zn, float zf)
{
    Matrix44_SetIdentity(out);
    // Each pair of bounds must differ. With l = 0 and r = 640 the scale is 1/320 and the offset
    // -1, so x = 0 lands on -1 and x = 640 on 1; b greater than t flips y.
    out.m[0][0] = 2.0f / (r - l);
    out.m[1][1] = 2.0f / (t - b);
    out.m[2][2] = 1.0f / (zf - zn);
    out.m[3][0] = (l + r) / (l - r);
    out.m[3][1] = (t + b) / (b - t);
    out.m[3][2] = zn / (zn - zf);
}

void Matrix44_SetPerspectiveFovLH(Matrix44& out, float fovy, float aspect, float zn, float zf)
{
    const float ys = 1.0f / std::tan(fovy * 0.5f);
    const float xs = ys / aspect;
    // Starts from zeros rather than the identity because m[3][3] must be 0: w then becomes the
    // view-space z through m[2][3].
    Matrix44_SetDiagonal(out, 0.0f);
    out.m[0][0] = xs;
    out.m[1][1] = ys;
    // With zn = 1 and zf = 101 this is 1.01 and the offset -1.01: z = 1 gives 0, and z = 101 gives
    // 101, which the divide by w turns into 1.
    out.m[2][2] = zf / (zf - zn);
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zn * zf / (zf - zn);
}

void Vec4_Transform(Vec4& out, const Vec4& v, const Matrix44& m)
{
    // Collected in a local so that out may be v.
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
    out = Vec4{r[0], r[1], r[2], r[3]};
}

void Vec3_Transform(Vec4& out, const Vec3& v, const Matrix44& m)
{
    Vec4_Transform(out, Vec4{v.x, v.y, v.z, 1.0f}, m);
}

void Vec3_TransformCoord(Vec3& out, const Vec3& v, const Matrix44& m)
{
    Vec4 h;
    Vec3_Transform(h, v, m);
    // h.w must not be 0; under the perspective projection it is the view-space z, which is 0 in
    // the plane of the eye.
    const float k = 1.0f / h.w;
    out = Vec3{h.x * k, h.y * k, h.z * k, 0.0f};
}

void Vec3_TransformNormal(Vec3& out, const Vec3& v, const Matrix44& m)
{
    // The result is not renormalised, so it carries any scale in m's rows.
    float r[3];
    for (int j = 0; j < 3; ++j)
        r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j];
    out = Vec3{r[0], r[1], r[2], 0.0f};
}

void Matrix44_LookAt(Matrix44& out, const Vec3& eye, const Vec3& target, const Vec3& up, float roll)
{
    Vec3 forward{target.x - eye.x, target.y - eye.y, target.z - eye.z, 0.0f};
    Vec3_NormaliseTo(forward, forward);
    Vec3 side;
    // up must not be parallel to forward, or the cross product is zero and side has no direction.
    Vec3_Cross(side, up, forward);
    Vec3_NormaliseTo(side, side);
    Vec3 u;
    Vec3_Cross(u, forward, side);
    Vec3_NormaliseTo(u, u);
    Matrix44 frame;
    const Vec3 rows[4] = {side, u, forward, eye};
    for (int r = 0; r < 4; ++r)
    {
        frame.m[r][0] = rows[r].x;
        frame.m[r][1] = rows[r].y;
        frame.m[r][2] = rows[r].z;
        frame.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    if (roll != 0.0f)
    {
        Matrix44 turn;
        Matrix44_SetRotationZ(turn, roll);
        // The turn stands on the left, so it mixes the side and up rows and leaves forward and eye
        // as they are; at 90 degrees the side row becomes the old up. The output is also the right
        // operand, which Matrix44_MultiplyTo allows and Matrix44_Multiply does not.
        Matrix44_MultiplyTo(turn, frame, frame);
    }
    out = frame;
}

void Matrix44_From4x3(Matrix44& out, const Matrix44& m)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m.m[r][c];
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void Matrix44_LookAtLH(Matrix44& out, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    Vec3 z{target.x - eye.x, target.y - eye.y, target.z - eye.z, 0.0f};
    Vec3_NormaliseTo(z, z);
    // Removing the part of up that runs along z leaves y perpendicular to the view direction.
    const float zu = z.x * up.x + z.y * up.y + z.z * up.z;
    Vec3 y{up.x - z.x * zu, up.y - z.y * zu, up.z - z.z * zu, 0.0f};
    Vec3_NormaliseTo(y, y);
    Vec3 x;
    // y and z are perpendicular unit vectors, so x needs no normalising.
    Vec3_Cross(x, y, z);
    const Vec3 axes[3] = {x, y, z};
    // The axes go into columns, which makes this the inverse of the Matrix44_LookAt frame without
    // roll. Row 3 brings the eye to the origin: from (0, 0, -5) looking at the origin, m[3][2] is
    // 5, the target's depth.
    for (int c = 0; c < 3; ++c)
    {
        out.m[0][c] = axes[c].x;
        out.m[1][c] = axes[c].y;
        out.m[2][c] = axes[c].z;
        out.m[3][c] = -(axes[c].x * eye.x + axes[c].y * eye.y + axes[c].z * eye.z);
    }
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
}

void Matrix44_TransposeRotation(Matrix44& out, const Matrix44& m)
{
    // Reads come from m and writes go to the copy, so no element is lost when out is m.
    Matrix44 r = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m.m[j][i];
    out = r;
}
