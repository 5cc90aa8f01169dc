/*
 * Tests the vector, quaternion, colour, random-number, box, transform, curve and list helpers.
 * Results that are exact in floating point can use plain equality, and rounded ones a tolerance
 * suited to the formula. Inputs often carry a stray w such as 77 or 9, which shows whether a
 * function clears, keeps or ignores it. The random generator holds shared state, so the test that
 * seeds it runs in a fixture that puts the old state back.
 */
#include "Common/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares components, not rotations: q and -q turn alike but fail here.
void ExpectQuatNear(const Quat& a, const Quat& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// The axis must have length 1, as it is not normalised here. An angle of 0.2 about z gives (0, 0,
// sin 0.1, cos 0.1).
Quat AxisAngle(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle / 2.0f);
    return Quat{ax * s, ay * s, az * s, std::cos(angle / 2.0f)};
}

// Saves the generator state before a test and restores it after, so that seeding here does not
// change the numbers other tests draw.
class RandomFixture : public ::testing::Test
{
protected:
    void SetUp() override { saved_ = Random_State(); }
    void TearDown() override { Random_Seed(saved_); }

private:
    std::uint32_t saved_ = 0;
};

struct Node
{
    int id;
    Node* next;
};

} // namespace

TEST(Vector, LengthsAndNormalising)
{
    // 9 + 16 + 144 = 169, so the length is exactly 13; w is left out.
    const Vec3 v{3.0f, 4.0f, 12.0f, 77.0f};
    EXPECT_EQ(Vec3_LengthSq(v), 169.0f);
    EXPECT_EQ(Vec3_Length(v), 13.0f);
    EXPECT_TRUE(Vec3_IsLongerThan(v, 12.9f));
    EXPECT_FALSE(Vec3_IsLongerThan(v, 13.0f));

    Vec3 n;
    Vec3_Normalised(v, n);
    EXPECT_FLOAT_EQ(n.x, 3.0f / 13.0f);
    EXPECT_EQ(n.w, 0.0f);
    // No length to divide by: the result is all zeros rather than NaN, and the old w of 5 does not
    // carry over.
    Vec3 zero{0, 0, 0, 5.0f};
    Vec3_Normalised(zero, n);
    EXPECT_TRUE(n.x == 0 && n.y == 0 && n.z == 0 && n.w == 0);
    EXPECT_EQ(&Vec3_NormaliseInPlace(zero), &zero);
    EXPECT_TRUE(zero.x == 0 && zero.y == 0 && zero.z == 0);

    Vec3 s;
    Vec3_Scale(s, v, 2.0f);
    EXPECT_EQ(s.z, 24.0f);
    EXPECT_EQ(s.w, 0.0f);
    Vec3 d = v;
    Vec3_DivideInPlace(d, 2.0f);
    EXPECT_EQ(d.y, 2.0f);
    EXPECT_EQ(d.w, 77.0f); // in-place forms leave w

    Vec3 c{1, 0, 0, 0};
    Vec3_Cross(c, c, Vec3{0, 1, 0, 0}); // out may alias an input
    EXPECT_TRUE(c.x == 0 && c.y == 0 && c.z == 1 && c.w == 0);
}

TEST(MathFunctions, MinMax)
{
    EXPECT_EQ(Float_Max(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(Float_Min(1.0f, 2.0f), 1.0f);
    // With NaN the second argument wins Max and Min alike, as the comparisons say.
    EXPECT_EQ(Float_Max(kNaN, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(Float_Min(1.0f, kNaN)));
}

TEST(MathFunctions, FastArcsStayCloseToTheLibrary)
{
    // Sweeps -20 to 20 in steps of 0.0001 against the double-precision library and keeps the worst
    // error, so one check covers 400001 points.
    double worstATan = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const float x = static_cast<float>(i) * 1e-4f;
        worstATan = std::fmax(worstATan, std::fabs(Math_ATan(x) - std::atan(static_cast<double>(x))));
    }
    EXPECT_LT(worstATan, 7.5e-6);

    double worstACos = 0.0;
    for (int i = -100000; i <= 100000; ++i)
    {
        const float x = static_cast<float>(i) * 1e-5f;
        worstACos = std::fmax(worstACos, std::fabs(Math_ACos(x) - std::acos(static_cast<double>(x))));
    }
    EXPECT_LT(worstACos, 7.5e-6);

    // Out of range gives 0 on both sides, so -1.5 does not act like -1, which gives pi.
    EXPECT_EQ(Math_ACos(1.5f), 0.0f);
    EXPECT_EQ(Math_ACos(-1.5f), 0.0f);
    EXPECT_EQ(Math_ACos(-1.0f), kMathPi);
    EXPECT_EQ(Math_ACos(0.0f), kMathHalfPi);
    EXPECT_EQ(Math_ACos(-0.0f), kMathHalfPi);
    EXPECT_EQ(Math_ACos(1.0f), 0.0f);
    // Published values: acos(1/2) = pi/3, acos(-1/2) = 2 pi/3, acos(sqrt(2)/2) = pi/4, atan(1) = pi/4.
    EXPECT_NEAR(Math_ACos(0.5f), 1.04719755f, 7.5e-6f);
    EXPECT_NEAR(Math_ACos(-0.5f), 2.09439510f, 7.5e-6f);
    EXPECT_NEAR(Math_ACos(0.70710678f), 0.78539816f, 7.5e-6f);
    EXPECT_NEAR(Math_ATan(1.0f), 0.78539816f, 7.5e-6f);
    // 1e30 squared overflows a float, yet the result must still settle at pi/2.
    EXPECT_NEAR(Math_ATan(1e30f), kMathHalfPi, 1e-6f);
    EXPECT_NEAR(Math_ATan(-1e30f), -kMathHalfPi, 1e-6f);
}

TEST(Quat, SlerpEndsAndShorterWay)
{
    // The dot product of the two is cos 0.1 times cos 1.25, about 0.31: far enough apart for the
    // arc instead of the linear blend tested further down.
    const Quat q0 = AxisAngle(0, 0, 1, 0.2f);
    const Quat q1 = AxisAngle(0, 1, 0, 2.5f);
    Quat out;
    Quat_Slerp(out, q0, q1, 0.0f);
    ExpectQuatNear(out, q0, 1e-6f);
    Quat_Slerp(out, q0, q1, 1.0f);
    ExpectQuatNear(out, q1, 1e-5f);

    // Halfway along the great arc is the normalised sum.
    Quat_Slerp(out, q0, q1, 0.5f);
    Quat mid{q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w};
    Quat_Normalise(mid);
    ExpectQuatNear(out, mid, 2e-5f);

    // The same rotation with every sign flipped: the dot product is -1, and taking the shorter way
    // means no movement at all, whatever t is.
    const Quat minus{-q0.x, -q0.y, -q0.z, -q0.w};
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        Quat_Slerp(out, q0, minus, t);
        ExpectQuatNear(out, q0, 1e-6f);
    }
}

TEST(Quat, SlerpIsLinearForCloseInputs)
{
    // Dot product exactly 0.8: a linear blend, not normalised.
    const Quat q0{1.0f, 0.0f, 0.0f, 0.0f};
    const Quat q1{0.8f, 0.6f, 0.0f, 0.0f};
    Quat out;
    Quat_Slerp(out, q0, q1, 0.5f);
    // 0.5 * 1 + 0.5 * 0.8 = 0.9. The blend has length about 0.949, so callers get a quaternion
    // that is not quite unit.
    EXPECT_FLOAT_EQ(out.x, 0.9f);
    EXPECT_FLOAT_EQ(out.y, 0.3f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);
}

TEST(Quat, ToMatrixAndNormalise)
{
    Quat q{0.0f, 0.0f, 2.0f, 2.0f};
    Quat_Normalise(q);
    EXPECT_FLOAT_EQ(q.z, std::sqrt(0.5f));
    Matrix44 m;
    Quat_ToMatrix44(m, q);
    // A quarter turn about Z in row-vector form, and Matrix44_ToQuat gives q back.
    Matrix44 rz;
    Matrix44_SetRotationZ(rz, 1.5707964f);
    // The indices are swapped because the two matrices turn opposite ways: with row vectors rz
    // takes +X to +Y, and m takes +X to -Y.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], rz.m[j][i], 1e-6f);
    ExpectQuatNear(Matrix44_ToQuat(m), q, 1e-6f);
}

TEST(Quat, FromAxisAngleNormalisesAxisAndResult)
{
    struct Case
    {
        Vec3 axis;
        float angle;
        Quat expect;
    };
    const float h = std::sqrt(0.5f);
    // Where there is an axis, the result is the unit axis times the sine of half the angle, with
    // the cosine in w. In the third case the two minus signs cancel, giving +sin 0.5.
    const Case cases[] = {
        {{0.0f, 0.0f, 5.0f, 9.0f}, 1.5707964f, {0.0f, 0.0f, h, h}}, // long axis, w ignored
        {{1.0f, 1.0f, 0.0f, 0.0f}, 3.1415927f, {h, h, 0.0f, 0.0f}},
        {{0.0f, -2.0f, 0.0f, 0.0f}, -1.0f, {0.0f, std::sin(0.5f), 0.0f, std::cos(0.5f)}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 2.0f, {0.0f, 0.0f, 0.0f, 1.0f}}, // no axis: identity
        {{kNaN, 0.0f, 0.0f, 0.0f}, 2.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        Quat q;
        Quat_FromAxisAngle(q, c.axis, c.angle);
        ExpectQuatNear(q, c.expect, 1e-6f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    }

    // Through the rotation matrix, a negative angle about +X turns +Z down toward -Y.
    Quat q;
    Quat_FromAxisAngle(q, Vec3{1.0f, 0.0f, 0.0f, 0.0f}, -0.5f);
    Matrix44 m;
    Quat_ToMatrix44(m, q);
    Vec3 v;
    Vec3_TransformNormal(v, Vec3{0.0f, 0.0f, 1.0f, 0.0f}, m);
    EXPECT_NEAR(v.y, std::sin(-0.5f), 1e-6f);
    EXPECT_NEAR(v.z, std::cos(-0.5f), 1e-6f);
}

TEST(Colour, PackAndAlpha)
{
    struct Case
    {
        const char* what;
        float r, g, b, a;
        std::uint32_t want;
    };
    // Channels are scaled by 128 and held to 0..255, with red in the lowest byte: 1.0 gives 0x80,
    // 0.5 gives 0x40 and 2.0 stops at 0xFF. In the last case 0.999 * 128 is 127.87, cut to 0x7F.
    const Case kCases[] = {
        {"example", 1.0f, 0.5f, 0.0f, 2.0f, 0xFF004080u},
        {"huge channel saturates", 1e10f, 0, 0, 0, 0x000000FFu},
        {"NaN is 0", kNaN, kNaN, kNaN, kNaN, 0u},
        {"negative huge is 0", -1e10f, 0, 0, 1.0f, 0x80000000u},
        {"infinities", INFINITY, -INFINITY, 0, 0, 0x000000FFu},
        {"truncation toward zero", 0.999f, 0.0078125f, 0.0078124f, 1.9921875f, 0xFF00017Fu},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PackColour(c.r, c.g, c.b, c.a), c.want);
        std::uint32_t out = 0;
        PackColour(out, c.r, c.g, c.b, c.a);
        EXPECT_EQ(out, c.want);
    }

    std::uint32_t colour = 0x11223344u;
    // Just the top byte changes; the low 24 bits keep 0x223344.
    Colour_SetAlphaFromFloat(&colour, 1e10f);
    EXPECT_EQ(colour, 0xFF223344u);
    Colour_SetAlphaFromFloat(&colour, kNaN);
    EXPECT_EQ(colour, 0x00223344u);
    Colour_SetAlphaFromFloat(&colour, 0.5f);
    EXPECT_EQ(colour, 0x40223344u);
}

TEST_F(RandomFixture, SequenceFromSeedOne)
{
    Random_Seed(1);
    // Fixes the exact sequence, so changing the generator breaks this even if its numbers still
    // look random.
    for (int want : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(Random_Next(), want);

    Random_Seed(1);
    int firstOne = 0;
    for (int call = 1; call <= 100000 && firstOne == 0; ++call)
    {
        // The range includes 1.0 itself, first met at draw 38724. Code that turns u into an index
        // by u * count must therefore guard against getting count.
        const float u = Random_Unit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        if (u == 1.0f)
            firstOne = call;
    }
    EXPECT_EQ(firstOne, 38724);

    Random_Seed(12345);
    const int a = Random_Next();
    const std::uint32_t state = Random_State();
    const int b = Random_Next();
    Random_Seed(12345);
    EXPECT_EQ(Random_Next(), a);
    EXPECT_EQ(Random_State(), state);
    EXPECT_EQ(Random_Next(), b);
}

TEST(AABox, ResetIsEmpty)
{
    AABox box{};
    AABox_Reset(box);
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.max.z, -FLT_MAX);
    EXPECT_EQ(box.min.w, 0.0f);
    AABox copy;
    AABox_Copy(copy, box);
    EXPECT_EQ(copy.max.y, -FLT_MAX);
}

TEST(Transform, ResetPositionAndAxes)
{
    Transform t;
    t.vector = Vec4{1, 2, 3, 4};
    // The position goes to row 3 and the 99 is dropped: a w other than 1 there would upset point
    // transforms.
    Transform_ResetWithTranslation(t, 5.0f, 6.0f, 7.0f, 99.0f);
    EXPECT_EQ(t.vector.w, 0.0f);
    EXPECT_EQ(t.matrix.m[0][0], 1.0f);
    EXPECT_EQ(t.matrix.m[3][0], 5.0f);
    EXPECT_EQ(t.matrix.m[3][3], 1.0f); // w ignored

    Transform_SetAxes(t, Vec3{0, 1, 0, 9}, Vec3{1, 0, 0, 9}, Vec3{0, 0, 1, 9});
    EXPECT_EQ(t.matrix.m[0][1], 1.0f);
    EXPECT_EQ(t.matrix.m[0][3], 0.0f);
    Transform_SetPosition(t, Vec3{-1, -2, -3, 9});
    EXPECT_EQ(t.matrix.m[3][2], -3.0f);
    EXPECT_EQ(t.matrix.m[3][3], 1.0f);
}

TEST(Transform, SetDirectionBuildsAnOrthonormalFrame)
{
    Transform t;
    Transform_ResetWithTranslation(t, 1, 2, 3, 0);
    Transform_SetDirection(t, Vec3{0, 0, 5});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(t.matrix.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    EXPECT_EQ(t.matrix.m[3][0], 1.0f); // row 3 stays

    Transform_SetDirection(t, Vec3{1, 2, -3});
    // Captures t by reference, so it reads the current matrix again after the later
    // Transform_SetDirection.
    const auto row = [&](int i) { return Vec3{t.matrix.m[i][0], t.matrix.m[i][1], t.matrix.m[i][2]}; };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(Vec3_Length(row(i)), 1.0f, 1e-6f);
        const Vec3 a = row(i), b = row((i + 1) % 3);
        EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0.0f, 1e-6f);
    }
    EXPECT_NEAR(t.matrix.m[2][0] * std::sqrt(14.0f), 1.0f, 1e-5f);

    // Straight up: right and up have no defined direction and come out zero.
    Transform_SetDirection(t, Vec3{0, 3, 0});
    // A caller that may aim along the up axis gets a frame that cannot be inverted.
    EXPECT_EQ(Vec3_Length(row(0)), 0.0f);
    EXPECT_EQ(Vec3_Length(row(1)), 0.0f);
    EXPECT_EQ(t.matrix.m[2][1], 1.0f);
}

TEST(Bezier, EndsAndTangents)
{
    const BezierCurve c{{0, 0, 0, 0}, {1, 2, 0, 0}, {3, 2, 1, 0}, {4, 0, 2, 0}};
    Vec3 p{9, 9, 9, 9};
    Bezier_Evaluate(p, c, 0.0f);
    EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0 && p.w == 0);
    Bezier_Evaluate(p, c, 1.0f);
    EXPECT_TRUE(p.x == 4 && p.y == 0 && p.z == 2);
    Bezier_Evaluate(p, c, 0.5f);
    EXPECT_FLOAT_EQ(p.x, 2.0f); // (0 + 3 + 9 + 4) / 8
    EXPECT_FLOAT_EQ(p.y, 1.5f); // (0 + 6 + 6 + 0) / 8

    Vec3 d;
    Bezier_Tangent(d, c, 0.0f);
    EXPECT_TRUE(d.x == 3 && d.y == 6 && d.z == 0 && d.w == 0); // 3·(p1 − p0)
    Bezier_Tangent(d, c, 1.0f);
    EXPECT_FLOAT_EQ(d.x, 3.0f); // 3·(p3 − p2)
    EXPECT_FLOAT_EQ(d.y, -6.0f);
    // Against a central difference in the middle.
    Vec3 a, b;
    Bezier_Evaluate(a, c, 0.499f);
    Bezier_Evaluate(b, c, 0.501f);
    Bezier_Tangent(d, c, 0.5f);
    // The slope is 4.5. Dividing by 0.002 enlarges rounding in a and b 500 times, hence the wide
    // tolerance.
    EXPECT_NEAR(d.x, (b.x - a.x) / 0.002f, 1e-2f);
}

TEST(IntrusiveList, RemoveUnlinksAndClears)
{
    // Built from the tail because each node takes the address of the next.
    Node c{3, nullptr}, b{2, &c}, a{1, &b};
    Node stranger{9, &a};
    Node* head = &a;
    IntrusiveList_Remove(&head, &stranger); // not in the list: nothing changes
    EXPECT_EQ(head, &a);
    EXPECT_EQ(stranger.next, &a);
    IntrusiveList_Remove(&head, &b);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(b.next, nullptr);
    // Removing the first node has to move head, which is why its address is passed.
    IntrusiveList_Remove(&head, &a);
    EXPECT_EQ(head, &c);
    IntrusiveList_Remove(&head, &c);
    EXPECT_EQ(head, nullptr);
    IntrusiveList_Remove(&head, static_cast<Node*>(nullptr));
}
