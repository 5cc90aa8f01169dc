// Cut-scene instances through the manager: the scripted timeline with its fades and camera
// setups, timers, skipping, abandoning, queues, slots and coded instances.
#include "CutsceneTestSupport.h"

#include <cmath>

namespace
{

using CutsceneInstanceTest = CutsceneFixture;
using Lines = std::vector<std::string>;

// Shortens CreateWithOptions to the options these tests vary. A name with code -1 asks for a
// scripted cut-scene, a null name with a code for a coded one. The result is the slot index, or -1
// when the request is turned down.
std::int32_t Start(CSController& controller, const char* name, std::int32_t code = -1, bool queue = false,
                   std::int32_t value = 0, bool test = false)
{
    return CS2::CreateWithOptions(&controller, name, code, queue, value, 0, false, test, false, false);
}

// Every expected tick is relative to p, the update in which playback starts. The 2 s scripts in
// these tests end at p + 49, and the 1 s fade-out begins 24 updates before that, at p + 25, which
// fits 24 updates to a second.
TEST_F(CutsceneInstanceTest, ScriptedCutscenePlaysItsTimelineThroughTheCamera)
{
    WriteScript("CamTest", CameraScript("CamTest"));
    ASSERT_GE(Start(GetInGameController(), "CamTest"), 0);
    const int p = RunToStart();
    ASSERT_GT(p, 1);
    Run(60);
    EXPECT_EQ(At(1), (Lines{"hud 0", "fade 1 0.10000 0"}));
    EXPECT_EQ(At(p), (Lines{"cutscene 0 CAMTEST 0"}));
    // The fade-in delay of 5 is first counted down in the update that starts playback.
    EXPECT_EQ(First("fade 0 0.75000 1"), p + 4);
    EXPECT_EQ(First("fade 1 1.00000 0"), p + 25);
    // The whole list is compared, so the order of the end steps matters too: the HUD and the
    // picture come back before the end is reported, and the time scale is restored last.
    EXPECT_EQ(At(p + 49), (Lines{"hud 1", "fade 0 0.50000 0", "mode 0 1", "dof 0", "cutscene 1 CAMTEST 0",
                                 "timescale 1.00000"}));
    // Setup lines begin at p although the list expected from At(p) does not hold them, so they are
    // checked apart. The 49 of them are one for each update from p to p + 48; the ending update p
    // + 49 sends none.
    EXPECT_EQ(First("setup"), p);
    EXPECT_EQ(Count("setup 1.00000,2.00000,3.00000 look=1.00000 fov=70.00000 cut=0"), 49);
    EXPECT_FALSE(mgr().IsAnyActive());
    // The slot is freed in the update after the end and cools down before it is taken again.
    EXPECT_EQ(mgr().Slot(0), nullptr);
}

// The 5 s script at speed 2 gets a 2500 ms timer, which is 60 updates. The 2 s end delay is not
// divided by the speed and adds 48 more, plus the closing update, hence p + 60 + 49.
TEST_F(CutsceneInstanceTest, EndDelayFollowsThePlaybackTimerAndAZeroSpeedPlaysSlowest)
{
    CutsceneScriptLayout a = CameraScript("Delay", "5");
    a.cutscene.Set("PLAYBACK_SPEED", "2").Set("END_DELAY_SECS", "2");
    WriteScript("Delay", a);
    ASSERT_GE(Start(recorder, "Delay"), 0);
    const int p = RunToStart();
    ASSERT_GT(p, 0);
    EXPECT_FLOAT_EQ(mgr().Slot(0)->playbackTimer.ms, 2500.0f);
    Run(120);
    EXPECT_EQ(First("cutscene 1"), p + 60 + 49);

    CutsceneScriptLayout zero = CameraScript("Zero", "3");
    zero.cutscene.Set("PLAYBACK_SPEED", "0");
    WriteScript("Zero", zero);
    Run(30); // past the first slot's cooldown
    const std::int32_t at = Start(recorder, "Zero");
    ASSERT_GE(at, 0);
    lines.clear();
    ASSERT_GT(RunToStart(), 0);
    // 3 s at speed 0 gives 300000 ms, the same as dividing 3000 ms by a speed of 0.01, so a zero
    // speed leads to a very long playback and not to a division by zero.
    EXPECT_FLOAT_EQ(mgr().Slot(at)->playbackTimer.ms, 300000.0f);
}

// Half a second is 12 updates. A skip at p + 10 therefore moves the end to p + 22, while one at p
// + 40 has only 9 updates left before p + 49, so it changes neither the end nor the fade already
// running.
TEST_F(CutsceneInstanceTest, SkipShortensThePlaybackToHalfASecondOnce)
{
    struct Case
    {
        int at;    // updates after the start
        int end;   // updates after the start
        int fades; // fades to black after the load fade
        const char* fade;
    };
    for (const Case& c : {Case{10, 22, 1, "fade 1 0.50000 0"}, Case{40, 49, 1, "fade 1 1.00000 0"}})
    {
        WriteScript("Skip", CameraScript("Skip"));
        lines.clear();
        const std::int32_t at = Start(recorder, "Skip");
        ASSERT_GE(at, 0);
        const int p = RunToStart();
        ASSERT_GT(p, 0);
        // Stops one update short, so that the Tick made while the button is held is update p +
        // c.at itself. The button is released straight after, which keeps the press to a single
        // update.
        while (tick < p + c.at - 1)
            Tick();
        GameInput::Get().players[0].pressed[0] = 1;
        Tick();
        GameInput::Get().players[0].pressed[0] = 0;
        Run(60);
        EXPECT_EQ(First("cutscene 1"), p + c.end) << c.at;
        EXPECT_EQ(First(c.fade), c.at == 10 ? p + 10 : p + 25) << c.at;
        // One is taken off for the short fade to black at load. What remains must be a single
        // fade: the early skip replaces the normal fade-out, and the late skip adds no second one.
        EXPECT_EQ(Count("fade 1 ") - 1, c.fades) << c.at;
        // The last number of the end line is 1 after a skip and 0 after a normal end or a stop. It
        // is 1 for the late skip as well, although that one did not shorten anything.
        EXPECT_EQ(Count("cutscene 1 SKIP 1"), 1) << c.at;
        // A freed slot refuses a new cut-scene for 24 updates, so 30 let the next case start
        // afresh. The other tests that play several cut-scenes in a row wait for the same reason.
        Run(30);
    }
}

// With no script file the instance gives up after 144 updates by default, after 10 with the
// override set to 10, and in its first update when cut-scenes are switched off.
TEST_F(CutsceneInstanceTest, MissingScriptAbandonsAfterItsTimeout)
{
    struct Case
    {
        const char* command;
        int tick;
    };
    for (const Case& c :
         {Case{nullptr, 144}, Case{"CSMgr.LoadTimeOutOverride 10", 10}, Case{"CSMgr.AllCutScenesOff 1", 1}})
    {
        // Puts the console variables back to their defaults, since an override set by one case
        // would otherwise still be in force in the next.
        mgr().vars = CSMgr::Variables{};
        if (c.command)
        {
            ASSERT_TRUE(CLIRegistry::Get().ExecuteString(c.command, nullptr));
        }
        lines.clear();
        tick = 0;
        ASSERT_GE(Start(recorder, "Nowhere"), 0);
        Run(150);
        const Lines end = {"mode 0 1", "hud 1", "fade 0 1.00000 0"};
        Lines expect = {"hud 0", "fade 1 0.10000 0"};
        // When it gives up at once, the start and the end fall in the same update, so the end
        // lines follow the start lines in one list. In the other cases they are looked for at
        // their own tick.
        if (c.tick == 1)
            expect.insert(expect.end(), end.begin(), end.end());
        EXPECT_EQ(At(1), expect) << c.tick;
        if (c.tick > 1)
        {
            EXPECT_EQ(At(c.tick), end) << c.tick;
        }
        // Two start lines and three end lines are all that may be logged. Playback never began, so
        // no cut-scene start or end is reported either.
        EXPECT_EQ(lines.size(), 5u) << c.tick;
        EXPECT_EQ(Count("cutscene"), 0);
        EXPECT_FALSE(mgr().IsAnyActive());
        Run(30);
    }
}

// The second script is linked behind the first and begins loading in the update in which the first
// ends. The HUD is shown and hidden again within that update, and the fade back in is left to the
// last of the chain.
TEST_F(CutsceneInstanceTest, QueuedScriptStartsInTheTickTheFirstEndsWithoutAFadeBetween)
{
    WriteScript("First", CameraScript("First", "1"));
    WriteScript("Second", CameraScript("Second", "1"));
    ASSERT_GE(Start(recorder, "First"), 0);
    ASSERT_GE(Start(recorder, "Second", -1, true), 0);
    EXPECT_EQ(Start(recorder, "Third"), -1); // nothing unqueued starts while one is active
    const int p = RunToStart();
    Run(30);
    const int end = First("cutscene 1 FIRST");
    ASSERT_GT(end, p);
    EXPECT_EQ(At(end), (Lines{"hud 1", "dof 0", "cutscene 1 FIRST 0", "timescale 1.00000", "hud 0",
                              "fade 1 0.10000 0"}));
    Run(60);
    EXPECT_EQ(Count("cutscene 1 SECOND 0"), 1);
    EXPECT_EQ(Count("fade 0 0.50000 0"), 1); // only after the last
}

// Slots are handed out from 0 to 4 and a sixth name is refused. Names match without regard to
// case, so "slot3" finds slot 3 even with the table full.
TEST_F(CutsceneInstanceTest, FiveSlotsThenNoneUntilTheirCooldownsRunOut)
{
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = "Slot" + std::to_string(i);
        ASSERT_EQ(CS2::CreateInstanceGeneral(&recorder, name.c_str(), -1, 0, false), i);
    }
    EXPECT_EQ(CS2::CreateInstanceGeneral(&recorder, "Slot5", -1, 0, false), -1);
    // Asking again for a name in a slot returns that slot.
    EXPECT_EQ(CS2::CreateInstanceGeneral(&recorder, "slot3", -1, 0, false), 3);
    EXPECT_EQ(CS2::CreateInstanceGeneral(nullptr, "Slot6", -1, 0, false), -1);
    mgr().StopAll();
    EXPECT_EQ(CS2::CreateInstanceGeneral(&recorder, "Slot5", -1, 0, false), -1);
    // Stopping frees the instances but not their slots at once: after 23 updates a request is
    // still refused, and after the 24th slot 0 is given out again.
    Run(23);
    EXPECT_EQ(CS2::CreateInstanceGeneral(&recorder, "Slot5", -1, 0, false), -1);
    Tick();
    EXPECT_EQ(CS2::CreateInstanceGeneral(&recorder, "Slot5", -1, 0, false), 0);
}

// StopSlot does not wait for the next update. The recorder is cleared after playback has started,
// so the three calls are the end sequence alone, in order, and the cooldown still has its full
// value because no update has counted it down.
TEST_F(CutsceneInstanceTest, StopSlotRunsTheEndPathInTheSameCall)
{
    WriteScript("Stop", CameraScript("Stop"));
    const std::int32_t at = Start(recorder, "Stop");
    ASSERT_GT(RunToStart(), 0);
    recorder.calls.clear();
    mgr().StopSlot(at);
    EXPECT_EQ(recorder.calls, (Lines{"End 0", "Ended", "Finish"}));
    EXPECT_EQ(Count("cutscene 1 STOP 0"), 1);
    EXPECT_EQ(mgr().Slot(at), nullptr);
    EXPECT_EQ(mgr().Instance(at).slotCooldown, CSMgr::kSlotCooldown);
}

// Each update calls before, after and then the done question. The controller answers yes the fifth
// time, so five rounds stand between the started and ended calls; the three further updates of
// Run(8) add nothing.
TEST_F(CutsceneInstanceTest, CodedInstanceEndsWhenItsControllerSaysSo)
{
    recorder.doneAt = 5;
    ASSERT_GE(Start(recorder, nullptr, 2), 0);
    Run(8);
    const Lines expect = {"CodedStarted",      "CodedUpdateBefore", "CodedUpdateAfter",  "CodedIsDone",
                          "CodedUpdateBefore", "CodedUpdateAfter",  "CodedIsDone",       "CodedUpdateBefore",
                          "CodedUpdateAfter",  "CodedIsDone",       "CodedUpdateBefore", "CodedUpdateAfter",
                          "CodedIsDone",       "CodedUpdateBefore", "CodedUpdateAfter",  "CodedIsDone",
                          "CodedEnded"};
    EXPECT_EQ(recorder.calls, expect);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "hud 1");
    EXPECT_FALSE(mgr().IsAnyActive());
}

TEST_F(CutsceneInstanceTest, FinalDelayHoldsPlaybackBackItsFrames)
{
    for (const char* frames : {"0", "3"})
    {
        CutsceneScriptLayout layout = CameraScript("Delay");
        layout.cutscene.Set("FINAL_DELAY_FRAMES", frames);
        WriteScript("Delay", layout);
        lines.clear();
        recorder.calls.clear();
        const std::int32_t at = Start(recorder, "Delay");
        ASSERT_GE(at, 0);
        // The ready update: the first in which the puppets are ready and the packages loaded.
        int ready = -1;
        // The flag is read after each update, so the update that starts playback is examined too.
        // That matters for a delay of 0, where readiness and start share one update; with 3 the
        // start comes three updates later. The limit of 300 ends the loop if playback never
        // starts.
        for (int i = 0; i < 300 && First("cutscene 0") < 0; ++i)
        {
            Tick();
            if (ready < 0 && mgr().Slot(at) && mgr().Slot(at)->Has(kCSPuppetsReady))
                ready = tick;
        }
        EXPECT_EQ(First("cutscene 0"), ready + std::atoi(frames)) << frames;
        mgr().StopAll();
        Run(30);
    }
}

// A refused model name does not stop the cut-scene: it still reaches playback, and only the mount
// is left out. Of the three flyers just Flyer_1 gets a model entry. The messages show names in
// upper case because the parser has already converted them.
TEST_F(CutsceneInstanceTest, NamesThatWouldLeaveTheDataFoldersMountNothing)
{
    CutsceneScriptLayout layout = CameraScript("Models");
    layout.AddCharacter("Long", "eGENERAL_MED_FLYER").Set("GENERAL_FLYER_MODEL_NAME", std::string(40, 'm'));
    layout.AddCharacter("Slash", "eGENERAL_MED_FLYER").Set("GENERAL_FLYER_MODEL_NAME", "\"../up/x\"");
    layout.AddCharacter("Fine", "eGENERAL_MED_FLYER").Set("GENERAL_FLYER_MODEL_NAME", "Flyer_1");
    WriteScript("Models", layout);
    testing::internal::CaptureStderr();
    ASSERT_GE(Start(recorder, "Models"), 0);
    ASSERT_GT(RunToStart(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CSMgr: " + std::string(40, 'M') + ": refused: longer than 31 characters\n"),
              std::string::npos);
    EXPECT_NE(err.find("CSMgr: ../UP/X: refused: "), std::string::npos);
    int models = 0;
    for (const CSMountEntry& m : mgr().mounts)
        models += (m.used && m.kind == 3) ? 1 : 0;
    EXPECT_EQ(models, 1);
    mgr().StopAll();
    Run(30);

    lines.clear();
    tick = 0;
    testing::internal::CaptureStderr();
    // Here the script's own name is refused, so the instance is treated like one whose file is
    // missing: nothing is mounted or played, and it gives up at tick 144. The tick was set to 0
    // above to make that number count from the command.
    ASSERT_TRUE(CLIRegistry::Get().ExecuteString("CSMgr.Test ../x", nullptr));
    Run(145);
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 28), "CSMgr: ../x: refused: leadin");
    for (const CSMountEntry& m : mgr().mounts)
        EXPECT_FALSE(m.used);
    EXPECT_EQ(Count("cutscene"), 0);
    EXPECT_EQ(First("fade 0 1.00000 0"), 144);
    EXPECT_FALSE(mgr().IsAnyActive());
}

} // namespace

namespace
{

// What the match asks after a goal: the celebration by name, then the coded kick-off with the
// started flag, which queues it behind the celebration; without a celebration it starts at once.
TEST_F(CutsceneInstanceTest, GoalCelebrationThenTheKickOffQueuedBehindIt)
{
    WriteScript("Score2", CameraScript("Score2", "1"));
    MatchCutScenes& match = CutSceneManagerAdapter();
    EXPECT_EQ(MatchServicesInUse().cutScenes, &match);
    match.PlayCutScene(nullptr, "Score2", -1, 1, 1, 0);
    match.PlayCutScene(nullptr, nullptr, 2, 1, 0, 1);
    ASSERT_NE(mgr().Slot(0), nullptr);
    ASSERT_NE(mgr().Slot(1), nullptr);
    EXPECT_EQ(mgr().Slot(0)->value, 1);
    EXPECT_EQ(mgr().Slot(1)->code, 2);
    EXPECT_FALSE(mgr().Slot(1)->Has(kCSReleased));
    EXPECT_EQ(mgr().Slot(0)->next, mgr().Slot(1));
    // LastStarted gives the slot of the latest request, even though that one is only queued and
    // not yet released.
    EXPECT_EQ(match.LastStarted(), 1);
    const int p = RunToStart();
    ASSERT_GT(p, 0);
    Run(30);
    const int end = First("cutscene 1 SCORE2");
    ASSERT_GT(end, p);
    // The kick-off starts in the tick the celebration ends, and the final fade-in runs before it.
    EXPECT_EQ(First("fade 0 0.50000 0"), end);
    // Asks Instance and not Slot, because Slot gives null once a slot is freed while Instance
    // still reaches the record behind it.
    EXPECT_EQ(mgr().Instance(1).Has(kCSActive), false);
    EXPECT_FALSE(match.IsAnyActive());

    Run(30);
    match.PlayCutScene(nullptr, nullptr, 2, 0, 0, 0);
    const std::int32_t at = match.LastStarted();
    ASSERT_NE(mgr().Slot(at), nullptr);
    EXPECT_TRUE(mgr().Slot(at)->Has(kCSReleased | kCSStarted));
}

} // namespace

namespace
{

// A script that is not interruptible skips only as the front end's intro.
TEST_F(CutsceneInstanceTest, OnlyTheFrontEndsIntroSkipsWithoutBeingInterruptible)
{
    for (const char* name : {"Fixed", "FEIntro"})
    {
        CutsceneScriptLayout layout;
        layout.cutscene.name = name;
        layout.cutscene.Set("DURATION_SECS", "2");
        WriteScript(name, layout);
        lines.clear();
        const bool intro = std::string(name) == "FEIntro";
        const std::int32_t at = intro ? mgr().StartFrontEndIntro(name, 0) : Start(recorder, name);
        ASSERT_GE(at, 0);
        const int p = RunToStart();
        ASSERT_GT(p, 0);
        GameInput::Get().players[0].pressed[0] = 1;
        Tick();
        GameInput::Get().players[0].pressed[0] = 0;
        Run(60);
        EXPECT_EQ(First("cutscene 1"), intro ? p + 13 : p + 49) << name;
        Run(30);
    }
}

} // namespace

namespace
{

// CSMgr.TestLoop starts its list (the first plays, the rest queue behind it), a second call stops
// the loop and every instance, a third starts a new loop; Test plays a test instance, whose
// process types become eNONE unless LiveMode is given.
TEST_F(CutsceneInstanceTest, TestCommandsStartStopAndLoop)
{
    CutsceneScriptLayout layout = CameraScript("Loop1");
    layout.cutscene.Set("POST_PROCESS_TYPE", "eMATCH_START");
    WriteScript("Loop1", layout);
    WriteScript("Loop2", CameraScript("Loop2"));
    CLIRegistry& cli = CLIRegistry::Get();
    ASSERT_TRUE(cli.ExecuteString("CSMgr.TestLoop 0 Loop1 Loop2", nullptr));
    ASSERT_TRUE(mgr().loop.on);
    ASSERT_NE(mgr().Slot(0), nullptr);
    ASSERT_NE(mgr().Slot(1), nullptr);
    EXPECT_TRUE(mgr().Slot(0)->Has(kCSStarted));
    EXPECT_EQ(mgr().Slot(0)->next, mgr().Slot(1));
    // The names and the number given here have no effect: while a loop is on, the command only
    // stops it. "Other" is therefore never started, and a further call is needed for a new loop.
    ASSERT_TRUE(cli.ExecuteString("CSMgr.TestLoop 3 Other", nullptr));
    EXPECT_FALSE(mgr().loop.on);
    EXPECT_FALSE(mgr().IsAnyActive());
    Run(30);
    ASSERT_TRUE(cli.ExecuteString("CSMgr.TestLoop 1 Loop2", nullptr));
    EXPECT_TRUE(mgr().loop.on);
    EXPECT_EQ(mgr().loop.count, 1);
    EXPECT_STREQ(mgr().loop.names[0], "Loop2");
    ASSERT_TRUE(cli.ExecuteString("CSMgr.TestLoop 1 Loop2", nullptr));
    Run(30);

    for (const char* line : {"CSMgr.Test Loop1", "CSMgr.Test Loop1 0 1"})
    {
        ASSERT_TRUE(cli.ExecuteString(line, nullptr));
        CS2* cs = nullptr;
        for (int i = 0; i < CSMgr::kSlots && !cs; ++i)
            cs = mgr().Slot(i);
        ASSERT_NE(cs, nullptr) << line;
        ASSERT_GT(RunToStart(), 0) << line;
        // The plain command is exactly 16 characters long and the live one longer, so the length
        // tells the two cases apart. The live run keeps the script's process type, 3, and is not
        // marked as a test.
        EXPECT_EQ(cs->state.postProcessType, std::string(line).size() > 16 ? 3 : 0) << line;
        EXPECT_EQ(cs->Has(kCSTest), std::string(line).size() <= 16) << line;
        mgr().StopAll();
        lines.clear();
        Run(30);
    }
}

} // namespace
