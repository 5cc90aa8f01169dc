// The console in a whole in-process run: keys and text scripted on the null window reach it
// through the window procedure and the keyboard focus, the typed command runs, and its lines go
// to the ring and to standard output.
#include "GameSystem/GameRunFixture.h"

#include "CLI/Console.h"
#include "CLI/KeyboardFocus.h"
#include "CLI/OverlayDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

host::WindowEvent Event(host::WindowMessage m, std::uint32_t param, std::uint32_t flags,
                        const char* text = "")
{
    host::WindowEvent e{m, param};
    e.flags = flags;
    std::strncpy(e.text, text, sizeof e.text);
    return e;
}

std::vector<std::string> RingLines()
{
    std::vector<std::string> lines;
    const CircularTextBuffer* ring = Console::Get().Output();
    if (!ring || ring->Empty())
        return lines;
    for (int at = ring->Oldest(); at != ring->WriteIndex(); at = (at + 1) % CircularTextBuffer::kLines)
        lines.push_back(ring->Line(at));
    return lines;
}

} // namespace

TEST(ConsoleRun, ScriptedKeysTypeIntoTheRunningGame)
{
    GameRun run;
    run.scriptedQuit = true;
    int keysAt = 0;
    bool quit = false;
    bool openAtEnd = false;
    bool fontLoaded = false;
    std::vector<std::string> ring;
    run.onFrame = [&](int frame)
    {
        using host::WindowMessage;
        run.clock.AdvanceMs(17);
        // Once the console has handed its keys to the focus, the next pumps carry the keys: the
        // key left of 1 with the backquote it types, text typed while closed before it, the
        // command, a repeated Backspace over an extra letter, and Return.
        if (!keysAt && KeyboardFocus::Receiver())
        {
            keysAt = run.window.pumps() + 1;
            run.window.script(keysAt, Event(WindowMessage::Text, 0, 0, "abc"));
            run.window.script(keysAt, Event(WindowMessage::KeyDown, 0x29, 0));
            run.window.script(keysAt, Event(WindowMessage::Text, 0, 0, "`"));
            run.window.script(keysAt + 1, Event(WindowMessage::Text, 0, 0, "TestTracexx"));
            run.window.script(keysAt + 1, Event(WindowMessage::KeyDown, 0x0E, 0));
            run.window.script(keysAt + 1, Event(WindowMessage::KeyDown, 0x0E, host::kWindowRepeat));
            run.window.script(keysAt + 2, Event(WindowMessage::KeyDown, 0x1C, 0));
        }
        if (keysAt && !quit && run.window.pumps() >= keysAt + 4)
        {
            fontLoaded = OverlayDraw::Get().FontLoaded(Console::Get().Font());
            openAtEnd = Console::IsOpen();
            ring = RingLines();
            run.window.postMessage({host::WindowMessage::Destroy, 0});
            quit = true;
        }
        if (frame > 2000 && !quit)
        {
            run.window.postMessage({host::WindowMessage::Destroy, 0});
            quit = true;
        }
    };
    testing::internal::CaptureStdout();
    const int status = run.Run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    ASSERT_NE(keysAt, 0) << "the console never took the keyboard focus";
    EXPECT_TRUE(openAtEnd);
    EXPECT_TRUE(fontLoaded) << "the console's font " << Console::Get().Font();
    EXPECT_EQ(ring, (std::vector<std::string>{"TestTrace", "Hello World 1", ""}));
    EXPECT_NE(out.find("TestTrace\nHello World 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("abc"), std::string::npos);
}
