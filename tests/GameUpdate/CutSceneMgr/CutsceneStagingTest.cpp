// The staging and triggers of a playing cut-scene: the lens, slow motion, subtitles and camera
// cuts, placement toward the goals, the goal and carrier indexes, and the roles' anim choice.
#include "CutsceneTestSupport.h"

#include "Common/NameHash.h"
#include "Common/Random.h"

#include <cmath>

namespace
{

using CutsceneStagingTest = CutsceneFixture;

// Triggers are handled inside Raise, so most checks follow a Trigger at once. A Tick is needed
// just where the next setup line is the evidence.
TEST_F(CutsceneStagingTest, TriggersChangeTheLensSpeedAndSubtitlesOfThePlayingInstanceOnly)
{
    WriteScript("Trig", CameraScript("Trig", "4"));
    ASSERT_GE(
        CS2::CreateWithOptions(&GetInGameController(), "Trig", -1, false, 0, 0, false, false, false, false),
        0);
    Trigger("CAM_LENS_24"); // before playback: no instance is started yet at tick 0
    Tick();
    Trigger("SLOWMO_0.5"); // started, not yet playing: applied
    ASSERT_GT(RunToStart(), 0);
    CS2& cs = *mgr().Slot(0);
    // Still the starting field of view: the lens trigger raised before the first Tick was dropped,
    // not kept for later.
    EXPECT_FLOAT_EQ(cs.state.fieldOfView, 70.0f);
    struct Case
    {
        const char* text;
        float fov;
    };
    // The rows run in order on one instance, so a rejected text must leave the value set by an
    // earlier row. The accepted values fit fov = 2 * atan(11.97 / lens) in degrees: 24 gives
    // 53.015 and 50 gives 26.926. Lenses of 0 and -5 change nothing, and neither does CAM_LENSE,
    // which lacks the underscore and number.
    for (const Case& c :
         {Case{"CAM_LENS_24", 53.01545f}, Case{"CAM_LENS_0", 53.01545f}, Case{"CAM_LENS_-5", 53.01545f},
          Case{"CAM_LENS_50", 26.92645f}, Case{"CAM_LENSE", 26.92645f}})
    {
        Trigger(c.text);
        EXPECT_NEAR(cs.state.fieldOfView, c.fov, 1e-4f) << c.text;
    }
    Tick();
    EXPECT_NE(lines.back().text.find("fov=26.92645"), std::string::npos);

    // Drops the setup lines so far. No Tick follows before the comparison, so the list holds just
    // what the triggers below cause.
    lines.clear();
    // Switching off the factor that is in force, 0.5 from the trigger before the start, returns
    // the time scale to 1.
    Trigger("SLOWMO_0.5", 0, 0);
    Trigger("SLOWMO_0.25");
    // The mismatch keeps 0.25 and sends it again, which is why the expected list has that line
    // twice.
    Trigger("SLOWMO_0.5", 0, 0); // not the current factor
    Trigger("SUBT_CMA_INTR01_01");
    // The _END suffix is cut before hashing and turns the flag to 0, so the id is that of
    // ENG_CS_CMB_INTR07_01. The INTR08 text after it yields no line.
    Trigger("SUBT_CMB_INTR07_01_END");
    Trigger("SUBT_CMB_INTR08_01");
    Trigger("subt_CMA_INTR01_01"); // words compare with their case
    char id1[16], id2[16];
    std::snprintf(id1, sizeof id1, "0x%08x", Crc32_Key("ENG_CS_CMA_INTR01_01"));
    std::snprintf(id2, sizeof id2, "0x%08x", Crc32_Key("ENG_CS_CMB_INTR07_01"));
    // Pins the hash to a literal, since the expected lines are built with the same Crc32_Key and
    // could not reveal a change in it.
    EXPECT_STREQ(id1, "0xd09aa58b");
    const std::vector<std::string> expect = {"timescale 1.00000", "timescale 0.25000", "timescale 0.25000",
                                             std::string("subtitle ") + id1 + " 1",
                                             std::string("subtitle ") + id2 + " 0"};
    std::vector<std::string> got;
    for (const CutsceneLine& l : lines)
        got.push_back(l.text);
    EXPECT_EQ(got, expect);

    // A playback speed of 0 plays as the slowest the trigger can ask, from the elapsed time.
    const float elapsed = cs.elapsedUpdates;
    // The speed is raised to 0.01, so the 4 second scene lasts 4 / 0.01 * 1000 = 400000 ms, less
    // the updates already elapsed, cut to whole milliseconds.
    Trigger("PLAYBACK_SPEED_0");
    EXPECT_FLOAT_EQ(cs.playbackSpeed, 0.01f);
    EXPECT_FLOAT_EQ(cs.playbackTimer.ms, std::trunc(4.0f / 0.01f * 1000.0f - elapsed * kCutsceneTickMs));
    // The number is a percentage: 200 becomes a factor of 2.
    Trigger("PLAYBACK_SPEED_200");
    EXPECT_FLOAT_EQ(cs.state.playbackSpeed, 2.0f);
    mgr().StopAll();
    lines.clear();
    Trigger("CAM_LENS_24"); // nothing plays
    EXPECT_TRUE(lines.empty());
}

// The trigger's source is the index of the camera to cut to, counted in the order the script adds
// them: Cam is 0 and Cam2 is 1.
TEST_F(CutsceneStagingTest, CameraCutSelectsTheSourceCameraAndMarksTheCut)
{
    CutsceneScriptLayout layout = CameraScript("Cuts");
    layout.AddCharacter("Cam2", "eCAMERA").Set("REPOSITION_OFFSET", "7 8 9");
    layout.AddRole("Cam2Role", "Cam2");
    WriteScript("Cuts", layout);
    ASSERT_GE(
        CS2::CreateWithOptions(&GetInGameController(), "Cuts", -1, false, 0, 0, false, false, false, false),
        0);
    ASSERT_GT(RunToStart(), 0);
    CS2& cs = *mgr().Slot(0);
    EXPECT_EQ(cs.state.activeCamera, 0);
    Trigger("CAM_CUT", 1);
    // The bad index must not cancel the cut to camera 1 that is still waiting for the next Tick.
    Trigger("CAM_CUT", 7); // no such camera
    Tick();
    EXPECT_EQ(cs.state.activeCamera, 1);
    // Position and look come from Cam2, which sets no REORIENT_ANGLES. The cut mark lasts for one
    // setup, so the next Tick reports the same view with cut=0.
    EXPECT_EQ(lines.back().text, "setup 7.00000,8.00000,9.00000 look=0.00000 fov=70.00000 cut=1");
    Tick();
    EXPECT_EQ(lines.back().text, "setup 7.00000,8.00000,9.00000 look=0.00000 fov=70.00000 cut=0");
}

// The scene placed for a side: the recording controller's placement points and one character of
// the script's motion type.
struct PlacementCase
{
    const char* motion;
    std::int32_t side;
    const char* debugGoal;
};

// Side 1 is placed and side 2 is refused, and after either case the match's own goal data must be
// as it was set here.
TEST_F(CutsceneStagingTest, PlacementAimsTheSceneForItsSideAndBadIndexesChangeNothing)
{
    mgr().match.goalPoints[0] = Vec4{50.0f, 10.0f, 0.0f, 0.0f};
    mgr().match.goalPoints[1] = Vec4{-50.0f, 10.0f, 0.0f, 0.0f};
    mgr().match.goalIndexes[0] = 2;
    mgr().match.goalIndexes[1] = 3;
    recorder.placement[0] = Vec4{0.0f, 5.0f, 0.0f, 0.0f};
    recorder.placement[1] = Vec4{10.0f, 5.0f, 0.0f, 0.0f};
    const PlacementCase cases[] = {
        {"eAWAY_FROM_GOAL", 1, "9"}, // aims at (-100, P.y, 0); a debug goal of 9 is no hoop
        {"eTOWARDS_GOAL", 2, "-1"},  // no third side
    };
    int n = 0;
    for (const PlacementCase& c : cases)
    {
        // A new name per case gives each its own script folder and file.
        const std::string name = "Place" + std::to_string(n++);
        CutsceneScriptLayout layout;
        layout.cutscene.name = name;
        layout.cutscene.Set("DURATION_SECS", "1").Set("DEBUG_GOAL_IDX", c.debugGoal);
        layout.AddCharacter("Flyer", "eGENERAL_MED_FLYER").Set("MOTION_TYPE", c.motion);
        layout.AddRole("FlyerRole", "Flyer");
        WriteScript(name, layout);
        // The recorder is passed in place of the in-game controller because the placement points
        // are read from it.
        const std::int32_t at =
            CS2::CreateWithOptions(&recorder, name.c_str(), -1, false, c.side, 0, false, false, false, false);
        ASSERT_GE(at, 0);
        Run(3);
        const CS2& cs = *mgr().Slot(at);
        // The placement results mean something only once the instance is set up, so a scene that
        // is not ready after three ticks ends the test here.
        ASSERT_TRUE(cs.Has(kCSSetUp)) << c.motion;
        if (c.side == 1)
        {
            EXPECT_TRUE(cs.state.flags & kStatePlaced);
            EXPECT_FLOAT_EQ(cs.state.target.x, -100.0f);
            // The height is that of the side's placement point, 5, and not the goal's 10. From
            // (10, 5) to (-100, 5) the direction is straight along negative x, hence the facing of
            // -1.
            EXPECT_FLOAT_EQ(cs.state.target.y, 5.0f);
            EXPECT_NEAR(cs.state.facing.x, -1.0f, 1e-5f);
            EXPECT_FLOAT_EQ(cs.state.placement[1].x, 10.0f);
            EXPECT_FLOAT_EQ(cs.state.placement[0].x, 0.0f); // the other side's point is cleared
            // Taken from the match's goalIndexes[1], as the script's debug goal of 9 is refused.
            EXPECT_EQ(cs.state.goalIndex, 3);
        }
        else
        {
            // For a side outside 0 and 1 both placement points stay as the recorder gave them.
            EXPECT_FALSE(cs.state.flags & kStatePlaced);
            EXPECT_FLOAT_EQ(cs.state.placement[0].y, 5.0f);
            EXPECT_FLOAT_EQ(cs.state.placement[1].x, 10.0f);
        }
        EXPECT_EQ(mgr().match.goalIndexes[0], 2);
        EXPECT_FLOAT_EQ(mgr().match.goalPoints[1].x, -50.0f);
        mgr().StopAll();
        // Lets the stopped instance finish before the next case creates its own.
        Run(30);
    }

    // A carrier of a third team is ignored.
    SelectedPlayerEvent carrier;
    carrier.team = 3;
    carrier.descIndex = 0;
    Router::Raise(carrier);
    EXPECT_EQ(mgr().match.carrierPosition[0], 0);
    EXPECT_EQ(mgr().match.carrierPosition[1], 0);
}

// Bindings follow the order of the AddRole calls, so RA to RE are checked as 0 to 4.
TEST_F(CutsceneStagingTest, RolesChooseTheirAnimationsByMode)
{
    CutsceneScriptLayout layout;
    layout.cutscene.name = "Roles";
    layout.cutscene.Set("DURATION_SECS", "1");
    for (const char* c : {"A", "B", "C", "D", "E"})
        layout.AddCharacter(c, "eGENERAL_MED_FLYER");
    // With a single animation the random choice has one outcome, which keeps the test repeatable.
    // Names come back in upper case.
    layout.AddRole("RA", "A").Set("ANIM_MODE", "eRANDOM").Set("ANIM_NAME", "only");
    layout.AddRole("RB", "B").Set("ANIM_MODE", "eRANDOM"); // no animations: index 0, no name
    // Animation numbers in the script count from 1, indexes from 0. The request for 9 is held to
    // the last of three, index 2, which ANIM_NAME3 names.
    layout.AddRole("RC", "C")
        .Set("ANIM_MODE", "eSPECIFIC")
        .Set("NUM_ANIMS", "3")
        .Set("ANIM_NAME3", "third")
        .Set("SPECIFIC_ANIM_NUM", "9");
    layout.AddRole("RD", "D")
        .Set("ANIM_MODE", "eFROM_OTHER_ROLE")
        .Set("OTHER_ROLE_NAME", "RC")
        .Set("NUM_ANIMS", "2")
        .Set("ANIM_NAME2", "second");
    // Alternating between two animations picks index 1 on this first play. Neither has a name, so
    // this role starts nothing.
    layout.AddRole("RE", "E").Set("ANIM_MODE", "eALTERNATE").Set("NUM_ANIMS", "2");
    WriteScript("Roles", layout);
    ASSERT_GE(CS2::CreateWithOptions(&recorder, "Roles", -1, false, 0, 0, false, false, false, false), 0);
    ASSERT_GT(RunToStart(), 0);
    const CS2& cs = *mgr().Slot(0);
    EXPECT_STREQ(cs.bindings[0].animName, "ONLY");
    EXPECT_EQ(cs.bindings[1].animIndex, 0);
    EXPECT_EQ(cs.bindings[1].animName, nullptr);
    EXPECT_EQ(cs.bindings[2].animIndex, 2);
    EXPECT_STREQ(cs.bindings[2].animName, "THIRD");
    EXPECT_EQ(cs.bindings[3].animIndex, 1); // the other role's 2, at most its own last
    EXPECT_STREQ(cs.bindings[3].animName, "SECOND");
    EXPECT_EQ(cs.bindings[4].animIndex, 1);
    // Only characters with a named animation start one.
    int starts = 0;
    for (const std::string& call : recorder.calls)
        starts += call.rfind("StartAnim", 0) == 0 ? 1 : 0;
    // RA, RC and RD have a name for their chosen animation; RB and RE do not.
    EXPECT_EQ(starts, 3);
}

} // namespace
