/*
 * Sends key presses, releases and UTF-8 text to the static KeyboardFocus and checks which codes
 * reach a recording receiver. Editing keys arrive by the key path and characters by the text path;
 * the grave key touches both, as its press sends 0x60 and its own text is held back. The state is
 * shared by the whole process, so the fixture resets it around each case, which also drops the
 * pointer to the fixture's receiver before that dies.
 */
#include "CLI/KeyboardFocus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Keys final : KeyInputReceiver
{
    std::vector<std::pair<std::uint32_t, bool>> got;
    void OnChar(std::uint32_t key, bool shift) override { got.emplace_back(key, shift); }
};

class KeyboardFocusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeyboardFocus::Reset();
        KeyboardFocus::SetReceiver(&keys);
    }
    void TearDown() override { KeyboardFocus::Reset(); }
    static void Text(const char* s, bool shift = false)
    {
        KeyboardFocus::OnText(s, static_cast<std::uint32_t>(std::strlen(s)), shift);
    }
    Keys keys;
};

using Got = std::vector<std::pair<std::uint32_t, bool>>;

} // namespace

TEST_F(KeyboardFocusTest, EditingKeysRepeatWithTheirShift)
{
    struct Case
    {
        std::uint32_t key;
        std::uint32_t code;
    };
    const Case cases[] = {{0x1C, 0x0D},   {0x9C, 0x0D},   {0x0E, 0x08},   {0x0F, 0x09},  {0xD3, 0x2400},
                          {0xCB, 0x3000}, {0xCD, 0x3100}, {0xC8, 0x3200}, {0xD0, 0x3300}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        keys.got.clear();
        KeyboardFocus::OnKeyDown(c.key, false, false);
        // The same key again as an auto-repeat with shift held: it is delivered like a first
        // press, with the shift state of that moment.
        KeyboardFocus::OnKeyDown(c.key, true, true);
        EXPECT_EQ(keys.got, (Got{{c.code, false}, {c.code, true}}));
    }
    keys.got.clear();
    KeyboardFocus::OnKeyDown(0x1E, false, false); // A: its character comes as text
    EXPECT_TRUE(keys.got.empty());
}

TEST_F(KeyboardFocusTest, TextGivesLatin1AndDropsTheRest)
{
    Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true); // a é € 😀 z
    EXPECT_EQ(keys.got, (Got{{'a', true}, {0xE9, true}, {'z', true}}));
    keys.got.clear();
    // The missing second byte must neither produce a character nor be taken from the next call's
    // text.
    Text("\xC3"); // cut short
    // C0 A1 is an overlong form of "!" and must not decode to it; FF is never valid UTF-8.
    // Decoding picks up again at "q".
    Text("\xC0\xA1\xFFq");
    EXPECT_EQ(keys.got, (Got{{'q', false}}));
}

TEST_F(KeyboardFocusTest, GraveKeyTogglesOncePerPressOnEveryLayout)
{
    // The key's own text (a backquote, or "²" on another layout) never reaches the receiver.
    for (const char* own : {"`", "\xC2\xB2"})
    {
        SCOPED_TRACE(own);
        keys.got.clear();
        KeyboardFocus::OnKeyDown(0x29, false, false);
        Text(own);
        // With shift held the press sends nothing, yet its text is withheld as well, so two
        // presses leave a single 0x60.
        KeyboardFocus::OnKeyDown(0x29, false, true);
        Text(own);
        EXPECT_EQ(keys.got, (Got{{0x60, false}}));
    }
    keys.got.clear();
    Text("x`y"); // a backquote typed any other way
    EXPECT_EQ(keys.got, (Got{{'x', false}, {'y', false}}));
    // A dead grave key types nothing; the next key's text is kept.
    keys.got.clear();
    KeyboardFocus::OnKeyDown(0x29, false, false);
    KeyboardFocus::OnKeyDown(0x1E, false, false);
    Text("a");
    EXPECT_EQ(keys.got, (Got{{0x60, false}, {'a', false}}));
    // Nor does a press that typed nothing before its release hold back the next text.
    keys.got.clear();
    KeyboardFocus::OnKeyDown(0x29, false, false);
    KeyboardFocus::OnKeyUp(0x29);
    Text("b");
    EXPECT_EQ(keys.got, (Got{{0x60, false}, {'b', false}}));
}

TEST_F(KeyboardFocusTest, CompositionAndNoReceiver)
{
    EXPECT_FALSE(KeyboardFocus::Composing());
    KeyboardFocus::OnTextEditing("ka", 2);
    EXPECT_TRUE(KeyboardFocus::Composing());
    KeyboardFocus::OnTextEditing("", 0);
    EXPECT_FALSE(KeyboardFocus::Composing());
    KeyboardFocus::OnTextEditing("ka", 2);
    // Committed text ends the composition just as an empty edit does.
    Text("k");
    EXPECT_FALSE(KeyboardFocus::Composing());

    // The recorder still exists, so an empty list shows that nothing goes to the former receiver.
    KeyboardFocus::SetReceiver(nullptr);
    keys.got.clear();
    KeyboardFocus::OnKeyDown(0x29, false, false);
    Text("abc");
    KeyboardFocus::OnKeyDown(0x1C, false, false);
    EXPECT_TRUE(keys.got.empty());
}
