/*
 * Stands in for a real window by logging calls as text lines and feeding messages from a script.
 * peekMessage() drives it: opening a pump moves that pump's scripted messages into m_queue, and
 * later calls take them from the front one by one. postMessage() appends to the same queue, so
 * posted and scripted messages share one order. Showing or creating the window only updates flags
 * and the client rectangle, which clientRect() reports while the window exists.
 */
#include "Host/Null/NullWindow.h"

#include <cstdio>
#include <cstring>

namespace host
{

namespace
{

const char* MessageName(WindowMessage m)
{
    switch (m)
    {
        case WindowMessage::Destroy:
            return "Destroy";
        case WindowMessage::ActivateApp:
            return "ActivateApp";
        case WindowMessage::Size:
            return "Size";
        case WindowMessage::KeyUp:
            return "KeyUp";
        case WindowMessage::KeyDown:
            return "KeyDown";
        case WindowMessage::Text:
            return "Text";
        case WindowMessage::TextEditing:
            return "TextEditing";
        case WindowMessage::Quit:
            return "Quit";
        case WindowMessage::Other:
            break;
    }
    return "Other";
}

std::string Format(const char* fmt, int a, int b, int c, int d)
{
    // Longer text is cut to 127 characters plus the terminator.
    char line[128];
    std::snprintf(line, sizeof line, fmt, a, b, c, d);
    return line;
}

} // namespace

void NullWindow::script(int pump, WindowMessage message, std::uint32_t param)
{
    m_script.push_back({pump, {message, param}});
}

void NullWindow::script(int pump, const WindowEvent& event)
{
    m_script.push_back({pump, event});
}

void NullWindow::setMonitor(int display, const WindowRect& rect)
{
    if (display < 0)
        return;
    // Growing may leave gaps: setting display 2 when only display 0 exists also adds a
    // value-initialised display 1, which monitorRect() then reports as present.
    if (static_cast<std::size_t>(display) >= m_monitors.size())
        m_monitors.resize(static_cast<std::size_t>(display) + 1);
    m_monitors[static_cast<std::size_t>(display)] = rect;
}

bool NullWindow::create(const WindowCreateInfo& info)
{
    m_className = info.className ? info.className : "";
    m_title = info.title ? info.title : "";
    m_info = info;
    // The copied struct still points at the caller's strings. Redirecting it to the members keeps
    // createInfo() valid after those strings are gone.
    m_info.className = m_className.c_str();
    m_info.title = m_title.c_str();
    record("create " + m_className + " \"" + m_title + "\"" +
           (info.fullScreen ? " fullscreen" : " windowed"));
    m_exists = true;
    // The rectangle holds edges, not a size: 640 x 480 at 100,50 becomes 100, 50, 740, 530.
    client = {info.x, info.y, info.x + info.width, info.y + info.height};
    return true;
}

void NullWindow::destroy()
{
    record("destroy");
    m_exists = false;
}

void NullWindow::showFullScreen(int x, int y, int width, int height, std::uint32_t refreshRate)
{
    record(Format("showFullScreen %d,%d %dx%d", x, y, width, height) + " @" + std::to_string(refreshRate));
    m_fullScreen = true;
    client = {x, y, x + width, y + height};
}

void NullWindow::showWindowed(int x, int y, int width, int height)
{
    record(Format("showWindowed %d,%d %dx%d", x, y, width, height));
    m_fullScreen = false;
    client = {x, y, x + width, y + height};
}

bool NullWindow::peekMessage(WindowEvent& out)
{
    if (!m_pumpOpen)
    {
        m_pumpOpen = true;
        ++m_pump;
        // Queued before the scripted messages, so Destroy comes ahead of them but behind anything
        // left over or posted earlier.
        if (TakeQuitSignal())
            m_queue.push_back({WindowMessage::Destroy, 0});
        for (const Scripted& s : m_script)
            if (s.pump == m_pump)
                m_queue.push_back(s.event);
    }
    if (m_queue.empty())
    {
        m_pumpOpen = false;
        return false;
    }
    out = m_queue.front();
    m_queue.pop_front();
    std::string line = std::string("message ") + MessageName(out.message) + " " + std::to_string(out.param);
    if (out.flags)
        line += " flags " + std::to_string(out.flags);
    // The length is bounded because the text may fill its array without a terminator.
    if (out.message == WindowMessage::Text || out.message == WindowMessage::TextEditing)
        line += " \"" + std::string(out.text, strnlen(out.text, kWindowTextBytes)) + "\"";
    record(line);
    // Messages behind the Quit stay queued and come first in the next pump.
    if (out.message == WindowMessage::Quit)
        m_pumpOpen = false;
    // Called after the message has left the queue and been recorded, so a listener may post
    // messages itself.
    if (out.message == WindowMessage::ActivateApp && m_activate)
        m_activate(m_activateUser, out.param != 0);
    return true;
}

void NullWindow::postMessage(const WindowEvent& event)
{
    record(std::string("post ") + MessageName(event.message));
    // Delivered in the current pump if one is open, otherwise in the next.
    m_queue.push_back(event);
}

void NullWindow::showCursor(bool show)
{
    record(show ? "showCursor 1" : "showCursor 0");
    m_cursorShown = show;
}

void NullWindow::disableScreenSaver()
{
    record("disableScreenSaver");
}

bool NullWindow::monitorRect(int display, WindowRect& out) const
{
    if (display < 0 || static_cast<std::size_t>(display) >= m_monitors.size())
        return false;
    out = m_monitors[static_cast<std::size_t>(display)];
    return true;
}

bool NullWindow::clientRect(WindowRect& out) const
{
    if (!m_exists)
        return false;
    out = client;
    return true;
}

} // namespace host
