/*
 * Checks the parts of the player camera that events drive directly: goal shots, a fixed setup, the
 * celebration, timed cues, passes, resets, carrier and target records, and hoop centres. Tests
 * raise events through Router, tick where a view is needed, and read cam0 or the last published
 * view. No view appears until an event or SetMode has started a mode, and state left by one event
 * stays for the next, so the order of raises within a test matters.
 */
#include "support/CameraFixture.h"

#include <limits>

namespace
{

using PlayerCameraTest = CameraFixture;

void Goal(std::int32_t shotKind)
{
    GoalEvent e;
    e.shotKind = shotKind;
    Router::Raise(e);
}

// The two ends differ in distance and height, so a swapped side or a wrong scale shows up. Nothing
// is written when there is no room for both.
int TwoHoopEnds(CameraHoop* out, int capacity)
{
    if (capacity < 2)
        return 0;
    out[0] = CameraHoop{{50.0f, 10.0f, 4.0f, 0.0f}, 0};
    out[1] = CameraHoop{{-40.0f, 12.0f, -4.0f, 0.0f}, 1};
    return 2;
}

int TooManyHoops(CameraHoop* out, int capacity)
{
    for (int i = 0; i < capacity; ++i)
        out[i] = CameraHoop{{10.0f, 0.0f, 0.0f, 0.0f}, 1};
    return 1000;
}

} // namespace

TEST_F(PlayerCameraTest, GoalCameraStandsOnTheFarSideAndSkipsKindsTwoAndThree)
{
    SetBall(0, 0, Vec4{40, 12, 5, 0});
    // Both kinds are raised and ticked without starting the camera, so views stays empty until
    // kind 0 arrives.
    for (std::int32_t kind : {2, 3})
    {
        Tick();
        Goal(kind);
        Tick();
    }
    EXPECT_TRUE(views.empty());
    Goal(0);
    Tick();
    ASSERT_EQ(views.size(), 1u);
    const CameraView& v = Last();
    ExpectNear3(v.position, 86.0f, 15.3f, 13.2f, 1e-5f);
    ExpectNear3(v.look, -0.98203f, -0.07045f, -0.17506f, 1e-5f);
    ExpectNear3(v.up, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(v.fov, 55.0f);
    EXPECT_EQ(v.fovVertical, 41.25f);
    EXPECT_EQ(v.playerIndex, 0u);
    // The deltas run from the previous position (the origin on the first view).
    ExpectNear3(v.eyeDelta, 86.0f, 15.3f, 13.2f, 1e-5f);

    // Sides by the sign test: x 0 counts as 0 or more; z follows the goal's side.
    const struct
    {
        Vec4 goal;
        float x, z;
    } cases[] = {
        {{0.0f, 12.0f, 5.0f, 0.0f}, -86.0f, 13.2f},
        {{-10.0f, 12.0f, -5.0f, 0.0f}, -86.0f, -13.2f},
        {{10.0f, 12.0f, -5.0f, 0.0f}, 86.0f, -13.2f},
    };
    // An x of 0 lands at -86 just as -10 does, while 10 lands at 86.
    for (const auto& c : cases)
    {
        SetBall(0, 0, c.goal);
        Tick();
        Goal(1);
        Tick();
        EXPECT_EQ(Last().position.x, c.x);
        EXPECT_EQ(Last().position.z, c.z);
    }
}

TEST_F(PlayerCameraTest, FixedSetupCopiesTheSetupAndHoldsTheStartTicks)
{
    // A second setup pushes the first into setupB, which the fov of 10 makes visible; the view is
    // built from the newest one.
    CutSceneCameraEvent first;
    first.fov = 10.0f;
    Router::Raise(first);
    CutSceneCameraEvent setup;
    setup.position = Vec4{1, 2, 3, 0};
    setup.look = Vec4{0, 0, 1, 0};
    setup.up = Vec4{0, 1, 0, 0};
    setup.fov = 45.0f;
    setup.nearPlane = 0.5f;
    setup.farPlane = 800.0f;
    setup.focusDistance = 3.0f;
    setup.focusRange = 4.0f;
    setup.cut = 1;
    Router::Raise(setup);
    EXPECT_EQ(cam0.setupB.fov, 10.0f);
    SetMode(2, 0);
    Tick(3);
    ASSERT_EQ(views.size(), 3u);
    const CameraView& v = Last();
    ExpectNear3(v.position, 1, 2, 3, 0.0f);
    EXPECT_EQ(v.fov, 45.0f);
    EXPECT_EQ(v.fovVertical, 45.0f);
    EXPECT_EQ(v.nearPlane, 0.5f);
    EXPECT_EQ(v.farPlane, 800.0f);
    EXPECT_EQ(v.focusDistance, 3.0f);
    EXPECT_EQ(v.focusRange, 4.0f);
    EXPECT_EQ(v.cut, 1);
    // Unlike the follow camera, this mode does not count startTicks down; it is still 5 after
    // three ticks.
    EXPECT_EQ(cam0.startTicks, 5u);
}

TEST_F(PlayerCameraTest, CelebrationEasesTheFieldOfViewAndFocusesOnTheBall)
{
    SetBall(0, 0, Vec4{0, 20, 0, 0});
    CelebrationCameraEvent e;
    e.kind = 0;
    Router::Raise(e);
    Tick();
    EXPECT_TRUE(views.empty());
    e.kind = 1;
    Router::Raise(e);
    Tick(12);
    ASSERT_EQ(views.size(), 12u);
    const CameraView& v = Last();
    ExpectNear3(v.position, -86.0f, 30.3f, 13.2f, 0.0f);
    const float distance = std::sqrt(86.0f * 86.0f + 10.3f * 10.3f + 13.2f * 13.2f);
    const float fov = 40.0f - 33.0f * Ease_InOut((distance - 5.0f) / 50.0f);
    EXPECT_NEAR(v.fov, fov, 1e-4f);
    EXPECT_NEAR(v.fovVertical, 0.75f * fov, 1e-4f);
    EXPECT_NEAR(v.focusDistance, distance, 1e-4f);
    ExpectNear3(v.look, 86.0f / distance, -10.3f / distance, -13.2f / distance);

    // After the hold the target follows the ball at 0.4 a tick.
    SetBall(0, 0, Vec4{10, 20, 0, 0});
    Tick();
    EXPECT_NEAR(cam0.celebrationTarget.x, 4.0f, 1e-5f);
}

// Seconds turn into ticks at 24 a second, so 2 gives 48, and the upper bound of 240000 is 10000
// seconds. The bounds must be applied before the conversion to an integer, since converting NaN or
// a value out of range is undefined in C++.
TEST_F(PlayerCameraTest, TimedCuesAreClampedAndCanBeIgnored)
{
    const struct
    {
        float seconds;
        std::uint8_t ignore;
        std::int32_t ticks;
    } cases[] = {
        {2.0f, 0, 48}, {-1.0f, 0, 0}, {1e30f, 0, 240000}, {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {3.0f, 1, 0}, // ignored: the previous value stays
    };
    // The rows share one camera, so the ignored cue keeps the 0 of the NaN row, where 3 seconds
    // would have given 72.
    for (const auto& c : cases)
    {
        CameraTimedCueEvent e;
        e.seconds = c.seconds;
        e.kind = 7;
        e.ignore = c.ignore;
        Router::Raise(e);
        EXPECT_EQ(cam0.cueTicks, c.ticks) << c.seconds;
        EXPECT_EQ(cam0.cueKind, 7u);
    }
}

TEST_F(PlayerCameraTest, PassOfTheOtherTeamWidensTheRefocus)
{
    PassEvent pass;
    pass.playerIndex = 1;
    pass.launch = 1;
    Router::Raise(pass);
    EXPECT_EQ(cam0.refocusWide, 1);
    EXPECT_EQ(cam0.refocusPhase, 0u);
    pass.launch = 0;
    Router::Raise(pass);
    EXPECT_EQ(cam0.refocusWide, 0);

    // Its own pass: launched, the pass view; ended, the refocus ends.
    cam0.refocusActive = 1;
    pass.playerIndex = 0;
    pass.launch = 1;
    Router::Raise(pass);
    EXPECT_EQ(cam0.refocusPhase, 2u);
    EXPECT_EQ(cam0.refocusActive, 1);
    pass.launch = 0;
    Router::Raise(pass);
    EXPECT_EQ(cam0.refocusActive, 0);
}

TEST_F(PlayerCameraTest, ModeEventsAndMatchStart)
{
    // Touching the ball starts the follow camera; a match start resets but keeps each camera's side.
    Router::Raise(BallTouchedEvent{});
    EXPECT_EQ(cam0.mode, 0u);
    cam0.possessingTeam = 1;
    Router::Raise(MatchStartEvent{});
    EXPECT_EQ(cam0.possessingTeam, -1);
    EXPECT_EQ(cam0.resetFlag, 1);
    EXPECT_EQ(cs.players[1].playerIndex, 1u);

    CutSceneEvent ended{};
    // The match start left the flag at 1, so it is cleared here to show that state 0 does not set
    // it and state 1 does.
    cam0.resetFlag = 0;
    ended.state = 0;
    Router::Raise(ended);
    EXPECT_EQ(cam0.resetFlag, 0);
    ended.state = 1;
    Router::Raise(ended);
    EXPECT_EQ(cam0.resetFlag, 1);
}

TEST_F(PlayerCameraTest, OutOfRangeRecordsChangeNothing)
{
    Carrier(0, 3);
    EXPECT_EQ(cam0.ownCarrier, 3);
    // Both numbers lie outside the accepted range, so the 3 stored before must survive; the second
    // would be -1 if read as signed.
    Carrier(0, 15);
    Carrier(0, 0xFFFFFFFFu);
    EXPECT_EQ(cam0.ownCarrier, 3);
    EXPECT_EQ(cs.carrier0, 3);
    Carrier(1, 4);
    EXPECT_EQ(cam0.otherCarrier, 4);

    // A target of the other player, or not visible, does not count; ticks below 0 stay.
    SetTarget(0, 1, 1, 1, Vec4{1, 2, 3, 0});
    SetTarget(1, 1, 0, 0, Vec4{1, 2, 3, 0});
    cam0.targetTicks = 3.0f;
    Router::Raise(targets);
    EXPECT_EQ(cam0.targetTicks, 0.0f);
    cam0.targetTicks = -2.0f;
    Router::Raise(targets);
    EXPECT_EQ(cam0.targetTicks, -2.0f);
    SetTarget(1, 1, 1, 0, Vec4{1, 2, 3, 0});
    cam0.targetTicks = 0.0f;
    Router::Raise(targets);
    // Each raise with a target that counts adds one tick: 0, 1, 2.
    Router::Raise(targets);
    EXPECT_EQ(cam0.targetTicks, 2.0f);
    EXPECT_EQ(cam0.targetDisplay.z, 3.0f);
}

TEST_F(PlayerCameraTest, HoopCentresComeFromTheModeAndScaleWithThePitch)
{
    ExpectNear3(cam0.HoopCentre_Attacked(), -97.5f, 15.0f, 0.0f, 0.0f);
    ExpectNear3(cs.players[1].HoopCentre_Own(), -97.5f, 15.0f, 0.0f, 0.0f);

    PlayerCamera::SetHoopSource(&TwoHoopEnds);
    Router::Raise(HoopEvent{});
    // The scale is set after HoopEvent, and the next query already uses it: 50 x 2 = 100 and 10 x
    // 2 = 20, while the z of 4 comes out as 0.
    pitch_scale = 2.0f;
    ExpectNear3(cam0.HoopCentre_Own(), 100.0f, 20.0f, 0.0f, 0.0f);
    ExpectNear3(cam0.HoopCentre_Attacked(), -80.0f, 24.0f, 0.0f, 0.0f);
    ExpectNear3(cs.players[1].HoopCentre_Own(), -80.0f, 24.0f, 0.0f, 0.0f);

    // A source that claims more than it was given room for is read only that far.
    PlayerCamera::SetHoopSource(&TooManyHoops);
    Router::Raise(HoopEvent{});
    pitch_scale = 1.0f;
    ExpectNear3(cam0.HoopCentre_Attacked(), 10.0f, 0.0f, 0.0f, 0.0f);
}
