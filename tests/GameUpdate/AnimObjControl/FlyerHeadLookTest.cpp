#include "RiderSupport.h"

#include "Common/MathFunctions.h"
#include "GameUpdate/AnimObjControl/FlyerHeadLook.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float kDegrees = kMathPi / 180.0f;

// A bound data-set rider whose head look is stepped by hand: the head stands unturned at
// (0, 10.25, 0) under a parent at (0, 10, 0), so its face direction is (0, 0, -1).
class HeadLookTest : public RiderTest
{
protected:
    void SetUp() override
    {
        RiderTest::SetUp();
        // No side glances unless a test asks for them.
        MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY = -1.0f;
        model = Rider();
        Tick();
        look = &model->flyer.headLook;
        ASSERT_TRUE(look->HasNodes());
    }
    AnimationNode* Node(std::int32_t i) { return model->animObject.Node(i); }
    void Place()
    {
        Matrix44 m = Matrix44_Identity();
        m.m[3][1] = 10.0f;
        Node(look->parentNode)->world = m;
        m.m[3][1] = 0.25f;
        Node(look->headNode)->local = m;
        m.m[3][1] = 10.25f;
        Node(look->headNode)->world = m;
    }
    // One look step from the placed pose.
    void Step(float dt = 0.0f)
    {
        Place();
        look->Update(dt);
    }
    // A point at distance r from the head along the face direction turned by yaw about y.
    static Vec4 Ahead(float r, float yawDegrees = 0.0f)
    {
        const float a = yawDegrees * kDegrees;
        return Vec4{-std::sin(a) * r, 10.25f, -std::cos(a) * r, 1.0f};
    }

    MatchFlyerModel* model = nullptr;
    FlyerHeadLook* look = nullptr;
};

TEST_F(HeadLookTest, TargetsAreSeenFromThreeUnitsInsideTheConeAndChosenByPriorityThenDistance)
{
    struct Target
    {
        std::int32_t id, priority;
        Vec4 at;
    };
    struct Case
    {
        const char* what;
        std::vector<Target> targets;
        const char* visible; // per entry
        std::int32_t current, second;
    };
    const Vec4 behind50{0.0f, 10.25f, 50.0f, 1.0f}; // squared distance 2500
    const Vec4 side1{1.0f, 10.25f, 0.0f, 1.0f};     // squared distance 1
    const Case cases[] = {
        {"2.9 units is too near, 3.0 is seen", {{1, 0, Ahead(2.9f)}, {2, 0, Ahead(3.0f)}}, "01", 1, 0},
        {"outside the cone (61 degrees off) is not seen",
         {{1, 0, Ahead(10.0f, 61.0f)}, {2, 0, Ahead(10.0f, 59.0f)}},
         "01",
         1,
         0},
        {"beyond the detect distance", {{1, 0, Ahead(1000.0f)}, {2, 0, Ahead(999.0f)}}, "01", 1, -1},
        {"priority 1 wins over 0",
         {{1, 0, Ahead(10.0f)}, {2, 1, Ahead(20.0f)}, {3, 0, Ahead(30.0f)}},
         "111",
         1,
         0},
        {"equal priorities: the farther first", {{1, 1, Ahead(10.0f)}, {2, 1, Ahead(20.0f)}}, "11", 1, 0},
        {"equal keys keep their order; the nearest is the current one",
         {{1, 0, Ahead(10.0f)}, {2, 0, Ahead(10.0f)}},
         "11",
         0,
         -1},
        // 128 and above fill the key's sign bit: they sort after every other priority.
        {"priority 128 sorts last", {{1, 128, Ahead(40.0f)}, {2, 0, Ahead(10.0f)}}, "11", 1, -1},
        {"a second at 50 units is not taken", {{1, 0, Ahead(60.0f)}, {2, 0, behind50}}, "10", 0, -1},
        {"a second at 1 unit is", {{1, 0, Ahead(60.0f)}, {2, 0, side1}}, "10", 0, 1},
        {"none visible", {{1, 0, Ahead(2.0f)}}, "0", -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        look->ClearTargets();
        look->targets.listFlags = 0;
        for (const Target& t : c.targets)
            look->AddTarget(t.id, t.priority, t.at);
        Step();
        std::string visible;
        for (std::int32_t i = 0; i < look->targets.count; ++i)
            visible += look->targets.entries[i].visible ? '1' : '0';
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(look->targets.currentIndex, c.current);
        EXPECT_EQ(look->targets.secondIndex, c.second);
        EXPECT_EQ((look->targets.listFlags & LookTargetList::kHasCurrent) != 0, c.current >= 0);
    }
}

TEST_F(HeadLookTest, AHeldTargetStaysUntilASwitchOrAHigherPriorityAndASeventeenthIsIgnored)
{
    look->ClearTargets();
    look->AddTarget(7, 0, Ahead(10.0f));
    Step();
    ASSERT_EQ(look->targets.currentIdentifier, 7);
    // A farther target now sorts first, but the current one is kept.
    look->ClearTargets();
    look->targets.listFlags |= LookTargetList::kHasCurrent;
    look->targets.currentIdentifier = 7;
    look->AddTarget(8, 0, Ahead(30.0f));
    look->AddTarget(7, 0, Ahead(10.0f));
    Step();
    EXPECT_EQ(look->targets.currentIdentifier, 7);
    // A switch takes the next visible one.
    look->targets.listFlags |= LookTargetList::kSwitch;
    Step();
    EXPECT_EQ(look->targets.currentIdentifier, 8);

    look->ClearTargets();
    for (int i = 0; i < 17; ++i)
        look->AddTarget(i, 0, Ahead(5.0f + i));
    EXPECT_EQ(look->targets.count, 16);
    EXPECT_EQ(look->targets.entries[15].identifier, 15);
}

// Each mode's timer: T + trunc(s x T x f) with s from the next draw.
TEST_F(HeadLookTest, ModesStartTheirTimersWithTheirJitterAndTrackUntilTheTimerRunsOut)
{
    auto jittered = [](float t, float f, int seed)
    {
        Random_Seed(static_cast<std::uint32_t>(seed));
        const float s = 2.0f * static_cast<float>(Random_Next()) / 32767.0f - 1.0f;
        Random_Seed(static_cast<std::uint32_t>(seed));
        return t + std::trunc(s * t * f);
    };
    for (int seed : {1, 7, 12345})
    {
        SCOPED_TRACE(seed);
        const float want = jittered(2000.0f, 0.5f, seed);
        look->StartLookAhead();
        EXPECT_EQ(look->lookTimer, want);
        EXPECT_GE(look->lookTimer, 1000.0f);
        EXPECT_LE(look->lookTimer, 3000.0f);
    }

    // A visible target starts tracking: 3000 +- 75 %, aiming at the target.
    look->ClearTargets();
    look->AddTarget(1, 0, Ahead(10.0f, 20.0f));
    look->mode = FlyerHeadLook::kHold;
    Place();
    // The draw of the side-glance chance comes first, then the timer's.
    Random_Seed(3);
    Random_Next();
    const float s = 2.0f * static_cast<float>(Random_Next()) / 32767.0f - 1.0f;
    Random_Seed(3);
    look->Update(0.0f);
    EXPECT_EQ(look->mode, FlyerHeadLook::kTrack);
    EXPECT_EQ(look->aimKind, 1);
    EXPECT_EQ(look->lookTimer, 3000.0f + std::trunc(s * 3000.0f * 0.75f));
    EXPECT_EQ(look->aimLookPoint.x, Ahead(10.0f, 20.0f).x);
    // The timer runs out: the mode finishes and asks for a switch.
    Step(look->lookTimer);
    EXPECT_TRUE(look->modeFlags & FlyerHeadLook::kModeFinished);
    EXPECT_TRUE(look->targets.listFlags & LookTargetList::kSwitch);
}

TEST_F(HeadLookTest, ASideGlanceTurnsFiftyDegreesEachWayForTwiceTheTunedTimes)
{
    MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY = 1.0f;
    MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0 = 1000;
    MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1 = 600;
    look->ClearTargets();
    struct Phase
    {
        float turn;
        float ms;
    };
    std::vector<Phase> phases;
    float held = 0.0f;
    for (int k = 0; k < 400 && phases.size() < 3; ++k)
    {
        Step(25.0f);
        if (phases.empty() || look->targetTurn != phases.back().turn || look->aimKind != 2)
        {
            if (!phases.empty())
                phases.back().ms = held;
            phases.push_back({look->targetTurn, 0.0f});
            held = 0.0f;
        }
        held += 25.0f;
    }
    ASSERT_GE(phases.size(), 3u);
    EXPECT_FLOAT_EQ(phases[0].turn, 50.0f * kDegrees);
    EXPECT_FLOAT_EQ(phases[1].turn, -50.0f * kDegrees);
    EXPECT_FLOAT_EQ(phases[2].turn, 50.0f * kDegrees) << "a finished glance starts again at once";
    EXPECT_GE(phases[0].ms, 2000.0f * 0.65f);
    EXPECT_LE(phases[0].ms, 2000.0f * 1.35f + 25.0f);
    EXPECT_GE(phases[1].ms, 1200.0f * 0.65f);
    EXPECT_LE(phases[1].ms, 1200.0f * 1.35f + 25.0f);
}

TEST_F(HeadLookTest, StaresStoppingAndTheSuspendBit)
{
    // Off: the point is kept and nothing starts.
    look->state = FlyerHeadLook::kOff;
    look->mode = FlyerHeadLook::kHold;
    look->StareAt(Vec4{0, 0, 10, 1}, 500);
    EXPECT_EQ(look->starePoint.z, 10.0f);
    EXPECT_EQ(look->stareDuration, 500);
    EXPECT_EQ(look->mode, FlyerHeadLook::kHold);

    look->state = FlyerHeadLook::kActive;
    look->StareAt(Vec4{3, 10.25f, -10, 1}, 500);
    EXPECT_EQ(look->mode, FlyerHeadLook::kStare);
    EXPECT_GE(look->lookTimer, 325.0f);
    EXPECT_LE(look->lookTimer, 675.0f);
    Step(10.0f);
    EXPECT_EQ(look->aimLookPoint.x, 3.0f);
    Step(1000.0f);
    EXPECT_TRUE(look->modeFlags & FlyerHeadLook::kModeFinished);
    Step(10.0f);
    EXPECT_EQ(look->mode, FlyerHeadLook::kHold) << "a finished mode returns to hold";

    // Stopping lets the running mode finish and starts no other.
    look->state = FlyerHeadLook::kStopping;
    look->mode = FlyerHeadLook::kCheckSides;
    look->modeFlags = FlyerHeadLook::kModeFinished;
    MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY = 1.0f;
    look->AddTarget(1, 0, Ahead(10.0f));
    Step(10.0f);
    EXPECT_EQ(look->mode, FlyerHeadLook::kHold);
    Step(10.0f);
    EXPECT_EQ(look->mode, FlyerHeadLook::kHold);

    // Suspended: nothing moves but the look offset.
    look->state = FlyerHeadLook::kActive;
    look->modeFlags = FlyerHeadLook::kSuspended;
    const float timer = look->lookTimer;
    Place();
    Node(look->headNode)->local.m[2][0] = 0.5f; // an odd pose that an aim would rebuild
    look->Update(100.0f);
    EXPECT_EQ(look->lookTimer, timer);
    EXPECT_EQ(look->mode, FlyerHeadLook::kHold);
    EXPECT_EQ(Node(look->headNode)->local.m[2][0], 0.5f);
}

// Aims that give no direction keep the last one: the head's rows stay whole.
TEST_F(HeadLookTest, AnAimAtTheHeadOrStraightAlongItsUpAxisKeepsTheLastDirection)
{
    look->aimKind = 1;
    look->blend = 1.0f;
    look->aimLookPoint = Ahead(10.0f, 30.0f);
    Step();
    const Vec4 aimed = look->previousAim;
    ASSERT_GT(Vec3_LengthSq(aimed), 0.9f);
    auto rowsWhole = [&]
    {
        const Matrix44& h = Node(look->headNode)->local;
        for (int r = 0; r < 3; ++r)
        {
            const Vec3 row{h.m[r][0], h.m[r][1], h.m[r][2], 0.0f};
            EXPECT_NEAR(Vec3_LengthSq(row), 1.0f, 1e-5f) << "row " << r;
        }
        EXPECT_EQ(h.m[3][1], 0.25f);
    };
    // At the head: no direction, the last aim stands and the head is aimed along it again.
    look->aimLookPoint = Vec4{0, 10.25f, 0, 1};
    Step();
    rowsWhole();
    EXPECT_EQ(look->previousAim.x, aimed.x);
    EXPECT_EQ(look->previousAim.z, aimed.z);
    EXPECT_NEAR(Node(look->headNode)->local.m[2][0], aimed.x, 1e-6f);
    // Straight up, along the head's up row: no side axis, the rows of the pose stay.
    look->aimLookPoint = Vec4{0, 20.0f, 0, 1};
    Step();
    rowsWhole();
    EXPECT_EQ(Node(look->headNode)->local.m[1][1], 1.0f);
    EXPECT_EQ(Node(look->headNode)->local.m[2][2], 1.0f);
}

TEST_F(HeadLookTest, TheSecondTargetsSideIsToldFromTheHeadsRightAxis)
{
    look->aimKind = 0;
    look->blend = 1.0f;
    struct Case
    {
        float x;
        std::int32_t side;
    };
    for (const Case& c : {Case{1.5f, 1}, Case{-1.5f, -1}, Case{0.5f, 0}})
    {
        SCOPED_TRACE(c.x);
        look->ClearTargets();
        // The unturned head's right axis is +x; the target is too near to be tracked.
        look->AddTarget(1, 0, Vec4{c.x, 10.25f, c.x == 0.5f ? -1.4f : 0.0f, 1.0f});
        Step();
        ASSERT_EQ(look->targets.secondIndex, 0);
        EXPECT_EQ(look->TestTargetSide(), c.side);
    }
    look->ClearTargets();
    Step();
    EXPECT_EQ(look->TestTargetSide(), 0) << "no second target";
}

TEST_F(HeadLookTest, ASkeletonWithoutAHeadHasNoLook)
{
    SkeletonDesc s = RiderSkeleton(RiderSize::Medium);
    s.nodes[5].name = "Noggin";
    folder.Write("anims/nohead.skl", SkeletonBytes(s));
    Mount();
    MatchFlyerModel* m = Rider(0, false, "nohead.skl");
    Tick(3);
    ASSERT_TRUE(m->IsBound());
    const FlyerHeadLook& l = m->flyer.headLook;
    EXPECT_EQ(l.headNode, -1);
    EXPECT_EQ(l.parentNode, -1);
    EXPECT_FALSE(l.HasNodes());
    EXPECT_EQ(m->flyer.hairNode, -1);
}

} // namespace

namespace
{

class WobbleTest : public RiderTest
{
protected:
    SceneFlyerModel* Scene(const char* skeleton)
    {
        auto* m = static_cast<SceneFlyerModel*>(manager.CreateModel(
            AnimationObjectControl::kSceneFlyer, skeleton, "med_flyer.FAs", nullptr, nullptr, false));
        EXPECT_NE(m, nullptr);
        return m;
    }
    struct After
    {
        Matrix44 broom;
        float extraX;
        float phase;
    };
    // One look step from a fixed broom, Extra and phase, with seed 9.
    static After Wobble(FlyerHeadLook& look, float dt)
    {
        AnimationNode* broom = look.owner->animObject.Node(look.broomNode);
        AnimationNode* extra = look.owner->animObject.Node(look.extraNode);
        if (broom)
            broom->local = Matrix44_Identity();
        extra->local.m[3][0] = 0.0f;
        look.wobblePhase = 1.0f;
        Random_Seed(9);
        look.Update(dt);
        return {broom ? broom->local : Matrix44_Identity(), extra->local.m[3][0], look.wobblePhase};
    }
};

TEST_F(WobbleTest, AnIdleRiderWobblesItsBroomTheSameWhateverTheStep)
{
    SkeletonDesc s = RiderSkeleton(RiderSize::Medium);
    s.nodes[29].name = "NoBroom";
    ASSERT_EQ(RiderSkeleton(RiderSize::Medium).nodes[29].name, "BroomControl");
    folder.Write("anims/nobroom.skl", SkeletonBytes(s));
    Mount();
    SceneFlyerModel* full = Scene("med_common.skl");
    SceneFlyerModel* bare = Scene("nobroom.skl");
    Tick();
    FlyerHeadLook& look = full->flyer.headLook;
    ASSERT_EQ(look.state, FlyerHeadLook::kIdle);
    ASSERT_GE(look.broomNode, 0);

    Random_Seed(9);
    const float w = 0.02f + 0.11f * static_cast<float>(Random_Next()) / 32767.0f;
    const float bx = (0.85f + 0.15f * static_cast<float>(Random_Next()) / 32767.0f) * 0.02f;
    const float by = (0.85f + 0.15f * static_cast<float>(Random_Next()) / 32767.0f) * 0.02f;
    Matrix44 rx, ry, want;
    Matrix44_SetRotationX(rx, std::sin(2.0f) * bx);
    Matrix44_SetRotationY(ry, std::cos(1.0f) * by);
    Matrix44_Multiply(rx, ry, want);

    const After a = Wobble(look, 10.0f);
    const After b = Wobble(look, 500.0f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(a.broom.m[i / 4][i % 4], want.m[i / 4][i % 4]) << i;
        EXPECT_EQ(b.broom.m[i / 4][i % 4], a.broom.m[i / 4][i % 4]) << "the step is not scaled by dt";
    }
    EXPECT_EQ(a.phase, 1.0f + w);
    EXPECT_EQ(a.extraX, std::sin(2.0f * (1.0f + w + kMathPi / 4.0f)) * bx);
    EXPECT_EQ(b.extraX, a.extraX);

    // Without BroomControl the sway of Extra and the phase go on alike.
    FlyerHeadLook& other = bare->flyer.headLook;
    ASSERT_EQ(other.broomNode, -1);
    const After c = Wobble(other, 10.0f);
    EXPECT_EQ(c.extraX, a.extraX);
    EXPECT_EQ(c.phase, a.phase);
}

} // namespace
