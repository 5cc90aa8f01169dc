/*
 * Runs scripted input through the null window and injected SDL events through the SDL window, then
 * checks what each one hands out. Both are read by calling peekMessage until it returns false, so
 * the expectations are about message order, flags and text. The null window ties each scripted
 * message to a numbered pump and logs its calls as strings. The SDL window needs a video driver
 * and must be drained after creation before its output can be compared.
 */
#include "Host/Null/NullWindow.h"
#include "Host/Sdl/SdlEventInject.h"
#include "Host/Sdl/SdlWindow.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using host::NullWindow;
using host::WindowEvent;
using host::WindowMessage;

namespace
{

// Takes every message of one pump, stopping at Quit as the platform's pump does.
std::vector<WindowMessage> Pump(NullWindow& w)
{
    std::vector<WindowMessage> got;
    WindowEvent e;
    while (w.peekMessage(e))
    {
        got.push_back(e.message);
        // Quit is stored before the loop ends, so it is the last entry of its pump; messages
        // queued behind it stay in the window for the next call.
        if (e.message == WindowMessage::Quit)
            break;
    }
    return got;
}

} // namespace

TEST(NullWindow, ScriptedMessagesArriveAtTheirPump)
{
    NullWindow w;
    w.script(2, WindowMessage::ActivateApp, 0);
    w.script(3, WindowMessage::KeyUp, 0);
    w.script(3, WindowMessage::Size, 0);
    // Nothing is scripted for pump 1, but the empty pass still counts. That is why ActivateApp
    // arrives on the second call and pumps() ends at 3.
    EXPECT_TRUE(Pump(w).empty());
    EXPECT_EQ(Pump(w), (std::vector<WindowMessage>{WindowMessage::ActivateApp}));
    EXPECT_EQ(Pump(w), (std::vector<WindowMessage>{WindowMessage::KeyUp, WindowMessage::Size}));
    EXPECT_EQ(w.pumps(), 3);
}

TEST(NullWindow, MessagesBehindQuitWaitForTheNextPump)
{
    NullWindow w;
    w.script(1, WindowMessage::Quit);
    w.script(1, WindowMessage::KeyUp);
    EXPECT_EQ(Pump(w), (std::vector<WindowMessage>{WindowMessage::Quit}));
    EXPECT_EQ(Pump(w), (std::vector<WindowMessage>{WindowMessage::KeyUp}));
}

TEST(NullWindow, FirstSignalBecomesOneDestroy)
{
    host::InstallQuitSignals();
    NullWindow w;
    host::RaiseQuitSignal();
    EXPECT_EQ(Pump(w), (std::vector<WindowMessage>{WindowMessage::Destroy}));
    // A second signal adds no further Destroy, because the first one has already been reported.
    host::RaiseQuitSignal();
    EXPECT_TRUE(Pump(w).empty());
    host::RemoveQuitSignals();
}

TEST(NullWindow, RecordsCalls)
{
    NullWindow w;
    host::WindowCreateInfo info;
    info.className = "KVT";
    info.title = "KVT Skyvolley";
    info.width = 800;
    info.height = 600;
    ASSERT_TRUE(w.create(info));
    w.showWindowed(0, 0, 800, 600);
    w.showCursor(false);
    const std::vector<std::string> want = {"create KVT \"KVT Skyvolley\" windowed",
                                           "showWindowed 0,0 800x600", "showCursor 0"};
    EXPECT_EQ(w.calls(), want);
    host::WindowRect r;
    ASSERT_TRUE(w.clientRect(r));
    EXPECT_EQ(r.right - r.left, 800);
}

// The SDL window on the offscreen driver: key presses, typed text and the input method's
// composition become KeyDown, Text and TextEditing with the platform's key codes and flags.
TEST(SdlWindow, KeysTextAndCompositionBecomeMessages)
{
    // This has to be set before SDL starts its video part; the last argument replaces a value
    // already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    host::SdlWindow w;
    host::WindowCreateInfo info;
    info.title = "keys";
    info.width = 64;
    info.height = 48;
    if (!w.create(info))
        GTEST_SKIP() << "no SDL video";
    WindowEvent drained;
    // Creating the window can queue messages of its own, so they are emptied here and do not mix
    // with the injected ones.
    while (w.peekMessage(drained))
    {
    }
    ASSERT_TRUE(host::SdlPushKey(host::SdlScancodeOfName("grave"), true, false));
    ASSERT_TRUE(host::SdlPushKey(host::SdlScancodeOfName("Return"), true, true));
    // This event is built by hand because it needs the repeat mark, which the two SdlPushKey calls
    // above do not set.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    e.key.repeat = 1;
    SDL_PushEvent(&e);
    // 40 bytes of text: two events, split between characters (é is two bytes).
    const std::string text = std::string(30, 'a') + "\xC3\xA9" + std::string(8, 'b');
    ASSERT_TRUE(host::SdlPushText(text.c_str()));
    // The same union is reused, so the key fields must be cleared before it becomes an editing
    // event.
    SDL_zero(e);
    e.type = SDL_TEXTEDITING;
    std::strcpy(e.edit.text, "ka");
    SDL_PushEvent(&e);

    std::vector<WindowEvent> got;
    WindowEvent m;
    while (w.peekMessage(m))
        if (m.message != WindowMessage::ActivateApp && m.message != WindowMessage::Size)
            got.push_back(m);
    // Three keys, two pieces of text and one composition make six. The assertion stops the test
    // before a missing entry is indexed.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].message, WindowMessage::KeyDown);
    EXPECT_EQ(got[0].param, 0x29u);
    EXPECT_EQ(got[0].flags, 0u);
    EXPECT_EQ(got[1].param, 0x1Cu);
    EXPECT_EQ(got[1].flags, host::kWindowShift);
    EXPECT_EQ(got[2].param, 0x0Eu);
    EXPECT_EQ(got[2].flags, host::kWindowRepeat);
    EXPECT_EQ(got[3].message, WindowMessage::Text);
    EXPECT_EQ(std::string(got[3].text), std::string(30, 'a'));
    // An SDL2 text event holds 31 bytes and a terminator. A cut after 31 would split the two-byte
    // character, so the pieces are 30 and 10 bytes.
    EXPECT_EQ(std::string(got[4].text), "\xC3\xA9" + std::string(8, 'b'));
    EXPECT_EQ(got[5].message, WindowMessage::TextEditing);
    EXPECT_STREQ(got[5].text, "ka");
    w.destroy();
}

TEST(NullWindow, WholeEventsKeepTheirFlagsAndText)
{
    NullWindow w;
    WindowEvent key{WindowMessage::KeyDown, 0x0F};
    key.flags = host::kWindowShift | host::kWindowRepeat;
    WindowEvent text{WindowMessage::Text, 0};
    std::strcpy(text.text, "hi");
    w.script(1, key);
    w.script(1, text);
    WindowEvent a, b;
    ASSERT_TRUE(w.peekMessage(a));
    ASSERT_TRUE(w.peekMessage(b));
    EXPECT_EQ(a.flags, 3u);
    EXPECT_STREQ(b.text, "hi");
    // The log prints the parameter in decimal, so 0x0F appears as 15, and the two flags combine to
    // 3.
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"message KeyDown 15 flags 3", "message Text 0 \"hi\""}));
}
