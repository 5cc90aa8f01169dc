/*
 * Exercises the debug draw channels: the table of 21 and its limit of 32, view masks, entry
 * lifetimes, the links of one list, and the overlay resources taken by the render manager and the
 * message box. Entries write each draw to g_drawn and count each destruction in g_deleted; both
 * are globals, so the fixture clears them and resets the channel table before a test. The entry
 * tests fill the Reveal list, the one list that starts enabled, then render a view by number and
 * compare the draws.
 */
#include "Common/RenderComponent.h"
#include "DebugSystem/DebugChannel.h"
#include "DebugSystem/DebugRenderManager.h"
#include "DebugSystem/MessageBox.h"
#include "support/CoreTestMemory.h"
#include "support/RecordingOverlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_drawn;
int g_deleted = 0;

struct Entry final : DebugRenderEntry
{
    explicit Entry(std::string n, std::uint32_t flags, std::uint32_t life) : name(std::move(n))
    {
        viewFlags = flags;
        lifetime = life;
        // The id decides the hash bucket, so a test that needs a known bucket overwrites it before
        // Add.
        id = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
    }
    ~Entry() override { ++g_deleted; }
    void Draw(const RenderView* view) override
    {
        // A null view is logged as 99, which cannot be confused with the views 0 to 3 rendered
        // here.
        g_drawn.push_back(name + "@" + std::to_string(view ? view->index : 99));
    }
    std::string name;
};

class DebugChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DebugChannels::Reset();
        g_drawn.clear();
        g_deleted = 0;
    }
    void TearDown() override { DebugChannels::Reset(); }
    static void RenderView_(std::uint32_t number)
    {
        RenderView v;
        v.index = number;
        // The time stays 0 in each render, so lifetimes pass by render count alone.
        const std::uint64_t ms = 0;
        DebugRenderManager::Get().Render(&v, &ms);
    }
    static DebugRenderList& Reveal() { return DebugChannels::Find("Reveal")->list; }
};

} // namespace

TEST_F(DebugChannelTest, TheTableRegistersInOrderWithItsColours)
{
    const char* names[] = {"Event",  "Audio",  "Debug",  "Memory",   "FILE",      "Common", "AnimCtrl",
                           "Camera", "Game",   "Replay", "Speech",   "Animation", "Flow",   "Gui",
                           "AI",     "Render", "CLI",    "Resource", "Music",     "Reveal", "HUD"};
    ASSERT_EQ(DebugChannels::Count(), 21);
    ASSERT_EQ(DebugRenderManager::Get().ListCount(), 21);
    for (int i = 0; i < 21; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(DebugChannels::At(i)->name, names[i]);
        // The manager holds the address of the list inside the channel, at the same index as the
        // channel itself.
        EXPECT_EQ(DebugRenderManager::Get().List(i), &DebugChannels::At(i)->list);
        EXPECT_EQ(DebugChannels::At(i)->list.enabled, std::string(names[i]) == "Reveal");
    }
    const DebugChannel* audio = DebugChannels::Find("Audio");
    EXPECT_EQ(audio->firstOption, 1);
    EXPECT_EQ(audio->secondOption, 1);
    EXPECT_EQ(DebugChannels::Find("FILE")->firstOption, 0);
    EXPECT_EQ(DebugChannels::Find("Gui")->list.argb, 0xFF0FA2FFu);
    EXPECT_EQ(DebugChannels::Find("Event")->list.argb, 0xFFC0C000u);
}

TEST_F(DebugChannelTest, TheThirtyThirdChannelIsRefused)
{
    CoreConsoleCapture console;
    std::vector<std::unique_ptr<DebugChannel>> extra;
    // The table already holds 21, so i = 0 to 10 fill it to 32 and i = 11 brings the 33rd.
    for (int i = 0; i < 12; ++i)
    {
        extra.push_back(
            std::unique_ptr<DebugChannel>(new DebugChannel{"Extra", 0, 0, DebugRenderList(0, false)}));
        const bool added = DebugChannels::Register(extra.back().get());
        EXPECT_EQ(added, i < 11) << i;
    }
    EXPECT_EQ(DebugChannels::Count(), 32);
    EXPECT_EQ(DebugRenderManager::Get().ListCount(), 32);
    EXPECT_NE(
        console.text.find("DebugChannel: the registry holds 32 channels; \"Extra\" is not registered\n"),
        std::string::npos);
    EXPECT_NE(console.text.find("DebugRenderManager: 32 lists are registered; another is refused\n"),
              std::string::npos);
    // Register was given raw pointers, and TearDown runs only after extra is destroyed, so the
    // channels must leave the registry here.
    DebugChannels::Reset();
}

TEST_F(DebugChannelTest, ViewMasksAndFollowOnChains)
{
    // View 0 has bit 1, views 1 and 2 share bit 2, and view 3 has no bit, so nothing is drawn
    // there.
    EXPECT_EQ(DebugRenderManager::ViewMask(0), 1u);
    EXPECT_EQ(DebugRenderManager::ViewMask(1), 2u);
    EXPECT_EQ(DebugRenderManager::ViewMask(2), 2u);
    EXPECT_EQ(DebugRenderManager::ViewMask(3), 0u);

    DebugRenderList& list = Reveal();
    auto* full = new Entry("full", 1, 100);
    auto* players = new Entry("players", 2, 100);
    list.Add(full);
    list.Add(players);
    // A follow-on chain: drawn after its head under the head's flags, through its own list links.
    Entry a("a", 0, 0), b("b", 0, 0);
    a.listNext = &b;
    full->followOn = &a;
    for (std::uint32_t v : {0u, 1u, 2u, 3u})
        RenderView_(v);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"full@0", "a@0", "b@0", "players@1", "players@2"}));
    // full stays in the list after the stack entries a and b are gone, and the next render must
    // draw full alone.
    full->followOn = nullptr;
    // A disabled list draws nothing.
    g_drawn.clear();
    // Flags 3 match both view bits, so only the disabled list keeps this entry from being drawn.
    DebugChannels::Find("Event")->list.Add(new Entry("event", 3, 100));
    RenderView_(0);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"full@0"}));
}

TEST_F(DebugChannelTest, EntriesRetireAfterTheirLastDrawIncludingTheOneBeingWalked)
{
    DebugRenderList& list = Reveal();
    list.Add(new Entry("short", 1, 1)); // born at 0: drawn at counters 0 and 1, removed at 1
    list.Add(new Entry("long", 1, 3));
    list.Add(new Entry("none", 1, 0)); // drawn once, removed in the same render
    RenderView_(0);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"short@0", "long@0", "none@0"}));
    EXPECT_EQ(g_deleted, 1);
    g_drawn.clear();
    RenderView_(0);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"short@0", "long@0"}));
    EXPECT_EQ(g_deleted, 2);
    // Counters 2 and 3: by the same rule as short, long has its last draw at 3 and is then
    // deleted.
    RenderView_(0);
    RenderView_(0);
    EXPECT_EQ(g_deleted, 3);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    for (DebugRenderEntry* b : list.buckets)
        EXPECT_EQ(b, nullptr);
}

TEST_F(DebugChannelTest, RemoveKeepsBucketChainsAndTheListLinked)
{
    DebugRenderList& list = Reveal();
    // Stack entries: Remove has to unlink them without deleting, and all three must be out before
    // the body ends, because TearDown resets the list later.
    Entry x("x", 1, 10), y("y", 1, 10), z("z", 1, 10);
    x.id = 0x01020304; // bucket 0x04 (1 ^ 2 ^ 3 ^ 4)
    y.id = 0x00000004;
    z.id = 0x04000000;
    ASSERT_EQ(DebugRenderList::BucketOf(x.id), 4);
    for (Entry* e : {&x, &y, &z})
        list.Add(e);
    // Add appends to the list (x, y, z) but pushes at the bucket's head (z, y, x), so y is the
    // middle link in both.
    list.Remove(&y, 4);
    EXPECT_EQ(list.first, &x);
    EXPECT_EQ(x.listNext, &z);
    EXPECT_EQ(list.buckets[4], &z);
    EXPECT_EQ(z.bucketNext, &x);
    list.Remove(&z, 4);
    list.Remove(&x, 4);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.buckets[4], nullptr);
}

TEST(DebugRender, SubscribeMakesTheMaterialAndFontAndTheMessageBoxItsOwn)
{
    RecordingOverlay overlay;
    DebugRenderManager& m = DebugRenderManager::Get();
    m.Subscribe();
    MessageBox::Get().Init();
    const std::vector<std::string> want = {
        "material InternalNoTexture 78 DebugSystem\\DebugRenderManager 190",
        "use texture 100 on",
        "font ConsoleFont 87",
        "material InternalNoTexture 92 DebugSystem\\MessageBox 49",
        "use texture 101 off",
        "font ConsoleFont 93"};
    EXPECT_EQ(overlay.calls, want);
    m.Unsubscribe();
    MessageBox::Get().Release();
    MessageBox::Get().Release(); // a second release does nothing
    EXPECT_EQ(overlay.liveMaterials, 0);
    // The two owners add four calls between them; a second Release that reached the overlay would
    // raise the count.
    EXPECT_EQ(overlay.calls.size(), want.size() + 4);
    const std::uint64_t ms = 0;
    const std::uint32_t before = m.UpdateCounter();
    m.Update(nullptr, &ms);
    EXPECT_EQ(m.UpdateCounter(), before + 1);
}
