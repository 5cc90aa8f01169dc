// The element tree: its positions, the switches' selections and the slide groups.
#include "HudFixture.h"

#include <gtest/gtest.h>

namespace
{

// Element 0 is the root switch that the other elements hang from.
HudElement* Root()
{
    return HudManager::Get().Element(0);
}

// The absolute position of an element found depth-first by kind, the n-th of its kind.
bool Find(HudElement* e, const char* kind, int& n, float ax, float ay, float& outX, float& outY,
          HudElement*& out)
{
    // An element's offset moves its children along with it, so it is added to the sum that is
    // handed down.
    float ox, oy;
    e->Offset(ox, oy);
    ax += e->x + ox;
    ay += e->y + oy;
    // n is shared by the whole search and drops only when the kind matches, because && skips the
    // decrement otherwise. With n at 1, the first match is passed over and the second returned.
    if (std::string(e->KindName()) == kind && n-- == 0)
    {
        // The element's own offset is taken out again, but those of its parents stay in.
        outX = ax - ox;
        outY = ay - oy;
        out = e;
        return true;
    }
    for (int i = 0; i < e->ChildCount(); ++i)
        if (Find(e->Child(i), kind, n, ax, ay, outX, outY, out))
            return true;
    // When nothing is found the outputs are left as they were, so callers must check the result or
    // set them first.
    return false;
}

} // namespace

TEST(HudTree, PositionsOfTheSharedElementsAndTheSeekerBars)
{
    HudFixture hud;
    struct Case
    {
        const char* kind;
        int nth;
        float x, y;
    };
    const Case cases[] = {{"HudTopBar", 0, 72, 70},
                          {"HudClockText", 0, 352, 131},
                          {"HudCountdownText", 0, 352, 250},
                          {"HudText", 0, 352, 448},
                          {"HudElementSeekerBar", 0, 79.5f, 116.5f},
                          {"HudElementSeekerBar", 1, 597.5f, 116.5f}};
    for (const Case& c : cases)
    {
        // Find counts its argument down, so it gets a copy of the row's number.
        int n = c.nth;
        float x = 0, y = 0;
        HudElement* e = nullptr;
        ASSERT_TRUE(Find(Root(), c.kind, n, 0, 0, x, y, e)) << c.kind;
        EXPECT_FLOAT_EQ(x, c.x) << c.kind;
        EXPECT_FLOAT_EQ(y, c.y) << c.kind;
    }
    int n = 0;
    float x, y;
    HudElement* text = nullptr;
    Find(Root(), "HudText", n, 0, 0, x, y, text);
    // Bits 1 to 6 are set and bit 0 is clear.
    EXPECT_EQ(text->viewMask, 0x7Eu);
}

TEST(HudTree, ButtonPlacementFollowsTheChallengeIndex)
{
    struct Case
    {
        bool present;
        std::uint32_t value;
        int count;
        float first;
    };
    // No field gives the same layout as index 0: ten buttons from 102 to 552. Index 3 has five,
    // from 252 to 452, and index 4 has three, at 270, 320 and 370.
    const Case cases[] = {{false, 0, 10, 102}, {true, 0, 10, 102}, {true, 3, 5, 252}, {true, 4, 3, 270}};
    for (const Case& c : cases)
    {
        HudFixture hud;
        // The field has to be in the store before the match starts, since the buttons' places are
        // checked right after that.
        if (c.present)
            hud.services.store.SetU32(kHudChallengeIndexField, c.value);
        hud.StartMatch(1);
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_FLOAT_EQ(HudShared().challengeButtons[i]->x, c.first + 50.0f * i) << c.value << " " << i;
            EXPECT_FLOAT_EQ(HudShared().challengeButtons[i]->y, 448.0f);
        }
    }
}

TEST(HudTree, SwitchSelection)
{
    HudFixture hud;
    auto* root = static_cast<HudElementSwitch*>(Root());
    EXPECT_EQ(root->CurrentChild(), -1);
    Router::Raise(HudCueEvent{1});
    EXPECT_EQ(root->CurrentChild(), 1) << "caption";
    Router::Raise(HudCueEvent{3});
    EXPECT_EQ(root->CurrentChild(), 0) << "mode 3 shows the match HUD";

    auto* match = static_cast<HudElementSwitch*>(root->Child(0));
    Router::Raise(MatchStartEvent{1});
    auto* challenge = static_cast<HudElementSwitch*>(match->Child(1));
    EXPECT_EQ(match->CurrentChild(), 1);
    Router::Raise(ChallengeStartEvent{2});
    // The child's index is taken from the switch, so the test depends only on which challenges
    // share a layout, not on the order of the children.
    const int three = challenge->CurrentChild();
    HudElement* layout = challenge->Child(three);
    EXPECT_EQ(layout->active, 1);
    Router::Raise(ChallengeStartEvent{5});
    EXPECT_EQ(challenge->CurrentChild(), three) << "2, 5 and 6 share one layout";
    EXPECT_EQ(layout->active, 1);
    for (std::uint32_t bad : {7u, 0xFFFFFFFFu})
    {
        Router::Raise(ChallengeStartEvent{bad});
        EXPECT_EQ(challenge->CurrentChild(), three) << bad;
    }
    // 0 is not refused like the bad values: it clears the selection and deactivates the layout.
    Router::Raise(ChallengeStartEvent{0});
    EXPECT_EQ(challenge->CurrentChild(), -1);
    EXPECT_EQ(layout->active, 0);

    // Select of the current does nothing; of an index without a child sets it, activating nothing.
    HudElementSwitch s(kHudViewEverywhere, 0, 0, 2);
    HudElementGroup a(kHudViewEverywhere, 0, 0);
    s.Add(&a, false);
    s.Activate();
    s.Select(0);
    EXPECT_EQ(a.active, 1);
    // 5 is a marker that activating would not leave in place, so it shows that selecting the
    // current child again touches nothing.
    a.active = 5;
    s.Select(0);
    EXPECT_EQ(a.active, 5);
    // Index 4 has no child, yet the child left behind must still be deactivated.
    s.Select(4);
    EXPECT_EQ(s.CurrentChild(), 4);
    EXPECT_EQ(a.active, 0);
}

TEST(HudTree, SlideGroupGoesInAndBackOut)
{
    HudSlideGroup g(kHudViewFull, 0, 0, 3332, 0, 0, 100, 0);
    // State 1 slides in, 2 slides out, and the group sets 0 itself when it arrives.
    g.state = 1;
    // Update gets no clock here, so the slide must advance by itself. The calls run on past the
    // end, and elapsed must stop at exactly 3332.
    for (int i = 0; i < 100; ++i)
        g.Update(nullptr, nullptr);
    EXPECT_EQ(g.elapsed, 3332);
    EXPECT_EQ(g.state, 0);
    float ox, oy;
    g.Offset(ox, oy);
    EXPECT_FLOAT_EQ(ox, 100.0f);
    // The way out starts from the full 3332 and has to stop at 0, not below.
    g.state = 2;
    for (int i = 0; i < 100; ++i)
        g.Update(nullptr, nullptr);
    EXPECT_EQ(g.elapsed, 0);
    EXPECT_EQ(g.state, 0);
}

TEST(HudTree, CaptionShowsNullWithoutItsString)
{
    HudFixture hud;
    Router::Raise(HudCueEvent{1});
    hud.StartMatch();
    Router::Raise(HudCueEvent{1});
    hud.Frame();
    hud.Render(0);
    ASSERT_FALSE(hud.prints.empty());
    EXPECT_EQ(hud.prints.back().text, u"NULL");
    // A second render replaces nothing in the HUD's state; it only asks for the same caption in
    // another view.
    hud.Render(1);
    EXPECT_FALSE(hud.prints.empty()) << "the caption shows in every view";
}
