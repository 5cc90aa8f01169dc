/*
 * Exercises the two crowds, CrowdAudio and SeekerCrowdAudio, by raising match events on the router
 * and reading back the cues' state and the recorded trace lines. An event acts inside Raise, so
 * starts are checked at once, while fades, delayed cues and stops of faded loops need frames that
 * move the desk clock on. Trace lines pile up over a test, so the tests clear them before they
 * count.
 */
#include "Audio/GameAudioFixture.h"

namespace
{

class CrowdAudioTest : public GameAudioFixture
{
protected:
    void SetUp() override
    {
        // The base makes the heaps, the router and the data files that Bring needs, so it runs
        // first. Ten frames then take game time and the desk clock to 400, and clearing the trace
        // last keeps the start-up lines out of the tests' counts.
        GameAudioFixture::SetUp();
        Bring();
        RunTo(400);
        trace.lines.clear();
    }
    CrowdAudio& crowd = CrowdAudio::Get();
    SeekerCrowdAudio& duel = SeekerCrowdAudio::Get();
};

TEST_F(CrowdAudioTest, StageOneRestartsTheLoopsSilentAndFadesThemIn)
{
    Router::Raise(BarStateEvent{1, 0});
    // The whole trace is compared, so the event must give these four plays in this order and no
    // volume line yet. The map id is read from slot 7 because it is only known once the map is
    // loaded.
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{
                  "play CrowdLow sound=1 slot=7 map=" + std::to_string(audio.MapSlots().Slot(7)->mapId),
                  "play CrowdMid sound=2 slot=7 map=" + std::to_string(audio.MapSlots().Slot(7)->mapId),
                  "play CrowdHi sound=3 slot=7 map=" + std::to_string(audio.MapSlots().Slot(7)->mapId),
                  "play CrowdCheer sound=4 slot=7 map=" + std::to_string(audio.MapSlots().Slot(7)->mapId)}));
    // The first volume sent is the fade's value after a recomputation, then rising.
    float last = 0.0f;
    // Thirty frames of 40 ms. The desk recomputes only past 50 ms, so every second frame here;
    // equal neighbours are therefore fine and only a drop in volume fails.
    for (std::uint64_t t = 440; t <= 1600; t += 40)
    {
        Frame(t);
        const float v = crowd.low.LastVolume();
        // Until the first volume line is recorded, LastVolume is no value of this fade and is left
        // out.
        if (trace.Count("volume CrowdLow") > 0)
        {
            EXPECT_GE(v, last);
            last = v;
        }
    }
    EXPECT_FLOAT_EQ(last, 1.0f);
    // More than five lines show a ramp sent in steps, not one jump to 1.0.
    EXPECT_GT(trace.Count("volume CrowdLow"), 5);
    // Stage 3 restarts without the top loop; stage 0 fades the loops out.
    trace.lines.clear();
    Router::Raise(BarStateEvent{3, 0});
    EXPECT_EQ(trace.Count("play CrowdHi"), 0);
    EXPECT_EQ(trace.Count("play CrowdLow"), 1);
    Router::Raise(BarStateEvent{0, 0});
    EXPECT_TRUE(crowd.low.FadingOut());
    // Out-of-range stages and sub-stages do nothing.
    trace.lines.clear();
    for (BarStateEvent e :
         {BarStateEvent{4, 0}, BarStateEvent{-1, 0}, BarStateEvent{1, 2}, BarStateEvent{1, -1}})
        Router::Raise(e);
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(CrowdAudioTest, GoalsCelebrateByTeamAndTheTimedCuesFollowTheDeskClock)
{
    // Delays are measured on the desk clock, which stands at 400 here and moves 80 ms at a time
    // under 40 ms frames.
    const std::uint32_t at = desk.Clock();
    Router::Raise(GoalEvent{0, 1, 0, 0, nullptr, 0, 0});
    EXPECT_TRUE(crowd.hi.Playing());
    EXPECT_TRUE(crowd.cheer.Playing());
    EXPECT_TRUE(crowd.goalExplosion.Playing());
    EXPECT_FALSE(crowd.goalHorn.Playing());
    EXPECT_TRUE(crowd.drums.Scheduled() == false);
    // Zero means not seen yet, so each variable keeps the first clock value at which its state
    // held.
    std::uint32_t hornAt = 0, cheerAt = 0, hornFade = 0;
    const std::uint64_t from = now;
    for (std::uint64_t t = from + 40; t <= from + 6000; t += 40)
    {
        Frame(t);
        if (!hornAt && crowd.goalHorn.Playing())
            hornAt = desk.Clock();
        if (!cheerAt && crowd.goalCheer.Playing())
            cheerAt = desk.Clock();
        if (!hornFade && crowd.goalHorn.FadingOut())
            hornFade = desk.Clock();
    }
    // A cue starts at the first recomputation past its delay. Steps of 80 pass 404 at 480, inside
    // the window that ends at 484; likewise the cheer is seen at 240 and the horn's fade at 4320.
    EXPECT_GT(hornAt - at, 404u);
    EXPECT_LE(hornAt - at, 404u + 80);
    EXPECT_GT(cheerAt - at, 200u);
    EXPECT_LE(cheerAt - at, 200u + 80);
    EXPECT_GT(hornFade - at, 4250u);
    EXPECT_LE(hornFade - at, 4250u + 80);
    EXPECT_FALSE(crowd.goalHorn.Playing()) << "faded out and stopped";
    EXPECT_FALSE(crowd.goalCheer.Playing());

    // Cleared so that the first goal's CrowdHi play is not counted against the second goal, which
    // schedules the drums instead.
    trace.lines.clear();
    Router::Raise(GoalEvent{1, 1, 1, 0, nullptr, 0, 0});
    EXPECT_TRUE(crowd.drums.Scheduled());
    EXPECT_FALSE(crowd.goalCheer.Scheduled());
    EXPECT_EQ(trace.Count("play CrowdHi"), 0);
}

TEST_F(CrowdAudioTest, AfterTheDecisivePhaseOnlyTheResetAndTheEndReachTheCrowd)
{
    Router::Raise(BarStateEvent{1, 0});
    // This change ends the crowd: the ended state holds from here on, and the loops begin to fade
    // and are not cut off.
    Router::Raise(BarChangeEvent{0, 0, 0, 0, 1});
    EXPECT_TRUE(crowd.Ended());
    EXPECT_TRUE(crowd.low.FadingOut());
    EXPECT_TRUE(crowd.hi.FadingOut());
    trace.lines.clear();
    const EventActor keeper{3, 1};
    Router::Raise(GoalEvent{0, 1, 0, 0, nullptr, 0, 0});
    Router::Raise(RamballHitEvent{});
    Router::Raise(CatchEvent{&keeper, 1});
    Router::Raise(TeamControlEvent{1, 0, 0}); // a reset of 1 keeps it ended
    Router::Raise(GoalEvent{0, 1, 0, 0, nullptr, 0, 0});
    // Count compares line beginnings, so "play" takes in the plays of every cue: two goals, a hit
    // and a catch have started nothing.
    EXPECT_EQ(trace.Count("play"), 0);
    Router::Raise(TeamControlEvent{0, 0, 0});
    EXPECT_FALSE(crowd.Ended());
    Router::Raise(GoalEvent{0, 1, 0, 0, nullptr, 0, 0});
    EXPECT_GT(trace.Count("play"), 0);
    // The end of the match stops the cues outright; no frame runs before the checks.
    Router::Raise(MatchEndEvent{});
    EXPECT_FALSE(crowd.cheer.Playing());
    EXPECT_FALSE(crowd.hi.Playing());
}

TEST_F(CrowdAudioTest, PlayReactionsReadTheirRecordsAndIgnoreMissingPlayers)
{
    const EventActor home{0, 0}, away{1, 1};
    // Each case raises one event and lists the exact cues it starts, in order; an empty list means
    // that nothing may start. The lambdas capture nothing, so they fit a plain function pointer
    // and get the actor as an argument.
    struct Case
    {
        const char* what;
        void (*raise)(const EventActor*);
        const EventActor* actor;
        std::vector<std::string> plays;
    } cases[] = {
        {"possession changed and won",
         [](const EventActor* a) {
             Router::Raise(PossessionEvent{a, 1, 1, 0});
         },
         &home,
         {"play CrowdLow", "play CrowdCheer"}},
        {"won by team 1",
         [](const EventActor* a) {
             Router::Raise(PossessionEvent{a, 1, 1, 1});
         },
         &away,
         {"play CrowdLow", "play CrowdTackle"}},
        {"not changed",
         [](const EventActor* a) {
             Router::Raise(PossessionEvent{a, 1, 0, 0});
         },
         &home,
         {}},
        {"no holder",
         [](const EventActor* a) {
             Router::Raise(PossessionEvent{a, 1, 1, 0});
         },
         nullptr,
         {}},
        {"a save by side 1",
         [](const EventActor* a) {
             Router::Raise(CatchEvent{a, 1});
         },
         &away,
         {"play cSave"}},
        {"a catch by side 0",
         [](const EventActor* a) {
             Router::Raise(CatchEvent{a, 0});
         },
         &home,
         {}},
        {"no catcher",
         [](const EventActor* a) {
             Router::Raise(CatchEvent{a, 1});
         },
         nullptr,
         {}},
        {"an attacking ball's hit",
         [](const EventActor*) { Router::Raise(RamballHitEvent{}); },
         nullptr,
         {"play CrowdTackle"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        trace.lines.clear();
        c.raise(c.actor);
        std::vector<std::string> plays;
        // Only starts are kept, cut before " sound=", so "play CrowdLow sound=1 slot=7 map=2"
        // compares as "play CrowdLow". Other lines do not disturb the comparison.
        for (const std::string& l : trace.lines)
            if (l.rfind("play ", 0) == 0)
                plays.push_back(l.substr(0, l.find(" sound=")));
        EXPECT_EQ(plays, c.plays);
    }
    // Play starting fades the two upper loops out to a stop.
    Router::Raise(BarStateEvent{1, 0});
    Router::Raise(CutSceneFlagEvent{});
    EXPECT_TRUE(crowd.mid.FadingOut());
    EXPECT_TRUE(crowd.hi.FadingOut());
    // Long enough for the fades to end in a stop; the low loop has to outlive them.
    RunTo(now + 4200);
    EXPECT_FALSE(crowd.mid.Playing());
    EXPECT_FALSE(crowd.hi.Playing());
    EXPECT_TRUE(crowd.low.Playing());
}

TEST_F(CrowdAudioTest, TheSeekerDuelCrowdPlaysBetweenTheDuelsStartAndEnd)
{
    EXPECT_TRUE(duel.Idle());
    Router::Raise(GlintetEvent{13, nullptr});
    EXPECT_TRUE(duel.Cue(3).Playing()) << "reactions play whenever they come";
    // Code 9 opens the duel. The low loop plays id 11, the first one in seeker.map, from slot 21.
    Router::Raise(GlintetEvent{9, nullptr});
    EXPECT_FALSE(duel.Idle());
    EXPECT_TRUE(trace.Has("play SKCrowdLow sound=11 slot=21 map=" +
                          std::to_string(audio.MapSlots().Slot(21)->mapId)));
    EXPECT_TRUE(duel.Cue(2).Playing());
    // Two seconds let cue 1 reach its level of 0.5; cue 0 is checked only for where it is heading.
    RunTo(now + 2000);
    EXPECT_FLOAT_EQ(duel.Cue(1).Fader().current, 0.5f);
    EXPECT_FLOAT_EQ(duel.Cue(0).Fader().target, SeekerCrowdAudio::kLoopFloor) << "the outer loops drift down";
    trace.lines.clear();
    for (int code : {15, 17, 24, 3})
        Router::Raise(GlintetEvent{code, nullptr});
    EXPECT_EQ(trace.Count("play SKCrowdHorns"), 1);
    EXPECT_EQ(trace.Count("play SKCrowdAhhh"), 1);
    EXPECT_EQ(trace.Count("play SKCrowdGoalExpl"), 1);
    // The total of three rules out any start beyond the three named above.
    EXPECT_EQ(trace.Count("play"), 3);
    Router::Raise(GlintetEvent{8, nullptr});
    EXPECT_TRUE(duel.Cue(6).Playing());
    // Code 8 ends the duel and starts cue 6 at once; the loops are checked one frame later.
    Frame(now + 40);
    EXPECT_FALSE(duel.Cue(0).Playing());
    EXPECT_FALSE(duel.Cue(2).Playing());
    EXPECT_TRUE(duel.Idle());
}

} // namespace
