/*
 * Polls the keyboard, mouse and joysticks once per Update and merges them into one PadState. Init
 * opens the host back end, creates the devices and acquires them; Update reads nothing until an
 * Acquire has succeeded. The keyboard sets its bits in the shared state during Update, while mouse
 * and joystick readings wait in their own blocks until GetPadData copies them in for the port
 * asked for. PadSource passes that record on to its callers. Rumble runs through a separate force
 * feedback device, and Shutdown releases everything and closes the back end.
 */
#include "Platform/PadManager.h"

#include "Platform/DebugPrint.h"
#include "Platform/InputMaps.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"

#include <algorithm>
#include <cstring>

namespace
{

PadManager g_padManager;

// Bounds the acquire loops, so a device that stays lost cannot hold up a poll for ever.
constexpr int kReacquireAttempts = 5;

// The descriptor table: ids 1..10 signed 16-bit, 11..298 bits.
struct ControlTable
{
    std::uint32_t entries[kControlCount];
    ControlTable()
    {
        // The entry of an id sits at id - 1, with the id in the low bits and the kind above them:
        // id 10 gives 0x0002000A, id 11 gives 0x0020000B.
        for (int id = 1; id <= kControlCount; ++id)
            entries[id - 1] = (id <= 10 ? 0x00020000u : 0x00200000u) | static_cast<std::uint32_t>(id);
    }
};
const ControlTable g_controls;

std::int16_t Clamp16(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// Builds the value from single bytes, lowest first, so p needs no alignment. The bytes are widened
// to unsigned before shifting, since a top byte of 0x80 or more would not fit a signed shift.
std::int32_t ReadS32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The hat byte of a hat value in hundredths of degrees.
std::uint8_t HatBits(std::uint32_t hat)
{
    // Only the low word is compared, so both 0xFFFF and 0xFFFFFFFF count as a centred hat.
    if ((hat & 0xFFFF) == 0xFFFF)
        return 0;
    std::uint8_t bits = 0;
    // The ranges overlap, so a diagonal sets two bits: 4500 gives 0x01 and 0x04. The bounds are
    // strict, so exactly 9000 gives 0x04 alone.
    if (hat > 27000 || hat < 9000)
        bits |= 0x01;
    if (hat > 0 && hat < 18000)
        bits |= 0x04;
    if (hat > 9000 && hat < 27000)
        bits |= 0x10;
    if (hat > 18000)
        bits |= 0x40;
    return bits;
}

// KeyboardDevice::Poll keeps these codes out of the PadState under a Japanese layout; they still
// show in its current array.
bool IsJapaneseExcluded(std::uint32_t code)
{
    return code == 0x3A || code == 0x94 || code == 0x70;
}

} // namespace

// PadState

void PadState::Clear()
{
    std::memset(bytes, 0, sizeof bytes);
}

// Stores the low byte first, so -2 becomes FE FF. An index outside 0 to 9 is ignored, which
// protects the flag bytes behind the axes.
void PadState::SetAxis(int index, std::int16_t value)
{
    if (index < 0 || index >= kAxes)
        return;
    const auto u = static_cast<std::uint16_t>(value);
    bytes[2 * index] = static_cast<std::uint8_t>(u);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t PadState::Axis(int index) const
{
    if (index < 0 || index >= kAxes)
        return 0;
    // The bytes combine to a positive int, and the cast brings the sign back: FE FF is 0xFFFE,
    // read as -2.
    return static_cast<std::int16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

// The flags follow the 20 axis bytes. Id 72 is bit 61, which lands in byte 27 as bit 5. Axis ids
// give a negative bit and are refused.
void PadState::SetBit(int controlId)
{
    const int bit = controlId - 11;
    if (bit < 0 || bit >= kBitBytes * 8)
        return;
    bytes[2 * kAxes + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

bool PadState::Bit(int controlId) const
{
    const int bit = controlId - 11;
    if (bit < 0 || bit >= kBitBytes * 8)
        return false;
    return (bytes[2 * kAxes + bit / 8] >> (bit % 8)) & 1;
}

// PadSource

std::uint8_t PadSource::GetPortCount()
{
    // Ports stand for players, not pads: both exist as soon as keyboard and mouse are ready, even
    // with no joystick attached.
    const PadManager& pm = PadManager::Get();
    return pm.keyboardReady && pm.mouseReady ? 2 : 0;
}

bool PadSource::IsPortConnected(std::uint8_t port)
{
    return GetPadIndex(port) != 0xFF && port < 2 && port < GetPortCount();
}

std::uint32_t PadSource::GetControlCount(std::uint8_t port)
{
    return GetPadIndex(port) == 0xFF ? 0 : kControlCount;
}

const std::uint32_t* PadSource::GetControlTable(std::uint8_t port)
{
    return GetPadIndex(port) == 0xFF ? nullptr : g_controls.entries;
}

// The pointer leads into the manager's one shared state. A call for the other port overwrites the
// joystick part in place, so use or copy the bytes before asking again.
const std::uint8_t* PadSource::GetPortState(std::uint8_t port)
{
    const std::uint8_t index = GetPadIndex(port);
    if (index < 2 && index < GetPortCount())
        if (const PadState* s = PadManager::Get().GetPadData(port))
            return s->bytes;
    return nullptr;
}

// Ports map to themselves; 0xFF is the marker for no port that the other methods test for.
std::uint8_t PadSource::GetPadIndex(std::uint8_t port)
{
    return port < GetPortCount() ? port : 0xFF;
}

// cJoy and cJoyContainer

bool cJoy::Poll()
{
    if (!device)
        return false;
    host::InputResult r = device->poll();
    if (r == host::InputResult::Ok)
        return true;
    // Only a lost or unacquired device is worth another acquire; a different error ends the loop
    // at once.
    for (int attempts = 0; (r == host::InputResult::InputLost || r == host::InputResult::NotAcquired) &&
                           attempts < kReacquireAttempts;
         ++attempts)
        r = device->acquire();
    if (r != host::InputResult::Ok)
    {
        reacquired = false;
        return false;
    }
    // The first poll failed, so the device is polled again now that it is acquired, before the
    // container reads its state.
    device->poll();
    // Tells cJoyContainer::Poll to treat what is held now as already held before.
    reacquired = true;
    return true;
}

// A joystick is usable only if its format, cooperative level, capabilities and axis ranges were
// all accepted. One usable joystick is enough for a true result.
bool cJoyContainer::Configure(bool fullScreen)
{
    bool any = false;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        cJoy& j = joys[i];
        bool ok = j.device->setDataFormat(host::InputFormat::Joystick) == host::InputResult::Ok;
        const std::uint32_t level =
            host::kInputForeground | (fullScreen ? host::kInputExclusive : host::kInputNonExclusive);
        // The call stands left of the && so that the level is set even when the data format was
        // refused.
        ok = j.device->setCooperativeLevel(level) == host::InputResult::Ok && ok;
        host::InputCaps caps;
        if (j.device->getCaps(caps) == host::InputResult::Ok)
        {
            j.buttonCount = caps.buttons;
            j.axisCount = caps.axes;
            j.hasForceFeedback = caps.forceFeedback;
            j.hasHat = caps.hats > 0;
        }
        else
        {
            j.buttonCount = j.axisCount = 0;
            j.hasForceFeedback = j.hasHat = false;
            ok = false;
        }
        std::vector<host::InputObject> objects;
        // The range of -32767 to 32767 fits a signed 16-bit axis, so in-range readings pass
        // through Clamp16 unchanged. The first refused axis ends the loop.
        if (j.device->objects(objects) != host::InputResult::Ok)
            ok = false;
        else
            for (const host::InputObject& o : objects)
                if (o.absoluteAxis || o.relativeAxis)
                    if (j.device->setAxisRange(o.offset, -32767, 32767) != host::InputResult::Ok)
                    {
                        ok = false;
                        break;
                    }
        j.usable = ok;
        any = any || ok;
    }
    return any;
}

// Stops at the first joystick that cannot be polled. The ones after it are not lost for good,
// since the container's Poll tries to re-acquire each one itself. With no joysticks the result is
// true.
bool cJoyContainer::Acquire()
{
    for (std::uint32_t i = 0; i < count; ++i)
        if (!joys[i].Poll())
            return false;
    return true;
}

// Goes on after a failure, so one stubborn joystick does not keep the others acquired.
bool cJoyContainer::Unacquire()
{
    bool ok = true;
    for (std::uint32_t i = 0; i < count; ++i)
        if (joys[i].device && joys[i].device->unacquire() != host::InputResult::Ok)
        {
            DebugPrint("cJoyContainer::Unacquire() - Failed to Unacquire joystick %i\n", static_cast<int>(i));
            ok = false;
        }
    return ok;
}

bool cJoyContainer::Poll()
{
    bool ok = true;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        cJoy& j = joys[i];
        // The last reading moves to previous before the new one arrives, so comparing the two
        // blocks shows what changed. A second poll in the same frame would lose those changes.
        j.previous = j.current;
        j.current = JoyBlock{};
        if (!j.Poll())
        {
            // A joystick that cannot be read is cleared, so nothing stays held and the next
            // successful read is not taken for a new press.
            j.previous = JoyBlock{};
            ok = false;
            continue;
        }
        std::uint8_t raw[sizeof(host::JoystickState)];
        host::JoystickState fresh;
        std::memcpy(raw, &fresh, sizeof raw);
        if (j.device->getState(raw, sizeof raw) == host::InputResult::Ok)
        {
            // The high bit of a button's byte means pressed. Button index 9 goes to bit 1 of the
            // second byte.
            for (int b = 0; b < 12; ++b)
                if (raw[host::kJoyOffsetButton0 + b] & 0x80)
                    j.current.buttons[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
            // X, Y, Z, slider 0, Rx, Ry, Rz from their state offsets.
            static constexpr int kOffsets[7] = {0, 4, 8, 24, 12, 16, 20};
            for (int a = 0; a < 7; ++a)
                j.current.axes[a] = Clamp16(ReadS32(raw + kOffsets[a]));
            j.current.hat = HatBits(static_cast<std::uint32_t>(ReadS32(raw + host::kJoyOffsetHat0)));
        }
        if (j.reacquired)
        {
            // Equal blocks show no change, so a button held while the device was lost is not taken
            // for a new press.
            j.previous = j.current;
            j.reacquired = false;
        }
    }
    return ok;
}

// The reset also clears the count, the pad indices and the assignments, so no player keeps a claim
// on a released pad.
void cJoyContainer::Release()
{
    for (std::uint32_t i = 0; i < count; ++i)
        if (joys[i].device)
        {
            joys[i].device->release();
            joys[i].device = nullptr;
        }
    *this = cJoyContainer{};
}

// KeyboardDevice and MouseDevice

bool KeyboardDevice::Create(bool fullScreen)
{
    host::Input* in = PCPlatform::HostInput();
    if (!in || in->createKeyboard(device) != host::InputResult::Ok || !device)
        return false;
    const std::uint32_t level =
        host::kInputNonExclusive | host::kInputForeground | (fullScreen ? host::kInputNoSystemKey : 0);
    // A failure from here on leaves the device set; PadManager::Shutdown releases it.
    if (device->setCooperativeLevel(level) != host::InputResult::Ok)
        return false;
    return device->setDataFormat(host::InputFormat::Keyboard) == host::InputResult::Ok;
}

bool KeyboardDevice::Poll(bool japanese, PadState& state)
{
    std::memcpy(previous, current, sizeof current);
    std::memset(current, 0, sizeof current);
    if (!device)
        return false;
    host::InputResult r = device->getState(current, sizeof current);
    if (r != host::InputResult::Ok)
    {
        // Clears whatever the failed read may have written. Acquiring does not read the keys, so
        // this poll reports none down even when it succeeds.
        std::memset(current, 0, sizeof current);
        r = device->acquire();
        for (int attempts = 0; r == host::InputResult::InputLost && attempts < kReacquireAttempts; ++attempts)
            r = device->acquire();
        if (r != host::InputResult::Ok)
            return false;
    }
    // Switching tasks leaves no key down.
    if ((current[0x38] & 0x80) && (current[0x0F] & 0x80))
        std::memset(current, 0, sizeof current);
    // Starting at code 1 matters: code 0 would be id 42, which shares its byte with the hat. Code
    // 255 gives id 297, still inside the record.
    for (std::uint32_t code = 1; code < 256; ++code)
        if ((current[code] & 0x80) && !(japanese && IsJapaneseExcluded(code)))
            state.SetBit(kControlKey0 + static_cast<int>(code));
    return true;
}

bool MouseDevice::Create(bool fullScreen)
{
    host::Input* in = PCPlatform::HostInput();
    if (!in || in->createMouse(device) != host::InputResult::Ok || !device)
        return false;
    const std::uint32_t level =
        host::kInputForeground | (fullScreen ? host::kInputExclusive : host::kInputNonExclusive);
    if (device->setCooperativeLevel(level) != host::InputResult::Ok)
        return false;
    return device->setDataFormat(host::InputFormat::Mouse) == host::InputResult::Ok;
}

// Returns true with an empty block when the mouse had to be acquired again. Only InputLost leads
// to that attempt; other errors return false at once.
bool MouseDevice::Poll()
{
    previous = current;
    current = MouseBlock{};
    if (!device)
        return false;
    std::uint8_t raw[sizeof(host::MouseState)] = {};
    host::InputResult r = device->getState(raw, sizeof raw);
    if (r != host::InputResult::Ok)
    {
        for (int attempts = 0; r == host::InputResult::InputLost && attempts < kReacquireAttempts; ++attempts)
            r = device->acquire();
        if (r != host::InputResult::Ok)
            return false;
        // Acquired again: this poll has nothing to read.
        return true;
    }
    // The raw state holds three 32-bit movements at offsets 0, 4 and 8, then one byte per button
    // from offset 12.
    for (int b = 0; b < 8; ++b)
        if (raw[12 + b] & 0x80)
            current.buttons |= static_cast<std::uint8_t>(1u << b);
    // The product is formed in 64 bits so it cannot overflow before the clamp. A movement of 5
    // becomes 5000, while 33 or more saturates at 32767.
    current.x = Clamp16(static_cast<std::int64_t>(ReadS32(raw)) * 1000);
    current.y = Clamp16(static_cast<std::int64_t>(ReadS32(raw + 4)) * 1000);
    current.wheel = Clamp16(static_cast<std::int64_t>(ReadS32(raw + 8)) * 1000);
    return true;
}

// PadManager

PadManager::PadManager()
{
    // Runs while globals are being constructed, because g_padManager is one. DefaultKeyMap must
    // therefore not depend on another global that is set up at run time.
    std::memcpy(keyMap, DefaultKeyMap(), sizeof keyMap);
}

PadManager& PadManager::Get()
{
    return g_padManager;
}

bool PadManager::Japanese()
{
    host::Input* in = PCPlatform::HostInput();
    return in && in->japaneseLayout();
}

bool PadManager::Init()
{
    if (initialised)
        return true;
    // Set before the devices exist because Acquire, called further down, refuses to run without
    // it.
    initialised = true;
    frameCounter = 0;
    lastSeenFrame = 0;
    consecutiveFrames = 0;

    const char* folder = PCDisplay::SaveFolder();
    m_keyConfigPath = folder && folder[0] ? std::string(folder) + "\\KeyConfig.data" : std::string();
    std::memcpy(keyMap, DefaultKeyMap(), sizeof keyMap);
    keyMapSize = kKeyMapBytes;
    InputMaps::PlayerControls().Recount();
    InputMaps::PlayerControls().SetPreset(0, 0);
    InputMaps::PlayerControls().SetPreset(1, 1);

    ffDevice = nullptr;
    rumbleEffect = nullptr;
    rumblePlaying = false;
    ffAxes = 0;
    ffInstance = {};
    state.Clear();
    keyboardReady = mouseReady = joysticksReady = forceFeedbackPresent = false;

    m_input = PCPlatform::HostInput();
    if (!m_input || m_input->open() != host::InputResult::Ok)
    {
        // Cleared so that Shutdown does not close a back end that never opened.
        m_input = nullptr;
        return false;
    }
    const bool fullScreen = PCDisplay::Screen().fullScreen != 0;
    keyboardReady = keyboard.Create(fullScreen);
    mouseReady = mouse.Create(fullScreen);
    // Opens its own device for a pad, apart from the one in joysticks. SetRumble later matches the
    // two by instance.
    CreateForceFeedbackDevice();

    cJoyContainer& jc = joysticks;
    const host::InputResult enumerated = m_input->enumeratePads(
        false,
        [&](const host::PadInstance& inst)
        {
            // Nine joysticks at most: a further pad gets no device.
            if (jc.count >= cJoyContainer::kMaxJoysticks)
                return true;
            cJoy& j = jc.joys[jc.count];
            // The count rises only when a device was created, and a failed slot is used again for
            // the next pad. Configure relies on this: it uses the device of each counted joystick
            // without a null check.
            if (m_input->createPad(inst.instance, j.device) == host::InputResult::Ok && j.device)
            {
                j.instance = inst;
                ++jc.count;
            }
            else
                j.device = nullptr;
            return true;
        });
    // When this is false, Update leaves the joysticks out and their blocks stay at rest.
    joysticksReady = enumerated == host::InputResult::Ok && jc.Configure(fullScreen);

    LoadKeyConfig();
    // A failed acquire does not fail Init. Update then returns false without polling until a later
    // Acquire succeeds.
    acquired = Acquire();
    InputMaps::Menu().SetPreset(0, 0);
    InputMaps::Menu().SetPreset(1, 1);
    return true;
}

bool PadManager::CreateForceFeedbackDevice()
{
    host::InputDevice* device = nullptr;
    host::InputGuid instance;
    m_input->enumeratePads(true,
                           [&](const host::PadInstance& inst)
                           {
                               // Returning false ends the enumeration, so the first pad that
                               // yields a device is taken.
                               if (m_input->createPad(inst.instance, device) == host::InputResult::Ok &&
                                   device)
                               {
                                   instance = inst.instance;
                                   return false;
                               }
                               device = nullptr;
                               return true;
                           });
    if (!device)
    {
        forceFeedbackPresent = false;
        return false;
    }
    forceFeedbackPresent = true;
    // Stored before the remaining setup, so ReleaseForceFeedback can free the device even if a
    // later step fails. Without an effect, SetRumble does nothing.
    ffDevice = device;
    ffInstance = instance;
    if (device->setDataFormat(host::InputFormat::Joystick) != host::InputResult::Ok ||
        device->setCooperativeLevel(host::kInputExclusive | host::kInputForeground) != host::InputResult::Ok)
        return false;
    std::vector<host::InputObject> objects;
    if (device->objects(objects) != host::InputResult::Ok)
        return false;
    ffAxes = 0;
    for (const host::InputObject& o : objects)
        ffAxes += o.actuator ? 1 : 0;
    // The effect drives two axes at most: a pad reporting three actuators is used with two.
    ffAxes = std::min<std::uint32_t>(ffAxes, 2);
    host::SineEffectParams params;
    params.axisCount = ffAxes;
    host::InputEffect* effect = nullptr;
    if (device->createSineEffect(params, effect) != host::InputResult::Ok || !effect)
        return false;
    rumbleEffect = effect;
    return true;
}

// The effect is stopped and released before the device it was created on.
void PadManager::ReleaseForceFeedback()
{
    if (rumbleEffect)
    {
        rumbleEffect->stop();
        rumbleEffect->release();
        rumbleEffect = nullptr;
    }
    if (ffDevice)
    {
        ffDevice->unacquire();
        ffDevice->release();
        ffDevice = nullptr;
    }
    rumblePlaying = false;
    forceFeedbackPresent = false;
}

bool PadManager::Update()
{
    PCPlatformServices* services = PCPlatform::Services();
    if (services && services->IsAutoResumeAllowed())
    {
        // The first three allowed updates only count, and AutoAssign starts with the fourth. It
        // runs before the polls below, so it sees the joystick blocks of the previous update.
        if (assignDelay < 3)
            ++assignDelay;
        else
            joysticks.AutoAssign();
    }
    ++frameCounter;
    if (!initialised || !acquired)
        return false;
    // Must come before the keyboard poll, which only ever sets bits; without it a released key
    // would stay down.
    state.Clear();
    bool ok = keyboard.Poll(Japanese(), state);
    // Poll stands left of the && here and below, so a failing device does not stop the others from
    // being read.
    ok = mouse.Poll() && ok;
    if (joysticksReady)
        ok = joysticks.Poll() && ok;
    return ok;
}

bool PadManager::Acquire()
{
    if (!initialised)
    {
        DebugPrint("PadManager: Not initialised\n");
        return false;
    }
    bool ok = true;
    if (!keyboard.device || keyboard.device->acquire() != host::InputResult::Ok)
    {
        DebugPrint("PadManager: Failed to Acquire keyboard\n");
        ok = false;
    }
    if (!mouse.device || mouse.device->acquire() != host::InputResult::Ok)
    {
        DebugPrint("PadManager: Failed to Acquire mouse\n");
        ok = false;
    }
    if (!joysticks.Acquire())
        ok = false;
    // Returns before the flag below is set, so a force feedback device that cannot be acquired
    // also keeps polling from starting.
    if (ffDevice && ffDevice->acquire() != host::InputResult::Ok)
    {
        DebugPrint("PadManager: Failed to Acquire force feedback device\n");
        return false;
    }
    // The flag is only raised here; a failed call leaves an earlier success standing.
    if (ok)
        acquired = true;
    return ok;
}

// Tries keyboard, mouse and joysticks even after a failure and reports the combined result. The
// acquired flag keeps its value.
bool PadManager::Unacquire()
{
    if (!initialised)
    {
        DebugPrint("PadManager: Not initialised\n");
        return false;
    }
    bool ok = true;
    if (!keyboard.device || keyboard.device->unacquire() != host::InputResult::Ok)
    {
        DebugPrint("PadManager: Failed to unacquire keyboard\n");
        ok = false;
    }
    if (!mouse.device || mouse.device->unacquire() != host::InputResult::Ok)
    {
        DebugPrint("PadManager: Failed to unacquire mouse\n");
        ok = false;
    }
    if (!joysticks.Unacquire())
        ok = false;
    if (ffDevice && ffDevice->unacquire() != host::InputResult::Ok)
    {
        DebugPrint("PadManager: Failed to unacquire force feedback device\n");
        return false;
    }
    return ok;
}

bool PadManager::Shutdown()
{
    if (mouse.device)
        mouse.device->release();
    mouse = MouseDevice{};
    if (keyboard.device)
        keyboard.device->release();
    keyboard = KeyboardDevice{};
    joysticks.Release();
    // The effect and its device go too, so no rumble outlives the game.
    ReleaseForceFeedback();
    // Closed last, since the devices released above were created through this back end.
    if (m_input)
        m_input->close();
    m_input = nullptr;
    initialised = false;
    acquired = false;
    // Starts the waiting period of Update afresh after the next Init.
    assignDelay = 0;
    keyboardReady = mouseReady = joysticksReady = false;
    state.Clear();
    return true;
}

const PadState* PadManager::GetPadData(std::uint8_t port)
{
    if (port >= 2)
    {
        DebugPrint("PlatformPadManager::GetPadData(): Paddle port should be either 1 or 0");
        return nullptr;
    }
    // The two ports differ only in the joystick read here; keyboard and mouse values are the same
    // for both.
    const std::uint8_t index = joysticks.padIndex[port];
    // An index past the joysticks reads as a pad at rest.
    const JoyBlock block = index < joysticks.count ? joysticks.joys[index].current : JoyBlock{};
    // Joystick axes fill slots 3 to 9, which are control ids 4 to 10; the mouse has slots 0 to 2.
    for (int a = 0; a < 7; ++a)
        state.SetAxis(3 + a, block.axes[a]);
    state.bytes[21] = block.buttons[0];
    state.bytes[22] = block.buttons[1];
    // Byte 23 covers ids 35 to 42 and is overwritten whole. No key is lost, since the keyboard's
    // first id is 43, in byte 24.
    state.bytes[23] = block.hat;
    state.SetAxis(0, mouse.current.x);
    state.SetAxis(1, mouse.current.y);
    state.SetAxis(2, mouse.current.wheel);
    state.bytes[20] = mouse.current.buttons;
    return &state;
}

void PadManager::SetRumble(int player, float strength)
{
    if (player < 0 || player > 1 || !joysticks.padAssigned[player])
        return;
    const std::uint8_t index = joysticks.padIndex[player];
    // The effect belongs to one physical pad, so a player holding another pad gets no rumble.
    if (index >= joysticks.count || !(joysticks.joys[index].instance.instance == ffInstance) || !rumbleEffect)
        return;
    // Strength works as a switch: 0.3 and 1.0 start the same effect, and only exactly 0 stops it.
    if (strength == 0.0f)
    {
        if (!rumblePlaying)
            return;
        rumblePlaying = false;
        // If the device was lost, the stop did not reach it, so it is acquired and told to stop
        // once more.
        if (rumbleEffect->stop() == host::InputResult::InputLost)
        {
            if (ffDevice)
                ffDevice->acquire();
            rumbleEffect->stop();
        }
        return;
    }
    // Callers may ask each frame; the effect is not restarted until a strength of 0 has stopped
    // it.
    if (rumblePlaying)
        return;
    rumblePlaying = true;
    const host::InputResult r = rumbleEffect->start(1);
    if (r != host::InputResult::Ok)
    {
        // The device is acquired after any failure, but the start is repeated only when it had
        // been lost.
        if (ffDevice)
            ffDevice->acquire();
        if (r == host::InputResult::InputLost)
            rumbleEffect->start(1);
    }
}

// A player outside 0 and 1 gives 0, which is also a real index; PadAssigned tells whether a pad is
// claimed.
std::uint8_t PadManager::PadIndex(int player) const
{
    return player >= 0 && player < 2 ? joysticks.padIndex[player] : 0;
}

// The index is not checked against the joystick count here. GetPadData, SetRumble and AxisCount
// make that check before using it.
void PadManager::SetPadIndex(int player, std::uint8_t index)
{
    if (player >= 0 && player < 2)
        joysticks.padIndex[player] = index;
}

bool PadManager::PadAssigned(int player) const
{
    return player >= 0 && player < 2 && joysticks.padAssigned[player];
}

void PadManager::SetPadAssigned(int player, bool assigned)
{
    if (player >= 0 && player < 2)
        joysticks.padAssigned[player] = assigned;
}

std::uint32_t PadManager::AxisCount(int player) const
{
    if (player < 0 || player > 1)
        return 0;
    const std::uint8_t index = joysticks.padIndex[player];
    return index < joysticks.count ? joysticks.joys[index].axisCount : 0;
}
