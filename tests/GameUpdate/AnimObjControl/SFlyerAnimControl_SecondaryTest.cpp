#include "RiderSupport.h"

#include "Common/MathFunctions.h"
#include "SilentMatchView.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float kDegrees = kMathPi / 180.0f;

// A match view that answers only the hair set of actor 1.
class HairView final : public SilentMatchView
{
public:
    std::int32_t HairSet(std::uint32_t actorId) const override { return actorId == 1 ? set : 0; }
    std::int32_t set = 0;
};

// A bound data-set rider whose secondary motion is stepped by hand (the reduced step of the
// control: timers, cape, hair and broom tail) from node matrices the test sets.
class SecondaryTest : public RiderTest
{
protected:
    void SetUp() override
    {
        RiderTest::SetUp();
        model = Rider();
        model->SetActorId(1);
        // Posed once after binding: the swish follows turns from then on.
        Tick(2);
        c = &model->flyer;
        ASSERT_GE(c->hairNode, 0);
        ASSERT_GE(c->broomNode, 0);
    }
    void TearDown() override
    {
        manager.SetMatchView(nullptr);
        RiderTest::TearDown();
    }
    AnimationNode* Node(std::int32_t i) { return model->animObject.Node(i); }
    // The head and broom nodes' world matrices turned by the given matrices from last step's
    // identity; the head look's face direction along its parent's forward axis.
    void Swing(const Matrix44& head, const Matrix44& broom)
    {
        c->hairSwing = Matrix44_Identity();
        c->broomSwing = Matrix44_Identity();
        Node(c->hairNode)->world = head;
        Node(c->broomNode)->world = broom;
        c->headLook.lookOffset = Vec4{};
        c->UpdateCapeAndHair(0.0f);
    }
    static Matrix44 TurnX(float a)
    {
        Matrix44 m;
        Matrix44_SetRotationX(m, a);
        return m;
    }
    static Matrix44 TurnY(float a)
    {
        Matrix44 m;
        Matrix44_SetRotationY(m, a);
        return m;
    }

    MatchFlyerModel* model = nullptr;
    SFlyerAnimControl* c = nullptr;
};

TEST_F(SecondaryTest, TheSwishMovesWithTheNodesTurnBeyondItsDeadZoneAndTheWeightsFollow)
{
    struct Case
    {
        const char* what;
        float angle;  // about x, radians
        float upDown; // the hair's up/down value after the step
        float upDownBroom;
    };
    // a = -sin(angle) x 22.5 (hair) or x 3.0 (broom); within 0.005 it is 0.
    const Case cases[] = {
        {"still", 0.0f, 0.8f, 0.0f},
        {"inside the dead zone", 0.0002f, 0.8f, 0.0f},
        {"beyond it", 0.001f, 0.8f + std::sin(0.001f) * 22.5f, 0.0f},
        {"beyond the broom's too", 0.005f, 0.8f + std::sin(0.005f) * 22.5f, std::sin(0.005f) * 3.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        c->RestartFlight();
        c->hair[1].weight = 0.0f;
        Swing(TurnX(k.angle), TurnX(k.angle));
        EXPECT_NEAR(c->hair[1].value, k.upDown, 1e-6f);
        EXPECT_NEAR(c->hair[1].weight, k.upDown * 0.3f, 1e-6f) << "weight += (value - weight) x 0.3";
        EXPECT_NEAR(c->broom[1].value, k.upDownBroom, 1e-6f);
        EXPECT_EQ(c->hair[2].value, 0.0f);
    }
}

TEST_F(SecondaryTest, HairSetsChooseTheGainsAndASetOutsideThemIsTheFirst)
{
    HairView view;
    manager.SetMatchView(&view);
    const float turn = 0.005f;
    struct Case
    {
        std::int32_t given, set;
        float gain;
    };
    for (const Case& k :
         {Case{0, 0, 22.5f}, Case{1, 1, 15.0f}, Case{2, 2, 7.5f}, Case{7, 0, 22.5f}, Case{-1, 0, 22.5f}})
    {
        SCOPED_TRACE(k.given);
        view.set = k.given;
        c->RestartFlight();
        EXPECT_EQ(c->hairSet, k.set);
        Swing(TurnX(turn), Matrix44_Identity());
        EXPECT_NEAR(c->hair[1].value, 0.8f + std::sin(turn) * k.gain, 1e-6f);
    }
}

TEST_F(SecondaryTest, ASwishCrossingZeroSwitchesSidesWithTheCrossFadeOfItsSet)
{
    // Turning right about y, then left: the left/right records cross zero each way.
    struct Case
    {
        float yaw;
        std::int32_t hairRole, broomRole;
    };
    for (const Case& k : {Case{30.0f, 10, 15}, Case{-30.0f, 9, 14}, Case{30.0f, 10, 15}})
    {
        SCOPED_TRACE(k.yaw);
        Swing(TurnY(k.yaw * kDegrees), TurnY(k.yaw * kDegrees));
        EXPECT_EQ(c->hair[2].role, k.hairRole);
        EXPECT_EQ(c->broom[2].role, k.broomRole);
        const FlyerAnimSlot& hair = c->slots[SFlyerAnimControl::kHairSlot + 2];
        const FlyerAnimSlot& broom = c->slots[SFlyerAnimControl::kBroomSlot + 2];
        EXPECT_EQ(hair.code, 23);
        EXPECT_EQ(hair.requests[0].blendIn, 10);
        EXPECT_EQ(hair.requests[0].row, FlyerAnimTables_BaseRow(k.hairRole, 0, 0));
        EXPECT_EQ(broom.code, 24);
        EXPECT_EQ(broom.requests[0].blendIn, 100);
        EXPECT_EQ(broom.requests[0].row, FlyerAnimTables_BaseRow(k.broomRole, 0, 0));
        EXPECT_EQ(c->layer->Channel(SFlyerAnimControl::kHairSlot + 2)->weight, std::fabs(c->hair[2].weight));
    }
    // Hair off stops its three slots; the broom tail plays on.
    c->hairEnabled = 0;
    Swing(Matrix44_Identity(), Matrix44_Identity());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(c->slots[SFlyerAnimControl::kHairSlot + i].state, FlyerAnimSlot::kStopped);
        EXPECT_EQ(c->hair[i].role, -1);
        EXPECT_EQ(c->hair[i].active, 0);
        EXPECT_NE(c->slots[SFlyerAnimControl::kBroomSlot + i].state, FlyerAnimSlot::kStopped);
    }
}

TEST_F(SecondaryTest, TheDebugModeDrivesOneSetFromTheClampedBlends)
{
    for (std::int32_t mode : {1, 2})
    {
        SCOPED_TRACE(mode);
        g_SwishBlend = SwishBlendValues{};
        g_SwishBlend.Mode = mode;
        Swing(Matrix44_Identity(), Matrix44_Identity()); // the change restarts hair and broom tail
        g_SwishBlend.Speed = 5.0f;
        g_SwishBlend.Blend0 = 2.0f;
        g_SwishBlend.Blend1 = -3.0f;
        g_SwishBlend.Blend2 = 0.5f;
        g_SwishBlend.Blend3 = -1.0f;
        // A turn that the swish would follow: with the debug mode on it does not.
        Swing(TurnX(0.1f), TurnX(0.1f));
        EXPECT_EQ(g_SwishBlend.Speed, 1.0f);
        EXPECT_EQ(g_SwishBlend.Blend0, 1.0f);
        EXPECT_EQ(g_SwishBlend.Blend1, -1.0f);
        EXPECT_EQ(g_SwishBlend.Blend3, 0.0f);
        const FlyerSwishChannel* driven = mode == 1 ? c->hair : c->broom;
        const FlyerSwishChannel* other = mode == 1 ? c->broom : c->hair;
        EXPECT_EQ(driven[0].weight, 1.0f);
        EXPECT_EQ(driven[1].weight, -1.0f);
        EXPECT_EQ(driven[2].weight, 0.5f);
        EXPECT_EQ(driven[1].role, (mode == 1 ? 8 : 13) + 3) << "up";
        EXPECT_EQ(driven[2].role, (mode == 1 ? 8 : 13) + 1) << "left";
        // The other set keeps its rests and w = Speed.
        EXPECT_EQ(other[1].weight, mode == 1 ? 0.0f : 0.8f);
    }
    g_SwishBlend = SwishBlendValues{};
}

// The cape's nodes as the test places them: the tops at height y either side, the base unturned.
class CapeTest : public SecondaryTest
{
protected:
    void Place(float y)
    {
        Matrix44 m = Matrix44_Identity();
        m.m[3][1] = y;
        m.m[3][0] = 0.1f;
        Node(c->nodeRightCapeTop)->world = m;
        m.m[3][0] = -0.1f;
        Node(c->nodeLeftCapeTop)->world = m;
        Node(c->nodeCapeBase)->world = Matrix44_Identity();
    }
    void Step(float y)
    {
        Place(y);
        c->UpdateCapeAndHair(0.0f);
    }
};

TEST_F(CapeTest, TheConeClampsEachAxisAndTheVelocitiesFollowTheClampedChange)
{
    struct Case
    {
        const char* what;
        float cone[4]; // degrees: x min, x max, y min, y max
        float a, b;    // the cape's angles before
        std::uint32_t clamped;
    };
    const std::uint32_t x = SFlyerAnimControl::kFlagCapeClampX, y = SFlyerAnimControl::kFlagCapeClampY;
    const Case cases[] = {
        {"inside", {-10, 25, -70, 70}, 0.2f, 0.5f, 0},
        {"pitched too far down", {-10, 25, -70, 70}, 0.6f, 0.5f, x},
        {"turned too far", {-10, 25, -70, 70}, 0.2f, 1.4f, y},
        {"a cone of nothing", {0, 0, 0, 0}, 0.2f, 0.5f, x | y},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        CLOAK_CONE_MIN_ANGLE_X = k.cone[0] * kDegrees;
        CLOAK_CONE_MAX_ANGLE_X = k.cone[1] * kDegrees;
        CLOAK_CONE_MIN_ANGLE_Y = k.cone[2] * kDegrees;
        CLOAK_CONE_MAX_ANGLE_Y = k.cone[3] * kDegrees;
        Step(1.0f);
        c->capeA = k.a;
        c->capeB = k.b;
        c->capeVelocity = Vec4{};
        Step(1.0f);
        EXPECT_EQ(c->flags & (x | y), k.clamped);
        if (k.clamped & x)
        {
            EXPECT_NEAR(c->capeA, Angle_Wrap2Pi(k.cone[0] == 0 ? 0.0f : 25.0f * kDegrees), 1e-3f);
        }
        if (k.clamped & y)
        {
            EXPECT_NEAR(c->capeB, k.cone[3] == 0 ? 0.0f : 70.0f * kDegrees, 1e-3f);
        }
        if (k.clamped)
        {
            // The clamped change, the short way round, after drag (within the velocity limit).
            const float limit = CLOAK_MAX_ANGLE_VEL;
            auto change = [&](float now, float before)
            {
                const float d = Angle_WrapPi(now - before) * CLOAK_DRAG_FACTOR;
                return d < -limit ? -limit : (d > limit ? limit : d);
            };
            EXPECT_NEAR(c->capeVelocity.x, change(c->capeA, k.a), 1e-6f);
            EXPECT_NEAR(c->capeVelocity.y, change(c->capeB, k.b), 1e-6f);
        }
    }
}

TEST_F(CapeTest, AnUnclampedCapeRecentresAndRisingPitchesItBack)
{
    CLOAK_DRAG_FACTOR = 1.0f;
    Step(1.0f);
    c->capeA = 0.0f;
    c->capeB = 0.3f;
    c->capeVelocity = Vec4{};
    Step(1.0f);
    EXPECT_EQ(c->flags & (SFlyerAnimControl::kFlagCapeClampX | SFlyerAnimControl::kFlagCapeClampY), 0u);
    EXPECT_NEAR(c->capeVelocity.y, -0.01f * c->capeB, 1e-6f) << "toward the base's forward axis";

    // Rising by h: velocity A gains h x pi / 36 before drag.
    CLOAK_RECENTERING_FACTOR = 0.0f;
    for (float h : {1.0f, 2.5f, -1.0f})
    {
        SCOPED_TRACE(h);
        c->capeA = 0.0f;
        c->capeB = 0.0f;
        c->capeVelocity = Vec4{};
        Step(1.0f);
        c->capeVelocity = Vec4{};
        Step(1.0f + h);
        EXPECT_NEAR(c->capeVelocity.x,
                    h * kMathPi / 36.0f < CLOAK_MAX_ANGLE_VEL ? h * kMathPi / 36.0f : CLOAK_MAX_ANGLE_VEL,
                    1e-6f);
        EXPECT_EQ(c->capeAttach.y, 1.0f + h);
    }

    // A still rider under the defaults settles inside the cone.
    AnimCtrlValues_Reset();
    for (int k = 0; k < 10; ++k)
        Step(1.0f);
    EXPECT_EQ(c->flags & (SFlyerAnimControl::kFlagCapeClampX | SFlyerAnimControl::kFlagCapeClampY), 0u);
}

TEST_F(CapeTest, TheCapeTopsTurnFromTheCapeAnglesAndKeepTheirPlace)
{
    Step(1.0f);
    c->capeA = 0.1f;
    c->capeB = 0.2f;
    c->capeVelocity = Vec4{};
    AnimationNode* right = Node(c->nodeRightCapeTop);
    right->local.m[3][0] = 0.12f;
    Place(1.0f);
    c->Update(0.0f);
    // The local angles of (A, B) in the unturned base are A and B themselves (after this step's
    // simulation moved them).
    const float x = Angle_WrapPi(c->capeA), y = Angle_WrapPi(c->capeB);
    ASSERT_NEAR(x, 0.1f, 0.05f);
    Matrix44 want;
    Matrix44_SetEuler(want, Angle_Wrap2Pi(25.0f * kDegrees - x), Angle_Wrap2Pi(-y) + 1.0f * kDegrees, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(right->local.m[r][k], want.m[r][k], 1e-5f) << r << "," << k;
    EXPECT_EQ(right->local.m[3][0], 0.12f);
}

TEST_F(CapeTest, ABrakeRowPlaysTheCapesBrakeAnimationAndItsEndReturnsToStraight)
{
    EXPECT_EQ(c->slots[SFlyerAnimControl::kCapeSlot].requests[0].row, FlyerAnimTables_BaseRow(6, 0, 0));
    ASSERT_TRUE(c->Row(10) && (c->Row(10)->brake & 1));
    c->PlayDirect(5, 10, kAnimNullHandle, -1, 1.0f, 0.0f, 0, 0);
    const FlyerAnimSlot& cape = c->slots[SFlyerAnimControl::kCapeSlot];
    EXPECT_EQ(cape.requests[0].row, FlyerAnimTables_BaseRow(7, 0, 0));
    EXPECT_EQ(cape.requests[0].playMode, 4);
    EXPECT_EQ(cape.blendTime, CLOAK_ANIM_BLEND_TIME_MS);
    EXPECT_TRUE(c->flags & SFlyerAnimControl::kFlagCapeBraking);
    c->endListeners[SFlyerAnimControl::kCapeSlot].OnAnimEnd(SFlyerAnimControl::kCapeSlot, 0, 1, 0);
    EXPECT_EQ(cape.requests[0].row, FlyerAnimTables_BaseRow(6, 0, 0));
    EXPECT_EQ(cape.state, FlyerAnimSlot::kPlaying);
    EXPECT_FALSE(c->flags & SFlyerAnimControl::kFlagCapeBraking);
}

// Riders missing one of the nodes the motion needs, and tuning values far out of range: no
// step reads a node that is not there, and no pose holds a value that is not a number.
TEST_F(SecondaryTest, MissingNodesAndWildTuningLeaveEveryPoseFinite)
{
    const char* const missing[] = {"Extra", "RightCapeTop", "BroomControl", "Head"};
    for (const char* name : missing)
    {
        SkeletonDesc s = RiderSkeleton(RiderSize::Medium);
        for (SkeletonNodeDesc& n : s.nodes)
            if (n.name == name)
                n.name += "_gone";
        folder.Write(std::string("anims/no_") + name + ".skl", SkeletonBytes(s));
    }
    Mount();
    CLOAK_DRAG_FACTOR = 1e30f;
    CLOAK_MAX_ANGLE_VEL = 3e38f;
    CLOAK_RECENTERING_FACTOR = 1e30f;
    CLOAK_CONE_MIN_ANGLE_X = -3e38f;
    CLOAK_CONE_MAX_ANGLE_X = 3e38f;
    CLOAK_REST_POS_OFFSET_ANGLE_X = 3e38f;
    CLOAK_TAIL_SEPARATION_DEGREES = 3e38f;
    BlendHairSwishValueUD = 3e38f;
    BlendHairDamping = 1e30f;
    BlendBroomSwishValueLR = -3e38f;
    MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0 = 2147483647;
    std::vector<MatchFlyerModel*> riders = {model};
    for (const char* name : missing)
        riders.push_back(Rider(0, false, (std::string("no_") + name + ".skl").c_str()));
    Matrix44 world = Matrix44_Identity();
    for (int k = 0; k < 30; ++k)
    {
        Matrix44 turn, out;
        Matrix44_SetRotationY(turn, 0.4f);
        Matrix44_Multiply(turn, world, out);
        world = out;
        world.m[3][1] += 0.7f;
        for (MatchFlyerModel* r : riders)
        {
            r->flyer.SetTargetOrientation(world);
            r->flyer.BlendFactor(1.0f);
        }
        Tick();
    }
    for (MatchFlyerModel* r : riders)
    {
        ASSERT_TRUE(r->IsBound());
        for (std::int32_t i = 0; const AnimationNode* n = r->animObject.Node(i); ++i)
            for (int j = 0; j < 16; ++j)
            {
                ASSERT_TRUE(std::isfinite(n->local.m[j / 4][j % 4])) << n->name;
                ASSERT_TRUE(std::isfinite(n->world.m[j / 4][j % 4])) << n->name;
            }
        for (std::int32_t ch = 0; ch < SFlyerAnimControl::kChannels; ++ch)
            ASSERT_TRUE(std::isfinite(r->flyer.layer->Channel(ch)->weight));
        EXPECT_TRUE(std::isfinite(r->flyer.capeA) && std::isfinite(r->flyer.capeB));
    }
    EXPECT_EQ(riders[1]->flyer.capeA, 0.0f) << "without Extra the cape does not move";
    EXPECT_EQ(riders[3]->flyer.broomNode, -1);
}

} // namespace
