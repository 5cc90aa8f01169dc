// The seeker bar: its intro, its column, its sparkles and the challenge rule.
#include "HudFixture.h"

#include <gtest/gtest.h>

namespace
{

HudElementSeekerBar* Bar(int team)
{
    HudSharedElements& s = HudShared();
    (void)s;
    // The normal match's play switch: root, match switch, normal group, play switch.
    auto* root = static_cast<HudElementSwitch*>(HudManager::Get().Element(0));
    auto* match = static_cast<HudElementSwitch*>(root->Child(0));
    auto* play = static_cast<HudPlaySwitch*>(match->Child(0)->Child(0));
    return play->bars[team];
}

void Duel(HudFixture& hud)
{
    hud.StartMatch();
    Router::Raise(TeamControlEvent{1, 0, 0});
    BarChangeEvent e;
    e.release = 1;
    Router::Raise(e);
}

} // namespace

TEST(HudSeekerBar, ColumnTopEndsAt320WithNoPower)
{
    HudFixture hud;
    Duel(hud);
    hud.Frame();
    for (int i = 0; i < 120; ++i)
    {
        hud.Frame(41);
        hud.Render();
    }
    HudElementSeekerBar& bar = *Bar(0);
    EXPECT_GE(bar.lastProgress, 0.75f);
    // The cap's top in the bar's frame: region y over the canvas scale, less the bar's position.
    bool found = false;
    for (const HudQuad& q : hud.With("seeker_power_indicator"))
        if (q.x[0] < 320.0f)
        {
            const float top = q.y[0] / (480.0f * 0.0017361111f) - 116.5f;
            EXPECT_NEAR(top, 320.0f, 0.01f);
            found = true;
            break;
        }
    EXPECT_TRUE(found);
    EXPECT_FLOAT_EQ(g_hudSeekerDepthOffset, 0.0f);
}

TEST(HudSeekerBar, InAChallengeOnlyTeamZeroDraws)
{
    HudFixture hud;
    hud.services.challenge = true;
    Duel(hud);
    hud.Frames(100);
    hud.Render();
    for (const HudQuad& q : hud.With("seeker_power_indicator"))
        EXPECT_LT(q.x[0], 320.0f);
}

TEST(HudSeekerBar, SparklesStopAtAHundredAfterALongGap)
{
    HudFixture hud;
    Duel(hud);
    hud.Frame();
    HudElementSeekerBar& bar = *Bar(0);
    hud.Frames(50);
    hud.Render();
    // Into the column's rise, then a gap of a day between renders.
    hud.now += 400;
    hud.Render();
    bar.introElapsed = 1500;
    bar.introLastTime = static_cast<std::int32_t>(hud.now);
    hud.now += 86400000;
    bar.introLastTime = static_cast<std::int32_t>(hud.now - 1);
    hud.Render();
    EXPECT_LE(bar.sparkleCount, HudElementSeekerBar::kSparkles);
}

TEST(HudSeekerBar, NearEventsDoNotShrinkAGrabbedStar)
{
    HudFixture hud;
    Duel(hud);
    HudElementSeekerBar& bar = *Bar(0);
    EventActor seeker;
    seeker.side = 0;
    Router::Raise(GlintetEvent{4, &seeker});
    EXPECT_FLOAT_EQ(bar.starTargetSize, 128.0f);
    Router::Raise(SeekerCueEvent{0.1f, &seeker});
    EXPECT_FLOAT_EQ(bar.starTargetSize, 128.0f);
    Router::Raise(GlintetEvent{5, &seeker});
    Router::Raise(SeekerCueEvent{0.1f, &seeker});
    EXPECT_FLOAT_EQ(bar.starTargetSize, 64.0f);
    EventActor other;
    other.side = 1;
    Router::Raise(GlintetEvent{4, &other});
    EXPECT_FLOAT_EQ(bar.starTargetSize, 64.0f);
}
