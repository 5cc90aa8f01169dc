#include "RiderSupport.h"

#include "Common/MathFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using FlyerBodyTest = RiderTest;

// The turn of the world matrix about its up axis by degrees.
Matrix44 Heading(float degrees)
{
    Matrix44 m;
    Matrix44_SetRotationY(m, degrees * kMathPi / 180.0f);
    return m;
}

void ExpectPoint(const FlyerAnimRecord& r, float x, float y, float z)
{
    EXPECT_NEAR(r.offsetX, x, 1e-5f) << r.name;
    EXPECT_NEAR(r.offsetY, y, 1e-5f) << r.name;
    EXPECT_NEAR(r.offsetZ, z, 1e-5f) << r.name;
}

TEST_F(FlyerBodyTest, TheSetUpMeasuresEveryContactRowOfTheFirstRidersSets)
{
    MatchFlyerModel* m = Rider(0);
    Tick();
    ASSERT_TRUE(FlyerAnim_RunState().positionSetupDone);
    // UpperBodyControl moves by (t / 40) (0.3, 0, 0.3) at the contact frame t plus 0.03.
    ExpectPoint(*FlyerAnimTables_Row(0, 30), 0.780697f, -0.466934f, 0.075513f);  // right hand, frame 10
    ExpectPoint(*FlyerAnimTables_Row(0, 33), -0.600247f, -0.466934f, 0.105513f); // left hand, frame 14
    ExpectPoint(*FlyerAnimTables_Row(0, 65), 0.763582f, -0.45937f, 0.049735f);   // bat, frame 9
    ExpectPoint(*FlyerAnimTables_Row(0, 80), 0.202725f, -0.26f, 0.202725f);      // head, frame 27
    ExpectPoint(*FlyerAnimTables_Row(0, 84), 0.1f, -1.89f, -0.035f);             // right foot, not carried
    for (std::int32_t i = 0; i < kFlyerSmallRows; ++i)
        ExpectPoint(*FlyerAnimTables_Row(1, i), 0.0f, 0.0f, 0.0f);
    // The rider's own contact kind and flight are left as they were.
    EXPECT_EQ(m->flyer.contactKind, 0);
    EXPECT_EQ(m->flyer.contactNode, 0);
    EXPECT_EQ(Row(m->flyer, 0), 0);
    EXPECT_EQ(m->flyer.slots[0].state, FlyerAnimSlot::kPlaying);

    // The debug frame edit: a row outside the medium table changes nothing; a row's frame is
    // stored in ms and measured again.
    manager.SetOPosStartFrame(200, 3.0f);
    manager.SetOPosStartFrame(-1, 3.0f);
    EXPECT_EQ(FlyerAnimTables_Row(0, 30)->contactTime, 333);
    manager.SetOPosStartFrame(30, 20.0f);
    EXPECT_EQ(FlyerAnimTables_Row(0, 30)->contactTime, 666);
    EXPECT_NEAR(FlyerAnimTables_Row(0, 30)->offsetX, 0.70f + 20.03f / 40.0f * 0.3f + 0.005472f, 1e-5f);
}

TEST_F(FlyerBodyTest, ASmallFirstRiderMeasuresTheSmallRowsAndKeepsTheMediumPresets)
{
    Rider(1);
    Tick();
    ExpectPoint(*FlyerAnimTables_Row(1, 0), 0.565697f, -0.576934f, 0.000513f);
    for (std::int32_t i = 76; i <= 79; ++i)
        ExpectPoint(*FlyerAnimTables_Row(0, i), 0.0f, -5.5f, 0.0f);
}

TEST_F(FlyerBodyTest, TheContactPointFollowsTheContactNodeAndKind)
{
    MatchFlyerModel* m = Rider(2);
    Tick();
    SFlyerAnimControl& c = m->flyer;
    Matrix44 out;
    m->flyer.ContactPoint(out);
    // A beater's bat at the right hand: offset (-4.143, -9.37, -17.99) x 0.001 from it.
    const Matrix44& hand = m->control->nodes[c.nodeRightHand]->world;
    const Vec4 p = Matrix44_TransformPoint(hand, -0.004143f, -0.00937f, -0.01799f);
    EXPECT_NEAR(out.m[3][0], p.x, 1e-6f);
    EXPECT_NEAR(out.m[3][1], p.y, 1e-6f);
    EXPECT_NEAR(out.m[3][2], p.z, 1e-6f);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(out.m[r][1], hand.m[r][1]) << "the hand's rotation";
    EXPECT_EQ(out.m[3][3], 1.0f);
    EXPECT_EQ(c.contactPoint.x, out.m[3][0]);
    // A seeker's kind computes nothing: the last contact matrix stays.
    c.contactKind = 1;
    Matrix44 again;
    c.ContactPoint(again);
    EXPECT_EQ(again.m[3][0], out.m[3][0]);
}

// The body lean's steps written out plainly for a turn about the vertical: the yaw velocity,
// the lean factor and its velocity.
struct PlainLean
{
    double yawVel = 0, l = 0, v = 0, leanYaw = 0;
    void Step(double currentYaw)
    {
        const double deg = 3.14159265358979 / 180.0;
        double dY = currentYaw - leanYaw;
        if (std::fabs(dY) >= 2 * deg)
            yawVel += 2.0 * deg * (dY < 0 ? -1 : 1);
        if (std::fabs(dY) < 30 * deg)
            yawVel *= 0.65;
        yawVel = std::clamp(yawVel, -22 * deg, 22 * deg);
        leanYaw += yawVel;
        const double x = dY / 3.14159265358979 - l;
        if (std::fabs(x) >= 0.2)
            v = std::clamp(v + 0.8 * (x < 0 ? -1 : 1), -0.8, 0.8);
        v *= 0.25;
        l = std::clamp(l + v, -1.0, 1.0);
    }
};

TEST_F(FlyerBodyTest, TheLeanLagsASuddenTurnWithDampedVelocities)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    c.ResetBodyMotion(Matrix44_Identity());
    Tick();
    const Matrix44 world = Heading(90.0f); // forward +x
    PlainLean plain;
    for (int k = 2; k <= 20; ++k)
    {
        c.SetTargetOrientation(world);
        Tick();
        plain.Step(3.14159265358979 / 2.0);
        EXPECT_NEAR(c.yawVelocity, plain.yawVel, 1e-5) << k;
        EXPECT_NEAR(c.leanFactor, plain.l, 1e-5) << k;
        EXPECT_NEAR(c.smoothedAngles.y, plain.leanYaw, 1e-4) << k;
    }
    // The figures of the first steps: 2, 4, 6 ... degrees, and then the drag inside 30 degrees.
    PlainLean first;
    for (int k = 0; k < 9; ++k)
        first.Step(3.14159265358979 / 2.0);
    EXPECT_NEAR(first.yawVel * 180.0 / 3.14159265358979, 11.7, 1e-9);
    // The lean vector leans the body to the turn's side: L > 0 pulls along the side row.
    EXPECT_NE(c.leanVector.x, 0.0f);
    EXPECT_EQ(c.leanVector.w, 0.0f);
    // The lean matrix keeps unit rows and the target position.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(c.leanMatrix.m[r][0] * c.leanMatrix.m[r][0] +
                              c.leanMatrix.m[r][1] * c.leanMatrix.m[r][1] +
                              c.leanMatrix.m[r][2] * c.leanMatrix.m[r][2]),
                    1.0, 1e-5);
}

TEST_F(FlyerBodyTest, ALeanSuppressingRowRestsTheLeanUntilItsSlotStops)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    FlyerAnimRequest r;
    c.BuildRequest(&r, 16, 0, false);
    ASSERT_EQ(r.row, 61);
    m->PlayRequest(&r);
    EXPECT_NE(c.flags & SFlyerAnimControl::kFlagLeanSuppressed, 0u);
    const Matrix44 world = Heading(60.0f);
    c.SetTargetOrientation(world);
    Tick();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.leanMatrix.m[i / 4][i % 4], world.m[i / 4][i % 4]);
    EXPECT_EQ(c.leanVector.x, 0.0f);
    c.StopSlot(c.lastSpecialSlot);
    EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagLeanSuppressed, 0u) << "the lean comes back at once";
    c.SetTargetOrientation(Heading(0.0f));
    Tick();
    EXPECT_NE(c.yawVelocity, 0.0f);
}

TEST_F(FlyerBodyTest, AVerticalHeadingKeepsTheSideRow)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    BodyMotionAngXAccel = 90.0f;
    BodyMotionAngXMaxVel = 90.0f;
    BodyMotionAngXForDrag = 0.0f;
    // Straight up: the pitch velocity turns the lean heading onto the vertical in one step.
    Matrix44 up;
    Matrix44_SetRotationX(up, -kMathHalfPi);
    for (int k = 0; k < 3; ++k)
    {
        c.SetTargetOrientation(up);
        Tick();
        for (int r = 0; r < 3; ++r)
        {
            const float len = std::sqrt(c.leanMatrix.m[r][0] * c.leanMatrix.m[r][0] +
                                        c.leanMatrix.m[r][1] * c.leanMatrix.m[r][1] +
                                        c.leanMatrix.m[r][2] * c.leanMatrix.m[r][2]);
            EXPECT_NEAR(len, 1.0f, 1e-4f) << k << " row " << r;
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(c.leanMatrix.m[i / 4][i % 4]));
    }
    for (std::uint32_t i = 0; i < m->control->nodeCount; ++i)
        for (int j = 0; j < 16; ++j)
            ASSERT_TRUE(std::isfinite(m->control->nodes[i]->world.m[j / 4][j % 4])) << i;
}

TEST_F(FlyerBodyTest, SeekerHandlingRestsWhenDisabledAndRegistersItsGroupOnce)
{
    MatchFlyerModel* m = Rider(1);
    SFlyerAnimControl& c = m->flyer;
    Tick();
    EXPECT_TRUE(FlyerAnim_RunState().seekerHandlingRegistered);
    EXPECT_TRUE(FlyerAnim_RunState().animFlyerRegistered);
    const Matrix44 world = Heading(45.0f);
    c.SetTargetOrientation(world);
    Tick();
    EXPECT_NE(c.leanMatrix.m[2][0], world.m[2][0]) << "the visual heading lags";
    g_SeekerHandling.Enabled = 0;
    Tick();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.leanMatrix.m[i / 4][i % 4], world.m[i / 4][i % 4]);
    EXPECT_EQ(c.leanVector.x, 0.0f);
}

TEST_F(FlyerBodyTest, TheDisplacementWeighsNodesByDistanceCapsThemAndKeepsTheBallArmRigid)
{
    MatchFlyerModel* m = Rider(0, true);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    AnimationModelControl& mc = *m->control;
    // Posed nodes, then a lean vector of (1, 0, 0).
    Matrix44 before[30];
    for (int i = 0; i < 30; ++i)
        before[i] = mc.nodes[i]->world;
    c.leanVector = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    // Put the head far from the root to reach the cap.
    mc.nodes[5]->world.m[3][1] = 50.0f;
    before[5].m[3][1] = 50.0f;
    c.DisplaceBodyNodes();
    auto moved = [&](int i) { return before[i].m[3][0] - mc.nodes[i]->world.m[3][0]; };
    const float first = Vec3_Distance(Vec3{before[1].m[3][0], before[1].m[3][1], before[1].m[3][2], 0},
                                      Vec3{before[0].m[3][0], before[0].m[3][1], before[0].m[3][2], 0});
    EXPECT_NEAR(moved(1), first, 1e-6f) << "UpperBodyControl by its distance from node 0";
    EXPECT_NEAR(moved(5), 5.0f, 1e-6f) << "the weight is capped at 5";
    // The right arm of a ball holder moves with the first row's weight, the hand included.
    for (int i : {6, 7, 8, 9})
        EXPECT_NEAR(moved(i), first, 1e-6f) << i;
    // The left hand is no lean row; the left elbow weighs its distance from the hand.
    EXPECT_EQ(moved(13), 0.0f);
    EXPECT_NEAR(moved(12), 0.2f * 0.25f, 1e-5f);
    EXPECT_EQ(moved(16), 0.0f);
    EXPECT_EQ(moved(29), 0.0f) << "BroomControl is not displaced";

    // Not holding: the right hand stays, the clavicle weighs its own distance.
    for (int i = 0; i < 30; ++i)
        mc.nodes[i]->world = before[i];
    c.flags &= ~SFlyerAnimControl::kFlagHoldsBall;
    c.DisplaceBodyNodes();
    EXPECT_EQ(moved(9), 0.0f);
    EXPECT_NE(moved(6), first);
}

TEST_F(FlyerBodyTest, SharedNodeTablesNeverIndexPastAShorterSkeleton)
{
    // The tables resolve on the full rider; a later rider has only the first six nodes.
    MatchFlyerModel* full = Rider(0);
    Tick();
    ASSERT_TRUE(FlyerAnim_RunState().contactNodesResolved);
    MatchFlyerModel* shorter = Rider(0, false, "short.skl", "med_flyer.FAs");
    Tick(3);
    ASSERT_TRUE(shorter->IsBound());
    ASSERT_EQ(shorter->control->nodeCount, 6u);
    SFlyerAnimControl& c = shorter->flyer;
    Matrix44 out = Heading(30.0f);
    c.contactMatrix = out;
    c.ContactPoint(out);
    EXPECT_EQ(out.m[2][0], Heading(30.0f).m[2][0]) << "the right hand (node 9) is past this skeleton";
    c.contactNode = 4; // the head, node 5, is there
    c.ContactPoint(out);
    EXPECT_NEAR(out.m[3][1], shorter->control->nodes[5]->world.m[3][1] + 0.04f, 1e-5f);
    c.leanVector = Vec4{0.1f, 0.0f, 0.0f, 0.0f};
    c.DisplaceBodyNodes();
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(std::isfinite(shorter->control->nodes[i]->world.m[3][0]));
    EXPECT_TRUE(full->IsBound());
}

} // namespace
