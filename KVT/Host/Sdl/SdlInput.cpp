/*
 * Turns SDL's keyboard, mouse, pad and force-feedback input into devices that a caller acquires,
 * polls and reads. Key, mouse and hot-plug events go through onEvent into the shared key and mouse
 * state and the pad list, while pad axes and buttons are read from SDL at the moment of getState.
 * A device points at a pad entry that outlasts unplugging, so it works again after the same pad
 * returns and acquire is called. Losing focus takes acquisition away from all devices and is
 * reported once as lost. open has to come before enumeration and the create calls, and close
 * releases the devices before it drops the pads they point to.
 */
#include "Host/Sdl/SdlInput.h"

#include "Host/Os.h"
#include "Host/Sdl/SdlKeyCodes.h"
#include "Host/Time.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace host
{

namespace
{

constexpr std::uint32_t kRumbleMs = 65535;
// Must stay below kRumbleMs: a renewal at 30000 ms comes 35535 ms before the running rumble ends.
// That gap is also how late a poll may be before the motors fall silent.
constexpr std::uint32_t kRumbleRenewMs = 30000;
// About half of the full motor strength, 32768 of 65535.
constexpr std::uint16_t kRumbleStrength = 0x8000;

// 64-bit FNV-1a, to fold a device path or rank into an identity.
std::uint64_t Fnv(const char* text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Empty text gives the start value unchanged. The cast to unsigned char matters for path bytes
    // above 0x7F: as a negative char they would be sign-extended and flip the upper bits of the
    // hash as well.
    for (; *text; ++text)
        h = (h ^ static_cast<unsigned char>(*text)) * 0x100000001b3ull;
    return h;
}

// The GUID describes the kind of pad, so two pads of the same model can share it. It tells models
// apart, not units, which is what IdentityOf adds.
InputGuid ProductOf(int deviceIndex)
{
    InputGuid g;
    const SDL_JoystickGUID sg = SDL_JoystickGetDeviceGUID(deviceIndex);
    std::memcpy(g.bytes, sg.data, 16);
    return g;
}

// The identity of an attached pad: its GUID with its device path folded in, or, for a pad with no
// path (virtual pads), its rank among attached pads of the same GUID.
InputGuid IdentityOf(int deviceIndex)
{
    InputGuid g = ProductOf(deviceIndex);
    std::string key;
    const char* path = SDL_JoystickPathForIndex(deviceIndex);
    if (path && path[0])
        key = std::string("path:") + path;
    else
    {
        int rank = 0;
        // Counts the pads before this one with the same GUID: three alike at indices 0, 1 and 2
        // get ranks 0, 1 and 2. The "path:" and "rank:" prefixes keep a path from ever giving the
        // same key as a rank.
        for (int i = 0; i < deviceIndex; ++i)
            rank += ProductOf(i) == g ? 1 : 0;
        key = "rank:" + std::to_string(rank);
    }
    const std::uint64_t h = Fnv(key.c_str());
    // Folds the hash into bytes 8 to 15, lowest byte first, and leaves bytes 0 to 7 as in the
    // product GUID. The result must be the same each time the pad is seen, as openPad finds a
    // returning pad by it.
    for (int i = 0; i < 8; ++i)
        g.bytes[8 + i] ^= static_cast<std::uint8_t>(h >> (8 * i));
    return g;
}

std::int32_t RoundDiv(std::int64_t n, std::int64_t d)
{
    // Rounds halves away from zero on both sides: 3/2 gives 2 and -3/2 gives -2, where plain
    // division would cut to 1 and -1. d must be positive and the result must fit 32 bits.
    return static_cast<std::int32_t>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

// An SDL axis value in a range; -32768 counts as -32767.
std::int32_t Scale(int v, std::int32_t min, std::int32_t max)
{
    // Without this clamp -32768 could land just below min. The formula puts -32767 on min, 0 on
    // the middle and 32767 on max: for a range of 0 to 1000, v = 0 gives 32767000 / 65534 = 500.
    // The sums are 64-bit because a wide range times 32767 overflows 32 bits.
    const std::int64_t value = v < -32767 ? -32767 : v;
    return RoundDiv(static_cast<std::int64_t>(min + static_cast<std::int64_t>(max)) * 32767 +
                        value * (static_cast<std::int64_t>(max) - min),
                    65534);
}

std::uint32_t HatDegrees(Uint8 hat)
{
    // Hundredths of a degree, clockwise from up, so right is 9000. Opposite directions held
    // together, such as up with down, match no case and read as centred.
    switch (hat)
    {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return kHatCentred;
    }
}

std::u16string Utf16(const char* text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // Decodes UTF-8; a null pointer gives an empty string. The lead byte tells how many bytes
    // follow: E2 82 AC starts with 2 and two more to come, and grows to 0x82 and then 0x20AC.
    while (s && *s)
    {
        std::uint32_t c = *s++;
        int more = 0;
        if (c >= 0xF0)
        {
            c &= 0x07;
            more = 3;
        }
        else if (c >= 0xE0)
        {
            c &= 0x0F;
            more = 2;
        }
        else if (c >= 0xC0)
        {
            c &= 0x1F;
            more = 1;
        }
        // Stops at the first byte that is no continuation. The terminating zero is none either, so
        // a sequence cut off at the end never reads past it; the character becomes U+FFFD instead.
        for (; more > 0 && (*s & 0xC0) == 0x80; --more)
            c = (c << 6) | (*s++ & 0x3F);
        if (more > 0)
            c = 0xFFFD;
        if (c >= 0x10000)
        {
            // Above 0xFFFF a character takes a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper part 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

bool DriverNeverFocuses()
{
    // With video not started there is no driver and no window to focus, which counts the same as a
    // driver that has no screen. focused() then treats focus as held, or foreground devices could
    // not be acquired there.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

} // namespace

// One pad, kept in m_pads after it is unplugged so that devices and effects can go on pointing at
// it. The entries are held by unique_ptr, so their addresses stay put when the vector grows.
struct SdlInput::Pad
{
    InputGuid identity;
    InputGuid product;
    std::string name;
    // SDL gives a new number at each attachment, so it serves to match a removal event and not to
    // know a pad again; identity does that.
    SDL_JoystickID instanceId = -1;
    // When controller is set this handle belongs to it and must not be closed on its own.
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    SDL_Haptic* haptic = nullptr;
    // Means something just while hapticSine is true: detach resets that flag and leaves this
    // count.
    int hapticAxes = 0;
    bool hapticSine = false;
    bool rumble = false;
    bool attached = false;
};

// A vibration that runs either as a haptic sine effect, when m_id is 0 or more, or as a plain
// rumble. It outlives an unplugged pad: detach drops the haptic part and attach makes it anew on
// the new handle.
class SdlInput::Effect final : public InputEffect
{
public:
    Effect(SdlInput::Pad& pad) : m_pad(pad) { make(); }
    ~Effect() override { drop(); }

    // (Re)creates the haptic effect on the pad's current haptic device.
    void make()
    {
        // Cleared before the early return, as after a return of the pad the old id belongs to a
        // haptic device already closed.
        m_id = -1;
        if (!m_pad.haptic || !m_pad.hapticSine)
            return;
        SDL_HapticEffect e;
        // Zeroed because SDL also reads fields not set here, such as delay, phase and envelope.
        std::memset(&e, 0, sizeof e);
        e.type = SDL_HAPTIC_SINE;
        e.periodic.direction.type = SDL_HAPTIC_CARTESIAN;
        e.periodic.length = SDL_HAPTIC_INFINITY;
        // In milliseconds, so about 15 cycles a second. The magnitude below is half of the
        // largest, 32767.
        e.periodic.period = 67;
        e.periodic.magnitude = 16384;
        m_id = SDL_HapticNewEffect(m_pad.haptic, &e);
    }
    void drop()
    {
        // An id is valid on the open haptic device alone, so detach has to call this before it
        // closes the handle and clears attached.
        if (m_pad.attached && m_pad.haptic && m_id >= 0)
            SDL_HapticDestroyEffect(m_pad.haptic, m_id);
        m_id = -1;
    }
    bool usable() const { return m_id >= 0 || m_pad.rumble; }

    InputResult start(std::uint32_t iterations) override
    {
        if (!m_pad.attached)
            return InputResult::InputLost;
        if (m_id >= 0)
            return SDL_HapticRunEffect(m_pad.haptic, m_id, iterations) == 0 ? InputResult::Ok
                                                                            : InputResult::Failed;
        // The rumble path takes no count of iterations: it runs until stop, kept alive by renew.
        if (!rumbleNow(kRumbleStrength))
            return InputResult::Failed;
        playing = true;
        since = GetTime().Milliseconds();
        return InputResult::Ok;
    }
    InputResult stop() override
    {
        if (!m_pad.attached)
            return InputResult::InputLost;
        if (m_id >= 0)
            return SDL_HapticStopEffect(m_pad.haptic, m_id) == 0 ? InputResult::Ok : InputResult::Failed;
        // Cleared before the motors are told to stop, so that even after a failed call renew won't
        // start them again.
        playing = false;
        return rumbleNow(0) ? InputResult::Ok : InputResult::Failed;
    }
    void release() override;

    // SDL ends a rumble after its length: a playing one is renewed every 30 s.
    void renew()
    {
        if (!playing || !m_pad.attached || m_id >= 0)
            return;
        const std::uint32_t now = GetTime().Milliseconds();
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
        // 0x00007500 is 0x7600, or 30208 ms, and the rumble is renewed.
        if (now - since >= kRumbleRenewMs)
        {
            rumbleNow(kRumbleStrength);
            since = now;
        }
    }

    bool playing = false;
    std::uint32_t since = 0;
    class SdlInput::Device* device = nullptr;

private:
    bool rumbleNow(std::uint16_t strength)
    {
        // Strength 0 goes with length 0, which ends a running rumble. Both motors get the same
        // strength.
        const std::uint32_t ms = strength ? kRumbleMs : 0;
        if (m_pad.controller)
            return SDL_GameControllerRumble(m_pad.controller, strength, strength, ms) == 0;
        return m_pad.joystick && SDL_JoystickRumble(m_pad.joystick, strength, strength, ms) == 0;
    }

    SdlInput::Pad& m_pad;
    int m_id = -1;
};

// One acquired view of the keyboard, the mouse or a pad. Keys and mouse state live in the owner
// and are shared between devices; ranges, flags and acquisition belong to the device. pad is set
// for Kind::Pad and null otherwise, so the code tests kind before it touches pad.
class SdlInput::Device final : public InputDevice
{
public:
    enum class Kind
    {
        Keyboard,
        Mouse,
        Pad
    };
    Device(SdlInput& owner, Kind kind, SdlInput::Pad* pad) : owner(owner), kind(kind), pad(pad)
    {
        // Axes without an object keep this range, so they read 0 like the game's centre.
        for (auto& r : ranges)
            r = {-32767, 32767};
    }
    ~Device() override
    {
        // The effect goes with its device, so a caller must not use an effect pointer after
        // releasing the device it came from.
        if (effect)
            effect->release();
    }

    InputResult setCooperativeLevel(std::uint32_t flags) override
    {
        coop = flags;
        return InputResult::Ok;
    }
    InputResult setDataFormat(InputFormat f) override
    {
        const InputFormat wanted = kind == Kind::Keyboard ? InputFormat::Keyboard
                                   : kind == Kind::Mouse  ? InputFormat::Mouse
                                                          : InputFormat::Joystick;
        if (f != wanted)
            return InputResult::Failed;
        format = f;
        return InputResult::Ok;
    }
    InputResult getCaps(InputCaps& out) override
    {
        out = {};
        if (kind == Kind::Keyboard)
            out.buttons = 256;
        else if (kind == Kind::Mouse)
        {
            out.axes = 3;
            out.buttons = 8;
        }
        else
        {
            if (!pad->attached)
                return InputResult::InputLost;
            if (pad->controller)
            {
                // These counts must match what readPad fills for a controller: two sticks plus one
                // axis for both triggers, the eleven entries of kButtons, and the D-pad as a hat.
                out.axes = 5;
                out.buttons = 11;
                out.hats = 1;
            }
            else
            {
                // SDL returns a negative count on error, which the clamp turns into 0. The upper
                // limits are those of readPad, which feeds seven axes and keeps the last slider
                // centred.
                out.axes = static_cast<std::uint32_t>(std::clamp(SDL_JoystickNumAxes(pad->joystick), 0, 7));
                out.buttons =
                    static_cast<std::uint32_t>(std::clamp(SDL_JoystickNumButtons(pad->joystick), 0, 32));
                out.hats = static_cast<std::uint32_t>(std::clamp(SDL_JoystickNumHats(pad->joystick), 0, 4));
            }
            out.forceFeedback = pad->hapticSine || pad->rumble;
        }
        return InputResult::Ok;
    }
    InputResult objects(std::vector<InputObject>& out) override
    {
        out.clear();
        if (kind != Kind::Pad)
            return InputResult::Ok;
        InputCaps caps;
        const InputResult r = getCaps(caps);
        if (r != InputResult::Ok)
            return r;
        // The first axes are marked as actuators, as many as this says: a pad with just rumble
        // counts as 2, so the axes at offsets 0 and 4 get the mark.
        const int actuators = pad->hapticSine ? pad->hapticAxes : pad->rumble ? 2 : 0;
        static constexpr std::uint32_t kGameControllerAxes[] = {0, 4, 8, 12, 16};
        for (std::uint32_t i = 0; i < caps.axes; ++i)
        {
            InputObject o;
            o.offset = pad->controller ? kGameControllerAxes[i] : i * 4;
            o.absoluteAxis = true;
            o.actuator = static_cast<int>(i) < actuators;
            out.push_back(o);
        }
        for (std::uint32_t i = 0; i < caps.hats; ++i)
        {
            InputObject o;
            o.offset = kJoyOffsetHat0 + 4 * i;
            o.hat = true;
            out.push_back(o);
        }
        for (std::uint32_t i = 0; i < caps.buttons; ++i)
        {
            InputObject o;
            o.offset = kJoyOffsetButton0 + i;
            o.button = true;
            out.push_back(o);
        }
        return InputResult::Ok;
    }
    InputResult setAxisRange(std::uint32_t offset, std::int32_t min, std::int32_t max) override
    {
        // An axis takes four bytes of the state, so the offset divided by 4 is the slot in ranges:
        // 24 is slot 6, the first slider. min equal to max is allowed and makes the axis read that
        // one value.
        if (kind != Kind::Pad || offset % 4 != 0 || offset >= 32 || min > max)
            return InputResult::Failed;
        ranges[offset / 4] = {min, max};
        return InputResult::Ok;
    }
    InputResult acquire() override
    {
        if (kind == Kind::Pad && !pad->attached)
            return InputResult::InputLost;
        if ((coop & kInputForeground) && !owner.focused())
            return InputResult::Denied;
        // Tested against acquired so that a repeated acquire leaves the mouse mode alone;
        // unacquire has the matching test.
        if (!acquired && kind == Kind::Mouse && (coop & kInputExclusive))
            SDL_SetRelativeMouseMode(SDL_TRUE);
        acquired = true;
        lostPending = false;
        return InputResult::Ok;
    }
    InputResult unacquire() override
    {
        if (acquired && kind == Kind::Mouse && (coop & kInputExclusive))
            SDL_SetRelativeMouseMode(SDL_FALSE);
        acquired = false;
        lostPending = false;
        return InputResult::Ok;
    }
    InputResult poll() override
    {
        owner.pumpIfAlone();
        const InputResult r = readable();
        if (r != InputResult::Ok)
            return r;
        if (kind == Kind::Pad)
        {
            if (pad->controller)
                SDL_GameControllerUpdate();
            else
                SDL_JoystickUpdate();
            if (!pad->attached)
                return InputResult::InputLost;
            // The pad's effect may belong to its other device (the force-feedback one).
            for (Device* d : owner.m_devices)
                if (d->pad == pad && d->effect)
                    d->effect->renew();
        }
        return InputResult::Ok;
    }
    InputResult getState(void* out, std::size_t size) override
    {
        // The size must be exactly that of the format set before, since the copies below write
        // size bytes.
        if (!out || size != InputFormatSize(format))
            return InputResult::Failed;
        owner.pumpIfAlone();
        const InputResult r = readable();
        if (r != InputResult::Ok)
            return r;
        if (kind == Kind::Keyboard)
            std::memcpy(out, owner.m_keys, size);
        else if (kind == Kind::Mouse)
        {
            std::memcpy(out, &owner.m_mouse, size);
            // Movement counts from one read to the next, so it starts at zero again; the buttons
            // keep their state. The sums are the owner's, so two mouse devices would split the
            // movement between them.
            owner.m_mouse.x = owner.m_mouse.y = owner.m_mouse.wheel = 0;
        }
        else
        {
            JoystickState s;
            readPad(s);
            std::memcpy(out, &s, size);
        }
        return InputResult::Ok;
    }
    InputResult keyName(std::uint32_t offset, std::u16string& out) override
    {
        out.clear();
        if (kind != Kind::Keyboard || offset >= 256)
            return InputResult::Failed;
        const int sc = SdlScancodeOfKeyCode(offset);
        if (sc == 0)
            return InputResult::Failed;
        // The name under the current layout comes first; a key without one falls back to the
        // layout-independent scancode name.
        const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc)));
        if (!name || !name[0])
            name = SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
        if (!name || !name[0])
            return InputResult::Failed;
        out = Utf16(name);
        return InputResult::Ok;
    }
    InputResult createSineEffect(const SineEffectParams&, InputEffect*& out) override
    {
        out = nullptr;
        if (kind != Kind::Pad || effect)
            return InputResult::Failed;
        if (!pad->attached)
            return InputResult::InputLost;
        // Made before it is known to work, because usable depends on what the constructor got from
        // SDL. device is still null on the failure path, so a plain delete is enough.
        auto* e = new Effect(*pad);
        if (!e->usable())
        {
            delete e;
            return InputResult::Failed;
        }
        e->device = this;
        effect = e;
        out = e;
        return InputResult::Ok;
    }
    void release() override
    {
        // Leaves the owner's list first, as the loops over m_devices would otherwise meet a
        // deleted device. There is no reference count: one release ends the device.
        auto& list = owner.m_devices;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        delete this;
    }

    InputResult readable()
    {
        if (kind == Kind::Pad && !pad->attached)
            return InputResult::InputLost;
        if (!acquired)
        {
            // After a loss of focus the first read returns InputLost and later ones NotAcquired,
            // until acquire succeeds. A pad that is unplugged returns InputLost each time instead.
            if (lostPending)
            {
                lostPending = false;
                return InputResult::InputLost;
            }
            return InputResult::NotAcquired;
        }
        return InputResult::Ok;
    }

    std::int32_t axis(int index, int value) const
    {
        return Scale(value, ranges[index].min, ranges[index].max);
    }
    std::int32_t centre(int index) const { return axis(index, 0); }

    void readPad(JoystickState& s) const
    {
        if (SDL_GameController* gc = pad->controller)
        {
            const int lt = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            const int rt = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            s.x = axis(0, SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX));
            s.y = axis(1, SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY));
            // Both triggers share one axis, each running from 0 to 32767: left alone gives 32767,
            // right alone -32767, and both fully pressed cancel to the centre.
            s.z = axis(2, std::clamp(lt - rt, -32767, 32767));
            s.rx = axis(3, SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTX));
            s.ry = axis(4, SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTY));
            s.rz = centre(5);
            s.slider[0] = centre(6);
            s.slider[1] = centre(7);
            static constexpr SDL_GameControllerButton kButtons[] = {SDL_CONTROLLER_BUTTON_A,
                                                                    SDL_CONTROLLER_BUTTON_B,
                                                                    SDL_CONTROLLER_BUTTON_X,
                                                                    SDL_CONTROLLER_BUTTON_Y,
                                                                    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                                    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                                    SDL_CONTROLLER_BUTTON_BACK,
                                                                    SDL_CONTROLLER_BUTTON_START,
                                                                    SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                                    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                                    SDL_CONTROLLER_BUTTON_GUIDE};
            for (int i = 0; i < 11; ++i)
                s.buttons[i] = SDL_GameControllerGetButton(gc, kButtons[i]) ? 0x80 : 0;
            Uint8 hat = SDL_HAT_CENTERED;
            if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_UP))
                hat |= SDL_HAT_UP;
            if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
                hat |= SDL_HAT_DOWN;
            if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
                hat |= SDL_HAT_LEFT;
            if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
                hat |= SDL_HAT_RIGHT;
            // Up and right held together give the bits of SDL_HAT_RIGHTUP and so 4500.
            s.hat[0] = HatDegrees(hat);
            return;
        }
        SDL_Joystick* j = pad->joystick;
        const int axes = SDL_JoystickNumAxes(j);
        // The order follows the offsets reported by objects, so SDL axis i uses ranges[i]. Axes
        // the pad lacks read as the centre of their range.
        std::int32_t* fields[7] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0]};
        for (int i = 0; i < 7; ++i)
            *fields[i] = i < axes ? axis(i, SDL_JoystickGetAxis(j, i)) : centre(i);
        s.slider[1] = centre(7);
        const int hats = std::min(SDL_JoystickNumHats(j), 4);
        for (int i = 0; i < hats; ++i)
            s.hat[i] = HatDegrees(SDL_JoystickGetHat(j, i));
        const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
        for (int i = 0; i < buttons; ++i)
            s.buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    }

    struct Range
    {
        std::int32_t min;
        std::int32_t max;
    };

    SdlInput& owner;
    Kind kind;
    SdlInput::Pad* pad;
    std::uint32_t coop = 0;
    InputFormat format = InputFormat::None;
    Range ranges[8];
    bool acquired = false;
    bool lostPending = false;
    Effect* effect = nullptr;
};

void SdlInput::Effect::release()
{
    // The device must forget the effect before it is deleted, or its destructor would release it a
    // second time. Defined down here because it needs the full Device type.
    if (device)
        device->effect = nullptr;
    delete this;
}

SdlInput::SdlInput() = default;

SdlInput::~SdlInput()
{
    close();
}

InputResult SdlInput::open()
{
    if (m_open)
        return InputResult::Ok;
    // The window may start SDL after this; its own signal handlers stay off either way. Joystick
    // state must not freeze while no window has focus: the focus rule is applied here instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return InputResult::Failed;
    // Failure here is not fatal: m_haptics stays false, and pads can still rumble without the
    // haptic subsystem.
    m_haptics = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    m_open = true;
    // -1 means that no focus event has come yet; focused() then decides by windows and driver.
    m_focus = -1;
    std::memset(m_keys, 0, sizeof m_keys);
    m_mouse = {};
    SdlSetEventListener(this);
    // Takes in pads already attached. An added event that comes for the same pad later does no
    // harm, since openPad knows it by identity.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        openPad(i);
    return InputResult::Ok;
}

void SdlInput::close()
{
    if (!m_open)
        return;
    // The order counts: the listener goes first so that no event reaches a half-closed object,
    // then devices and their effects while the pad handles are open, then the pads, and the
    // subsystems last.
    SdlSetEventListener(nullptr);
    // release takes the device out of the list, which is what ends this loop.
    while (!m_devices.empty())
        m_devices.back()->release();
    for (auto& p : m_pads)
        detach(*p);
    m_pads.clear();
    if (m_haptics)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_haptics = false;
    m_open = false;
}

void SdlInput::openPad(int deviceIndex)
{
    const InputGuid id = IdentityOf(deviceIndex);
    // A known identity takes its old entry back, so devices made before the unplugging work with
    // the new handles. A new pad that fails to open is not kept.
    for (auto& p : m_pads)
        if (p->identity == id)
        {
            if (!p->attached)
                attach(*p, deviceIndex);
            return;
        }
    auto pad = std::make_unique<Pad>();
    pad->identity = id;
    pad->product = ProductOf(deviceIndex);
    const char* name = SDL_JoystickNameForIndex(deviceIndex);
    pad->name = name ? name : "";
    attach(*pad, deviceIndex);
    if (pad->attached)
        m_pads.push_back(std::move(pad));
}

void SdlInput::attach(Pad& pad, int deviceIndex)
{
    if (SDL_IsGameController(deviceIndex))
    {
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        pad.joystick = pad.controller ? SDL_GameControllerGetJoystick(pad.controller) : nullptr;
    }
    // Also reached when the controller failed to open, so such a pad is still usable as a plain
    // joystick.
    if (!pad.joystick)
        pad.joystick = SDL_JoystickOpen(deviceIndex);
    if (!pad.joystick)
        return;
    pad.instanceId = SDL_JoystickInstanceID(pad.joystick);
    pad.attached = true;
    pad.rumble = pad.controller ? SDL_GameControllerHasRumble(pad.controller) == SDL_TRUE
                                : SDL_JoystickHasRumble(pad.joystick) == SDL_TRUE;
    if (m_haptics && SDL_JoystickIsHaptic(pad.joystick) == SDL_TRUE)
    {
        pad.haptic = SDL_HapticOpenFromJoystick(pad.joystick);
        if (pad.haptic && (SDL_HapticQuery(pad.haptic) & SDL_HAPTIC_SINE))
        {
            pad.hapticSine = true;
            pad.hapticAxes = SDL_HapticNumAxes(pad.haptic);
            if (SDL_HapticQuery(pad.haptic) & SDL_HAPTIC_GAIN)
                SDL_HapticSetGain(pad.haptic, 100);
        }
    }
    // Devices of a returning pad have to be acquired again. Their effect is created anew, as its
    // id went with the old haptic handle, but it is not started.
    for (Device* d : m_devices)
        if (d->pad == &pad)
        {
            d->acquired = false;
            d->lostPending = false;
            if (d->effect)
                d->effect->make();
        }
}

void SdlInput::detach(Pad& pad)
{
    // Effects go first, while haptic is open and attached is true, as drop tests both. The entry
    // itself stays in m_pads, and a second call finds null handles and closes nothing.
    for (Device* d : m_devices)
        if (d->pad == &pad && d->effect)
        {
            d->effect->drop();
            d->effect->playing = false;
        }
    if (pad.haptic)
        SDL_HapticClose(pad.haptic);
    // Closing the controller also gives up the joystick it opened, so just one of the two is
    // closed.
    if (pad.controller)
        SDL_GameControllerClose(pad.controller);
    else if (pad.joystick)
        SDL_JoystickClose(pad.joystick);
    pad.haptic = nullptr;
    pad.controller = nullptr;
    pad.joystick = nullptr;
    pad.hapticSine = false;
    pad.rumble = false;
    pad.instanceId = -1;
    pad.attached = false;
}

InputResult SdlInput::enumeratePads(bool forceFeedbackOnly,
                                    const std::function<bool(const PadInstance&)>& visit)
{
    if (!m_open)
        return InputResult::Failed;
    // visit returns false to stop. It must not do anything that adds pads, as that would change
    // the list under this loop.
    for (auto& p : m_pads)
    {
        if (!p->attached || (forceFeedbackOnly && !p->hapticSine && !p->rumble))
            continue;
        PadInstance inst;
        inst.instance = p->identity;
        inst.product = p->product;
        inst.instanceName = p->name;
        inst.productName = p->name;
        if (!visit(inst))
            break;
    }
    return InputResult::Ok;
}

InputResult SdlInput::createKeyboard(InputDevice*& out)
{
    out = nullptr;
    if (!m_open)
        return InputResult::Failed;
    // The caller ends the device with release; close does it for devices still left, and their
    // pointers are dead after that.
    auto* d = new Device(*this, Device::Kind::Keyboard, nullptr);
    m_devices.push_back(d);
    out = d;
    return InputResult::Ok;
}

InputResult SdlInput::createMouse(InputDevice*& out)
{
    out = nullptr;
    if (!m_open)
        return InputResult::Failed;
    auto* d = new Device(*this, Device::Kind::Mouse, nullptr);
    m_devices.push_back(d);
    out = d;
    return InputResult::Ok;
}

InputResult SdlInput::createPad(const InputGuid& instance, InputDevice*& out)
{
    out = nullptr;
    if (!m_open)
        return InputResult::Failed;
    // An unplugged pad is still in the list but can't be opened. More than one device may share a
    // pad, so input and force feedback can use separate ones.
    for (auto& p : m_pads)
        if (p->identity == instance && p->attached)
        {
            auto* d = new Device(*this, Device::Kind::Pad, p.get());
            m_devices.push_back(d);
            out = d;
            return InputResult::Ok;
        }
    return InputResult::Failed;
}

bool SdlInput::japaneseLayout()
{
    // SDL names no keyboard layout: the locale stands in for it.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    {
        const char* value = GetOs().GetEnv(name);
        // The first variable that is set and not empty decides, in the usual locale order:
        // LC_ALL=en_US wins over LANG=ja_JP and gives false.
        if (value && value[0])
            return value[0] == 'j' && value[1] == 'a';
    }
    return false;
}

bool SdlInput::focused() const
{
    if (m_focus >= 0)
        return m_focus == 1;
    return SdlWindowsAlive() == 0 || DriverNeverFocuses();
}

void SdlInput::unacquireAll(bool lost)
{
    for (Device* d : m_devices)
        if (d->acquired)
        {
            d->unacquire();
            // Set after unacquire, which clears the flag itself.
            d->lostPending = lost;
        }
}

void SdlInput::onFocus(bool focused)
{
    m_focus = focused ? 1 : 0;
    // Cleared on gain as well as loss: a key let go while another window had focus sends no
    // release here and would stay down.
    std::memset(m_keys, 0, sizeof m_keys);
    m_mouse = {};
    if (!focused)
        unacquireAll(true);
}

void SdlInput::pumpIfAlone()
{
    // Takes what is queued (pushed events, device changes posted by SDL_JoystickUpdate) without
    // pumping the platform again.
    if (SdlWindowsAlive() != 0 || !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        return;
    SDL_Event events[32];
    int n = 0;
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < n; ++i)
            onEvent(events[i]);
}

void SdlInput::pumpEvents()
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
        onEvent(e);
}

void SdlInput::onEvent(const SDL_Event& e)
{
    switch (e.type)
    {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Repeats are dropped, as the key is already marked down. Code 0 means the scancode
            // has no entry, so nothing is stored.
            if (!e.key.repeat)
                if (const std::uint8_t code = SdlKeyCodeOfScancode(e.key.keysym.scancode))
                    m_keys[code] = e.type == SDL_KEYDOWN ? 0x80 : 0;
            break;
        case SDL_MOUSEMOTION:
            m_mouse.x += e.motion.xrel;
            m_mouse.y += e.motion.yrel;
            break;
        case SDL_MOUSEWHEEL:
        {
            const std::int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            // A notch counts 120, so two notches add 240. A flipped wheel has its sign turned back
            // first.
            m_mouse.wheel += notches * 120;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            // Indexed by SDL's button number: left 1 goes to 0, middle 2 to 2, right 3 to 1, and
            // the two extra buttons to 3 and 4. Slot 0 is no button.
            static constexpr int kButton[] = {-1, 0, 2, 1, 3, 4};
            if (e.button.button < 6 && kButton[e.button.button] >= 0)
                m_mouse.buttons[kButton[e.button.button]] = e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
            break;
        }
        case SDL_JOYDEVICEADDED:
            // For an added pad which is a device index; for a removed one it is the instance id,
            // hence the search below.
            openPad(e.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            for (auto& p : m_pads)
                if (p->attached && p->instanceId == e.jdevice.which)
                    detach(*p);
            break;
        default:
            break;
    }
}

} // namespace host
