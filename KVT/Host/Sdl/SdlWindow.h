// SDL2 window back end: one OpenGL-capable window, created hidden; SDL events become the
// platform's window messages.
//
// The window class is set through SDL_VIDEO_X11_WMCLASS before SDL starts, and SDL's own signal
// handlers are off, so SIGINT and SIGTERM reach the quit flag of Host/Window.h instead.
#pragma once

#include "Host/Window.h"

#include <deque>

struct SDL_Window;
union SDL_Event;

namespace host
{

// The input back end's view of the window's event drain: every keyboard, mouse, joystick and
// controller event reaches onEvent before the window translates anything, and onFocus is called
// exactly where the window queues ActivateApp(1) or ActivateApp(0).
class SdlEventListener
{
public:
    virtual void onEvent(const SDL_Event& event) = 0;
    virtual void onFocus(bool focused) = 0;

protected:
    ~SdlEventListener() = default;
};

// One listener at a time (null: none).
void SdlSetEventListener(SdlEventListener* listener);
// Windows that exist now.
int SdlWindowsAlive();

// Starts SDL's video subsystem once per user (window or graphics back end); false on failure.
bool SdlVideoAcquire(const char* windowClass);
void SdlVideoRelease();

class SdlWindow final : public Window
{
public:
    SdlWindow() = default;
    ~SdlWindow() override;

    bool create(const WindowCreateInfo& info) override;
    void destroy() override;
    bool exists() const override { return m_window != nullptr; }
    void showFullScreen(int x, int y, int width, int height, std::uint32_t refreshRate) override;
    void showWindowed(int x, int y, int width, int height) override;
    void raise() override;
    bool peekMessage(WindowEvent& out) override;
    void postMessage(const WindowEvent& event) override;
    void showCursor(bool show) override;
    void disableScreenSaver() override;
    bool monitorRect(int display, WindowRect& out) const override;
    bool clientRect(WindowRect& out) const override;
    void* nativeHandle() const override { return m_window; }

private:
    void drainEvents();

    SDL_Window* m_window = nullptr;
    std::deque<WindowEvent> m_queue;
    bool m_video = false;
    bool m_fullScreen = false;
};

} // namespace host
