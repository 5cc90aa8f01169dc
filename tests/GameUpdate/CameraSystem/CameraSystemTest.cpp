/*
 * Drives the whole camera system through its events, console commands and debug buttons, and looks
 * at the views and configurations it publishes. The fixture feeds in flyers, ball and modes, Tick
 * advances the system, and what comes out collects in lists that tests clear before the part they
 * measure. State such as the scheme, the debug mode and held buttons lasts from one step to the
 * next within a test, so the order of the steps matters.
 */
#include "support/CameraFixture.h"

namespace
{

using CameraSystemTest = CameraFixture;

// Translates a button number into its slot in the held array. A number not listed falls to slot 7,
// which is how button 17 gets there. The slot keeps its value over later ticks until it is
// switched off here.
void Hold(int button, bool on)
{
    DebugControls& d = GameInput::Get().debug;
    const int slot = button == 10   ? 0
                     : button == 11 ? 1
                     : button == 12 ? 2
                     : button == 15 ? 6
                     : button == 16 ? 5
                                    : 7;
    d.held[slot] = on ? 1 : 0;
}

} // namespace

TEST_F(CameraSystemTest, InitPublishesNothingAndRegistersItsTypes)
{
    EXPECT_NE(EventType<CameraViewEvent>::channel, nullptr);
    EXPECT_NE(EventType<ViewConfigEvent>::channel, nullptr);
    EXPECT_NE(EventType<CameraCueEvent>::channel, nullptr);
    EXPECT_NE(EventType<CameraRefocusEvent>::channel, nullptr);
    EXPECT_NE(EventType<CameraHoldEvent>::channel, nullptr);
    // The cue and refocus types follow the view types in registration order.
    EXPECT_EQ(EventType<CameraRefocusEvent>::id, EventType<CameraViewEvent>::id + 3);
    // Scheme 3 is the state the system starts in and the one that a hold, a play reset or the end
    // of a duel brings back.
    EXPECT_EQ(cs.scheme, 3u);
    EXPECT_EQ(cs.viewConfig.viewCount, 1u);
    EXPECT_EQ(cs.views[0].angles.y, -1.5f);
    // Player camera 0 is off until a mode arrives.
    SetFlyer(0, 0, Vec4{10, 20, 5, 0});
    SetBall(0, 0, Vec4{0, 20, 0, 0});
    Possession(0);
    // Flyer, ball and possession are all present, so the only thing lacking for a view is the
    // mode.
    Tick(48);
    EXPECT_TRUE(views.empty());
}

TEST_F(CameraSystemTest, UnlockNeedsQuickEnableOrTheCodeAndTheToggleLatches)
{
    // Locked: button 12 does nothing.
    Hold(12, true);
    Tick(3);
    EXPECT_EQ(cs.debugActive, 0);
    EXPECT_TRUE(debugNotices.empty());

    // The code in the low 63 bits unlocks, whatever the high bit holds; the toggle clears it.
    GameInput::Get().sequence.history = CameraSystem::kUnlockCode | 0x8000000000000000ull;
    // Button 12 has been down since the locked ticks. That press was not used up, so the code
    // alone is enough to make the toggle act now.
    Tick();
    EXPECT_EQ(cs.debugActive, 1);
    EXPECT_EQ(GameInput::Get().sequence.history, 0u);
    ASSERT_EQ(debugNotices.size(), 1u);
    EXPECT_EQ(debugNotices[0], 1);
    EXPECT_EQ(dataStore.fields[CameraSystem::kDebugFlagField], 1u);

    // Held on: no second toggle until released.
    Tick(3);
    EXPECT_EQ(cs.debugActive, 1);
    Hold(12, false);
    Tick();
    // Switching off works although the code was cleared by the first toggle; only switching on
    // needs the unlock.
    Hold(12, true);
    Tick();
    EXPECT_EQ(cs.debugActive, 0);
    EXPECT_EQ(dataStore.fields[CameraSystem::kDebugFlagField], 0u);
    EXPECT_EQ(debugNotices.size(), 2u);

    // Off again and locked again (the code was cleared): the button does nothing.
    Hold(12, false);
    Tick();
    Hold(12, true);
    Tick();
    EXPECT_EQ(cs.debugActive, 0);

    // QuickEnable unlocks without the code.
    Command("CAMERA.DBG.QuickEnable 1");
    Hold(12, false);
    Tick();
    Hold(12, true);
    Tick();
    EXPECT_EQ(cs.debugActive, 1);
}

TEST_F(CameraSystemTest, DebugActiveCommandResetsTheViewAndNeedsItsArgument)
{
    SetMode(2, 0);
    // Gives the view a field of view other than 60, so that the reset further down can be seen.
    CutSceneCameraEvent setup;
    setup.fov = 45.0f;
    Router::Raise(setup);
    Tick();
    EXPECT_EQ(Last().fovVertical, 45.0f);

    // Without its argument the command must change nothing and send no notice.
    Command("CAMERA.DBG.ACTIVE");
    EXPECT_EQ(cs.debugActive, 0);
    EXPECT_TRUE(debugNotices.empty());

    Command("CAMERA.DBG.ACTIVE 1");
    EXPECT_EQ(cs.debugActive, 1);
    EXPECT_EQ(cs.debugMode, 0u);
    views.clear();
    Tick();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].view.fov, 60.0f);
    EXPECT_EQ(views[0].view.fovVertical, 60.0f);
}

TEST_F(CameraSystemTest, FreeFlightMovesSidewaysWithTheStrafeAxis)
{
    Command("CAMERA.DBG.ACTIVE 1");
    Tick();
    // Taken as a copy, because the ticks that follow publish newer views.
    const CameraView before = Last();
    GameInput::Get().debug.strafe = 1.0f;
    Tick(10);
    const CameraView& after = Last();
    const Vec3 moved{after.position.x - before.position.x, after.position.y - before.position.y,
                     after.position.z - before.position.z, 0.0f};
    // Ten ticks at full strafe move 20 units, 2 for each tick.
    EXPECT_NEAR(Vec3_Length(moved), 20.0f, 1e-3f);
    // Sideways: across the look direction, which has not turned.
    EXPECT_NEAR(moved.x * after.look.x + moved.y * after.look.y + moved.z * after.look.z, 0.0f, 1e-3f);
    ExpectNear3(after.look, before.look.x, before.look.y, before.look.z, 1e-6f);

    // Zoom: buttons 10 and 11 move the vertical field of view only, both in one step.
    Hold(10, true);
    Tick(5);
    // Button 10 widens by 0.1 a tick, so five ticks add 0.5. With button 11 held as well, the two
    // steps cancel and the value stays.
    EXPECT_NEAR(Last().fovVertical, 60.5f, 1e-4f);
    Hold(11, true);
    Tick(5);
    EXPECT_NEAR(Last().fovVertical, 60.5f, 1e-4f);
    EXPECT_EQ(Last().fov, 60.0f);
}

TEST_F(CameraSystemTest, ModeButtonsActOnceEverySevenUpdatesAndFrozenRaisesNothing)
{
    Command("CAMERA.DBG.ACTIVE 1");
    Hold(16, true);
    std::vector<std::uint32_t> modes;
    // The button stays down throughout, so the steps come from the countdown and not from new
    // presses. Index 6 is the seventh update, and the modes run 0, 1, 3, 2.
    for (int i = 0; i < 22; ++i)
    {
        Tick();
        modes.push_back(cs.debugMode);
    }
    // First update: countdown 6 then 5; below 0 at the seventh; then every seventh.
    EXPECT_EQ(modes[5], 0u);
    EXPECT_EQ(modes[6], 1u);
    EXPECT_EQ(modes[12], 1u);
    EXPECT_EQ(modes[13], 3u);
    EXPECT_EQ(modes[20], 2u);

    // Mode 1 (frozen) publishes nothing.
    Hold(16, false);
    cs.debugMode = 1;
    views.clear();
    Tick(3);
    EXPECT_TRUE(views.empty());
}

TEST_F(CameraSystemTest, FocusRequestStepsThroughOneTeamThenToTheOther)
{
    const Vec4 at[5] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}};
    SetFlyer(0, 0, at[0]);
    SetFlyer(1, 0, at[1]);
    SetFlyer(2, 0, at[2]);
    SetFlyer(3, 1, at[3]);
    SetFlyer(4, 1, at[4]);
    Command("CAMERA.DBG.ACTIVE 1");
    Hold(15, true);
    // Seven ticks let the held button act once. It stays down, so each further group of seven
    // makes one focus request.
    Tick(7); // turntable on team 0's carrier (flyer 0)
    ASSERT_EQ(cs.debugMode, 5u);
    EXPECT_EQ(cs.focusFlyer, 0);
    // The turntable's first view stands beside the focus.
    ExpectNear3(Last().position, 1.0f + 2.5f, 1.5f, 0.0f);
    // Position plus look gives (1, 0.5, 0): the camera aims half a unit above the flyer at (1, 0,
    // 0).
    ExpectNear3(Last().look, -2.5f, -1.0f, 0.0f);

    const struct
    {
        std::int32_t flyer, team;
        float x;
    } steps[] = {{1, 0, 2.0f}, {2, 0, 3.0f}, {3, 1, 4.0f}, {4, 1, 5.0f}, {0, 0, 1.0f}};
    for (const auto& step : steps)
    {
        Tick(7);
        // The button only leaves a request. The focus moves when the next flyer table arrives,
        // which also clears the request.
        EXPECT_EQ(cs.nextFocusRequest, 1);
        Router::Raise(flyers); // the next table moves the focus
        EXPECT_EQ(cs.focusFlyer, step.flyer);
        EXPECT_EQ(cs.focusTeam, step.team);
        EXPECT_EQ(cs.focusPosition.x, step.x);
        EXPECT_EQ(cs.nextFocusRequest, 0);
    }
}

TEST_F(CameraSystemTest, OrbitStandsBackFromTheFocusAlongTheLook)
{
    SetFlyer(0, 0, Vec4{10, 5, 0, 0});
    Command("CAMERA.DBG.ACTIVE 1");
    Hold(17, true);
    Tick(7);
    ASSERT_EQ(cs.debugMode, 6u);
    // Released so that the mode stays at 6 during the ten ticks below.
    Hold(17, false);
    GameInput::Get().debug.move = 1.0f;
    Tick(10); // orbit distance 0.1 a tick
    const CameraView& v = Last();
    EXPECT_NEAR(cs.orbitDistance, 1.0f, 1e-4f);
    // The distance has reached 10 x 0.1 = 1, so the camera stands exactly one look vector behind
    // the focus at (10, 5, 0).
    ExpectNear3(v.position, 10.0f - v.look.x, 5.0f - v.look.y, -v.look.z);
}

TEST_F(CameraSystemTest, SchemesWithoutAProducerPublishNothing)
{
    SetMode(2, 0);
    for (std::uint32_t scheme : {0u, 4u, 6u, 9u})
    {
        cs.scheme = scheme;
        views.clear();
        Tick(2);
        EXPECT_TRUE(views.empty()) << scheme;
    }
    // A scheme that does publish, which shows that the empty lists above come from the scheme and
    // not from the setup.
    cs.scheme = 5;
    Tick();
    EXPECT_EQ(views.size(), 1u);
}

TEST_F(CameraSystemTest, PauseAndHoldStopThePlayerViewsButNotTheDebugCamera)
{
    SetMode(2, 0);
    Router::Raise(PauseEvent{1});
    Tick(3);
    EXPECT_TRUE(views.empty());
    Router::Raise(PauseEvent{0});
    Tick();
    EXPECT_EQ(views.size(), 1u);

    CameraHoldEvent hold;
    hold.hold = 1;
    // Set to another value so that the return to scheme 3 can be told apart from never having left
    // it.
    cs.scheme = 0;
    Router::Raise(hold);
    EXPECT_EQ(cs.scheme, 3u);
    views.clear();
    Tick(2);
    EXPECT_TRUE(views.empty());
    // An active cut scene lets views through although the hold is still on.
    cutScenes.active = true;
    Tick();
    EXPECT_EQ(views.size(), 1u);

    // The debug camera runs while paused.
    Router::Raise(PauseEvent{1});
    Command("CAMERA.DBG.ACTIVE 1");
    views.clear();
    Tick(2);
    EXPECT_EQ(views.size(), 2u);
}

TEST_F(CameraSystemTest, SeekerDuelSplitsTheScreenOnlyForTwoHumans)
{
    SeekerChaseEvent chase;
    for (std::uint32_t humans : {1u, 2u})
    {
        dataStore.fields[CameraSystem::kHumanPlayersField] = humans;
        configs.clear();
        // Phase 1 starts the duel, phase 3 splits the screen when two humans play, and phase 5
        // ends it. With two humans that makes two configurations, the split and the return to one
        // view; with one human there are none.
        chase.phase = 1;
        Router::Raise(chase);
        EXPECT_EQ(cs.scheme, 4u);
        chase.phase = 3;
        Router::Raise(chase);
        if (humans == 2)
        {
            ASSERT_EQ(configs.size(), 1u);
            EXPECT_EQ(configs[0].viewCount, 2u);
            EXPECT_EQ(configs[0].stacked, 1u);
        }
        else
            EXPECT_TRUE(configs.empty());
        chase.phase = 5;
        Router::Raise(chase);
        EXPECT_EQ(cs.scheme, 3u);
        EXPECT_EQ(cs.viewConfig.viewCount, 1u);
        EXPECT_EQ(configs.size(), humans == 2 ? 2u : 0u);
        EXPECT_EQ(cs.lastChase.phase, 5u);
    }
    // Two views: both player cameras publish, each into its own view.
    cs.viewConfig.viewCount = 2;
    SetMode(2, 0);
    views.clear();
    Tick();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].index, 0);
    EXPECT_EQ(views[1].index, 1);
    EXPECT_EQ(views[1].view.playerIndex, 1u);

    // In a challenge the duel camera stays after phase 5; a match reset hands back.
    g_MatchRules.ChallengeOn = 1;
    chase.phase = 1;
    Router::Raise(chase);
    chase.phase = 5;
    Router::Raise(chase);
    EXPECT_EQ(cs.scheme, 4u);
    // A mark that shows whether the reset clears the duel camera. An event with reset 0 leaves the
    // scheme alone, while reset 1 restores it and zeroes the distance.
    cs.seekerDuel.distance[0] = 3.0f;
    TeamControlEvent reset;
    reset.reset = 0;
    Router::Raise(reset);
    EXPECT_EQ(cs.scheme, 4u);
    reset.reset = 1;
    Router::Raise(reset);
    EXPECT_EQ(cs.scheme, 3u);
    EXPECT_EQ(cs.seekerDuel.distance[0], 0.0f);
}

TEST_F(CameraSystemTest, PlayResetSwitchesDepthOfFieldOffAndRestoresTheScheme)
{
    cs.scheme = 4;
    Router::Raise(PlayResetEvent{});
    EXPECT_EQ(dof.enable, 0);
    // The count shows that the switch was really called, and called once, rather than depth of
    // field having been off already.
    EXPECT_EQ(dof.enableCalls, 1);
    EXPECT_EQ(cs.scheme, 3u);
}

TEST_F(CameraSystemTest, CommandsStoreTheirValues)
{
    // Catches the console text from here on. A command without a value prints the current one, and
    // a command with a value stores it.
    CoreConsoleCapture console;
    Command("DelayCamera.Enabled");
    Command("CAMERA.SeekerCam.BoostFOV");
    Command("CAMERA.SeekerCam.XLag 0.5");
    Command("DelayCamera.Enabled 0");
    EXPECT_EQ(cs.seekerCam.xLag, 0.5f);
    EXPECT_EQ(g_DelayCameraEnabled, 0);
    const std::string text = console.text;
    // The text still shows 1 because that line was printed before the later command stored 0.
    // Integers appear in decimal and hexadecimal, floats with six decimals.
    EXPECT_NE(text.find("Enabled = 1(0x00000001)"), std::string::npos) << text;
    EXPECT_NE(text.find("BoostFOV = 0.000000"), std::string::npos) << text;
}
