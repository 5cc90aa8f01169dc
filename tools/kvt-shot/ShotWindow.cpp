/*
 * Plays the script from inside the game's own message loop. The first peek of a pump performs the
 * due actions, whose key, text and quit events are pushed to SDL, and then the wrapped window's
 * peek reads messages as usual. A pump lasts until a peek finds nothing or returns Quit, and
 * m_pumpOpen carries that state between calls.
 */
#include "ShotWindow.h"

#include "Host/Sdl/SdlEventInject.h"
#include "Platform/pc/PCScreen.h"

#include <chrono>
#include <cstdio>
#include <thread>

bool ShotWindow::peekMessage(host::WindowEvent& out)
{
    if (!m_pumpOpen)
    {
        m_pumpOpen = true;
        ++m_pump;
        const auto at = m_schedule.find(m_pump);
        if (at != m_schedule.end())
            for (const ShotAction& a : at->second)
            {
                std::fprintf(stderr, "kvt-shot: pump %d: %s\n", m_pump, a.text.c_str());
                Perform(a);
            }
        // Taken once, after the numbered actions, so their sleeps count but those of timed actions
        // do not: with 120 ms elapsed, a 500 ms sleep at 100 still leaves an entry at 300 for the
        // next pump.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                .count();
        while (!m_timed.empty() && static_cast<long long>(m_timed.begin()->first) <= elapsed)
        {
            for (const ShotAction& a : m_timed.begin()->second)
            {
                std::fprintf(stderr, "kvt-shot: pump %d: %u ms: %s\n", m_pump, m_timed.begin()->first,
                             a.text.c_str());
                Perform(a);
            }
            // Erasing makes a timed entry run once; begin() is then the next earliest time.
            m_timed.erase(m_timed.begin());
        }
    }
    const bool got = m_sdl.peekMessage(out);
    if (!got || out.message == host::WindowMessage::Quit)
        m_pumpOpen = false;
    return got;
}

void ShotWindow::Perform(const ShotAction& a)
{
    switch (a.kind)
    {
        case ShotAction::Key:
            host::SdlPushKey(a.scancode, true, a.shift);
            host::SdlPushKey(a.scancode, false, a.shift);
            break;
        case ShotAction::KeyDown:
            host::SdlPushKey(a.scancode, true, false);
            break;
        case ShotAction::KeyUp:
            host::SdlPushKey(a.scancode, false, false);
            break;
        case ShotAction::Text:
            host::SdlPushText(a.arg.c_str());
            break;
        case ShotAction::Sleep:
            std::this_thread::sleep_for(std::chrono::milliseconds(a.ms));
            break;
        case ShotAction::Quit:
            host::SdlPushQuit();
            break;
        case ShotAction::Shot:
            // A failed save is logged and the game carries on.
            if (!PCScreen::SaveScreenshot(a.arg.c_str()))
                std::fprintf(stderr, "kvt-shot: pump %d: the frame could not be saved as %s\n", m_pump,
                             a.arg.c_str());
            break;
    }
}
