/*
 * Feeds SDL made-up input: up to four virtual joysticks whose controls are set by call, and
 * keyboard, mouse and focus events pushed straight into SDL's queue. The pads need start() first,
 * then attach(), and ignore setter calls while unattached; the push functions are static and use
 * no pad state. SDL reports rumble through VirtualRumble, which gets the pad's Slot as user data
 * and passes changed values to the one listener. SDL keeps that Slot's address, so the
 * SdlVirtualPads object must stay in place while a pad is attached.
 */
#include "Host/Sdl/SdlVirtualPads.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace host
{

namespace
{

std::string g_names[SdlVirtualPads::kMaxPads];

SDL_JoystickID InstanceOf(const SdlVirtualPads::Slot& s)
{
    return s.joystick ? SDL_JoystickInstanceID(static_cast<SDL_Joystick*>(s.joystick)) : -1;
}

// The device index of an attached virtual pad, or -1.
int DeviceIndexOf(const SdlVirtualPads::Slot& s)
{
    // An instance id stays with a device while it is open, but device indices shift as others come
    // and go, so the index is searched for afresh at each use. An empty slot gives id -1 and skips
    // the loop.
    const SDL_JoystickID id = InstanceOf(s);
    for (int i = 0; id >= 0 && i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return i;
    return -1;
}

} // namespace

int VirtualRumble(void* user, std::uint16_t low, std::uint16_t high)
{
    auto* slot = static_cast<SdlVirtualPads::Slot*>(user);
    // The reported flag lets the first call through even when it is (0, 0), which equals the
    // slot's initial values; a second (0, 0) is then dropped. Values are recorded without a
    // listener too, so one set later hears nothing until they change.
    if (!slot->reported || slot->low != low || slot->high != high)
    {
        slot->low = low;
        slot->high = high;
        slot->reported = true;
        if (slot->owner->m_rumble)
            slot->owner->m_rumble(slot->owner->m_rumbleUser, slot->pad, low, high);
    }
    return 0;
}

void SdlPreferOffscreen()
{
    const auto set = [](const char* name)
    {
        const char* v = std::getenv(name);
        return v && v[0];
    };
    // A variable set to an empty string counts as unset, which is why setenv overwrites. SDL reads
    // the driver name when video starts, so this must run before that.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

SdlVirtualPads::~SdlVirtualPads()
{
    stop();
}

bool SdlVirtualPads::start()
{
    if (m_started)
        return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    {
        m_error = SDL_GetError();
        return false;
    }
    m_started = true;
    return true;
}

void SdlVirtualPads::stop()
{
    if (!m_started)
        return;
    // Pads are closed while the subsystem still runs; detach() returns false for empty slots,
    // which is harmless here.
    for (int p = 0; p < kMaxPads; ++p)
        detach(p);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    m_started = false;
}

bool SdlVirtualPads::attach(int pad)
{
    if (!m_started || pad < 0 || pad >= kMaxPads || m_slots[pad].joystick)
        return false;
    Slot& s = m_slots[pad];
    // Clearing the slot also forgets the last rumble values, so a pad attached again reports its
    // first rumble. Owner and pad are filled in before SDL gets the pointer, since the callback
    // reads both.
    s = Slot{};
    s.owner = this;
    s.pad = pad;
    g_names[pad] = "kvt-input virtual " + std::to_string(pad);
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = kAxes;
    desc.nbuttons = kButtons;
    desc.nhats = 1;
    desc.name = g_names[pad].c_str();
    desc.userdata = &s;
    desc.Rumble = [](void* user, Uint16 low, Uint16 high) { return VirtualRumble(user, low, high); };
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
    {
        m_error = SDL_GetError();
        return false;
    }
    s.joystick = SDL_JoystickOpen(index);
    if (!s.joystick)
    {
        // The error text is copied before the detach, because a later SDL call may replace it.
        // Detaching keeps a pad that could not be opened from staying in SDL's device list.
        m_error = SDL_GetError();
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    return true;
}

bool SdlVirtualPads::detach(int pad)
{
    if (pad < 0 || pad >= kMaxPads || !m_slots[pad].joystick)
        return false;
    Slot& s = m_slots[pad];
    // The index must be found before the close, since the lookup needs the open joystick's
    // instance id.
    const int index = DeviceIndexOf(s);
    SDL_JoystickClose(static_cast<SDL_Joystick*>(s.joystick));
    s.joystick = nullptr;
    return index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
}

bool SdlVirtualPads::attached(int pad) const
{
    return pad >= 0 && pad < kMaxPads && m_slots[pad].joystick;
}

void SdlVirtualPads::setAxis(int pad, int axis, int value)
{
    // Clamped because a plain cast would wrap: 40000 would become -25536, but is sent as 32767.
    // SDL applies virtual values at its next joystick update, not at this call.
    if (attached(pad))
        SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(m_slots[pad].joystick), axis,
                                   static_cast<Sint16>(value < -32768  ? -32768
                                                       : value > 32767 ? 32767
                                                                       : value));
}

void SdlVirtualPads::setButton(int pad, int button, bool down)
{
    if (attached(pad))
        SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(m_slots[pad].joystick), button,
                                     down ? SDL_PRESSED : SDL_RELEASED);
}

void SdlVirtualPads::setHat(int pad, std::uint8_t directions)
{
    // Each pad has a single hat, number 0. Diagonals are the sum of two direction bits, such as up
    // and right: 1 + 2 = 3.
    if (attached(pad))
        SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(m_slots[pad].joystick), 0, directions);
}

void SdlVirtualPads::setRumbleListener(RumbleFn fn, void* user)
{
    m_rumble = fn;
    m_rumbleUser = user;
}

bool SdlVirtualPads::pushKey(const char* scancodeName, bool down)
{
    const SDL_Scancode sc = SDL_GetScancodeFromName(scancodeName);
    if (sc == SDL_SCANCODE_UNKNOWN)
        return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Only the scancode is filled in; key symbol, modifiers and repeat stay zero. Pushing an event
    // does not change SDL's own keyboard state either, so a pushed shift key does not mark later
    // pushed keys as shifted.
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
    return true;
}

void SdlVirtualPads::pushMouseMotion(int dx, int dy)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

void SdlVirtualPads::pushWheel(int notches)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

void SdlVirtualPads::pushMouseButton(int sdlButton, bool down)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<Uint8>(sdlButton);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

void SdlVirtualPads::pushFocus(void* sdlWindow, bool focused)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    // A null window gives id 0, which SDL uses for no window.
    e.window.windowID = sdlWindow ? SDL_GetWindowID(static_cast<SDL_Window*>(sdlWindow)) : 0;
    SDL_PushEvent(&e);
}

} // namespace host
