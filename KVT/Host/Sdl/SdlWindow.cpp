/*
 * Owns one SDL window and turns SDL's event queue into WindowEvents. Each peekMessage() call first
 * drains SDL completely into m_queue and then hands out the oldest entry, so posted and translated
 * messages share one order. Input events go to the registered listener during that drain, before
 * translation. Video start-up is shared through a user count: a window takes one use in create()
 * and gives it back in destroy(). The counts, the listener and the queue have no lock, so calls
 * must not overlap between threads.
 */
#include "Host/Sdl/SdlWindow.h"

#include "Host/Sdl/SdlKeyCodes.h"

#include <SDL.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature; either way the
// leak checker's interface can be used below.
#define KVT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVT_LEAK_CHECKED 1
#endif
#endif
#if defined(KVT_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host
{

namespace
{

int g_videoUsers = 0;
int g_windowsAlive = 0;
SdlEventListener* g_listener = nullptr;

bool IsInputEvent(std::uint32_t type)
{
    // SDL numbers its events in blocks. The first range runs from 0x300 up to 0x500 and takes in
    // keys, text and mouse, wheel included; the second runs from 0x600 up to 0x700 and takes in
    // joysticks and controllers. Window and quit events fall outside both.
    return (type >= SDL_KEYDOWN && type < SDL_MOUSEMOTION + 0x100) ||
           (type >= SDL_JOYAXISMOTION && type < SDL_FINGERDOWN);
}

void TellFocus(bool focused)
{
    if (g_listener)
        g_listener->onFocus(focused);
}

// The program's own 16 x 16 icon: a light ball on a dark blue square.
void SetIcon(SDL_Window* window)
{
    static std::uint32_t pixels[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Doubled coordinates put the centre between pixels 7 and 8 without fractions, and the
            // limit 100 is a radius of 5 pixels. Pixel (7, 7) gives 1 + 1 = 2 and is ball; corner
            // (0, 0) gives 225 + 225 = 450 and is square.
            const int dx = 2 * x - 15;
            const int dy = 2 * y - 15;
            const bool ball = dx * dx + dy * dy <= 100;
            pixels[y * 16 + x] = ball ? 0xFFF0D060u : 0xFF203050u;
        }
    // The masks read each pixel as alpha, red, green, blue from the top byte down; a row is 64
    // bytes. The surface borrows the array, and freeing it leaves the pixels alone.
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels, 16, 16, 32, 16 * 4, 0x00FF0000u, 0x0000FF00u,
                                                 0x000000FFu, 0xFF000000u);
    if (icon)
    {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

} // namespace

void SdlSetEventListener(SdlEventListener* listener)
{
    g_listener = listener;
}

int SdlWindowsAlive()
{
    return g_windowsAlive;
}

bool SdlVideoAcquire(const char* windowClass)
{
    // Only the first user starts SDL, so only its class name has an effect. The final 0 of setenv
    // keeps a value already in the environment. On failure the count is unchanged, and the caller
    // must not call SdlVideoRelease().
    if (g_videoUsers == 0)
    {
        if (windowClass && windowClass[0])
            setenv("SDL_VIDEO_X11_WMCLASS", windowClass, 0);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            std::fprintf(stderr, "SDL video could not start: %s\n", SDL_GetError());
            return false;
        }
    }
    ++g_videoUsers;
    return true;
}

void SdlVideoRelease()
{
    // The check for a positive count keeps a surplus release from driving it below zero.
    if (g_videoUsers > 0 && --g_videoUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SdlWindow::~SdlWindow()
{
    destroy();
}

bool SdlWindow::create(const WindowCreateInfo& info)
{
    // With a window already open this succeeds and ignores the new settings; destroy() must come
    // first to apply them.
    if (m_window)
        return true;
    if (!SdlVideoAcquire(info.className))
        return false;
    m_video = true;
    // SDL reads these attributes when it creates an OpenGL window, so they must be set between
    // video start and SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A zero or negative size becomes 1.
    const int w = info.width > 0 ? info.width : 1;
    const int h = info.height > 0 ? info.height : 1;
    const int x = info.fullScreen ? 0 : SDL_WINDOWPOS_UNDEFINED;
    const int y = info.fullScreen ? 0 : info.y;
    {
#if defined(KVT_LEAK_CHECKED)
        // The GL driver stack SDL loads for the window keeps blocks for as long as it is loaded
        // and is unloaded with the last window, after which the leak checker can no longer name
        // it (tests/lsan.supp names it while it stays loaded): its start-up blocks are not reported.
        __lsan::ScopedDisabler unchecked;
#endif
        m_window =
            SDL_CreateWindow(info.title ? info.title : "", x, y, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
    if (!m_window)
    {
        std::fprintf(stderr, "SDL window could not be made: %s\n", SDL_GetError());
        // Gives back the use taken above, and clearing m_video keeps destroy() from releasing it a
        // second time.
        SdlVideoRelease();
        m_video = false;
        return false;
    }
    SetIcon(m_window);
    // Typed text arrives as SDL_TEXTINPUT (and SDL_TEXTEDITING while an input method composes).
    SDL_StartTextInput();
    ++g_windowsAlive;
    return true;
}

void SdlWindow::destroy()
{
    if (m_window)
    {
        // The window goes before the video use, because the last release shuts down the subsystem
        // it belongs to. Both parts are guarded, so a repeated call, such as the destructor's,
        // releases nothing twice. Messages not yet read are dropped.
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        --g_windowsAlive;
    }
    if (m_video)
    {
        SdlVideoRelease();
        m_video = false;
    }
    m_queue.clear();
    m_fullScreen = false;
}

void SdlWindow::showFullScreen(int x, int y, int width, int height, std::uint32_t refreshRate)
{
    if (!m_window)
        return;
    SDL_DisplayMode mode = {};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = static_cast<int>(refreshRate);
    // The position comes first because it decides which display the window is on, and the mode is
    // set before the switch so that full screen starts in it. Fields left at zero, such as the
    // pixel format, leave the choice to SDL.
    SDL_SetWindowPosition(m_window, x, y);
    SDL_SetWindowDisplayMode(m_window, &mode);
    SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN);
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
    m_fullScreen = true;
}

void SdlWindow::showWindowed(int x, int y, int width, int height)
{
    if (!m_window)
        return;
    // Full screen is left first so that the size and position apply to an ordinary window.
    if (m_fullScreen)
        SDL_SetWindowFullscreen(m_window, 0);
    SDL_SetWindowSize(m_window, width, height);
    SDL_SetWindowPosition(m_window, x, y);
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
    m_fullScreen = false;
}

void SdlWindow::raise()
{
    if (m_window)
        SDL_RaiseWindow(m_window);
}

void SdlWindow::drainEvents()
{
    // A pending quit signal is queued ahead of the SDL events found in this drain, with the same
    // message as a close request.
    if (TakeQuitSignal())
        m_queue.push_back({WindowMessage::Destroy, 0});
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        if (g_listener && IsInputEvent(e.type))
            g_listener->onEvent(e);
        switch (e.type)
        {
            case SDL_QUIT:
                m_queue.push_back({WindowMessage::Destroy, 0});
                break;
            case SDL_KEYUP:
                m_queue.push_back({WindowMessage::KeyUp, SdlKeyCodeOfScancode(e.key.keysym.scancode)});
                break;
            case SDL_KEYDOWN:
            {
                WindowEvent k{WindowMessage::KeyDown, SdlKeyCodeOfScancode(e.key.keysym.scancode)};
                // Shift comes from the event itself, as it stood when the key went down, not from
                // the keyboard state at drain time. Holding a key gives further KeyDown messages
                // with kWindowRepeat set.
                k.flags = ((e.key.keysym.mod & KMOD_SHIFT) ? kWindowShift : 0u) |
                          (e.key.repeat ? kWindowRepeat : 0u);
                m_queue.push_back(k);
                break;
            }
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING:
            {
                WindowEvent t{e.type == SDL_TEXTINPUT ? WindowMessage::Text : WindowMessage::TextEditing, 0};
                const char* text = e.type == SDL_TEXTINPUT ? e.text.text : e.edit.text;
                std::strncpy(t.text, text, sizeof t.text);
                // SDL's text events carry no modifiers, so shift is read from the current keyboard
                // state here.
                t.flags = (SDL_GetModState() & KMOD_SHIFT) ? kWindowShift : 0u;
                m_queue.push_back(t);
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event)
                {
                    case SDL_WINDOWEVENT_CLOSE:
                        m_queue.push_back({WindowMessage::Destroy, 0});
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        m_queue.push_back({WindowMessage::ActivateApp, 1});
                        TellFocus(true);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        m_queue.push_back({WindowMessage::ActivateApp, 0});
                        TellFocus(false);
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        // A minimized full-screen window counts as inactive even if no focus event
                        // comes. If one does, ActivateApp(0) is queued twice, so receivers must
                        // accept repeats. An ordinary window relies on the focus event alone.
                        if (m_fullScreen)
                        {
                            m_queue.push_back({WindowMessage::ActivateApp, 0});
                            TellFocus(false);
                        }
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // The message carries no dimensions; the receiver gets them from
                        // clientRect().
                        m_queue.push_back({WindowMessage::Size, 0});
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
}

bool SdlWindow::peekMessage(WindowEvent& out)
{
    // Without video there is nothing to poll, but a quit signal must still get through, for
    // instance before create().
    if (m_video)
        drainEvents();
    else if (TakeQuitSignal())
        m_queue.push_back({WindowMessage::Destroy, 0});
    if (m_queue.empty())
        return false;
    out = m_queue.front();
    m_queue.pop_front();
    return true;
}

void SdlWindow::postMessage(const WindowEvent& event)
{
    // Goes behind what is already queued but ahead of SDL events that have not been drained yet.
    m_queue.push_back(event);
}

void SdlWindow::showCursor(bool show)
{
    if (m_video)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SdlWindow::disableScreenSaver()
{
    if (m_video)
        SDL_DisableScreenSaver();
}

bool SdlWindow::monitorRect(int display, WindowRect& out) const
{
    SDL_Rect r;
    if (!m_video || SDL_GetDisplayBounds(display, &r) != 0)
        return false;
    // Right and bottom lie one past the last pixel: a 1920 x 1080 display placed at (1920, 0)
    // gives 1920, 0, 3840, 1080.
    out = {r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

bool SdlWindow::clientRect(WindowRect& out) const
{
    if (!m_window)
        return false;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    // The size is that of the OpenGL drawable, in pixels, without title bar or borders.
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    out = {x, y, x + w, y + h};
    return true;
}

} // namespace host
