// The HUD manager: when the HUD shows, the canvas it maps onto each view, and its element table.
#include "HudFixture.h"

#include "Resource/ResourceManager.h"

#include <gtest/gtest.h>

// Two things are needed before anything is drawn: the HUD must be visible, and its switches must
// have a child selected. The prompt event gives only the first, the match start the second.
TEST(HudManager, StartsHiddenAndShowsOnceTheMatchHudIsUp)
{
    HudFixture hud;
    EXPECT_TRUE(hud.Render().empty()) << "hidden at start";
    HudPromptEvent show;
    show.value = 1;
    Router::Raise(show);
    hud.Frame();
    EXPECT_TRUE(hud.Render().empty()) << "every switch starts with no child";
    hud.StartMatch();
    hud.Frame();
    EXPECT_FALSE(hud.Render().empty());
    EXPECT_FALSE(hud.With("topbar").empty());
}

// Subscribing registers the textures in "hud" and gives back the category it found, the caller's
// own text: a copy of its own would be left pointing into the call's finished stack frame.
TEST(HudManager, SubscribingGivesTheCategoryBackAsItFoundIt)
{
    static const char kCategory[] = "team1";
    const char* before = ResourceManager::CurrentCategory();
    // The texts are compared as pointers further down, so an equal text at another address would
    // fail. The null row checks that having had no category is restored too.
    for (const char* found : {static_cast<const char*>(kCategory), static_cast<const char*>(nullptr)})
    {
        ResourceManager::SetCategory(found);
        HudFixture hud;
        EXPECT_EQ(ResourceManager::CurrentCategory(), found);
    }
    // The category is global, so the one found before the test is put back for the tests that
    // follow.
    ResourceManager::SetCategory(before);
}

TEST(HudManager, PauseHidesAndUnpauseShowsOnlyWhileAMatchRuns)
{
    HudFixture hud;
    HudManager& m = HudManager::Get();
    // 0 is the unpause and 1 the pause. An unpause shows the HUD only if a match is running.
    Router::Raise(PauseEvent{0});
    EXPECT_FALSE(m.Visible()) << "no match: stays hidden";
    hud.StartMatch();
    Router::Raise(PauseEvent{1});
    EXPECT_FALSE(m.Visible());
    Router::Raise(PauseEvent{0});
    EXPECT_TRUE(m.Visible());

    // A shown HUD stays shown through a small-ball end state until the next pause.
    BarChangeEvent end;
    // The end state does not hide the HUD by itself. It is looked at when the next pause event
    // arrives, which is why the HUD is still visible after this one and hidden after the unpause.
    end.release = 5;
    Router::Raise(end);
    EXPECT_TRUE(m.Visible());
    Router::Raise(PauseEvent{0});
    EXPECT_FALSE(m.Visible()) << "hidden by state";
    HudPromptEvent show;
    show.value = 1;
    Router::Raise(show);
    EXPECT_TRUE(m.Visible()) << "the show event wins over the state";

    Router::Raise(MatchEndEvent{});
    EXPECT_FALSE(m.Visible()) << "the top bar hides the HUD at match end";
    // The match is over, so this unpause must not bring the HUD back, just as before the match.
    Router::Raise(PauseEvent{0});
    EXPECT_FALSE(m.Visible());
}

TEST(HudManager, CameraModeAndFlowPause)
{
    HudFixture hud;
    HudManager& m = HudManager::Get();
    // Camera mode 0 shows the HUD even with no match running, unlike an unpause.
    Router::Raise(CameraModeEvent{0});
    EXPECT_TRUE(m.Visible());
    Router::Raise(CameraModeEvent{3});
    EXPECT_FALSE(m.Visible());
    // The flow's pause is remembered, so a later camera mode 0 cannot override it.
    Router::Raise(AutoPauseEvent{1});
    Router::Raise(CameraModeEvent{0});
    EXPECT_FALSE(m.Visible()) << "the flow's pause keeps it hidden";
    Router::Raise(AutoPauseEvent{0});
    hud.StartMatch();
    hud.Frame();
    // 2 pauses as well as 1 does; 0 is what lifts the pause.
    Router::Raise(AutoPauseEvent{2});
    EXPECT_TRUE(hud.Render().empty()) << "nothing drawn while the flow pauses";
}

TEST(HudManager, CanvasScalesPerViewAndLayout)
{
    HudFixture hud;
    HudManager& m = HudManager::Get();
    Matrix44 c;
    m.CanvasMatrix(0, 640.0f, 480.0f, c);
    // The canvas is 704 by 576 units whatever the region's size, so at 640 by 480 the factors are
    // about 0.909 and 0.833.
    EXPECT_FLOAT_EQ(c.m[0][0] * 704.0f, 640.0f);
    EXPECT_FLOAT_EQ(c.m[1][1] * 576.0f, 480.0f);

    struct Case
    {
        std::uint32_t views, stacked, layout;
        float x1, y1; // view 1's factors over view 0's
    };
    // Two views side by side give layout 1, where view 1 has twice the x factor of view 0; stacked
    // they give layout 2 and twice the y factor. One view or three fall back to layout 0, where
    // both factors are equal.
    const Case cases[] = {
        {2, 0, 1, 2.0f, 1.0f}, {2, 1, 2, 1.0f, 2.0f}, {1, 0, 0, 1.0f, 1.0f}, {3, 0, 0, 1.0f, 1.0f}};
    for (const Case& k : cases)
    {
        ViewConfig config;
        config.viewCount = k.views;
        config.stacked = k.stacked;
        Router::Raise(ViewConfigEvent{&config});
        EXPECT_EQ(m.LayoutMode(), k.layout) << k.views << "," << k.stacked;
        Matrix44 v0, v1;
        // Both views get the same region size, so a difference between the matrices can only come
        // from the layout.
        m.CanvasMatrix(0, 640.0f, 480.0f, v0);
        m.CanvasMatrix(1, 640.0f, 480.0f, v1);
        EXPECT_FLOAT_EQ(v1.m[0][0], v0.m[0][0] * k.x1);
        EXPECT_FLOAT_EQ(v1.m[1][1], v0.m[1][1] * k.y1);
    }
}

TEST(HudManager, TableRootFailureAndResetElements)
{
    {
        // The fixture is told not to set the HUD up, so that the heap already fails when Init
        // makes its first allocation. The inner scope ends this fixture before the next one uses
        // the same manager.
        HudFixture hud(false);
        hud.heap.failAll = true;
        HudManager::Get().Init(&hud.heap);
        EXPECT_EQ(HudManager::Get().ElementCount(), 0);
        HudManager::Get().Subscribe();
        // With an empty table, the match events and the frame must still pass without a crash and
        // draw nothing.
        hud.StartMatch();
        hud.Frame();
        EXPECT_TRUE(hud.Render().empty());
    }
    HudFixture hud;
    HudManager& m = HudManager::Get();
    // The set-up has already filled part of the table, so the loop adds only what is missing up to
    // 32.
    for (int i = m.ElementCount(); i < HudManager::kMaxElements; ++i)
        EXPECT_TRUE(m.Append(HudNew<HudText>(kHudViewFull, 0.0f, 0.0f)));
    // A refused element stays with the caller, who has to delete it, while the accepted ones are
    // left to the manager.
    HudText* extra = HudNew<HudText>(kHudViewFull, 0.0f, 0.0f);
    EXPECT_FALSE(m.Append(extra)) << "a 33rd is refused";
    HudDelete(extra);
}

TEST(HudManager, ResetElementsKeepsVisibilityAndTheRunningMatch)
{
    HudFixture hud;
    hud.StartMatch();
    // Play is started and some frames run first, so the top bar has left its starting state and
    // the reset has something to undo.
    Router::Raise(CutSceneFlagEvent{});
    hud.Frames(5);
    HudManager::Get().ResetElements();
    EXPECT_TRUE(HudManager::Get().Visible());
    EXPECT_TRUE(HudManager::Get().MatchRunning());
    EXPECT_EQ(HudShared().topBar->fadingOut, 1) << "the top bar is back at its start";
    EXPECT_EQ(g_hudBlocked, 0);
}

TEST(HudManager, SubscribesAgainAfterUnsubscribe)
{
    HudFixture hud;
    // The match start reaches the HUD through events, so a second Subscribe that failed to
    // register the listeners would leave the screen empty.
    HudManager::Get().Unsubscribe();
    HudManager::Get().Subscribe();
    hud.StartMatch();
    hud.Frame();
    EXPECT_FALSE(hud.Render().empty());
    EXPECT_FALSE(hud.With("topbar").empty());
}
