#include "Host/Null/NullWindow.h"

#include <gtest/gtest.h>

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
