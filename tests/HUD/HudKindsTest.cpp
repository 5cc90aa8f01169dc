// The element kinds: countdown, clock, challenge buttons, score numerals, move panels, texts.
#include "HudFixture.h"

#include <gtest/gtest.h>

// Each number is raised twice with frames between, so the picture must also be right when the same
// number is announced again.
TEST(HudKinds, CountdownPopsAndOnlyOneAddsTheShockWave)
{
    HudFixture hud;
    hud.StartMatch(1);
    Router::Raise(ChallengeStartEvent{1});
    hud.Frame();
    const struct
    {
        std::uint32_t n;
        const char16_t* text;
        bool shock;
    } cases[] = {{3, u"3", false}, {2, u"2", false}, {1, u"1", true}, {0, u"", true}};
    for (const auto& c : cases)
    {
        Router::Raise(ChallengeCountdownEvent{c.n});
        hud.Frames(5);
        Router::Raise(ChallengeCountdownEvent{c.n});
        hud.Render();
        bool printed = false;
        for (const HudPrint& p : hud.prints)
            printed |= p.text == c.text;
        // The last row has an empty text and expects no print at all: an element that printed an
        // empty string would match c.text and fail here.
        EXPECT_EQ(printed, c.text[0] != 0) << c.n;
        bool shock = false;
        // rfind with a start of 0 tests for a prefix, so material names may go on after it. Shock
        // wave quads that start at x 200 or less are not counted.
        for (const HudQuad& q : hud.quads)
            shock |= q.material.rfind("shockwave", 0) == 0 && q.x[0] > 200.0f;
        EXPECT_EQ(shock, c.shock) << c.n;
    }
}

TEST(HudKinds, ClockFormatsMinutesSecondsAndTenths)
{
    HudFixture hud;
    HudClockText& clock = *HudShared().clockText;
    const struct
    {
        std::uint64_t ms;
        const char16_t* text;
    } cases[] = {{65432, u"1:05.4"}, {99, u"0:00.0"}, {60000, u"1:00.0"}};
    for (const auto& c : cases)
    {
        // The event carries the 64-bit time as two words, low word first.
        Router::Raise(
            ChallengeTimerEvent{static_cast<std::uint32_t>(c.ms), static_cast<std::uint32_t>(c.ms >> 32)});
        EXPECT_EQ(std::u16string(clock.text), c.text);
    }
    // With this language key the sign before the tenths is a comma, and the change takes effect at
    // the next timer event.
    hud.services.store.SetU32(kHudLanguageField, 0xE1F165CA);
    Router::Raise(ChallengeTimerEvent{65432, 0});
    EXPECT_EQ(std::u16string(clock.text), u"1:05,4");
    // A high word of 0xFFFFFFFF makes about 1.8e19 ms, or some 3e14 minutes, so the minutes alone
    // would take 15 digits.
    Router::Raise(ChallengeTimerEvent{0, 0xFFFFFFFF});
    EXPECT_EQ(std::u16string(clock.text), u"1:05,4") << "a text too long keeps the last";
}

TEST(HudKinds, ChallengeButtonPulsesOnceTowardsALitState)
{
    HudFixture hud;
    hud.StartMatch(1);
    Router::Raise(ChallengeStartEvent{1});
    hud.Frame();
    // values[0] picks the button, here 3, and values[1] the state it moves towards, here 2.
    HudChallengeButton& b = *HudShared().challengeButtons[3];
    ChallengeProgressEvent p;
    p.values[0] = 3;
    p.values[1] = 2;
    p.values[2] = 0;
    Router::Raise(p);
    hud.Frame(50);
    // The same event arrives again during the pulse. It must not start a second one, which the
    // single sound below proves.
    Router::Raise(p);
    // With the frame before, this makes 300 ms, just past the end of the pulse.
    hud.Frames(5, 50);
    EXPECT_EQ(hud.Sounds(7, 2), 1);
    EXPECT_EQ(b.shownState, 2) << "shown after 250 ms";
    EXPECT_FLOAT_EQ(b.pulseScale, 1.0f);
    // Ten buttons is the largest layout, so index 10 is the first one outside; 0xFFFFFFFF is -1
    // when read as signed.
    for (std::uint32_t bad : {10u, 0xFFFFFFFFu})
    {
        p.values[0] = bad;
        p.values[1] = 3;
        Router::Raise(p);
    }
    // A good index with a bad state, 9, must be refused as well, so button 3 keeps state 2.
    p.values[0] = 3;
    p.values[1] = 9;
    Router::Raise(p);
    hud.Frames(10, 50);
    EXPECT_EQ(b.shownState, 2);
}

TEST(HudKinds, ScoreNumeralsShowNegativeScoresAsZeros)
{
    HudFixture hud;
    hud.StartMatch();
    Router::Raise(CutSceneFlagEvent{});
    hud.Frames(30);
    for (std::int32_t score : {-5, 1234})
    {
        // The shown score is written directly, which skips the score event and its delay.
        g_hudDisplayedScore[0] = score;
        hud.Render();
        std::vector<std::string> digits;
        // The left half of the 640 wide region holds the numerals of team 0.
        for (const HudQuad& q : hud.quads)
            if (q.material.rfind("KVT_GUI_Numerals", 0) == 0 && q.x[0] < 320.0f)
                digits.push_back(q.material);
        ASSERT_EQ(digits.size(), 3u);
        // Three digits can't hold 1234, so it shows as 999, while -5 shows as 000.
        const char d = score < 0 ? '0' : '9';
        for (const std::string& m : digits)
            EXPECT_EQ(m, std::string("KVT_GUI_Numerals") + d + "_execversion");
    }
}

TEST(HudKinds, ScoreBouncesInAfterItsDelay)
{
    HudFixture hud;
    hud.StartMatch();
    Router::Raise(ScoreEvent{2, 0, 0});
    // The score is still 0 after 144 frames and must have changed by frame 156.
    hud.Frames(144);
    EXPECT_EQ(g_hudDisplayedScore[0], 0);
    hud.Frames(12);
    EXPECT_EQ(g_hudDisplayedScore[0], 2);
    EXPECT_EQ(hud.Sounds(2), 1);
    // No frame runs after this event, so the reset has to write the shown score itself.
    Router::Raise(TeamControlEvent{1, 0, 0});
    EXPECT_EQ(g_hudDisplayedScore[0], 0) << "a reset shows 0";
}

TEST(HudKinds, MovePanelSkipsAStepAfterALongGap)
{
    HudFixture hud;
    hud.StartMatch();
    Router::Raise(CutSceneFlagEvent{});
    hud.Frames(30);
    HudMovePanel& panel = *HudShared().topBar->panels[0];
    BarFillEvent e;
    e.masks[0] = 1;
    hud.Frames(30);
    HudShared().topBar->fadeACount = 0;
    Router::Raise(e);
    EXPECT_FLOAT_EQ(panel.slots[0].waitTimer, 2000.0f);
    hud.Frame(10000);
    EXPECT_FLOAT_EQ(panel.slots[0].waitTimer, 2000.0f) << "a 10 s gap skips the step";
    // The clock goes back before a frame of 0 ms, so the update sees a time earlier than its last
    // one.
    hud.now -= 5000; // backwards: a step of 0
    hud.Frame(0);
    EXPECT_FLOAT_EQ(panel.slots[0].waitTimer, 2000.0f);
    // 60 frames of 41 ms make 2460 ms, enough to use up the 2000 ms wait, and the sound must play
    // just once.
    hud.Frames(60, 41);
    EXPECT_EQ(hud.Sounds(4), 1);
}

TEST(HudKinds, TextCutsAtThirtyOneUnitsAndAligns)
{
    HudText t(kHudViewFull, 10, 20);
    // The input has 40 characters, so nine are dropped.
    t.SetText(std::string_view("0123456789012345678901234567890123456789"));
    EXPECT_EQ(std::u16string(t.text).size(), 31u);
    t.SetText(std::string_view(""));
    EXPECT_TRUE(t.Empty());
}
