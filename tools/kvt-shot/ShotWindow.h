// The SDL window wrapped by kvt-shot's script player: at the start of each pump (numbered as the
// null window numbers them) it performs that pump's actions, then the timed actions whose time
// has come (real time since the window was made), logging each on standard error, then lets the
// SDL window translate what they pushed.
#pragma once

#include "ShotScript.h"

#include "Host/Sdl/SdlWindow.h"

#include <chrono>

class ShotWindow final : public host::Window
{
public:
    ShotWindow(ShotSchedule schedule, ShotTimedSchedule timed)
        : m_schedule(std::move(schedule)), m_timed(std::move(timed)),
          m_start(std::chrono::steady_clock::now())
    {
    }

    bool create(const host::WindowCreateInfo& info) override { return m_sdl.create(info); }
    void destroy() override { m_sdl.destroy(); }
    bool exists() const override { return m_sdl.exists(); }
    void showFullScreen(int x, int y, int width, int height, std::uint32_t refreshRate) override
    {
        m_sdl.showFullScreen(x, y, width, height, refreshRate);
    }
    void showWindowed(int x, int y, int width, int height) override
    {
        m_sdl.showWindowed(x, y, width, height);
    }
    void raise() override { m_sdl.raise(); }
    bool peekMessage(host::WindowEvent& out) override;
    void postMessage(const host::WindowEvent& event) override { m_sdl.postMessage(event); }
    void showCursor(bool show) override { m_sdl.showCursor(show); }
    void disableScreenSaver() override { m_sdl.disableScreenSaver(); }
    bool monitorRect(int display, host::WindowRect& out) const override
    {
        return m_sdl.monitorRect(display, out);
    }
    bool clientRect(host::WindowRect& out) const override { return m_sdl.clientRect(out); }
    void* nativeHandle() const override { return m_sdl.nativeHandle(); }

private:
    void Perform(const ShotAction& action);

    host::SdlWindow m_sdl;
    ShotSchedule m_schedule;
    ShotTimedSchedule m_timed;
    std::chrono::steady_clock::time_point m_start;
    int m_pump = 0;
    bool m_pumpOpen = false;
};
