#include "CLI/ConsoleFixture.h"
#include "CLI/IME.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Keys final : KeyInputReceiver
{
    std::vector<std::pair<std::uint32_t, bool>> got;
    void OnChar(std::uint32_t key, bool shift) override { got.emplace_back(key, shift); }
};
using Got = std::vector<std::pair<std::uint32_t, bool>>;

// A keyboard of its own, active, sending to a recording receiver.
class ImeKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override { keyboard.Init(&memory); }
    void TearDown() override
    {
        keyboard.Shutdown();
        EXPECT_EQ(memory.Live(), 0u);
    }
    void Run(std::initializer_list<std::uint32_t> commands)
    {
        keyboard.SetActive(true);
        for (std::uint32_t c : commands)
            keyboard.OnImeEvent(&(const ImeEvent&)ImeEvent{c});
        keyboard.Update(&keys);
    }
    CoreCountingMemory memory;
    RecordingOverlay overlay;
    IMEKeyboard keyboard;
    Keys keys;
};

} // namespace

TEST_F(ImeKeyboardTest, DirectionsChooseKeys)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> moves;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"down, down: space", {2, 2}, ' '},      {"down, right, down: s", {2, 1, 2}, 's'},
        {"right, up, up: g", {1, 0, 0}, 'g'},    {"left, down, down: 3", {3, 2, 2}, '3'},
        {"left, left, left: 8", {3, 3, 3}, '8'}, {"right, right, right: .", {1, 1, 1}, '.'},
        {"up, left, down: a", {0, 3, 2}, 'a'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        keys.got.clear();
        keyboard.SetActive(true);
        for (std::uint32_t m : c.moves)
            keyboard.OnImeEvent(&(const ImeEvent&)ImeEvent{m});
        keyboard.Update(&keys);
        EXPECT_EQ(keys.got, (Got{{c.code, false}}));
        EXPECT_TRUE(keyboard.AtRoot());
        EXPECT_TRUE(keyboard.HighlightIsKey());
    }
}

TEST_F(ImeKeyboardTest, CapsLockAndShiftPickTheTable)
{
    Run({0, 0, 2, 1, 2}); // caps lock (up, up), then s (down, right, down)
    EXPECT_TRUE(keyboard.CapsLock());
    EXPECT_EQ(keys.got, (Got{{'S', false}}));
    keys.got.clear();
    Run({12, 2, 1, 2, 13}); // with shift as well: the normal table, sent with the shift flag
    EXPECT_EQ(keys.got, (Got{{'s', true}}));
    keys.got.clear();
    Run({0, 0, 3, 2, 2}); // caps lock off, then 3 (left, down, down)
    EXPECT_EQ(keys.got, (Got{{'3', false}}));
    keys.got.clear();
    Run({12, 3, 2, 2});
    EXPECT_EQ(keys.got, (Got{{0xA3, true}}));
    EXPECT_EQ(std::u16string(keyboard.GlyphOf(27)), u"\u00A3");
}

TEST_F(ImeKeyboardTest, EditingCommandsAndLimits)
{
    Run({2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9, 14, 0xFFFFFFFFu});
    const Got want = {{0x3200, false}, {0x3100, false}, {0x3300, false}, {0x3000, false}, {0x08, false},
                      {0x0D, false},   {0x09, false},   {0x09, true},    {0x0D, true}};
    EXPECT_EQ(keys.got, want);
    EXPECT_TRUE(keyboard.AtRoot());
    // A direction without a branch goes back to the parent; at the root nothing moves.
    keys.got.clear();
    Run({2, 0}); // down, then up from the down node: back to the root
    EXPECT_TRUE(keyboard.AtRoot());
    Run({2, 1, 3}); // down, right (t l s node), left: no branch, back to the down node
    EXPECT_EQ(keyboard.CurrentDepth(), 1);
    EXPECT_TRUE(keys.got.empty());
}

TEST_F(ImeKeyboardTest, QueueHolds255AndDropsWhileInactive)
{
    for (int i = 0; i < 256; ++i)
        keyboard.OnImeEvent(&(const ImeEvent&)ImeEvent{2});
    EXPECT_EQ(keyboard.Queued(), 255);
    keyboard.SetActive(false);
    keyboard.Update(&keys);
    EXPECT_EQ(keyboard.Queued(), 0);
    EXPECT_TRUE(keys.got.empty());
    EXPECT_TRUE(keyboard.AtRoot());
}

TEST(ImeKeyboard, AFailedAllocationLeavesItsBranchMissing)
{
    // Allocation 0 is the layout block, 1 the root, 2 the up node.
    CoreCountingMemory memory;
    memory.failAt = 2;
    RecordingOverlay overlay;
    IMEKeyboard keyboard;
    keyboard.Init(&memory);
    Keys keys;
    keyboard.SetActive(true);
    for (std::uint32_t m : {0u, 0u, 2u, 2u})
        keyboard.OnImeEvent(&(const ImeEvent&)ImeEvent{m});
    keyboard.Update(&keys);
    // Up finds no branch at the root, which stays; down, down still types a space.
    EXPECT_EQ(keys.got, (Got{{' ', false}}));
    keyboard.Shutdown();
    EXPECT_EQ(memory.Live(), 0u);
}

TEST_F(ImeKeyboardTest, DrawPlacesTheHighlightAtItsOriginAndKeepsKeysLitForFiveFrames)
{
    keyboard.SetActive(true);
    keyboard.Draw();
    ASSERT_EQ(overlay.records.size(), 1u);
    // 23 node and 48 key sprites and a link to each of the 70 children, in one record.
    EXPECT_EQ(overlay.records[0].vertices.size(), 4u * (23 + 70 + 48));
    // Glyphs are centred on their keys; the root at (256, 384) puts space 100.8 below it.
    bool sawSpace = false;
    for (const RecordingOverlay::Text& t : overlay.texts)
        if (t.text == "s" && t.y > 470.0f)
        {
            sawSpace = true;
            EXPECT_EQ(t.x, 253.0f); // 5 wide at scale 0.75: 256 - 2.5, the fraction dropped
            EXPECT_EQ(t.y, 479.0f); // 11 high: 484.8 - 5.5
            EXPECT_EQ(t.colour, 0xFF000000u);
        }
    EXPECT_TRUE(sawSpace);
    Run({2, 2});
    for (int frame = 0; frame < 5; ++frame)
    {
        EXPECT_TRUE(keyboard.HighlightIsKey()) << frame;
        overlay.ClearFrame();
        keyboard.Draw();
    }
    EXPECT_FALSE(keyboard.HighlightIsKey());
}

TEST_F(ConsoleTest, ImeEventsTypeIntoTheOpenConsole)
{
    Open();
    for (std::uint32_t m : {2u, 1u, 2u, 2u, 2u})
        Router::Raise(ImeEvent{m});
    std::uint64_t ms = 0;
    console().Update(nullptr, &ms);
    EXPECT_STREQ(console().InputLine(), "s ");
    // While a system input method composes, the keyboard drops its commands.
    KeyboardFocus::OnTextEditing("ka", 2);
    Router::Raise(ImeEvent{8});
    console().Update(nullptr, &ms);
    EXPECT_STREQ(console().InputLine(), "s ");
}
