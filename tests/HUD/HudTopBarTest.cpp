// The top bar: its fades, bar moves, sounds, the small-ball game's bars and the events it refuses.
#include "HudFixture.h"

#include <gtest/gtest.h>

namespace
{

// Fills only the release bars and the masks; the power bars keep the event's defaults.
BarFillEvent Bars(float a, float b, std::uint32_t flags0 = 0, std::uint32_t flags1 = 0)
{
    BarFillEvent e;
    e.releaseBars[0] = a;
    e.releaseBars[1] = b;
    e.masks[0] = flags0;
    e.masks[1] = flags1;
    return e;
}

// The match running, play started and the intro bursts over.
void Play(HudFixture& hud)
{
    hud.StartMatch();
    Router::Raise(CutSceneFlagEvent{});
    // 40 frames also outlast the 24-frame fade, so tests that call this start with an opaque bar.
    hud.Frames(40);
}

// Corners 0 and 2 lie on opposite sides of the quad. The factor turns pixels of the 640 wide
// region back into canvas units, so expected widths can be given on the 704 unit canvas.
float Width(const HudQuad& q)
{
    return (q.x[2] - q.x[0]) * 704.0f / 640.0f;
}

} // namespace

TEST(HudTopBar, FadesInOverTwentyFourFramesAfterPlayStarts)
{
    HudFixture hud;
    hud.StartMatch();
    hud.Frame();
    hud.Render();
    ASSERT_FALSE(hud.With("topbar").empty());
    EXPECT_EQ(hud.With("topbar")[0].Alpha(), 0) << "transparent until play starts";
    Router::Raise(CutSceneFlagEvent{});
    EXPECT_EQ(hud.Sounds(1), 1);
    // One frame is 1/24 of the fade: 255 / 24 is 10.625, cut to 10.
    hud.Frame();
    hud.Render();
    EXPECT_EQ(hud.With("topbar")[0].Alpha(), 10);
    // With the frame before, these make 24, the full length of the fade.
    hud.Frames(23);
    hud.Render();
    EXPECT_EQ(hud.With("topbar")[0].Alpha(), 255);
}

TEST(HudTopBar, BarMovesToItsTargetWithItsSounds)
{
    HudFixture hud;
    Play(hud);
    Router::Raise(Bars(0.5f, 0.0f));
    EXPECT_EQ(hud.Sounds(6), 1) << "a rise above the threshold";
    // 0.45 is lower than the 0.5 just asked for and would sound as a fall if the bar were at rest.
    Router::Raise(Bars(0.45f, 0.0f));
    EXPECT_EQ(hud.Sounds(8), 0) << "a change during a move starts none";
    Router::Raise(Bars(0.5f, 0.0f));
    hud.Frames(49);
    hud.Render();
    EXPECT_NEAR(Width(hud.With("topbar")[0]), 269.92f, 0.01f);
    EXPECT_EQ(hud.Sounds(6), 1);
    Router::Raise(Bars(0.2f, 0.0f));
    EXPECT_EQ(hud.Sounds(8), 1) << "a fall";
    // The threshold is raised to 0.5 only now, after the first rise has sounded.
    hud.services.threshold = 0.5f;
    // The fall to 0.2 must be over first, because an event during a move plays nothing and would
    // make the next check pass for the wrong reason.
    hud.Frames(60);
    // From 0.2 to 0.4 is a rise of 0.2, less than the threshold of 0.5, so the count stays at 1.
    Router::Raise(Bars(0.4f, 0.0f));
    EXPECT_EQ(hud.Sounds(6), 1) << "a rise below the threshold plays nothing";
}

TEST(HudTopBar, SmallBallGameTopsTheBarsUpAtOnce)
{
    HudFixture hud;
    Play(hud);
    Router::Raise(Bars(0.3f, 0.5f));
    hud.Frames(60);
    BarChangeEvent e;
    // Release 0 starts the small-ball game. Both bars gain 0.1, from 0.3 to 0.4 and from 0.5 to
    // 0.6, with no frame in between.
    e.release = 0;
    Router::Raise(e);
    HudTopBar& bar = *HudShared().topBar;
    EXPECT_FLOAT_EQ(bar.teams[0].barCurrent, 0.4f);
    EXPECT_FLOAT_EQ(bar.teams[1].barCurrent, 0.6f);
    EXPECT_EQ(bar.seekerGameOn, 1);
    Router::Raise(Bars(0.9f, 0.9f));
    EXPECT_FLOAT_EQ(bar.teams[0].barTarget, 0.4f) << "bars are ignored during the small-ball game";
}

TEST(HudTopBar, CombosRaiseThePlasmaLevelWhileATeamHasTheBall)
{
    HudFixture hud;
    Play(hud);
    PossessionEvent has;
    has.playerIndex = 3;
    Router::Raise(has);
    HudTopBar& bar = *HudShared().topBar;
    const struct
    {
        std::uint32_t chain;
        // The level grows with the chain but stops at 4, so chains of 7 and 12 look alike.
        int level;
    } cases[] = {{1, 1}, {4, 3}, {7, 4}, {12, 4}};
    for (const auto& c : cases)
    {
        Router::Raise(PassComboEvent{0, c.chain, 0});
        EXPECT_EQ(bar.plasmas[0]->level, c.level) << c.chain;
    }
    // One sound for each of the four combos, even the last, which leaves the level unchanged.
    EXPECT_EQ(hud.Sounds(5), 4);
    PossessionEvent none;
    // This index means that nobody has the ball. The level must then be 0, although a chain of 2
    // is reported next.
    none.playerIndex = 0xFFFFFFFFu;
    Router::Raise(none);
    Router::Raise(PassComboEvent{0, 2, 0});
    EXPECT_EQ(bar.plasmas[0]->level, 0);
}

TEST(HudTopBar, EventsWithBadTeamsAreIgnored)
{
    HudFixture hud;
    Play(hud);
    HudTopBar& bar = *HudShared().topBar;
    // The teams are copied by value, so the later comparison is against their state before the bad
    // events.
    const HudTopBar::Team before[2] = {bar.teams[0], bar.teams[1]};
    // 2 is the first index past the two teams, and 0xFFFFFFFF becomes -1 where the event holds a
    // signed team.
    for (std::uint32_t team : {2u, 0xFFFFFFFFu, 7u})
    {
        Router::Raise(PassComboEvent{team, 3, 0});
        Router::Raise(TeamAIControlEvent{team, 1});
        Router::Raise(ScoreEvent{5, 5, static_cast<std::int32_t>(team)});
        Router::Raise(SeekerBarEvent{team, 0.5f});
        ChallengeProgressEvent p;
        p.values[0] = 10;
        p.values[1] = team;
        Router::Raise(p);
    }
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(bar.teams[i].comboChain, before[i].comboChain);
        EXPECT_EQ(bar.teams[i].computerControlled, before[i].computerControlled);
    }
    // A score takes up to 156 frames to show, so 200 are run to catch one that was wrongly
    // accepted.
    hud.Frames(200);
    EXPECT_EQ(g_hudDisplayedScore[0], 0);
    EXPECT_EQ(g_hudDisplayedScore[1], 0);
    // NaN fails every comparison, so a plain clamp could let it through. It must end as 0, and 2.0
    // as 1.
    Router::Raise(Bars(std::nanf(""), 2.0f));
    EXPECT_FLOAT_EQ(bar.teams[0].barTarget, 0.0f);
    EXPECT_FLOAT_EQ(bar.teams[1].barTarget, 1.0f);
}

TEST(HudTopBar, ChallengeValuesShowAsFixedText)
{
    HudFixture hud;
    hud.StartMatch();
    HudTopBar& bar = *HudShared().topBar;
    const struct
    {
        float value;
        // A whole number shows no decimals. The negative value comes last, so it also proves that
        // the "+1.5" before it is cleared.
        const char16_t* text;
    } cases[] = {{1.0f, u"+1"}, {1.5f, u"+1.5"}, {-1.0f, u""}};
    for (const auto& c : cases)
    {
        ChallengeProgressEvent p;
        p.amount = c.value;
        Router::Raise(p);
        EXPECT_EQ(std::u16string(bar.fixedText), c.text) << c.value;
    }
}
