// The game's main window as the platform layer sees it: one window, created hidden, then sized,
// styled and shown by device creation; a message queue the platform pumps one message at a time;
// the cursor; the screen rectangle of each monitor.
//
// Messages are reduced to the few the window procedure acts on. Destroy posts Quit at the end of
// the queue; the pump takes one message at a time and stops at Quit, so later messages stay queued.
// SIGINT and SIGTERM only set a flag (InstallQuitSignals); each back end turns the first signal
// into one Destroy message, so a signal ends the run through the normal quit and shutdown.
// Back ends: Sdl/SdlWindow.h (SDL2) and Null/NullWindow.h (scripted messages for tests).
#pragma once

#include <cstdint>

namespace host
{

enum class WindowMessage
{
    Destroy,
    ActivateApp, // param 1 activated, 0 deactivated
    Size,
    KeyUp,
    KeyDown,     // param: the platform key code; flags bit 0 shift, bit 1 repeat
    Text,        // text: committed characters in UTF-8; flags bit 0 shift
    TextEditing, // text: the input method's composition in UTF-8, empty when it ends
    Quit,
    Other
};

constexpr std::uint32_t kWindowShift = 0x1;
constexpr std::uint32_t kWindowRepeat = 0x2;
constexpr int kWindowTextBytes = 32;

// Key messages carry the platform key code (set-1 scan codes, extended keys as 0x80 + code).
struct WindowEvent
{
    WindowMessage message = WindowMessage::Other;
    std::uint32_t param = 0;
    std::uint32_t flags = 0;
    char text[kWindowTextBytes] = {}; // UTF-8, zero-terminated unless all 32 bytes are used
};

// Screen rectangle; right and bottom are exclusive.
struct WindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct WindowCreateInfo
{
    const char* className = "";
    int iconId = 0;
    const char* title = "";
    bool fullScreen = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Window
{
public:
    virtual ~Window() = default;

    // Creates the hidden window; false when none could be made.
    virtual bool create(const WindowCreateInfo& info) = 0;
    virtual void destroy() = 0;
    virtual bool exists() const = 0;
    // Full-screen display of the given size, placed at (x, y) and shown.
    virtual void showFullScreen(int x, int y, int width, int height, std::uint32_t refreshRate) = 0;
    // Windowed client area of the given size at (x, y), shown and raised.
    virtual void showWindowed(int x, int y, int width, int height) = 0;
    // Brings the window to the front and gives it the input focus.
    virtual void raise() = 0;
    // Takes the next message; false when the queue is empty.
    virtual bool peekMessage(WindowEvent& out) = 0;
    // Appends a message to the queue (Destroy appends Quit through the platform).
    virtual void postMessage(const WindowEvent& event) = 0;
    virtual void showCursor(bool show) = 0;
    virtual void disableScreenSaver() = 0;
    // Screen rectangle of the monitor that shows the given display; false when unknown.
    virtual bool monitorRect(int display, WindowRect& out) const = 0;
    // The client area at its screen position; false without a window.
    virtual bool clientRect(WindowRect& out) const = 0;
    // Back-end object for a matching graphics back end (the SDL window); null otherwise.
    virtual void* nativeHandle() const = 0;
};

// Installs SIGINT and SIGTERM handlers that only set the quit flag; called again while they are
// installed, it keeps a signal already pending.
void InstallQuitSignals();
// Restores the handlers found by InstallQuitSignals and clears the flag.
void RemoveQuitSignals();
// Sets the flag as a signal would (tests).
void RaiseQuitSignal();
// True exactly once after the first signal of a run; later signals change nothing.
bool TakeQuitSignal();
// True once a signal arrived in this run, whether or not it was taken.
bool QuitSignalPending();

} // namespace host
