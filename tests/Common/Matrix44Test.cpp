/*
 * Checks matrix products, rotations, scaling, conversions and projections with points as row
 * vectors, so in a product a * b the turn of a comes first. An integer product serves as the
 * reference for the multiply paths, and the scalar and SIMD ones must also agree bit for bit on
 * random input. Several rotations are checked by going there and back: angles to a matrix and out
 * again, or through a quaternion.
 */
#include "Common/Matrix44.h"

#include "Common/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

void ExpectNear(const Matrix44& a, const Matrix44& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "[" << i << "][" << j << "]";
}

// Stricter than ==: 0 and -0 differ here, while a NaN equals itself if the bits match.
bool SameBits(const Matrix44& a, const Matrix44& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Fills row by row: first = 1 gives 1 to 16, first = -7 gives -7 to 8.
Matrix44 Counting(float first)
{
    Matrix44 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = first + static_cast<float>(i * 4 + j);
    return m;
}

// The product in integers: exact for small whole-number matrices.
Matrix44 IntegerProduct(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // For the two Counting inputs, entry [0][0] is 1*-7 + 2*-3 + 3*1 + 4*5 = 10, and such
            // small whole numbers convert to float without rounding. A fractional entry would be
            // cut by the cast.
            long sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<long>(a.m[i][k]) * static_cast<long>(b.m[k][j]);
            out.m[i][j] = static_cast<float>(sum);
        }
    return out;
}

Matrix44 RandomMatrix()
{
    Matrix44 m;
    for (auto& row : m.m)
        for (float& v : row)
            v = Random_Unit() * 200.0f - 100.0f;
    return m;
}

// Puts the shared generator state back after the test, since seeding would change what later tests
// draw.
class Matrix44Random : public ::testing::Test
{
protected:
    void SetUp() override { saved_ = Random_State(); }
    void TearDown() override { Random_Seed(saved_); }

private:
    std::uint32_t saved_ = 0;
};

using MultiplyFn = void (*)(const Matrix44&, const Matrix44&, Matrix44&);
const MultiplyFn kPaths[] = {Matrix44_Multiply, Matrix44_MultiplyScalar, Matrix44_MultiplySimd};

} // namespace

TEST(Matrix44, EveryPathGivesTheProduct)
{
    const Matrix44 a = Counting(1.0f);
    const Matrix44 b = Counting(-7.0f);
    const Matrix44 want = IntegerProduct(a, b);
    for (MultiplyFn multiply : kPaths)
    {
        Matrix44 out;
        multiply(a, b, out);
        EXPECT_TRUE(SameBits(out, want));

        multiply(Matrix44_Identity(), b, out);
        EXPECT_TRUE(SameBits(out, b));

        // Each output row needs the whole matching row of a, so a path must read it before
        // writing. Here out replaces a alone; out = b is tested on Matrix44_MultiplyTo.
        Matrix44 inPlace = a; // out = a
        multiply(inPlace, b, inPlace);
        EXPECT_TRUE(SameBits(inPlace, want));
    }
}

TEST(Matrix44, MultiplyToAcceptsEitherOperandAsOutput)
{
    const Matrix44 a = Counting(1.0f);
    const Matrix44 b = Counting(-7.0f);
    const Matrix44 want = IntegerProduct(a, b);
    // Every output row needs all of b, so writing row 0 into outB too early would spoil rows 1 to
    // 3.
    Matrix44 outB = b;
    EXPECT_EQ(&Matrix44_MultiplyTo(a, outB, outB), &outB);
    EXPECT_TRUE(SameBits(outB, want));
    Matrix44 outA = a;
    Matrix44_MultiplyTo(outA, b, outA);
    EXPECT_TRUE(SameBits(outA, want));
}

TEST_F(Matrix44Random, PathsAreBitIdentical)
{
    Random_Seed(1);
    int mismatches = 0;
    for (int n = 0; n < 100000; ++n)
    {
        const Matrix44 a = RandomMatrix();
        const Matrix44 b = RandomMatrix();
        Matrix44 scalar, simd;
        Matrix44_MultiplyScalar(a, b, scalar);
        Matrix44_MultiplySimd(a, b, simd);
        // Float addition depends on its order, so a path that adds the four products in another
        // order shows up here.
        mismatches += SameBits(scalar, simd) ? 0 : 1;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Matrix44, DiagonalAndIdentity)
{
    Matrix44 m = Counting(3.0f);
    Matrix44_SetDiagonal(m, 0.0f);
    for (const auto& row : m.m)
        for (float v : row)
            EXPECT_EQ(v, 0.0f);
    Matrix44_SetDiagonal(m, 1.0f);
    EXPECT_TRUE(SameBits(m, Matrix44_Identity()));
}

TEST(Matrix44, AxisRotationsProductIsTheSecondEulerKind)
{
    const float x = 0.3f, y = -1.1f, z = 2.0f;
    Matrix44 rx, ry, rz, rxy, rxyz, euler;
    Matrix44_SetRotationX(rx, x);
    Matrix44_SetRotationY(ry, y);
    Matrix44_SetRotationZ(rz, z);
    Matrix44_Multiply(rx, ry, rxy);
    Matrix44_Multiply(rxy, rz, rxyz);
    Matrix44_SetEuler(euler, x, y, z);
    ExpectNear(rxyz, euler, 1e-6f);

    // The first kind is the second with the angles negated.
    Matrix44 first, negated;
    Matrix44_FromEuler(first, Vec3{x, y, z});
    Matrix44_SetEuler(negated, -x, -y, -z);
    ExpectNear(first, negated, 1e-6f);

    // Row vectors: a quarter turn about Z takes the X axis to the Y axis.
    Matrix44 quarter;
    Matrix44_SetRotationZ(quarter, 1.5707964f);
    Vec4 p;
    Vec3_Transform(p, Vec3{1.0f, 0.0f, 0.0f}, quarter);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
}

TEST(Matrix44, ScaledRotationsKeepOrSetRowLengths)
{
    Matrix44 m = Matrix44_Identity();
    // Rows 0 to 2 get the lengths 2, 3 and 4, which the calls below must keep or replace.
    Matrix44_SetRotationFromEuler(m, Vec3{0.3f, 0.5f, 0.7f}, Vec3{2.0f, 3.0f, 4.0f});
    Vec3 s = Matrix44_GetRowScale(m);
    EXPECT_NEAR(s.x, 2.0f, 1e-5f);
    EXPECT_NEAR(s.y, 3.0f, 1e-5f);
    EXPECT_NEAR(s.z, 4.0f, 1e-5f);
    EXPECT_EQ(m.m[3][3], 1.0f); // outside the first three columns of rows 0..2 nothing changes
    EXPECT_EQ(m.m[0][3], 0.0f);

    Matrix44_SetEulerKeepScale(m, -1.0f, 0.2f, 0.1f);
    s = Matrix44_GetRowScale(m);
    EXPECT_NEAR(s.x, 2.0f, 1e-5f);
    EXPECT_NEAR(s.z, 4.0f, 1e-5f);
    // The rows still have lengths 2, 3 and 4, so the angles come back right just if the scale is
    // taken out first.
    const Vec3 angles = Matrix44_ToEuler(m);
    EXPECT_NEAR(angles.x, -1.0f, 1e-5f);
    EXPECT_NEAR(angles.y, 0.2f, 1e-5f);
    EXPECT_NEAR(angles.z, 0.1f, 1e-5f);

    // A zero row stays zero; the others get the asked lengths.
    m.m[1][0] = m.m[1][1] = m.m[1][2] = 0.0f;
    Matrix44_SetRowScale(m, 5.0f, 6.0f, 0.5f);
    s = Matrix44_GetRowScale(m);
    EXPECT_NEAR(s.x, 5.0f, 1e-5f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_NEAR(s.z, 0.5f, 1e-6f);
    Matrix44_NormaliseRows(m);
    s = Matrix44_GetRowScale(m);
    EXPECT_NEAR(s.x, 1.0f, 1e-6f);
    EXPECT_EQ(s.y, 0.0f);
}

TEST(Matrix44, ToEulerInvertsTheSecondKind)
{
    Matrix44 m;
    Matrix44_SetEuler(m, 0.3f, 0.5f, 0.7f);
    Vec3 a = Matrix44_ToEuler(m);
    EXPECT_NEAR(a.x, 0.3f, 1e-5f);
    EXPECT_NEAR(a.y, 0.5f, 1e-5f);
    EXPECT_NEAR(a.z, 0.7f, 1e-5f);

    // At Y = 90 degrees only x - z is defined: it all goes to x, and z is 0.
    Matrix44_SetEuler(m, 0.9f, 1.5707964f, 0.4f);
    a = Matrix44_ToEuler(m);
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_NEAR(a.x, 0.5f, 1e-5f);
    // Near 90 degrees the sine is almost flat: an error of 1e-7 in it shifts the angle by about
    // 4.5e-4, hence the wider tolerance.
    EXPECT_NEAR(a.y, 1.5707964f, 1e-3f);
}

TEST(Matrix44, ToQuatRoundTripsInEveryBranch)
{
    struct Case
    {
        const char* what;
        float x, y, z;
    };
    // The first four cases each make a different quaternion component the largest. The half turn
    // has w near 0, so a formula dividing by w would fail.
    const Case kCases[] = {
        {"w largest", 0.2f, -0.3f, 0.4f},
        {"x largest", 3.0f, 0.0f, 0.1f},
        {"y largest", 0.1f, 3.0f, 0.0f},
        {"z largest", 0.0f, 0.1f, 3.0f},
        {"half turn about x", 3.1415927f, 0.0f, 0.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Matrix44 m, back;
        Matrix44_SetEuler(m, c.x, c.y, c.z);
        // Compares matrices, since q and -q are both right and give the same one.
        Quat_ToMatrix44(back, Matrix44_ToQuat(m));
        ExpectNear(back, m, 1e-6f);
    }
}

TEST(Matrix44, Transforms)
{
    Matrix44 m;
    Matrix44_SetEuler(m, 0.4f, -0.2f, 1.0f);
    m.m[3][0] = 10.0f;
    m.m[3][1] = 20.0f;
    m.m[3][2] = 30.0f;
    const Vec3 p{1.0f, 2.0f, 3.0f, 99.0f};

    Vec4 full;
    Vec3_Transform(full, p, m);
    Vec4 xyz{0, 0, 0, 7.0f};
    Matrix44_TransformXYZ(xyz, m, p);
    EXPECT_FLOAT_EQ(xyz.x, full.x);
    EXPECT_FLOAT_EQ(xyz.z, full.z);
    EXPECT_EQ(xyz.w, 7.0f); // untouched

    Vec3 normal{0, 0, 0, 5.0f};
    Matrix44_TransformNormal(normal, m, p);
    EXPECT_NEAR(normal.x, full.x - 10.0f, 1e-5f);
    EXPECT_NEAR(normal.y, full.y - 20.0f, 1e-5f);
    EXPECT_EQ(normal.w, 0.0f);
    Vec3 alias = p;
    Matrix44_TransformNormal(alias, m, alias);
    EXPECT_FLOAT_EQ(alias.x, normal.x);

    Matrix44 t;
    Matrix44_SetTranslation(t, 1.0f, -2.0f, 3.0f);
    Vec3 moved;
    Vec3_TransformCoord(moved, p, t);
    EXPECT_EQ(moved.x, 2.0f);
    EXPECT_EQ(moved.y, 0.0f);
    EXPECT_EQ(moved.z, 6.0f);
    EXPECT_EQ(moved.w, 0.0f);

    Matrix44 tt;
    Matrix44_Transpose(tt, t);
    EXPECT_EQ(tt.m[0][3], 1.0f);
    // Swapping in place: a plain copy would lose entries overwritten before they are read.
    Matrix44_Transpose(tt, tt);
    EXPECT_TRUE(SameBits(tt, t));
}

TEST(Matrix44, OrthoOffCentreGivesPixelProjection)
{
    const float w = 640.0f, h = 480.0f;
    Matrix44 ortho;
    // Bottom is h and top is 0, so y grows downward as on a screen. Pixel (100, 300, 0.25) goes to
    // (-0.6875, -0.25, 0.625).
    Matrix44_SetOrthoOffCentreLH(ortho, 0.0f, w, h, 0.0f, -1.0f, 1.0f);
    for (const Vec3 p : {Vec3{0, 0, -1}, Vec3{640, 480, 1}, Vec3{100, 300, 0.25f}})
    {
        Vec3 q;
        Vec3_TransformCoord(q, p, ortho);
        EXPECT_NEAR(q.x, 2.0f * p.x / w - 1.0f, 1e-6f);
        EXPECT_NEAR(q.y, 1.0f - 2.0f * p.y / h, 1e-6f);
        EXPECT_NEAR(q.z, p.z / 2.0f + 0.5f, 1e-6f);
    }
}

TEST(Matrix44, PerspectiveMapsTheFrustum)
{
    const float fovy = 1.0f, aspect = 4.0f / 3.0f, zn = 1.0f, zf = 100.0f;
    Matrix44 proj;
    Matrix44_SetPerspectiveFovLH(proj, fovy, aspect, zn, zf);
    const float half = std::tan(fovy / 2.0f);
    Vec3 q;
    // The top edge of the near plane must land on y = 1 and depth 0; its height is tan(0.5), about
    // 0.546.
    Vec3_TransformCoord(q, Vec3{0, half * zn, zn}, proj);
    EXPECT_NEAR(q.y, 1.0f, 1e-5f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    // At depth 100 the right edge lies at x = 72.8 and comes back to 1 after the perspective
    // divide.
    Vec3_TransformCoord(q, Vec3{half * aspect * zf, 0, zf}, proj);
    EXPECT_NEAR(q.x, 1.0f, 1e-5f);
    EXPECT_NEAR(q.z, 1.0f, 1e-6f);
}
