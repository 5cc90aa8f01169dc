// Null window for tests: plays a scripted message queue by pump number and records every call.
//
// A pump starts with the first peekMessage after the previous pump ended (a false answer or a
// Quit message); pumps are numbered from 1. Messages scripted for pump n join the end of the queue
// when pump n starts; a pending quit signal joins as Destroy at the start of a pump.
#pragma once

#include "Host/Window.h"

#include <deque>
#include <string>
#include <vector>

namespace host
{

class NullWindow final : public Window
{
public:
    struct Scripted
    {
        int pump;
        WindowEvent event;
    };

    NullWindow() = default;
    explicit NullWindow(std::vector<Scripted> script) : m_script(std::move(script)) {}

    // Adds a message to arrive at the start of the given pump.
    void script(int pump, WindowMessage message, std::uint32_t param = 0);
    // Adds a whole message (keys with their flags, text) to arrive at the start of the pump.
    void script(int pump, const WindowEvent& event);
    // Monitor rectangles by display index; display 0 is 1024 x 768 at the origin by default.
    void setMonitor(int display, const WindowRect& rect);

    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    int pumps() const { return m_pump; }
    bool cursorShown() const { return m_cursorShown; }
    bool fullScreen() const { return m_fullScreen; }
    const WindowCreateInfo& createInfo() const { return m_info; }

    bool create(const WindowCreateInfo& info) override;
    void destroy() override;
    bool exists() const override { return m_exists; }
    void showFullScreen(int x, int y, int width, int height, std::uint32_t refreshRate) override;
    void showWindowed(int x, int y, int width, int height) override;
    void raise() override { record("raise"); }
    bool peekMessage(WindowEvent& out) override;
    void postMessage(const WindowEvent& event) override;
    void showCursor(bool show) override;
    void disableScreenSaver() override;
    bool monitorRect(int display, WindowRect& out) const override;
    bool clientRect(WindowRect& out) const override;
    void* nativeHandle() const override { return nullptr; }

    // Called with the parameter of each ActivateApp message as it is taken (null input focus).
    void setActivateListener(void (*listener)(void* user, bool active), void* user)
    {
        m_activate = listener;
        m_activateUser = user;
    }

    // Client position and size, as shown last (tests may move it).
    WindowRect client;

private:
    void record(std::string line) { m_calls.push_back(std::move(line)); }

    std::vector<Scripted> m_script;
    std::vector<WindowRect> m_monitors{WindowRect{0, 0, 1024, 768}};
    std::deque<WindowEvent> m_queue;
    std::vector<std::string> m_calls;
    WindowCreateInfo m_info;
    std::string m_className;
    std::string m_title;
    int m_pump = 0;
    bool m_pumpOpen = false;
    bool m_exists = false;
    bool m_cursorShown = true;
    bool m_fullScreen = false;
    void (*m_activate)(void*, bool) = nullptr;
    void* m_activateUser = nullptr;
};

} // namespace host
