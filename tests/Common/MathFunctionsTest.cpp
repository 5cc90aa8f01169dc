/*
 * Pins the conventions of the angle, vector, matrix and box helpers with hand-worked values.
 * Angles are in radians, and matrices hold their axes in rows 0 to 2 and the position in row 3, so
 * a turned row shows the sense of a rotation at once. Many expected results come from quarter
 * turns, which leave entries of 0, 1 or -1.
 */
#include "Common/AABox.h"
#include "Common/MathFunctions.h"
#include "Common/Matrix44.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(MathFunctions, AnglesWrapBySingleSteps)
{
    struct Case
    {
        float in;
        float pi;    // Angle_WrapPi
        float twoPi; // Angle_Wrap2Pi
    };
    const float p = kMathPi;
    // Angle_Wrap2Pi moves by one turn here: -3.5 pi becomes -1.5 pi and stays negative, while
    // Angle_WrapPi goes two turns to 0.5 pi. Pi itself comes out of Angle_WrapPi as -pi.
    const Case kCases[] = {
        {3.5f * p, -0.5f * p, 1.5f * p},  {-p, -p, p},           {p, -p, p},
        {-3.5f * p, 0.5f * p, -1.5f * p}, {0.25f, 0.25f, 0.25f}, {2.0f * p, 0.0f, 0.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(Angle_WrapPi(c.in), c.pi, 1e-5f);
        EXPECT_NEAR(Angle_Wrap2Pi(c.in), c.twoPi, 1e-5f);
    }
}

TEST(MathFunctions, SafeNormalisingKeepsZeroAndDistancesIgnoreW)
{
    Vec3 zero{};
    Vec3_NormaliseInPlaceSafe(zero);
    EXPECT_EQ(zero.x, 0.0f);
    // The length is 5 from 3 and 4 alone; counting the 9 in w would spoil 0.6 and 0.8.
    Vec3 v{3, 0, 4, 9};
    Vec3_NormaliseInPlaceSafe(v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // Ones beforehand show that the zero vector's result is written, not skipped.
    Vec3 out{1, 1, 1, 1};
    Vec3_NormaliseTo(out, Vec3{});
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.w, 0.0f);
    Vec3_NormaliseTo(out, Vec3{0, -2, 0, 5});
    EXPECT_FLOAT_EQ(out.y, -1.0f);
    EXPECT_FLOAT_EQ(Vec3_Distance(Vec3{1, 2, 3, 100}, Vec3{4, 6, 3, 0}), 5.0f);
}

TEST(MathFunctions, FramesTurnAndExpressDirections)
{
    // A frame turned a quarter about y: its x axis points along -z.
    Matrix44 m;
    Matrix44_SetRotationY(m, kMathHalfPi);
    m.m[3][0] = 50.0f; // translation is ignored
    const Vec3 local = Vec3_ToMatrixFrame(m, Vec3{m.m[0][0], m.m[0][1], m.m[0][2], 0});
    EXPECT_NEAR(local.x, 1.0f, 1e-6f);
    EXPECT_NEAR(local.y, 0.0f, 1e-6f);
    EXPECT_NEAR(local.z, 0.0f, 1e-6f);

    Matrix44 r = Matrix44_Identity();
    // Row 0 turns from +x to +y and row 1 from +y to -x.
    Matrix44_RotateRowsZ(r, kMathHalfPi);
    EXPECT_NEAR(r.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(r.m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(r.m[1][0], -1.0f, 1e-6f);
    EXPECT_EQ(r.m[2][2], 1.0f);
    EXPECT_EQ(r.m[3][3], 1.0f) << "the translation row stays";
}

TEST(MathFunctions, LookAtBuildsAFrameAtTheEyeAndRollsIt)
{
    Matrix44 m;
    Matrix44_LookAt(m, Vec3{1, 2, 3, 0}, Vec3{1, 2, 8, 0}, Vec3{0, 1, 0, 0}, 0.0f);
    // Rows are side, up, forward and the eye: the target lies 5 along +z, so the axes stay those
    // of the identity.
    const float want[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], want[r][c], 1e-6f) << r << c;
    Matrix44_LookAt(m, Vec3{}, Vec3{1, 0, 0, 0}, Vec3{0, 1, 0, 0}, 0.0f);
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6f) << "side = up x forward";
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);
    // The roll turns the side row to the old up, (0, 1, 0), and the up row to (-1, 0, 0).
    Matrix44_LookAt(m, Vec3{}, Vec3{0, 0, 1, 0}, Vec3{0, 1, 0, 0}, kMathHalfPi);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f) << "rolled: RotationZ times the frame";
    EXPECT_NEAR(m.m[1][0], -1.0f, 1e-6f);
    // Looking at the eye itself gives no NaN.
    Matrix44_LookAt(m, Vec3{}, Vec3{}, Vec3{0, 1, 0, 0}, 0.0f);
    for (const auto& row : m.m)
        for (float v : row)
            EXPECT_TRUE(std::isfinite(v));
}

TEST(MathFunctions, From4x3ClearsTheFourthColumnAndBoxesGrow)
{
    Matrix44 in;
    // Entries run from 1 to 16, so each shows where it came from: 4 and 12 in the fourth column
    // must give way to 0, and 16 to 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            in.m[r][c] = static_cast<float>(r * 4 + c + 1);
    Matrix44 out;
    Matrix44_From4x3(out, in);
    EXPECT_EQ(out.m[1][2], 7.0f);
    EXPECT_EQ(out.m[3][0], 13.0f);
    EXPECT_EQ(out.m[0][3], 0.0f);
    EXPECT_EQ(out.m[2][3], 0.0f);
    EXPECT_EQ(out.m[3][3], 1.0f);

    AABox box;
    // Reset leaves min above max, so the first point sets both bounds without a special case.
    AABox_Reset(box);
    AABB_AddPoint(box, Vec3{1, -2, 3, 0});
    AABB_AddPoint(box, Vec3{-1, 5, 2, 0});
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.min.y, -2.0f);
    EXPECT_EQ(box.min.z, 2.0f);
    EXPECT_EQ(box.max.y, 5.0f);
    EXPECT_EQ(box.max.z, 3.0f);
}

TEST(MathFunctions, RowsTurnAboutXAndYInPlace)
{
    Matrix44 m = Matrix44_Identity();
    // A translation that must survive, since just rows 0 to 2 turn.
    m.m[3][1] = 7.0f;
    Matrix44_RotateRowsX(m, kMathHalfPi);
    // y' = y cos - z sin: the forward row (0, 0, 1) turns to (0, -1, 0).
    EXPECT_NEAR(m.m[2][1], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][2], 1.0f, 1e-6f);
    EXPECT_EQ(m.m[3][1], 7.0f);
    m = Matrix44_Identity();
    Matrix44_RotateRowsY(m, kMathHalfPi);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f) << "+z turns toward +x";
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6f);
}

TEST(MathFunctions, WrappedArcTangentQuadrantsAndYawPitch)
{
    struct Case
    {
        float y, x, want;
    };
    // Results run from 0 up to a full turn, so y = -1, x = 0 gives 3 pi/2, not -pi/2. Tiny y snaps
    // to 0: without that, -0.0005 would land just below 2 pi. NaN gives 0 too.
    for (const Case& c :
         {Case{0.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, kMathHalfPi}, Case{-1.0f, 0.0f, 3.0f * kMathHalfPi},
          Case{-0.0005f, 1.0f, 0.0f}, Case{0.0005f, 1.0f, 0.0f}, Case{std::nanf(""), 1.0f, 0.0f}})
        EXPECT_NEAR(Angle_Atan2Wrapped(c.y, c.x), c.want, 1e-6f) << c.y << " " << c.x;
    struct Quarter
    {
        float a;
        int q;
    };
    // Quadrants are centred on the axes, and a boundary belongs to the next one: pi/4 is already
    // 1, a hair less is 0, and 7 pi/4 is back at 0.
    for (const Quarter& c : {Quarter{0.0f, 0}, Quarter{kMathPi / 4.0f, 1}, Quarter{3.0f * kMathPi / 4.0f, 2},
                             Quarter{5.0f * kMathPi / 4.0f, 3}, Quarter{7.0f * kMathPi / 4.0f, 0},
                             Quarter{-kMathPi / 2.0f, 3}, Quarter{kMathPi / 4.0f - 1e-6f, 0}})
        EXPECT_EQ(Angle_Quadrant(c.a), c.q) << c.a;
    const Vec4 yp = Vec3_ToYawPitch(Vec3{1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(yp.y, kMathHalfPi, 1e-6f);
    EXPECT_EQ(yp.x, 0.0f);
    // Looking up gives a negative pitch.
    EXPECT_NEAR(Vec3_ToYawPitch(Vec3{0.0f, 1.0f, 1.0f, 0.0f}).x, -kMathPi / 4.0f, 1e-6f);
}

TEST(MathFunctions, SignedTurnsAndPairDeltasWrapAnyAngle)
{
    struct Case
    {
        float a, b, delta;
    };
    const Case cases[] = {
        {0.1f, 0.3f, 0.2f},
        {0.3f, 0.1f, -0.2f},
        {6.2f, 0.1f, 0.1f - 6.2f + 2.0f * kMathPi}, // across 0 the short way
        {0.1f, 6.2f, 6.2f - 0.1f - 2.0f * kMathPi},
        {-0.5f, 20.0f * kMathPi + 0.5f, 1.0f}, // many turns away
        {0.0f, kMathPi, kMathPi},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.b);
        EXPECT_NEAR(Angle_Delta(c.a, c.b), c.delta, 1e-5f);
        EXPECT_LE(std::fabs(Angle_Delta(c.a, c.b)), kMathPi + 1e-6f);
    }
    // Unlike Angle_Delta, the pair form gives no negative turn here: 0.5 to 0.2 is 2 pi - 0.3, not
    // -0.3. The 9 in z is dropped.
    const Vec4 d = Angle_PairDelta(Vec4{0.5f, 6.0f, 9.0f, 9.0f}, Vec4{0.2f, 0.5f, 0.0f, 0.0f});
    EXPECT_NEAR(d.x, 2.0f * kMathPi - 0.3f, 1e-5f);
    EXPECT_NEAR(d.y, 0.5f - 6.0f + 2.0f * kMathPi, 1e-5f);
    EXPECT_EQ(d.z, 0.0f);
}

TEST(MathFunctions, VectorsTurnAboutYAndXAndGiveTheirAngles)
{
    const Vec3 y = Vec3_RotateY(Vec3{0.0f, 2.0f, 1.0f, 7.0f}, kMathHalfPi);
    EXPECT_NEAR(y.x, 1.0f, 1e-6f);
    EXPECT_EQ(y.y, 2.0f);
    EXPECT_NEAR(y.z, 0.0f, 1e-6f);
    EXPECT_EQ(y.w, 0.0f);
    const Vec3 x = Vec3_RotateX(Vec3{3.0f, 0.0f, 1.0f, 0.0f}, kMathHalfPi);
    EXPECT_EQ(x.x, 3.0f);
    EXPECT_NEAR(x.y, -1.0f, 1e-6f);
    EXPECT_NEAR(x.z, 0.0f, 1e-6f);
    // The angles of a direction between two points: 45 degrees to +x and level.
    const Vec4 yp = Vec3_YawPitchTo(Vec3{1.0f, 5.0f, 1.0f, 0.0f}, Vec3{2.0f, 5.0f, 2.0f, 0.0f});
    EXPECT_NEAR(yp.y, kMathPi / 4.0f, 1e-6f);
    EXPECT_EQ(yp.x, 0.0f);
    // A level frame has no roll; one rolled by 30 degrees about its forward axis has.
    const Vec4 level = Vec3_ToPitchYawRoll(Vec3{0.0f, 0.0f, 1.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(level.x, 0.0f);
    EXPECT_EQ(level.z, 0.0f);
    const float r = 30.0f * kMathPi / 180.0f;
    const Vec4 rolled =
        Vec3_ToPitchYawRoll(Vec3{0.0f, 0.0f, 1.0f, 0.0f}, Vec3{-std::sin(r), std::cos(r), 0.0f, 0.0f});
    // The absolute value accepts a roll of either sign, and the wrap one given as 330 degrees.
    EXPECT_NEAR(std::fabs(Angle_WrapPi(rolled.z)), r, 1e-5f);
}

} // namespace
