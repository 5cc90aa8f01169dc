/*
 * Checks the camera's vector, direction, easing, timing and hoop helpers, and a single step of the
 * camera spring. The helpers are called with fixed values and keep nothing between calls, so the
 * tests need no fixture and no order. Much of the weight lies on edge input: zero and vertical
 * directions, values outside a range, NaN and infinity, and missing hoops. The spring is the one
 * object with state, and each check starts from a new one.
 */
#include "GameUpdate/CameraSystem/CameraMath.h"
#include "GameUpdate/CameraSystem/CameraSpring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Leaves w out, so tests that care about it check it on their own. A tolerance of 0 asks for equal
// values.
void ExpectVecNear(const Vec3& a, const Vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

bool IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

TEST(CameraMath, DirectionFrameRoundTripsIncludingVertical)
{
    // Straight up and down are the hard inputs: a frame built from the world's up axis has no
    // sideways direction there. Two entries are not of unit length, so the result is compared with
    // the normalised direction.
    const Vec3 directions[] = {
        {0.0f, 0.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 0.0f, 0.0f},  {0.3f, -0.4f, -0.866f, 0.0f},
        {0.0f, 1.0f, 0.0f, 0.0f},  {0.0f, -1.0f, 0.0f, 0.0f}, // straight up and down
        {0.0f, -7.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 1.0f, 0.0f},
    };
    for (const Vec3& d : directions)
    {
        const Quat q = Quat_FromDirection(d);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        Vec3 expect;
        Vec3_Normalised(d, expect);
        ExpectVecNear(Direction_FromQuat(q), expect, 1e-5f);
    }
    // The frame of +Z is the identity; a zero direction gives it too.
    const Quat identity = Quat_FromDirection(Vec3{0.0f, 0.0f, 1.0f, 0.0f});
    // q and -q are the same rotation, so w may be 1 or -1 here.
    EXPECT_NEAR(std::fabs(identity.w), 1.0f, 1e-6f);
    const Quat zero = Quat_FromDirection(Vec3{});
    EXPECT_EQ(zero.w, 1.0f);
}

TEST(CameraMath, DirectionSlerpEndsMiddleAndVertical)
{
    const Vec3 a{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec3 b{0.0f, 0.0f, 1.0f, 0.0f};
    ExpectVecNear(Direction_Slerp(a, b, 0.0f), a, 1e-5f);
    ExpectVecNear(Direction_Slerp(a, b, 1.0f), b, 1e-5f);
    // Halfway between two perpendicular axes is 45 degrees, where both components are the root of
    // 0.5, about 0.707.
    const float h = std::sqrt(0.5f);
    ExpectVecNear(Direction_Slerp(a, b, 0.5f), Vec3{h, 0.0f, h, 0.0f}, 1e-4f);

    // From straight up: finite and of unit length.
    const Vec3 up{0.0f, 1.0f, 0.0f, 0.0f};
    const Vec3 mid = Direction_Slerp(up, a, 0.5f);
    ASSERT_TRUE(IsFinite(mid));
    EXPECT_NEAR(Vec3_Length(mid), 1.0f, 1e-5f);
    // No exact path is asked for here, only that the middle leans towards both ends.
    EXPECT_GT(mid.y, 0.1f);
    EXPECT_GT(mid.x, 0.1f);
}

TEST(CameraMath, OrthonormaliseKeepsForwardAndBuildsARightHandedFrame)
{
    Matrix44 m = Matrix44_Identity();
    // Row 2 is forward, with length 3 and a stray w of 5. Row 1 is up, tilted into forward.
    // Removing the forward part of (0, 2, 2) leaves (0, 2, 0), which normalises to (0, 1, 0).
    m.m[2][0] = 0.0f, m.m[2][1] = 0.0f, m.m[2][2] = 3.0f, m.m[2][3] = 5.0f;
    m.m[1][0] = 0.0f, m.m[1][1] = 2.0f, m.m[1][2] = 2.0f;
    Matrix44_Orthonormalise(m);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    EXPECT_EQ(m.m[2][3], 0.0f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][2], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f); // up x forward
}

TEST(CameraMath, LerpAndEase)
{
    Vec3 out;
    Vec3_Lerp(out, Vec3{0.0f, 2.0f, -4.0f, 9.0f}, Vec3{10.0f, 4.0f, 4.0f, 1.0f}, 0.25f);
    ExpectVecNear(out, Vec3{2.5f, 2.5f, -2.0f, 0.0f}, 1e-6f);
    // The inputs have w 9 and 1, which would blend to 7; the result must carry 0 instead.
    EXPECT_EQ(out.w, 0.0f);

    // The curve is 2e² up to the middle and 1 - 2(1 - e)² after it: 0.25 gives 0.125 and 0.75
    // gives 0.875. Input outside 0 to 1 takes the value of the nearer end.
    const struct
    {
        float e, eased;
    } cases[] = {{-1.0f, 0.0f},   {0.0f, 0.0f}, {0.25f, 0.125f}, {0.5f, 0.5f},
                 {0.75f, 0.875f}, {1.0f, 1.0f}, {3.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Ease_InOut(c.e), c.eased) << c.e;
}

TEST(CameraMath, CueTicksAreClampedBeforeTheConversion)
{
    // There are 24 ticks to a second and fractions are cut off: 0.99 x 24 = 23.76 gives 23. The
    // upper limit is 10000 x 24 = 240000. Converting a float that does not fit the integer is
    // undefined in C++, so the limits and the NaN case must be dealt with first.
    const struct
    {
        float seconds;
        std::int32_t ticks;
    } cases[] = {
        {1.0f, 24},
        {0.99f, 23},
        {0.0f, 0},
        {-1.0f, 0},
        {1e30f, 240000},
        {kNaN, 0},
        {10000.0f, 240000},
        {std::numeric_limits<float>::infinity(), 240000},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CueTicksFromSeconds(c.seconds), c.ticks) << c.seconds;
}

TEST(CameraMath, HoopCentresPerEnd)
{
    Vec3 own, attacked;
    // None: the fixed ends, per player.
    HoopCentres_Compute(nullptr, 0, 0, own, attacked);
    ExpectVecNear(own, Vec3{97.5f, 15.0f, 0.0f, 0.0f}, 0.0f);
    ExpectVecNear(attacked, Vec3{-97.5f, 15.0f, 0.0f, 0.0f}, 0.0f);
    HoopCentres_Compute(nullptr, 0, 1, own, attacked);
    EXPECT_EQ(own.x, -97.5f);
    EXPECT_EQ(attacked.x, 97.5f);

    // Six hoops, three per end: averaged, z 0. A seventh is not read.
    const CameraHoop hoops[7] = {
        {{90.0f, 10.0f, -5.0f, 0.0f}, 0},    {{92.0f, 14.0f, 0.0f, 0.0f}, 0},
        {{94.0f, 18.0f, 5.0f, 0.0f}, 0},     {{-90.0f, 11.0f, -5.0f, 0.0f}, 1},
        {{-93.0f, 15.0f, 1.0f, 0.0f}, 1},    {{-96.0f, 19.0f, 7.0f, 0.0f}, 1},
        {{500.0f, 500.0f, 500.0f, 0.0f}, 0},
    };
    // Passes 7 although only six are read; the seventh, at 500, would pull the average of end 0
    // far off.
    HoopCentres_Compute(hoops, 7, 0, own, attacked);
    ExpectVecNear(own, Vec3{92.0f, 14.0f, 0.0f, 0.0f}, 1e-5f);
    // The z values of this end average (-5 + 1 + 7) / 3 = 1, so the expected 0 shows that z is set
    // and not averaged.
    ExpectVecNear(attacked, Vec3{-93.0f, 15.0f, 0.0f, 0.0f}, 1e-5f);
    // Player 1 owns the other end, so the same hoops come back with the roles swapped.
    HoopCentres_Compute(hoops, 6, 1, own, attacked);
    EXPECT_NEAR(own.x, -93.0f, 1e-5f);

    // One end only: the other is its mirror.
    HoopCentres_Compute(hoops, 3, 1, own, attacked);
    ExpectVecNear(attacked, Vec3{92.0f, 14.0f, 0.0f, 0.0f}, 1e-5f);
    // The mirror negates x and keeps the height.
    ExpectVecNear(own, Vec3{-92.0f, 14.0f, 0.0f, 0.0f}, 1e-5f);
}

TEST(CameraSpring, StiffnessScalesAndAZeroStretchStaysPut)
{
    const struct
    {
        float scale, stiffness;
    } cases[] = {{1.0f, 400.0f}, {2.0f, 800.0f}, {0.5f, 200.0f}};
    for (const auto& c : cases)
    {
        CameraSpring spring;
        spring.position = Vec3{1.0f, 0.0f, 0.0f, 0.0f};
        // At scale 1 the velocity becomes -400 / 25 x 0.04 = -0.64 and the position 1 - 0.64 x
        // 0.04 = 0.9744. The position moves by the new velocity, not the one from before the step.
        spring.Step(Vec3{}, Vec3{}, 0.04f, c.scale);
        EXPECT_EQ(spring.stiffness, c.stiffness);
        // force = -stiffness along +X; v = force / 25 * 0.04.
        EXPECT_NEAR(spring.velocity.x, -c.stiffness / 25.0f * 0.04f, 1e-5f);
        EXPECT_NEAR(spring.position.x, 1.0f + spring.velocity.x * 0.04f, 1e-6f);
    }

    // On the target with no motion (L = 0): nothing moves and nothing is NaN.
    CameraSpring still;
    still.position = Vec3{3.0f, 4.0f, 5.0f, 0.0f};
    // With no stretch there is no direction to pull in, and dividing by its length would give 0 /
    // 0.
    still.Step(still.position, Vec3{}, 0.04f, 1.0f);
    ExpectVecNear(still.position, Vec3{3.0f, 4.0f, 5.0f, 0.0f}, 0.0f);
    ExpectVecNear(still.velocity, Vec3{}, 0.0f);

    // The stretch counts at most 15 units; the lead pulls the velocity.
    CameraSpring far;
    far.position = Vec3{0.0f, 0.0f, 100.0f, 0.0f};
    far.Step(Vec3{}, Vec3{0.0f, 10.0f, 0.0f, 0.0f}, 0.04f, 1.0f);
    // The stretch of 100 is cut to 15, so the velocity is -15 x 400 / 25 x 0.04 = -9.6. The lead
    // of 10 adds 100 x 10 / 25 x 0.04 = 1.6 along y.
    EXPECT_NEAR(far.velocity.z, -15.0f * 400.0f / 25.0f * 0.04f, 1e-4f);
    EXPECT_NEAR(far.velocity.y, 100.0f * 10.0f / 25.0f * 0.04f, 1e-5f);
}
