/*
 * Tests the input back ends: the table between SDL scancodes and one-byte key codes, focus
 * handling without SDL, and the SDL devices fed with virtual pads and pushed events. In the pad
 * tests a virtual joystick is attached, found again by enumeration, configured and acquired, and
 * then its values are set through the SDL handle and read back through the device. Motor output
 * takes the opposite way and ends in a static list that the tests inspect. Reads need an acquired
 * device, and after a loss the device has to be acquired again.
 */
#include "Host/Null/NullInput.h"
#include "Host/Null/NullWindow.h"
#include "Host/Sdl/SdlInput.h"
#include "Host/Sdl/SdlKeyCodes.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

using host::InputResult;

TEST(HostInputKeyCodes, ScancodesGiveTheSetOneCodes)
{
    // A pair that has to hold in both directions.
    struct Case
    {
        SDL_Scancode sc;
        std::uint8_t code;
    };
    // Keys with a twin elsewhere on the keyboard differ from it by 0x80: Return is 0x1C and keypad
    // Enter 0x9C, keypad 8 is 0x48 and the up arrow 0xC8.
    const Case cases[] = {{SDL_SCANCODE_ESCAPE, 0x01},
                          {SDL_SCANCODE_EQUALS, 0x0D},
                          {SDL_SCANCODE_BACKSPACE, 0x0E},
                          {SDL_SCANCODE_TAB, 0x0F},
                          {SDL_SCANCODE_W, 0x11},
                          {SDL_SCANCODE_RETURN, 0x1C},
                          {SDL_SCANCODE_A, 0x1E},
                          {SDL_SCANCODE_LALT, 0x38},
                          {SDL_SCANCODE_SPACE, 0x39},
                          {SDL_SCANCODE_CAPSLOCK, 0x3A},
                          {SDL_SCANCODE_KP_7, 0x47},
                          {SDL_SCANCODE_KP_8, 0x48},
                          {SDL_SCANCODE_KP_9, 0x49},
                          {SDL_SCANCODE_KP_MINUS, 0x4A},
                          {SDL_SCANCODE_KP_4, 0x4B},
                          {SDL_SCANCODE_KP_5, 0x4C},
                          {SDL_SCANCODE_KP_6, 0x4D},
                          {SDL_SCANCODE_KP_PLUS, 0x4E},
                          {SDL_SCANCODE_UP, 0xC8},
                          {SDL_SCANCODE_LEFT, 0xCB},
                          {SDL_SCANCODE_RIGHT, 0xCD},
                          {SDL_SCANCODE_DOWN, 0xD0},
                          {SDL_SCANCODE_KP_ENTER, 0x9C},
                          {SDL_SCANCODE_RCTRL, 0x9D},
                          {SDL_SCANCODE_KP_DIVIDE, 0xB5},
                          {SDL_SCANCODE_PRINTSCREEN, 0xB7},
                          {SDL_SCANCODE_RALT, 0xB8},
                          {SDL_SCANCODE_PAUSE, 0xC5},
                          {SDL_SCANCODE_HOME, 0xC7},
                          {SDL_SCANCODE_DELETE, 0xD3},
                          {SDL_SCANCODE_LGUI, 0xDB},
                          {SDL_SCANCODE_RGUI, 0xDC},
                          {SDL_SCANCODE_APPLICATION, 0xDD},
                          {SDL_SCANCODE_F13, 0x64},
                          {SDL_SCANCODE_F15, 0x66},
                          {SDL_SCANCODE_INTERNATIONAL2, 0x70},
                          {SDL_SCANCODE_INTERNATIONAL4, 0x79},
                          {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
                          {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
                          {SDL_SCANCODE_LANG2, 0x94}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(host::SdlKeyCodeOfScancode(c.sc), c.code) << SDL_GetScancodeName(c.sc);
        EXPECT_EQ(host::SdlScancodeOfKeyCode(c.code), c.sc) << int(c.code);
    }
    // 0 means no key. It is the answer for an unknown scancode, for values just outside SDL's
    // range on either side, and for a code that does not fit in a byte.
    EXPECT_EQ(host::SdlKeyCodeOfScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(host::SdlKeyCodeOfScancode(-1), 0);
    EXPECT_EQ(host::SdlKeyCodeOfScancode(SDL_NUM_SCANCODES), 0);
    EXPECT_EQ(host::SdlScancodeOfKeyCode(256), 0);
    // Every key of a full keyboard has a code, and no two keys of it share one.
    std::vector<int> seen(256, 0);
    // The two loops cover the main block with the keypad, then the eight modifiers, which SDL
    // numbers in a separate range. Scancodes in between, such as F13, are left to the table above.
    for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_KP_PERIOD; ++sc)
        ++seen[host::SdlKeyCodeOfScancode(sc)];
    for (int sc = SDL_SCANCODE_LCTRL; sc <= SDL_SCANCODE_RGUI; ++sc)
        ++seen[host::SdlKeyCodeOfScancode(sc)];
    // A scancode without a code would have been counted here.
    EXPECT_EQ(seen[0], 0);
    // 0x2B is the one code that two scancodes may share.
    for (int code = 1; code < 256; ++code)
        EXPECT_LE(seen[code], code == 0x2B ? 2 : 1) << code;
}

TEST(HostInputNull, FocusFollowsTheWindowAndLostReadsComeOnce)
{
    host::NullInput in;
    host::NullWindow window;
    in.followWindow(window);
    ASSERT_EQ(in.open(), InputResult::Ok);
    host::InputDevice* kb = nullptr;
    ASSERT_EQ(in.createKeyboard(kb), InputResult::Ok);
    kb->setCooperativeLevel(host::kInputForeground | host::kInputNonExclusive);
    kb->setDataFormat(host::InputFormat::Keyboard);
    EXPECT_EQ(kb->acquire(), InputResult::Ok);
    // The 0 tells the application that it is no longer active. The loop below then takes out the
    // scripted messages before the keyboard is read.
    window.script(1, host::WindowMessage::ActivateApp, 0);
    host::WindowEvent e;
    while (window.peekMessage(e))
    {
    }
    host::KeyboardState s;
    // The loss is reported by one read only. After that the device simply counts as not acquired,
    // and a foreground device cannot be acquired while the focus is away.
    EXPECT_EQ(kb->getState(&s, sizeof s), InputResult::InputLost);
    EXPECT_EQ(kb->getState(&s, sizeof s), InputResult::NotAcquired);
    EXPECT_EQ(kb->acquire(), InputResult::Denied);
    // The device is not acquired at this point, yet the answer is Failed, so a wrong size is
    // noticed before the state of the device matters.
    EXPECT_EQ(kb->getState(&s, 3), InputResult::Failed) << "a wrong size";
    kb->release();
    EXPECT_EQ(in.liveDevices(), 0);
}

// SDL with virtual pads; no video is needed.
class HostInputSdl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            GTEST_SKIP() << "no SDL joystick subsystem";
        // Set only after SDL has started the subsystem, so that TearDown, which also runs after a
        // skip, quits it just when it was started.
        m_joystick = true;
        if (input.open() != InputResult::Ok)
            GTEST_SKIP() << "SDL input could not start";
        // The list is static and outlives the fixture object, so values from an earlier test would
        // still be in it.
        g_rumbles.clear();
    }
    void TearDown() override
    {
        // The devices are released while the input object that made them is still open. The test's
        // own joystick handles are closed after that, and the subsystem is quit last.
        for (InputDevice* d : devices)
            d->release();
        input.close();
        for (SDL_Joystick* j : handles)
            SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        if (m_joystick)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    using InputDevice = host::InputDevice;

    // SDL calls this in place of real motors, and 0 reports success. A plain function pointer
    // cannot carry the fixture object, which is why the function and its list are static.
    static int Rumble(void*, Uint16 low, Uint16 high)
    {
        g_rumbles.push_back({low, high});
        return 0;
    }

    // Attaches a virtual pad; the handle sets its values. -1 when none could be made.
    int Attach(SDL_JoystickType type, int axes, int buttons, int hats, const char* name)
    {
        // The description is zeroed first so that the callbacks not set here stay null. Setting
        // Rumble is what makes the pad appear to have motors.
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        desc.Rumble = &HostInputSdl::Rumble;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0)
            return -1;
        // The test keeps a handle of its own, because SDL sets virtual axes, buttons and hats
        // through an open joystick. Pads are stored in the order of attaching.
        handles.push_back(SDL_JoystickOpen(index));
        // Lets the back end take in SDL's device events before a test enumerates the pads.
        input.pumpEvents();
        return index;
    }

    // The device of the n-th enumerated pad, ready to read.
    InputDevice* Pad(int n)
    {
        // Answering true keeps the enumeration going, so all pads are collected before the n-th is
        // chosen. An n past the end gives null, as does a pad that cannot be created.
        std::vector<host::PadInstance> pads;
        input.enumeratePads(false,
                            [&](const host::PadInstance& p)
                            {
                                pads.push_back(p);
                                return true;
                            });
        if (n >= static_cast<int>(pads.size()))
            return nullptr;
        InputDevice* d = nullptr;
        if (input.createPad(pads[static_cast<std::size_t>(n)].instance, d) != InputResult::Ok)
            return nullptr;
        // From here on TearDown releases the device, so a test must not do so itself.
        devices.push_back(d);
        d->setDataFormat(host::InputFormat::Joystick);
        d->setCooperativeLevel(host::kInputForeground | host::kInputNonExclusive);
        // The object list tells which offsets are absolute axes, and only those are given a range.
        // It is symmetric, so a centred stick reads 0. All of this is set before the device is
        // acquired.
        std::vector<host::InputObject> objects;
        d->objects(objects);
        for (const auto& o : objects)
            if (o.absoluteAxis)
                d->setAxisRange(o.offset, -32767, 32767);
        d->acquire();
        return d;
    }

    // Polls first so that values just set on the virtual pad are in the state. A failed read is
    // recorded as a failure, but the test goes on.
    static host::JoystickState Read(InputDevice* d)
    {
        host::JoystickState s;
        d->poll();
        EXPECT_EQ(d->getState(&s, sizeof s), InputResult::Ok);
        return s;
    }

    // Puts a key event into SDL's queue and does nothing more. The tests do not pump after it, so
    // the next getState has to take the event in.
    static void Push(Uint32 type, SDL_Scancode sc)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.keysym.scancode = sc;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }

    struct RumbleValues
    {
        Uint16 low, high;
    };
    // Filled by Rumble in order of arrival, so the last entry is what the motors were told most
    // recently.
    static inline std::vector<RumbleValues> g_rumbles;

    host::SdlInput input;
    // Released by TearDown, including the keyboard and mouse that a test adds itself.
    std::vector<InputDevice*> devices;
    std::vector<SDL_Joystick*> handles;
    bool m_joystick = false;
};

TEST_F(HostInputSdl, JoystickAxesAndHatsReadInTheirRanges)
{
    // Seven axes are needed to reach the slider: axis 0 arrives as x and axis 6 as the first
    // slider.
    ASSERT_GE(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 7, 12, 1, "test joystick"), 0);
    InputDevice* pad = Pad(0);
    ASSERT_NE(pad, nullptr);
    host::InputCaps caps;
    ASSERT_EQ(pad->getCaps(caps), InputResult::Ok);
    EXPECT_EQ(caps.axes, 7u);
    EXPECT_EQ(caps.buttons, 12u);
    EXPECT_TRUE(caps.forceFeedback) << "rumble motors";
    SDL_Joystick* j = handles[0];
    // The raw range has one more step below zero than above, so -32768 has to come out as -32767,
    // while 16384 passes unchanged.
    for (const auto& [v, expect] : {std::pair{-32768, -32767}, {0, 0}, {32767, 32767}, {16384, 16384}})
    {
        SDL_JoystickSetVirtualAxis(j, 0, static_cast<Sint16>(v));
        SDL_JoystickSetVirtualAxis(j, 6, static_cast<Sint16>(v));
        const host::JoystickState s = Read(pad);
        EXPECT_EQ(s.x, expect) << v;
        EXPECT_EQ(s.slider[0], expect) << v;
    }
    // Directions are hundredths of a degree clockwise from up, so right is 9000. Up is already 0,
    // and a centred hat therefore needs a value of its own.
    const std::pair<Uint8, std::uint32_t> hats[] = {{SDL_HAT_UP, 0},
                                                    {SDL_HAT_RIGHTUP, 4500},
                                                    {SDL_HAT_RIGHT, 9000},
                                                    {SDL_HAT_RIGHTDOWN, 13500},
                                                    {SDL_HAT_DOWN, 18000},
                                                    {SDL_HAT_LEFTDOWN, 22500},
                                                    {SDL_HAT_LEFT, 27000},
                                                    {SDL_HAT_LEFTUP, 31500},
                                                    {SDL_HAT_CENTERED, host::kHatCentred}};
    for (const auto& [hat, degrees] : hats)
    {
        SDL_JoystickSetVirtualHat(j, 0, hat);
        EXPECT_EQ(Read(pad).hat[0], degrees) << int(hat);
    }
    // Button 11 is the last of the twelve, and a pressed button reads 0x80.
    SDL_JoystickSetVirtualButton(j, 11, SDL_PRESSED);
    EXPECT_EQ(Read(pad).buttons[11], 0x80);
}

TEST_F(HostInputSdl, GameControllerButtonsAndDpad)
{
    ASSERT_GE(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, "test controller"), 0);
    InputDevice* pad = Pad(0);
    ASSERT_NE(pad, nullptr);
    host::InputCaps caps;
    ASSERT_EQ(pad->getCaps(caps), InputResult::Ok);
    // The pad has 15 raw buttons. Four of them are the d-pad, which is reported as a hat, and that
    // leaves 11. The later checks rely on this mapping, so the test stops here if it is missing.
    ASSERT_EQ(caps.buttons, 11u) << "opened as a game controller";
    SDL_Joystick* j = handles[0];
    SDL_JoystickSetVirtualButton(j, 0, SDL_PRESSED);  // A
    SDL_JoystickSetVirtualButton(j, 11, SDL_PRESSED); // d-pad up
    // Axis 1 is the vertical one of the left stick, and its lowest raw value ends at the lower
    // limit set by Pad.
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    host::JoystickState s = Read(pad);
    EXPECT_EQ(s.buttons[0], 0x80) << "A is the first button";
    EXPECT_EQ(s.buttons[1], 0);
    EXPECT_EQ(s.hat[0], 0u) << "the d-pad is hat 0";
    EXPECT_EQ(s.y, -32767);
    EXPECT_EQ(s.rz, 0) << "missing axes read the centre";
}

TEST_F(HostInputSdl, UnpluggedPadIsLostAndComesBackUnderItsIdentity)
{
    ASSERT_GE(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1, "test replug"), 0);
    // The identities are noted before the pad is unplugged, to be compared with those found after
    // its return.
    std::vector<host::InputGuid> before;
    input.enumeratePads(false,
                        [&](const host::PadInstance& p)
                        {
                            before.push_back(p.instance);
                            return true;
                        });
    ASSERT_EQ(before.size(), 1u);
    InputDevice* pad = Pad(0);
    ASSERT_NE(pad, nullptr);
    host::InputEffect* effect = nullptr;
    ASSERT_EQ(pad->createSineEffect({}, effect), InputResult::Ok);
    ASSERT_EQ(effect->start(1), InputResult::Ok);
    ASSERT_FALSE(g_rumbles.empty());
    // An effect with default parameters drives the low motor at 0x8000 of 0xFFFF, about half
    // strength. Stopping it has to send a 0, or the motor would keep running.
    EXPECT_EQ(g_rumbles.back().low, 0x8000);
    ASSERT_EQ(effect->stop(), InputResult::Ok);
    EXPECT_EQ(g_rumbles.back().low, 0);

    SDL_JoystickClose(handles[0]);
    // The closed handle is dropped so that TearDown does not close it twice, and so that the pad
    // attached later is handles[0] again.
    handles.clear();
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    EXPECT_EQ(pad->poll(), InputResult::InputLost);
    host::JoystickState s;
    // Unlike a loss of focus, a missing pad goes on answering InputLost, to a second read, to
    // acquire and to its effect alike.
    EXPECT_EQ(pad->getState(&s, sizeof s), InputResult::InputLost);
    EXPECT_EQ(pad->acquire(), InputResult::InputLost);
    EXPECT_EQ(effect->start(1), InputResult::InputLost);

    // The same type, counts and name describe the pad as before, so that it can be recognised as
    // the same one.
    ASSERT_GE(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1, "test replug"), 0);
    // The old device object and its effect are used again without being created anew; acquiring is
    // enough to connect them to the returned pad.
    EXPECT_EQ(pad->acquire(), InputResult::Ok);
    SDL_JoystickSetVirtualAxis(handles[0], 0, 32767);
    EXPECT_EQ(Read(pad).x, 32767);
    // Emptied so that an entry found after the start can only come from the returned pad.
    g_rumbles.clear();
    EXPECT_EQ(effect->start(1), InputResult::Ok);
    EXPECT_FALSE(g_rumbles.empty());
    std::vector<host::InputGuid> after;
    input.enumeratePads(false,
                        [&](const host::PadInstance& p)
                        {
                            after.push_back(p.instance);
                            return true;
                        });
    EXPECT_EQ(after, before);
}

TEST_F(HostInputSdl, PushedEventsDriveKeyboardAndMouse)
{
    InputDevice* kb = nullptr;
    InputDevice* mouse = nullptr;
    ASSERT_EQ(input.createKeyboard(kb), InputResult::Ok);
    // Each device is handed to TearDown as soon as it exists, because a failing ASSERT below would
    // leave the test early.
    devices.push_back(kb);
    ASSERT_EQ(input.createMouse(mouse), InputResult::Ok);
    devices.push_back(mouse);
    kb->setDataFormat(host::InputFormat::Keyboard);
    kb->setCooperativeLevel(host::kInputForeground | host::kInputNonExclusive);
    mouse->setDataFormat(host::InputFormat::Mouse);
    mouse->setCooperativeLevel(host::kInputForeground | host::kInputNonExclusive);
    ASSERT_EQ(kb->acquire(), InputResult::Ok) << "no window counts as focused";
    ASSERT_EQ(mouse->acquire(), InputResult::Ok);

    Push(SDL_KEYDOWN, SDL_SCANCODE_W);
    Push(SDL_KEYDOWN, SDL_SCANCODE_UP);
    host::KeyboardState keys;
    ASSERT_EQ(kb->getState(&keys, sizeof keys), InputResult::Ok);
    EXPECT_EQ(keys.keys[0x11], 0x80);
    EXPECT_EQ(keys.keys[0xC8], 0x80);
    // Only W is let go. The up arrow stays down on purpose, for the check after the focus change.
    Push(SDL_KEYUP, SDL_SCANCODE_W);
    ASSERT_EQ(kb->getState(&keys, sizeof keys), InputResult::Ok);
    EXPECT_EQ(keys.keys[0x11], 0);

    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    SDL_PushEvent(&e);
    // The event is reused and still is a wheel event. Flipped turns its 1 into -1, so the two add
    // up to one notch, 2 - 1, and a notch counts 120.
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&e);
    // The event types share one union, so it is zeroed before each change of type to keep the
    // wheel's values out of the motion fields.
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 40;
    e.motion.yrel = -3;
    SDL_PushEvent(&e);
    // Pushing the same motion twice shows that movement adds up between reads: 40 + 40 is 80 and
    // -3 - 3 is -6.
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    host::MouseState m;
    ASSERT_EQ(mouse->getState(&m, sizeof m), InputResult::Ok);
    EXPECT_EQ(m.wheel, 120) << "two notches away, one flipped";
    EXPECT_EQ(m.x, 80);
    EXPECT_EQ(m.y, -6);
    EXPECT_EQ(m.buttons[1], 0x80) << "the right button is button 1";
    // No event came in between, so the second read finds no movement.
    ASSERT_EQ(mouse->getState(&m, sizeof m), InputResult::Ok);
    EXPECT_EQ(m.x, 0) << "movement since the last read";

    // Focus lost: the keys clear, the first read is lost, then not acquired, then denied.
    input.onFocus(false);
    EXPECT_EQ(kb->getState(&keys, sizeof keys), InputResult::InputLost);
    EXPECT_EQ(kb->getState(&keys, sizeof keys), InputResult::NotAcquired);
    EXPECT_EQ(kb->acquire(), InputResult::Denied);
    input.onFocus(true);
    EXPECT_EQ(kb->acquire(), InputResult::Ok);
    ASSERT_EQ(kb->getState(&keys, sizeof keys), InputResult::Ok);
    // No release of the up arrow was ever pushed, so this 0 can only come from the clearing.
    EXPECT_EQ(keys.keys[0xC8], 0) << "cleared with the focus change";

    // Names are looked up by key code, not by SDL scancode: 0x11 is W.
    std::u16string name;
    EXPECT_EQ(kb->keyName(0x11, name), InputResult::Ok);
    EXPECT_EQ(name, u"W");
    EXPECT_EQ(kb->keyName(0x1C, name), InputResult::Ok);
    EXPECT_EQ(name, u"Return");
    EXPECT_EQ(kb->keyName(0xC8, name), InputResult::Ok);
    EXPECT_EQ(name, u"Up");
    // Both ends are refused: 256 lies past the one-byte codes and 0 stands for no key.
    EXPECT_NE(kb->keyName(256, name), InputResult::Ok);
    EXPECT_NE(kb->keyName(0, name), InputResult::Ok);
}

} // namespace
