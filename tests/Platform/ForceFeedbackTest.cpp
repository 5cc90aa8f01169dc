/*
 * Raises game events through the Router and checks which pad rumbles, how strongly and for how
 * long. An event loads a count into a pad's record, and each ForceFeedbackSystem update uses part
 * of it and reports a strength to a hook that records it per player. Tests read either the
 * recorded strengths or the counts directly. The fixture supplies a match object whose answers the
 * tests control, and it must stay attached while the system runs.
 */
#include "Platform/InputFixture.h"

#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"

#include <algorithm>

namespace
{

// Both teams human, in a mode whose flag lets the team flags refresh.
class HumanMatch final : public ForceFeedbackMatch
{
public:
    bool HasMode() override { return true; }
    bool ModeFlag() override { return false; }
    bool GetTeam(int player, bool& control) override
    {
        // The bound is tested first, so a player number of 2 or more reports false without reading
        // past the array.
        control = player < 2 && aiTeam[player];
        return true;
    }
    bool ChallengeFlag() override { return challenge; }
    bool aiTeam[2] = {};
    bool challenge = false;
};

// Global because the rumble hook is a plain function with no user pointer. It outlives each test,
// hence the clearing in SetUp.
std::vector<float> g_rumble[2];

void RecordRumble(int player, float strength)
{
    // Players other than the two recorded ones are dropped, which keeps the index inside the
    // array.
    if (player == 0 || player == 1)
        g_rumble[player].push_back(strength);
}

class ForceFeedbackTest : public InputTest
{
protected:
    void SetUp() override
    {
        // Has to run first: it creates the heaps, and the Router's allocator on the next line is
        // one of them.
        InputTest::SetUp();
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        Router::RegisterEventType<TeamCueEvent>();
        Router::RegisterEventType<PossessionEvent>();
        Router::RegisterEventType<GlintetEvent>();
        Router::RegisterEventType<BallRenderStateEvent>();
        Router::RegisterEventType<PassEvent>();
        Router::RegisterEventType<PauseEvent>();
        Router::RegisterEventType<CutSceneEvent>();
        Router::RegisterEventType<ChallengeOverEvent>();
        Router::RegisterEventType<TeamControlEvent>();
        Router::RegisterEventType<BarChangeEvent>();
        Router::RegisterEventType<ControlledPlayerEvent>();
        Router::RegisterEventType<RamballHitEvent>();
        Router::RegisterEventType<TeamActionEvent>();
        Router::RegisterEventType<RamballStrikeEvent>();
        Router::RegisterEventType<LobbetTakenEvent>();
        ForceFeedbackSystem::SetMatch(&match);
        ForceFeedbackSystem::SetRumbleHook(RecordRumble);
        // Both players hold a pad, so the key map's joystick sections count.
        Pads().SetPadAssigned(0, true);
        Pads().SetPadAssigned(1, true);
        ff().Init(0, nullptr);
        ff().Start();
        // Drops strengths left from an earlier test or reported while starting.
        g_rumble[0].clear();
        g_rumble[1].clear();
    }
    void TearDown() override
    {
        // Stopped before the match, the hook and the Router are taken away. The match is a member
        // of this fixture, so the system must not keep its pointer after the test, and the Router
        // goes down before the base class closes the heap it allocates from.
        ff().Stop();
        ForceFeedbackSystem::SetMatch(nullptr);
        ForceFeedbackSystem::SetRumbleHook(nullptr);
        Router::Shutdown();
        InputTest::TearDown();
    }
    static ForceFeedbackSystem& ff() { return ForceFeedbackSystem::Get(); }
    // Updates until both pads were silent for a while; the counts of non-zero updates.
    static std::pair<int, int> RumbleUpdates()
    {
        // Counts only what this call produces. The longest rumble expected here is 21 updates, so
        // 40 run every count out and leave the pads silent for the next step.
        g_rumble[0].clear();
        g_rumble[1].clear();
        for (int i = 0; i < 40; ++i)
            ff().Update();
        // A strength of 0 is a silent update, so only the others count towards the length.
        const auto on = [](const std::vector<float>& v)
        { return static_cast<int>(std::count_if(v.begin(), v.end(), [](float s) { return s != 0.0f; })); };
        return {on(g_rumble[0]), on(g_rumble[1])};
    }

    HumanMatch match;
    // Players 0 and 1 own the two pads, while 5 stands for an actor with no pad.
    EventActor player0{0};
    EventActor player1{1};
    EventActor stranger{5};
};

TEST_F(ForceFeedbackTest, StrongEventAndShortBuzzLastTheirCounts)
{
    // The actor's pad gets a count of 333 and the other 133, used up in steps of 16. After 20
    // steps 13 of the 333 remain, so it takes 21 updates; after 8 steps 5 of the 133 remain, so it
    // takes 9.
    LobbetTakenEvent strong;
    strong.player = &player0;
    Router::Raise(strong);
    EXPECT_EQ(RumbleUpdates(), std::make_pair(21, 9));
    RamballHitEvent buzz;
    // The short buzz has its own count, lasts 4 updates and leaves the other pad silent.
    buzz.player = &player1;
    Router::Raise(buzz);
    EXPECT_EQ(RumbleUpdates(), std::make_pair(0, 4));
    // An actor with no pad gives both pads the medium count.
    strong.player = &stranger;
    Router::Raise(strong);
    EXPECT_EQ(RumbleUpdates(), std::make_pair(9, 9));
}

TEST_F(ForceFeedbackTest, PauseSilencesAndClearsWhatWasLoaded)
{
    RamballStrikeEvent medium;
    medium.player = &player0;
    Router::Raise(medium);
    PauseEvent pause;
    pause.paused = 1;
    Router::Raise(pause);
    EXPECT_EQ(RumbleUpdates(), std::make_pair(0, 0));
    // Raised during the pause, this must be dropped and not stored until play resumes.
    Router::Raise(medium);
    pause.paused = 0;
    Router::Raise(pause);
    EXPECT_EQ(RumbleUpdates(), std::make_pair(0, 0)) << "unpausing resumes nothing";
}

TEST_F(ForceFeedbackTest, MatchEventTypesActOnlyOutOfPlay)
{
    // Every code is tried in both states. RumbleUpdates empties the counts each time, so one code
    // leaves nothing behind for the next.
    for (std::int32_t code : {6, 15, 17, 18})
    {
        GlintetEvent e;
        e.code = code;
        e.actor = &player0;
        Router::Raise(TeamControlEvent{}); // in play
        Router::Raise(e);
        EXPECT_EQ(RumbleUpdates().first, 0) << code;
        Router::Raise(ChallengeOverEvent{}); // out of play
        Router::Raise(e);
        // 10 steps use 160 of 166, so an 11th is needed, and 5 steps use 80 of 83, so a 6th is.
        // Code 18 gives nothing even out of play.
        const int expect = code == 6 ? 11 : code == 18 ? 0 : 6; // 166 or 83, in steps of 16
        EXPECT_EQ(RumbleUpdates().first, expect) << code;
    }
}

TEST_F(ForceFeedbackTest, ActorsWithoutAPadChangeNothing)
{
    const EventActor* const actors[] = {&stranger, nullptr};
    for (const EventActor* actor : actors)
    {
        // A planted value: the zeros expected at the end show that the events below cleared it and
        // that none of them loaded a new count.
        ff().pads[0].main = ff().pads[1].main = 7;
        Router::Raise(ChallengeOverEvent{});
        GlintetEvent g;
        g.code = 6;
        g.actor = actor;
        Router::Raise(g);
        RamballHitEvent hit;
        hit.player = actor;
        Router::Raise(hit);
        RamballStrikeEvent strike;
        strike.player = actor;
        Router::Raise(strike);
        for (const auto& p : ff().pads)
        {
            EXPECT_EQ(p.main, 0);
            EXPECT_EQ(p.shortCount, 0);
        }
    }
    // Event 2 names player 7; a following ball event with its flag set writes no ball value.
    PossessionEvent possession;
    // The possession event stores the player for later ball events, so an index outside the two
    // pads must be remembered as no pad.
    possession.playerIndex = 7;
    Router::Raise(possession);
    BallRenderStateEvent ball;
    ball.held = 1;
    ball.glowLevel = 50.0f;
    Router::Raise(ball);
    EXPECT_EQ(ff().pads[0].ball, 0.0f);
    EXPECT_EQ(ff().pads[1].ball, 0.0f);
    // With a valid owner the same ball event writes its glow level to that pad.
    possession.playerIndex = 1;
    Router::Raise(possession);
    Router::Raise(ball);
    EXPECT_EQ(ff().pads[1].ball, 50.0f);
    // Once the flag drops, the value eases down and does not jump to 0: one event takes 50 to
    // 49.85.
    ball.held = 0;
    Router::Raise(ball);
    EXPECT_FLOAT_EQ(ff().pads[1].ball, 49.85f);
}

TEST_F(ForceFeedbackTest, EnabledCommandPrintsAndSetsTheCommandFlags)
{
    ff().Update(); // refreshes the human-team flags
    // The option is separate from the command flag, and switching off either one makes the pad
    // print as disabled.
    ff().pads[0].option = false;
    InputConsoleText console;
    Run("ForceFeedback.Enabled");
    EXPECT_EQ(console.text, "Pad[0].Enabled = falsePad[1].Enabled = true");
    // Put back on, so the silence checked below can come from the command flag alone.
    ff().pads[0].option = true;
    Run("ForceFeedback.Enabled false");
    EXPECT_FALSE(ff().pads[0].command);
    EXPECT_FALSE(ff().pads[1].command);
    LobbetTakenEvent strong;
    strong.player = &player0;
    Router::Raise(strong);
    EXPECT_EQ(RumbleUpdates(), std::make_pair(0, 0));
    Run("ForceFeedback.Enabled true");
    EXPECT_TRUE(ff().pads[1].command);
}

TEST_F(ForceFeedbackTest, PassAndTwoActorEvents)
{
    // The same event is raised with the challenge flag off and then on, so the flag alone explains
    // the change from 0 to 133.
    PassEvent pass;
    pass.playerIndex = 1;
    Router::Raise(pass);
    EXPECT_EQ(ff().pads[1].main, 0) << "only during a challenge";
    match.challenge = true;
    Router::Raise(pass);
    EXPECT_EQ(ff().pads[1].main, 133);
    // The first actor gets the medium count and the second the strong one. Pad 1 already holds 133
    // and ends at 333, not 466, so a stronger count replaces the old one. No update runs in
    // between, so the values are still whole.
    ControlledPlayerEvent two;
    two.first = &player0;
    two.second = &player1;
    Router::Raise(two);
    EXPECT_EQ(ff().pads[0].main, 133);
    EXPECT_EQ(ff().pads[1].main, 333);
}

} // namespace
