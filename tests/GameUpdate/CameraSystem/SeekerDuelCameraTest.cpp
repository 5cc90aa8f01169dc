#include "Gameplay/Team/SeekerCameraSource.h"
#include "Gameplay/Team/StandIns/SeekerCameraStandIn.h"
#include "support/CameraFixture.h"

#include <cmath>
#include <limits>

namespace
{

// Seekers as the duel code would answer them, and the small ball's queued moves.
class ScriptedSeekers final : public SeekerCameraSource
{
public:
    bool Seeker(std::int32_t team, SeekerCameraFacts& out) override
    {
        if (team < 0 || team > 1 || !present[team])
            return false;
        out = facts[team];
        return true;
    }
    std::int32_t StepCounter() override { return step; }
    void QueueSmallBallMove(std::uint32_t ticks, const Transform& to) override
    {
        moveTicks.push_back(ticks);
        moves.push_back(to);
    }
    SplinePath* SmallBallPath() override { return nullptr; }
    SplinePath* SeekerPath(std::int32_t) override { return nullptr; }

    bool present[2] = {false, false};
    SeekerCameraFacts facts[2];
    std::int32_t step = 0;
    std::vector<std::uint32_t> moveTicks;
    std::vector<Transform> moves;
};

class SeekerDuelCameraTest : public CameraFixture
{
public:
    void SetUp() override
    {
        CameraFixture::SetUp();
        g_SeekerDuelRun = SeekerDuelRun{};
        g_SeekerGameTuning = SeekerGameTuning{};
        CameraSystem::SetSeekerDuelCamera(&CameraSystem::DuelCamera());
        MatchServicesInUse().seekerCamera = &seekers;
        cs.scheme = 4; // as the duel's first chase event leaves it
        for (int i = 0; i < 2; ++i)
        {
            seekers.facts[i].team = i;
            seekers.facts[i].active = true;
        }
    }
    void TearDown() override
    {
        CameraSystem::SetSeekerDuelCamera(nullptr);
        g_SeekerDuelRun = SeekerDuelRun{};
        CameraFixture::TearDown();
    }
    void Chase(std::uint32_t phase, float a = 0.0f, float b = 0.0f)
    {
        SeekerChaseEvent e;
        e.a = a;
        e.b = b;
        e.phase = phase;
        Router::Raise(e);
    }
    // Seeker s flying at P with the identity frame.
    void Place(int s, const Vec4& at, float distance)
    {
        seekers.present[s] = true;
        Matrix44_SetIdentity(cs.seekers[s].frame);
        cs.seekers[s].frame.m[3][0] = at.x;
        cs.seekers[s].frame.m[3][1] = at.y;
        cs.seekers[s].frame.m[3][2] = at.z;
        cs.seekerDuel.distance[s] = distance;
    }
    const CameraView* ViewOf(int index) const
    {
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (it->index == index)
                return &it->view;
        return nullptr;
    }
    ScriptedSeekers seekers;
};

// The opening shot holds the picture and drops the small ball 3.2 ahead of the lens, offset by t
// to the side; t holds for 35 ticks of phase 2, then shrinks by 2 % a tick.
TEST_F(SeekerDuelCameraTest, OpeningShotPlacesTheSmallBall)
{
    cs.views[0].position = Vec4{0.0f, 20.0f, -40.0f, 1.0f};
    cs.views[0].look = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    Chase(1, 0.0f, 0.7f);
    Tick();
    ASSERT_EQ(seekers.moves.size(), 1u);
    EXPECT_EQ(seekers.moveTicks[0], 1u);
    const Matrix44& m = seekers.moves[0].matrix;
    EXPECT_NEAR(m.m[3][0], -0.1f, 1e-5);
    EXPECT_NEAR(m.m[3][1], 20.03f, 1e-5);
    EXPECT_NEAR(m.m[3][2], -36.8f, 1e-5);
    EXPECT_EQ(m.m[3][3], 1.0f);
    ExpectNear3(Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0}, 0.0f, 0.0f, -1.0f);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(Last().fov, 52.5f);
    EXPECT_EQ(Last().fovVertical, 70.0f);
    ExpectNear3(Last().position, 0.0f, 20.0f, -40.0f);
    ExpectNear3(Last().up, 0.0f, 1.0f, 0.0f);

    Chase(2);
    for (int tick = 0; tick < 36; ++tick)
        Tick();
    EXPECT_NEAR(seekers.moves.back().matrix.m[3][0], -0.1f, 1e-5); // 35 held, the 36th still at t
    Tick();
    EXPECT_NEAR(seekers.moves.back().matrix.m[3][0], -0.1f * 0.98f, 1e-5);
    Tick();
    EXPECT_NEAR(seekers.moves.back().matrix.m[3][0], -0.1f * 0.98f * 0.98f, 1e-5);
    EXPECT_EQ(views.size(), 39u);
}

// The chase shot far from the small ball: behind and above the seeker along its frame, the fov
// left alone; right at the ball: narrowed by the tuning's delta and lifted 4 units.
TEST_F(SeekerDuelCameraTest, ChaseShotDistanceAndNearness)
{
    Place(0, Vec4{10.0f, 20.0f, 30.0f, 1.0f}, 8.0f);
    Place(1, Vec4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    cs.views[0].fovVertical = cs.views[1].fovVertical = 60.0f;
    cs.seekerDuel.proximity[0] = 80.0f; // far: the sum of 8s has climbed past 78
    Chase(3);
    Tick();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].index, 0);
    EXPECT_EQ(views[1].index, 1);
    const CameraView& far = views[0].view;
    // w 0, g 1, h 1, e 1.3, z 1: eye = P + 1.3 up + (1 - 5.25) forward.
    ExpectNear3(far.position, 10.0f, 21.3f, 30.0f - 4.25f);
    ExpectNear3(far.look, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(far.playerIndex, 0u);
    const CameraView& near = views[1].view;
    // w 1: fov 70 - 45, drop back 1/8, eye 4 higher, look tipped down by 0.9 up.
    EXPECT_NEAR(near.fovVertical, 25.0f, 1e-4);
    const float h = 1.0f + 1.0f / 8.0f;
    ExpectNear3(near.position, 0.0f, 1.3f + 4.0f, 1.0f - 5.25f * h);
    const float len = std::sqrt(1.0f + 0.81f);
    ExpectNear3(near.look, 0.0f, -0.9f / len, 1.0f / len);
    EXPECT_EQ(near.playerIndex, 1u);
    EXPECT_EQ(cs.seekerCam.boostFov, 105.0f); // the defaults, written on the first chase tick
}

// A seeker struck at step 60, seen at step 70, rolls by 0.5 f sin(15 (1 - f)), f = 1 - 10/48; at
// step 108 the shake is over.
TEST_F(SeekerDuelCameraTest, StruckSeekerShakes)
{
    Place(0, Vec4{0.0f, 0.0f, 0.0f, 1.0f}, 8.0f);
    cs.seekerDuel.proximity[0] = 100.0f;
    seekers.facts[0].attackStamp = 60;
    seekers.facts[0].reactionStamp = -1000;
    seekers.step = 70;
    Chase(3);
    Tick();
    const float f = 1.0f - 10.0f / 48.0f;
    const float roll = 0.5f * f * std::sin(15.0f * (1.0f - f));
    ExpectNear3(ViewOf(0)->up, std::sin(roll), std::cos(roll), 0.0f);
    seekers.step = 108;
    Tick();
    ExpectNear3(ViewOf(0)->up, 0.0f, 1.0f, 0.0f);
    // A reaction 10 ticks ago shakes by 0.2 sqrt(f) sin(15 (1 - f)).
    seekers.facts[0].reactionStamp = 98;
    Tick();
    const float r2 = 0.2f * std::sqrt(f) * std::sin(15.0f * (1.0f - f));
    ExpectNear3(ViewOf(0)->up, std::sin(r2), std::cos(r2), 0.0f);
    // Not before step 49.
    seekers.step = 48;
    seekers.facts[0].attackStamp = 40;
    Tick();
    ExpectNear3(ViewOf(0)->up, 0.0f, 1.0f, 0.0f);
}

// Team 0's boost look: a power bar below 0.1 is no boost; with power the view widens toward
// BoostFOV with depth of field on and the focus range easing down; back at rest it switches off.
TEST_F(SeekerDuelCameraTest, BoostLook)
{
    Place(0, Vec4{0.0f, 0.0f, 0.0f, 1.0f}, 8.0f);
    cs.seekerDuel.proximity[0] = 100.0f;
    cs.views[0].fovVertical = 60.0f;
    dof.focusRange = 200.0f;
    seekers.facts[0].boostAmount = 1.0f;
    seekers.facts[0].power = 0.05f;
    Chase(3);
    Tick();
    EXPECT_EQ(ViewOf(0)->fovVertical, 60.0f);
    EXPECT_EQ(dof.enable, 0);
    EXPECT_EQ(dof.focusRange, 200.0f);

    seekers.facts[0].power = 0.5f;
    Tick();
    EXPECT_EQ(dof.enable, 1);
    const float fov1 = 60.0f + std::max(0.0f, 0.02f * 45.0f) / 3.0f; // away from the rest value
    EXPECT_NEAR(ViewOf(0)->fovVertical, fov1, 1e-4);
    EXPECT_LT(dof.focusRange, 200.0f);
    for (int i = 0; i < 60; ++i)
        Tick();
    EXPECT_NEAR(ViewOf(0)->fovVertical, 105.0f, 0.5f);
    EXPECT_NEAR(dof.focusRange, 150.0f, 0.5f);

    seekers.facts[0].boostAmount = 0.0f;
    for (int i = 0; i < 80 && dof.enable != 0; ++i)
        Tick();
    EXPECT_EQ(dof.enable, 0);
    EXPECT_EQ(ViewOf(0)->fovVertical, 60.0f);
    EXPECT_EQ(dof.focusRange, 200.0f);
}

// The current boost eases toward BoostDestination while a human seeker boosts; a computer
// team's seeker leaves it where it is. A rate of 0 reaches the target at once and nothing turns
// infinite.
TEST_F(SeekerDuelCameraTest, ChaseBoostAndItsRate)
{
    Place(0, Vec4{0.0f, 0.0f, 0.0f, 1.0f}, 8.0f);
    cs.seekerDuel.proximity[0] = 100.0f;
    seekers.facts[0].boosting = true;
    seekers.facts[0].computer = true;
    Chase(3);
    Tick();
    EXPECT_EQ(cs.seekerCam.boost, 100.0f);
    seekers.facts[0].computer = false;
    Tick();
    EXPECT_GT(cs.seekerCam.boost, 100.0f);
    EXPECT_LT(cs.seekerCam.boost, 350.0f);

    Command("CAMERA.SeekerCam.BoostRate 0");
    Tick();
    EXPECT_EQ(cs.seekerCam.boost, 350.0f);
    EXPECT_TRUE(Finite(*ViewOf(0)));
    // The eye sits z = 3.5 ahead along the look with the boost.
    ExpectNear3(ViewOf(0)->position, 0.0f, 1.3f, 3.5f - 5.25f);

    EXPECT_EQ(EaseBetween(true, 100.0f, 100.0f, 350.0f, std::numeric_limits<float>::quiet_NaN()), 350.0f);
    EXPECT_EQ(EaseBetween(false, 300.0f, 100.0f, 350.0f, -1.0f), 100.0f);
    EXPECT_NEAR(EaseBetween(true, 340.0f, 100.0f, 350.0f, 2.0f), 345.0f, 1e-4); // near the target
    EXPECT_NEAR(EaseBetween(true, 100.0f, 100.0f, 350.0f, 5.0f), 101.0f, 1e-4); // at least 2 %
}

// The catch orbits each active seeker's actor at 5 units, 1.2 up, looking at it; the up vector
// is smoothed with overshoot from zero. An inactive seeker gets no view.
TEST_F(SeekerDuelCameraTest, CatchShot)
{
    seekers.present[0] = true;
    Matrix44_SetIdentity(seekers.facts[0].actorFrame);
    seekers.facts[0].actorFrame.m[3][0] = 10.0f;
    seekers.facts[0].actorFrame.m[3][1] = 20.0f;
    seekers.facts[0].actorFrame.m[3][2] = 30.0f;
    seekers.present[1] = true;
    seekers.facts[1].active = false;
    Chase(4);
    Tick();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].index, 0);
    const CameraView& v = views[0].view;
    ExpectNear3(v.position, 10.0f + 5.0f * std::sin(0.01f), 21.2f, 30.0f - 5.0f * std::cos(0.01f));
    Vec4 to{10.0f - v.position.x, 20.0f - v.position.y, 30.0f - v.position.z, 0.0f};
    Vec3_NormaliseInPlace(to);
    ExpectNear3(v.look, to.x, to.y, to.z);
    ExpectNear3(v.up, 0.0f, 1.0f / 0.55f, 0.0f);
    Tick();
    // cu = c + (1 - c) / 0.55 from c = 1/0.55.
    const float c = 1.0f / 0.55f;
    ExpectNear3(views.back().view.up, 0.0f, c + (1.0f - c) / 0.55f, 0.0f);
    EXPECT_NEAR(g_SeekerDuelRun.catchAngle, 0.02f, 1e-6);
}

// A match reset during the chase clears the sums and smoothed motions, keeps the catch ups and
// the boost; the tuning defaults are written once a run.
TEST_F(SeekerDuelCameraTest, MatchResetAndTuningOnce)
{
    Command("CAMERA.SeekerCam.BoostFOV 90");
    Place(0, Vec4{0.0f, 0.0f, 0.0f, 1.0f}, 3.0f);
    cs.seekers[0].motion = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    cs.seekerDuel.catchUp[0] = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    Chase(3);
    Tick();
    EXPECT_EQ(cs.seekerCam.boostFov, 105.0f); // the console value before the first tick is overwritten
    Command("CAMERA.SeekerCam.BoostFOV 90");
    cs.seekerCam.boost = 200.0f;
    Tick();
    const float boost = cs.seekerCam.boost;
    EXPECT_EQ(cs.seekerCam.boostFov, 90.0f);
    EXPECT_GT(cs.seekerDuel.proximity[0], 0.0f);
    EXPECT_GT(cs.seekerDuel.motionSum[0], 0.0f);
    TeamControlEvent reset;
    reset.reset = 1;
    Router::Raise(reset);
    EXPECT_EQ(cs.seekerDuel.proximity[0], 0.0f);
    EXPECT_EQ(cs.seekerDuel.motionSum[0], 0.0f);
    EXPECT_EQ(cs.seekerDuel.smoothed[0].x, 0.0f);
    EXPECT_EQ(cs.seekerDuel.catchUp[0].y, 1.0f);
    EXPECT_EQ(cs.seekerCam.boost, boost);
}

} // namespace
