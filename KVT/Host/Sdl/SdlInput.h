// SDL2 input back end: the keyboard and mouse from SDL events (so pushed events count like real
// ones), every attached pad opened as a game controller when SDL has a mapping for it and as a
// joystick otherwise, haptic sine effects or rumble motors for force feedback, and hot-plug.
//
// Events arrive through the window's listener (Sdl/SdlWindow.h); without a window the back end
// drains SDL's queue itself on every poll and read. Foreground devices are acquired only
// while the game window has focus; without a window, or under the offscreen and dummy drivers,
// which never give focus, the window counts as focused until a focus-lost event.
#pragma once

#include "Host/Input.h"
#include "Host/Sdl/SdlWindow.h"

#include <memory>
#include <vector>

namespace host
{

class SdlInput final : public Input, public SdlEventListener
{
public:
    SdlInput();
    ~SdlInput() override;

    InputResult open() override;
    void close() override;
    InputResult enumeratePads(bool forceFeedbackOnly,
                              const std::function<bool(const PadInstance&)>& visit) override;
    InputResult createKeyboard(InputDevice*& out) override;
    InputResult createMouse(InputDevice*& out) override;
    InputResult createPad(const InputGuid& instance, InputDevice*& out) override;
    bool japaneseLayout() override;

    void onEvent(const SDL_Event& event) override;
    void onFocus(bool focused) override;
    // Takes SDL's queued events and handles them (no window drains them).
    void pumpEvents();
    // Handles the queued events when no window drains SDL's queue.
    void pumpIfAlone();
    bool focused() const;

    struct Pad;
    class Device;
    class Effect;

private:
    void openPad(int deviceIndex);
    void attach(Pad& pad, int deviceIndex);
    void detach(Pad& pad);
    void unacquireAll(bool lost);

    std::vector<std::unique_ptr<Pad>> m_pads;
    std::vector<Device*> m_devices;
    std::uint8_t m_keys[256] = {};
    MouseState m_mouse;
    int m_focus = -1; // -1 unknown, 0 lost, 1 gained
    bool m_open = false;
    bool m_haptics = false;
    friend class Device;
    friend class Effect;
};

} // namespace host
