/*
 * Lays out a small match scene, runs the camera of player 0 in mode 0 for some ticks, and compares
 * its goals, its last log and the published views with expected numbers. Scenes are built through
 * fixture setters and raised events, and SetMode comes after the first placement, because the
 * opening ticks snap straight to the goals of the scene they find. Published views pile up in
 * views, so a test that counts a later stretch clears them first. Tests that loop over cases
 * rebuild the fixture between them.
 */
#include "support/CameraFixture.h"

#include <cstring>

namespace
{

// Adds the scenes and events that several tests share. Attacking and Defending leave the camera
// running after eight ticks, past the countdown of startTicks, so a test can raise its own event
// next and watch what changes.
class FollowCameraTest : public CameraFixture
{
public:
    // Flyer 0 (team 0) and flyer 1 (team 1) are the carriers; ball 0 the scoring ball.
    void Players(const Vec4& mine, const Vec4& theirs, std::uint32_t role = 0, const Vec4& velocity = {})
    {
        SetFlyer(0, 0, mine, role, velocity);
        SetFlyer(1, 1, theirs);
        Carrier(0, 0);
        Carrier(1, 1);
    }

    // Kind 0 asks for a refocus on the ball whose key was given to SetBall; kind 1 is used here
    // for hold alone, 1 to freeze the picture and 0 to release it.
    void Refocus(std::uint32_t kind, std::uint32_t ballKey, std::uint8_t hold = 0)
    {
        CameraRefocusEvent e;
        e.kind = kind;
        e.ballKey = ballKey;
        e.hold = hold;
        Router::Raise(e);
    }

    void Pass(std::int32_t team, std::uint8_t started)
    {
        PassEvent e;
        e.playerIndex = team;
        e.launch = started;
        Router::Raise(e);
    }

    void Cue(float seconds, std::uint32_t kind)
    {
        CameraTimedCueEvent e;
        e.seconds = seconds;
        e.kind = kind;
        Router::Raise(e);
    }

    // Compares position, look and up only, so views that differ in field of view or deltas still
    // count as the same. A tolerance of 0 demands equal floats.
    static bool Same(const CameraView& a, const CameraView& b, float tolerance)
    {
        const float* pa[] = {&a.position.x, &a.position.y, &a.position.z, &a.look.x, &a.look.y,
                             &a.look.z,     &a.up.x,       &a.up.y,       &a.up.z};
        const float* pb[] = {&b.position.x, &b.position.y, &b.position.z, &b.look.x, &b.look.y,
                             &b.look.z,     &b.up.x,       &b.up.y,       &b.up.z};
        for (int i = 0; i < 9; ++i)
            if (std::fabs(*pa[i] - *pb[i]) > tolerance)
                return false;
        return true;
    }

    // Defending: the other team has had the ball past the settle limit; the ball far from both
    // ends' midpoints, held.
    void Defending()
    {
        Players(Vec4{0, 20, 0, 0}, Vec4{10, 20, 0, 0});
        SetBall(0, 0, Vec4{-60, 15, 0, 0}, 1);
        Possession(1);
        SetMode(0, 1);
        // The number of ticks matters to the expected values: the first tick sees the possession
        // blend at 25 and the eighth at 18, which gives a stiffness of 1 - 0.5 x 18 / 25 = 0.64.
        Tick(8);
    }

    // Attacking: this camera's team has the ball, far from the attacked end.
    void Attacking()
    {
        Players(Vec4{50, 20, 0, 0}, Vec4{10, 20, 0, 0}, 0, Vec4{1, 0, 0, 0});
        SetBall(0, 0, Vec4{50, 20, 0, 0}, 1);
        Possession(0);
        SetMode(0, 1);
        Tick(8);
    }
};

} // namespace

TEST_F(FollowCameraTest, LooseBallSnapsToItsGoalsThenSmooths)
{
    SetFlyer(0, 0, Vec4{10, 20, 5, 0});
    SetBall(0, 0, Vec4{0, 20, 0, 0});
    SetMode(0, 1);
    std::vector<std::uint32_t> start;
    std::vector<float> blend;
    for (int i = 0; i < 8; ++i)
    {
        Tick();
        start.push_back(cam0.startTicks);
        blend.push_back(cam0.blend);
    }
    ASSERT_EQ(views.size(), 8u);
    const CameraView& first = views[0].view;
    ExpectNear3(first.position, 0.0f, 24.78798f, 7.52097f);
    ExpectNear3(first.look, 0.0f, -0.26205f, -0.96505f);
    ExpectNear3(first.up, 0.0f, 0.98639f, -0.16440f);
    EXPECT_EQ(first.fov, 70.0f);
    EXPECT_EQ(first.fovVertical, 52.5f);
    EXPECT_EQ(first.cut, 0);
    EXPECT_EQ((std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0, 0, 0}), start);
    EXPECT_EQ(blend[4], 0.0f);
    // Blending starts on the tick that brings startTicks to 0 and covers 5 % of the remaining way
    // to 1 each tick: 0.05, then 0.05 + 0.05 x 0.95 = 0.0975.
    EXPECT_NEAR(blend[5], 0.05f, 1e-6f);
    EXPECT_NEAR(blend[6], 0.0975f, 1e-6f);
    for (const Published& p : views)
        EXPECT_TRUE(Same(p.view, first, 1e-4f));
    // Nothing moved: the deltas after the first view are zero.
    ExpectNear3(views[3].view.eyeDelta, 0.0f, 0.0f, 0.0f);
}

// Runs the same steps over a table of scenes. Team 0 attacks the end at x -97.5, so the focus lies
// at or close to it when that team has the ball; for the keeper with their ball it moves to the
// other end at 97.5.
TEST_F(FollowCameraTest, EachCaseSetsItsGoals)
{
    struct Case
    {
        const char* name;
        void (*arrange)(FollowCameraTest&);
        float distance, height, tilt, stiffness;
        Vec4 lookTarget, focus;
    };
    const Case cases[] = {
        {"keeper, own ball",
         [](FollowCameraTest& t)
         {
             t.Players(Vec4{0, 20, 0, 0}, Vec4{5, 5, 5, 0}, 1);
             t.SetBall(0, 0, Vec4{0, 20, 0, 0}, 1);
             t.Possession(0);
         },
         9.0f, 4.5f, -0.4f, 1.5f, Vec4{0, 20, 0, 0}, Vec4{-97.5f, 15, 0, 0}},
        {"keeper, their ball",
         [](FollowCameraTest& t)
         {
             t.Players(Vec4{0, 20, 0, 0}, Vec4{5, 5, 5, 0}, 1);
             t.SetBall(0, 0, Vec4{0, 20, 0, 0}, 1);
             t.Possession(1);
         },
         9.0f, 4.5f, -0.4f, 1.5f, Vec4{5, 5, 5, 0}, Vec4{97.5f, 15, 0, 0}},
        {"loose ball",
         [](FollowCameraTest& t)
         {
             t.Players(Vec4{10, 20, 5, 0}, Vec4{});
             t.SetBall(0, 0, Vec4{0, 20, 0, 0});
         },
         5.0f, 2.5f, -0.1f, 1.0f, Vec4{0, 21.5f, 3, 0}, Vec4{0, 21, 0, 0}},
        {"attacking, carried far from the hoops",
         [](FollowCameraTest& t)
         {
             t.Players(Vec4{50, 20, 0, 0}, Vec4{}, 0, Vec4{1, 0, 0, 0});
             t.SetBall(0, 0, Vec4{50, 20, 0, 0}, 1);
             t.Possession(0);
         },
         6.0f, 1.75f, -0.25f, 0.25f, Vec4{50, 20, 0, 0}, Vec4{-97.5f, 15, 0, 0}},
        {"attacking, the ball free of hands",
         [](FollowCameraTest& t)
         {
             t.Players(Vec4{50, 20, 0, 0}, Vec4{});
             t.SetBall(0, 0, Vec4{40, 20, 0, 0});
             t.Possession(0);
         },
         15.0f, 1.75f, -0.25f, 0.75f, Vec4{40, 20, 0, 0}, Vec4{-97.5f, 15, 0, 0}},
        {"attacking near the hoops",
         [](FollowCameraTest& t)
         {
             // An x of -80 leaves 97.5 - 80 = 17.5 units to the attacked end, which adds 3.75 to
             // the distance and 4 to the height.
             t.Players(Vec4{-80, 15, 0, 0}, Vec4{}, 0, Vec4{1, 0, 0, 0});
             t.SetBall(0, 0, Vec4{-80, 15, 0, 0}, 1);
             t.Possession(0);
         },
         // d 17.5: r = 0.5
         6.0f + 3.75f, 1.75f + 4.0f, -0.3f, 0.25f, Vec4{-80, 15, 0, 0}, Vec4{-97.475f, 15, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once and will call TearDown at the end, so
        // each round tears down first and leaves a live fixture behind.
        TearDown();
        SetUp();
        c.arrange(*this);
        SetMode(0, 1);
        Tick(8);
        EXPECT_NEAR(cam0.goalDistance, c.distance, 1e-4f);
        EXPECT_NEAR(cam0.goalHeight, c.height, 1e-4f);
        EXPECT_NEAR(cam0.goalTilt, c.tilt, 1e-4f);
        EXPECT_NEAR(cam0.lastLog.stiffness, c.stiffness, 1e-4f);
        ExpectNear3(cam0.lastLog.focus, c.focus.x, c.focus.y, c.focus.z);
        // The table gives look targets without the lead, so a scene with a lead along x is checked
        // on its other values only.
        if (cam0.lastLog.lead.x == 0.0f)
            ExpectNear3(cam0.lastLog.lookTarget, c.lookTarget.x, c.lookTarget.y, c.lookTarget.z);
    }
}

TEST_F(FollowCameraTest, DefendingFramesBothCarriersAndTheBallEnd)
{
    Defending();
    // dist 10: a1 = 7/22, a2 = 8/18.
    const float a1 = 7.0f / 22.0f, a2 = 8.0f / 18.0f;
    EXPECT_NEAR(cam0.goalDistance, 1.3f * (6.0f + 12.0f * a2), 1e-4f);
    EXPECT_NEAR(cam0.goalTilt, -0.25f - 0.45f * a1, 1e-5f);
    EXPECT_NEAR(cam0.goalHeight, 1.3f * (1.75f + 11.25f * a1), 1e-4f);
    // Halfway between the ball at x -60 and the end at 97.5: (-60 + 97.5) / 2 = 18.75.
    ExpectNear3(cam0.lastLog.focus, 18.75f, 15.0f, 0.0f);
    // The possession blend (25 at the change, 1 less a tick) softens the spring.
    EXPECT_NEAR(cam0.lastLog.stiffness, 1.0f - 0.5f * (25.0f - 7.0f) / 25.0f, 1e-5f);
    EXPECT_TRUE(Finite(Last()));
}

// After possession changes, the attacking goals stay for a while when g_DelayCameraEnabled is 1;
// with 0 the defending goals apply at once. Two ticks fall inside the wait and eight fall past it.
TEST_F(FollowCameraTest, SettleDelayKeepsTheAttackingViewAfterAChange)
{
    for (int enabled : {1, 0})
    {
        SCOPED_TRACE(enabled);
        TearDown();
        SetUp();
        g_DelayCameraEnabled = enabled;
        Attacking();
        Possession(1);
        Tick(2);
        // Attacking with the other team's ball (height 5) while settling; else defending.
        const float a1 = 40.0f / 22.0f > 1.0f ? 1.0f : 40.0f / 22.0f;
        // The carriers are 40 apart, so a1 is capped at 1 and the defending height is 1.3 x 13 =
        // 16.9, well away from the 5 of the delayed view.
        EXPECT_NEAR(cam0.goalHeight, enabled ? 5.0f : 1.3f * (1.75f + 11.25f * a1), 1e-4f);
        Tick(6);
        EXPECT_NEAR(cam0.goalHeight, 1.3f * (1.75f + 11.25f * a1), 1e-4f);
    }
}

TEST_F(FollowCameraTest, RefocusPhasesAndThePassView)
{
    Defending();
    SetBall(1, 1, Vec4{20, 20, 0, 0}, 0, 7);
    Refocus(0, 7);
    Tick();
    EXPECT_EQ(cam0.refocusPhase, 1u);
    EXPECT_EQ(cam0.phaseTimer, 30.0f);
    EXPECT_EQ(cam0.goalDistance, 11.0f);
    EXPECT_EQ(cam0.goalHeight, 8.0f);
    EXPECT_EQ(cam0.goalTilt, -0.55f);
    EXPECT_EQ(cam0.goalLookAhead, 0.1f);
    ExpectNear3(cam0.lastLog.lookTarget, 0.0f, 20.0f, 0.0f); // own carrier, no lead
    ExpectNear3(cam0.attackingBallDisplay, 20.0f, 20.0f, 0.0f, 0.0f);
    // The timer read 30 after the first tick of the phase, so 30 more bring it to 0; running out
    // does not by itself move the phase on from 1.
    Tick(30);
    EXPECT_EQ(cam0.refocusPhase, 1u);
    EXPECT_EQ(cam0.phaseTimer, 0.0f);

    // The pass view: the look target runs from the attacking ball toward the ball point, at most
    // 10 units; the view widens with the distance.
    Pass(0, 1);
    Tick();
    EXPECT_EQ(cam0.refocusPhase, 2u);
    // The gap runs from (20, 20) to the ball point at (-60, 15), about 80.16, so the goal distance
    // is near 96.2 and the height grows in the same ratio, from 8 at distance 11 to about 69.95.
    const float L = std::sqrt(80.0f * 80.0f + 5.0f * 5.0f);
    EXPECT_NEAR(cam0.goalDistance, 1.2f * L, 1e-3f);
    EXPECT_NEAR(cam0.goalHeight, 8.0f * 1.2f * L / 11.0f, 1e-3f);
    ExpectNear3(cam0.lastLog.lookTarget, 20.0f - 80.0f * 10.0f / L, 20.0f - 5.0f * 10.0f / L, 0.0f, 1e-3f);

    // The ball point on the attacking ball: no direction, the target is the attacking ball.
    SetBall(1, 1, Vec4{-60, 15, 0, 0}, 0, 7);
    // Drops the earlier views so that the size check counts just the three ticks with coinciding
    // points, where normalising a direction of length 0 could give NaN.
    views.clear();
    Tick(3);
    ASSERT_EQ(views.size(), 3u);
    for (const Published& p : views)
        EXPECT_TRUE(Finite(p.view));
    ExpectNear3(cam0.lastLog.lookTarget, -60.0f, 15.0f, 0.0f);
    EXPECT_EQ(cam0.goalDistance, 11.0f);

    // A change of possession ends the refocus.
    Possession(0);
    EXPECT_EQ(cam0.refocusActive, 0);
}

// While the cue runs, fixed goals replace the normal ones, 10 for the distance in attack and 18 in
// defence, and the normal distance is back on the tick after the last.
TEST_F(FollowCameraTest, CueOfKindFourPullsInAttackingAndOutDefending)
{
    for (bool attacking : {true, false})
    {
        SCOPED_TRACE(attacking);
        TearDown();
        SetUp();
        attacking ? Attacking() : Defending();
        const float normal = cam0.goalDistance;
        Cue(0.5f, 4); // 12 ticks
        for (int i = 0; i < 12; ++i)
        {
            Tick();
            ASSERT_EQ(cam0.goalDistance, attacking ? 10.0f : 18.0f) << i;
        }
        if (!attacking)
        {
            EXPECT_EQ(cam0.goalTilt, -0.3f);
            EXPECT_EQ(cam0.goalHeight, 7.0f);
        }
        Tick();
        EXPECT_NEAR(cam0.goalDistance, normal, 1e-4f);
        EXPECT_EQ(cam0.cueTicks, 0);
    }
}

TEST_F(FollowCameraTest, HoldFreezesThePictureUntilReleased)
{
    Attacking();
    Refocus(1, 0, 1);
    // Kept as a copy because views is cleared below while the held picture is still needed.
    const CameraView held = Last();
    SetFlyer(0, 0, Vec4{0, 30, 0, 0}, 0, Vec4{1, 0, 0, 0});
    SetBall(0, 0, Vec4{0, 30, 0, 0}, 1);
    views.clear();
    Tick(5);
    ASSERT_EQ(views.size(), 5u);
    for (const Published& p : views)
        EXPECT_TRUE(Same(p.view, held, 0.0f));
    Refocus(1, 0, 0);
    Tick(3);
    EXPECT_FALSE(Same(Last(), held, 1e-3f));
}

// With the carrier and the end on one vertical line, the flat direction between them has length 0,
// and normalising it without a fallback would give NaN.
TEST_F(FollowCameraTest, FocusStraightBelowTheSpringPointGivesAFiniteView)
{
    // The keeper view with the carrier straight above the attacked end's centre.
    Players(Vec4{-97.5f, 40, 0, 0}, Vec4{}, 1);
    SetBall(0, 0, Vec4{-97.5f, 40, 0, 0}, 1);
    Possession(0);
    SetMode(0, 1);
    Tick(12);
    ASSERT_EQ(views.size(), 12u);
    for (const Published& p : views)
        ASSERT_TRUE(Finite(p.view));
    EXPECT_NEAR(Last().look.y, -std::cos(-0.4f), 1e-3f);
}

// Mixes refocuses, passes, cues, possession changes and other events into a long run and expects
// no new entry in heap.allocs once the scene is set up.
TEST_F(FollowCameraTest, AThousandTicksOfPlayAllocateNothing)
{
    Attacking();
    SetBall(1, 1, Vec4{20, 20, 0, 0}, 0, 7);
    SetTarget(0, 1, 1, 0, Vec4{1, 2, 3, 0});
    const std::size_t before = heap.allocs.size();
    for (int t = 0; t < 1000; ++t)
    {
        if (t % 48 == 0)
        {
            Refocus(0, 7);
            Pass(0, 1);
        }
        if (t % 100 == 0)
            Cue(1.0f, t % 200 == 0 ? 4 : 1);
        if (t % 250 == 0)
        {
            Possession(t % 500 == 0 ? 1 : 0);
            Router::Raise(CameraCueEvent{});
            Router::Raise(CameraFlagEvent{});
            Router::Raise(PlayOutcomeEvent{});
            Router::Raise(HoopEvent{});
            Router::Raise(CameraResetEvent{});
            Router::Raise(PauseEvent{0});
            Router::Raise(TeamControlEvent{});
            Router::Raise(SeekerChaseEvent{});
            Router::Raise(CameraHoldEvent{});
            Router::Raise(PlayResetEvent{});
            Carrier(0, 0);
        }
        Tick();
    }
    EXPECT_EQ(heap.allocs.size(), before);
    // Eight views from Attacking plus one for each of the 1000 ticks: none of the raised events
    // may stop the camera from publishing.
    EXPECT_EQ(views.size(), 1008u);
    EXPECT_TRUE(Finite(Last()));
}

TEST_F(FollowCameraTest, ChallengeKindsMoveTheFocus)
{
    // Kind 1, attacking: the focus lies 100 units ahead of the carrier along its heading.
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.ChallengeKind = 1;
    Attacking();
    // The carrier's velocity runs along x, yet the focus moves out along z, so the heading decides
    // and not the movement.
    ExpectNear3(cam0.lastLog.focus, 50.0f, 20.0f, 100.0f);

    // Kind 4 with the follow flag: attacking whoever holds the ball, level and low.
    TearDown();
    SetUp();
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.ChallengeKind = 4;
    g_MatchRules.ChallengeTargetFlag = 1;
    Defending(); // the other team's ball
    EXPECT_EQ(cam0.goalTilt, 0.0f);
    EXPECT_EQ(cam0.goalHeight, 2.0f);
    EXPECT_EQ(cam0.lastLog.stiffness, 1.0f); // 0.05 x 0, clamped to 1
    ExpectNear3(cam0.lastLog.focus, 0.0f, 20.0f, 100.0f);

    // Kind 4 without it, defending: the challenge's reference point is the centre and the ball.
    g_MatchRules.ChallengeTargetFlag = 0;
    const float ref[4] = {10.0f, 5.0f, -20.0f, 0.0f};
    std::memcpy(g_MatchRules.ChallengeTarget, ref, sizeof(ref));
    SetBall(0, 0, Vec4{-60, 15, 60, 0}, 1);
    // One tick is enough, since the running camera works its goals out anew from the current
    // rules.
    Tick();
    ExpectNear3(cam0.lastLog.focus, 10.0f, 5.0f, -20.0f);
    ExpectNear3(cam0.lastLog.lookTarget, 5.0f, 20.0f, 0.0f); // between the carriers
    EXPECT_NEAR(cam0.goalLookAhead, 0.2f, 1e-6f);            // a challenge looks further ahead
}
