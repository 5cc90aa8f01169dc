// Input devices as the pad manager sees them: the system keyboard, the system mouse and game
// pads, each a device with a cooperative level, a data format, capabilities, objects, axis ranges,
// acquisition, polling and an immediate state; one sine effect per force-feedback pad.
//
// Key codes are the PC set-1 scan codes (E0-prefixed keys as 0x80 + code), and the state layouts
// keep the classic byte offsets, because key maps store both. Devices answer with InputResult;
// "input lost" means the device must be acquired again (focus lost, pad unplugged), "denied" that
// a foreground device cannot be acquired while the game window has no focus.
//
// Back ends: Sdl/SdlInput.h (SDL2 keyboard, mouse, controllers, joysticks, haptics) and
// Null/NullInput.h (scripted states for tests). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host
{

enum class InputResult
{
    Ok,
    InputLost,
    NotAcquired,
    Denied,
    Failed
};

inline bool InputSucceeded(InputResult r)
{
    return r == InputResult::Ok;
}

// A pad's 16-byte identity (instance) or its product's.
struct InputGuid
{
    std::uint8_t bytes[16] = {};
    bool operator==(const InputGuid& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (bytes[i] != o.bytes[i])
                return false;
        return true;
    }
};

struct PadInstance
{
    InputGuid instance;
    InputGuid product;
    std::string instanceName;
    std::string productName;
};

// Cooperative level bits.
constexpr std::uint32_t kInputExclusive = 0x01;
constexpr std::uint32_t kInputNonExclusive = 0x02;
constexpr std::uint32_t kInputForeground = 0x04;
constexpr std::uint32_t kInputBackground = 0x08;
constexpr std::uint32_t kInputNoSystemKey = 0x10;

enum class InputFormat
{
    None,
    Keyboard,
    Mouse,
    Joystick
};

struct InputCaps
{
    std::uint32_t axes = 0;
    std::uint32_t buttons = 0;
    std::uint32_t hats = 0;
    bool forceFeedback = false;
};

// One object of a device: offset in the state layout and what it is.
struct InputObject
{
    std::uint32_t offset = 0;
    bool absoluteAxis = false;
    bool relativeAxis = false;
    bool button = false;
    bool hat = false;
    bool actuator = false; // a force-feedback actuator
};

// 256 bytes, one per key code; bit 7 set while down.
struct KeyboardState
{
    std::uint8_t keys[256] = {};
};

// Movement since the last read; button i has bit 7 set while down.
struct MouseState
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t wheel = 0; // 120 per notch, positive away from the user
    std::uint8_t buttons[8] = {};
};

// Offsets: X 0, Y 4, Z 8, Rx 12, Ry 16, Rz 20, sliders 24 and 28, hats 32..44, buttons 48..79.
struct JoystickState
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t rx = 0;
    std::int32_t ry = 0;
    std::int32_t rz = 0;
    std::int32_t slider[2] = {};
    std::uint32_t hat[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}; // hundredths of degrees
    std::uint8_t buttons[32] = {};
};
static_assert(sizeof(JoystickState) == 80);
static_assert(sizeof(MouseState) == 20);

// Bytes of the state a device of format f reads into; 0 for no format.
constexpr std::size_t InputFormatSize(InputFormat f)
{
    switch (f)
    {
        case InputFormat::Keyboard:
            return sizeof(KeyboardState);
        case InputFormat::Mouse:
            return sizeof(MouseState);
        case InputFormat::Joystick:
            return sizeof(JoystickState);
        case InputFormat::None:
            break;
    }
    return 0;
}

constexpr std::uint32_t kJoyOffsetX = 0;
constexpr std::uint32_t kJoyOffsetSlider0 = 24;
constexpr std::uint32_t kJoyOffsetHat0 = 32;
constexpr std::uint32_t kJoyOffsetButton0 = 48;
constexpr std::uint32_t kHatCentred = 0xFFFFFFFFu;

// The periodic sine effect of a force-feedback pad.
struct SineEffectParams
{
    std::uint32_t axisCount = 0;    // actuators driven, X then Y
    std::uint32_t magnitude = 5000; // 0..10000
    std::int32_t offset = 0;
    std::uint32_t phase = 0;
    std::uint32_t periodUs = 66666;
    std::uint32_t gain = 10000;
    bool infinite = true;
};

class InputEffect
{
public:
    virtual ~InputEffect() = default;
    virtual InputResult start(std::uint32_t iterations) = 0;
    virtual InputResult stop() = 0;
    // Frees the effect; the object is gone afterwards.
    virtual void release() = 0;
};

class InputDevice
{
public:
    virtual ~InputDevice() = default;
    virtual InputResult setCooperativeLevel(std::uint32_t flags) = 0;
    virtual InputResult setDataFormat(InputFormat format) = 0;
    virtual InputResult getCaps(InputCaps& out) = 0;
    virtual InputResult objects(std::vector<InputObject>& out) = 0;
    // Range of the axis at the offset (every axis keeps its own).
    virtual InputResult setAxisRange(std::uint32_t offset, std::int32_t min, std::int32_t max) = 0;
    virtual InputResult acquire() = 0;
    virtual InputResult unacquire() = 0;
    virtual InputResult poll() = 0;
    // The state in the device's data format; size must be that format's record size.
    virtual InputResult getState(void* out, std::size_t size) = 0;
    // Name of the key object at a keyboard offset, in UTF-16.
    virtual InputResult keyName(std::uint32_t offset, std::u16string& out) = 0;
    virtual InputResult createSineEffect(const SineEffectParams& params, InputEffect*& out) = 0;
    // Frees the device; the object is gone afterwards.
    virtual void release() = 0;
};

class Input
{
public:
    virtual ~Input() = default;
    // Creates the interface; may fail.
    virtual InputResult open() = 0;
    // Releases the interface (devices must be released first).
    virtual void close() = 0;
    // Attached pads in a stable order; the callback answers true to continue the walk.
    virtual InputResult enumeratePads(bool forceFeedbackOnly,
                                      const std::function<bool(const PadInstance&)>& visit) = 0;
    virtual InputResult createKeyboard(InputDevice*& out) = 0;
    virtual InputResult createMouse(InputDevice*& out) = 0;
    virtual InputResult createPad(const InputGuid& instance, InputDevice*& out) = 0;
    // True when the keyboard layout's language is Japanese.
    virtual bool japaneseLayout() = 0;
};

} // namespace host
