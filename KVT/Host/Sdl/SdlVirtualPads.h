// SDL virtual joysticks and pushed input events, for the input tool and benchmarks: they drive the
// SDL back end through SDL itself, with no device attached.
#pragma once

#include <cstdint>
#include <string>

namespace host
{

// Sets SDL_VIDEODRIVER=offscreen when no display is named and no driver is chosen.
void SdlPreferOffscreen();

// Hat directions as SDL numbers them.
constexpr std::uint8_t kSdlHatUp = 1;
constexpr std::uint8_t kSdlHatRight = 2;
constexpr std::uint8_t kSdlHatDown = 4;
constexpr std::uint8_t kSdlHatLeft = 8;

class SdlVirtualPads
{
public:
    static constexpr int kMaxPads = 4;
    static constexpr int kAxes = 7;
    static constexpr int kButtons = 12;

    // Called when a pad's rumble values change.
    using RumbleFn = void (*)(void* user, int pad, std::uint16_t low, std::uint16_t high);

    SdlVirtualPads() = default;
    ~SdlVirtualPads();

    // Starts SDL's joystick subsystem; false (with the reason in error()) when it cannot.
    bool start();
    void stop();
    // Attaches pad P as "kvt-input virtual P": a plain joystick with 7 axes, 12 buttons, 1 hat and
    // a rumble callback. False when SDL refuses.
    bool attach(int pad);
    bool detach(int pad);
    bool attached(int pad) const;
    void setAxis(int pad, int axis, int value);
    void setButton(int pad, int button, bool down);
    void setHat(int pad, std::uint8_t directions);
    void setRumbleListener(RumbleFn fn, void* user);
    const std::string& error() const { return m_error; }

    // Pushes events into SDL's queue. pushKey is false for a name SDL does not know.
    static bool pushKey(const char* scancodeName, bool down);
    static void pushMouseMotion(int dx, int dy);
    static void pushWheel(int notches);
    static void pushMouseButton(int sdlButton, bool down);
    // Focus gained or lost for an SDL window (the window back end's native handle).
    static void pushFocus(void* sdlWindow, bool focused);

    struct Slot
    {
        SdlVirtualPads* owner = nullptr;
        int pad = 0;
        void* joystick = nullptr; // SDL_Joystick
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        bool reported = false;
    };

private:
    Slot m_slots[kMaxPads];
    RumbleFn m_rumble = nullptr;
    void* m_rumbleUser = nullptr;
    std::string m_error;
    bool m_started = false;
    friend int VirtualRumble(void* user, std::uint16_t low, std::uint16_t high);
};

} // namespace host
