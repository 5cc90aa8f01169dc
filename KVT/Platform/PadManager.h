// PadManager: every input device of the game. Once per input poll it reads the system keyboard,
// the system mouse and up to nine pads into device records and one combined PadState, which the
// input maps read through the PadSource port view. It also claims pads for players who use them,
// detects the control a player presses on the rebinding screens, drives the one rumble effect,
// follows window activation, and owns the key map and its file "KeyConfig.data".
//
// One static instance; main thread only. Devices come from the platform's host::Input back end.
#pragma once

#include "Host/Input.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The combined record the input maps read: ten s16 axes (control ids 1..10), then 288 flag bits
// (ids 11..298), least significant bit first. Read and written byte-wise.
struct PadState
{
    static constexpr int kAxes = 10;
    static constexpr int kBitBytes = 36;
    static constexpr int kBytes = 2 * kAxes + kBitBytes;
    std::uint8_t bytes[kBytes] = {};

    void Clear();
    void SetAxis(int index, std::int16_t value);
    std::int16_t Axis(int index) const;
    // Control id 11..298.
    void SetBit(int controlId);
    bool Bit(int controlId) const;
};
static_assert(sizeof(PadState) == 56);

// Control ids.
constexpr int kControlMouseX = 1;
constexpr int kControlJoyAxis0 = 4;
constexpr int kControlMouseButton0 = 11;
constexpr int kControlJoyButton0 = 19;
constexpr int kControlHatUp = 35;
constexpr int kControlKey0 = 42; // key code k is 42 + k
constexpr int kControlCount = 298;

// The port view of the pad manager that the input maps read: one port per player.
class PadSource
{
public:
    virtual ~PadSource() = default;
    virtual void SetOwner(void* owner) { m_owner = owner; }
    virtual void Reserved() {}
    virtual std::uint8_t GetPortCount();
    virtual bool IsPortConnected(std::uint8_t port);
    virtual std::uint32_t GetControlCount(std::uint8_t port);
    virtual const std::uint32_t* GetControlTable(std::uint8_t port);
    virtual const std::uint8_t* GetPortState(std::uint8_t port);
    virtual std::uint8_t GetPadIndex(std::uint8_t port);
    virtual std::uint8_t GetPortOfPadIndex(std::uint8_t index) { return index; }
    // Bytes of the record GetPortState returns.
    virtual std::uint32_t GetStateSize() { return PadState::kBytes; }

private:
    void* m_owner = nullptr;
};

// One joystick's block: seven axes X, Y, Z, slider 0, Rx, Ry, Rz, buttons 1-8, buttons 9-12 in
// bits 0-3, the hat (bit 0 up, 2 right, 4 down, 6 left).
struct JoyBlock
{
    std::int16_t axes[7] = {};
    std::uint8_t buttons[2] = {};
    std::uint8_t hat = 0;
    std::uint8_t spare = 0;
};

struct cJoy
{
    std::uint32_t buttonCount = 0;
    std::uint32_t axisCount = 0;
    bool hasForceFeedback = false;
    bool hasHat = false;
    host::InputDevice* device = nullptr;
    host::PadInstance instance;
    bool usable = false;
    bool reacquired = false;
    JoyBlock current;
    JoyBlock previous;

    // Polls, re-acquiring a lost device; false when it cannot be read this poll.
    bool Poll();
};

struct cJoyContainer
{
    static constexpr std::uint32_t kMaxJoysticks = 9;
    std::uint32_t count = 0;
    cJoy joys[10];
    std::uint8_t padIndex[2] = {};
    bool padAssigned[2] = {};

    bool Configure(bool fullScreen);
    bool Acquire();
    bool Unacquire();
    // Reads every joystick on its own; false when any failed (its blocks are cleared).
    bool Poll();
    void AutoAssign();
    // Joystick with activity, or -1.
    int FindAxisActivity() const;
    int FindButtonActivity() const;
    // Rebinding detection for a player: 1..7 axis, 1..24 button bit; 0 when none.
    std::uint32_t GetAxisMoved(int player) const;
    std::uint32_t GetButtonPressed(int player) const;
    bool HasJoystickBinding(int player) const;
    void Release();
};

struct MouseBlock
{
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t wheel = 0;
    std::uint8_t buttons = 0;
};

struct KeyboardDevice
{
    host::InputDevice* device = nullptr;
    std::uint8_t current[256] = {};
    std::uint8_t previous[256] = {};

    bool Create(bool fullScreen);
    bool Poll(bool japanese, PadState& state);
    std::uint32_t GetPressedKey(bool japanese);
};

struct MouseDevice
{
    host::InputDevice* device = nullptr;
    MouseBlock current;
    MouseBlock previous;

    bool Create(bool fullScreen);
    bool Poll();
    std::uint32_t GetAxisMoved();
    std::uint32_t GetButtonPressed() const;
};

// Writes the key map file; the default replaces it atomically.
using KeyConfigWriter = bool (*)(const char* path, const void* data, std::uint32_t size);

class PadManager
{
public:
    static constexpr int kKeyMapEntries = 71;
    static constexpr std::uint32_t kKeyMapBytes = 284;
    static constexpr std::uint32_t kKeyConfigVersion = 0x50440101;
    static constexpr int kChannelLimit = 43;
    static constexpr std::uint32_t kSettleFrames = 15;

    PadManager();
    static PadManager& Get();
    // The default key map, 71 entries.
    static const std::uint32_t* DefaultKeyMap();

    bool Init();
    bool Update();
    bool Acquire();
    bool Unacquire();
    bool Shutdown();
    std::uint32_t GetPressedInputCode(int player);
    void SetRumble(int player, float strength);

    // Key configuration.
    void LoadKeyConfig();
    // Loads the bytes of a key map file as LoadKeyConfig does once it has read them.
    void LoadKeyConfigData(const std::uint8_t* data, std::size_t size);
    void SaveKeyConfig();
    void BuildLocalisedKeyNames();
    static KeyConfigWriter SetKeyConfigWriter(KeyConfigWriter writer);
    // True once after a key-configuration message, which ends no line, was printed.
    static bool TakeKeyConfigMessage();
    // True when a 71-entry map may be used: the terminator inside, four sections before it, and
    // every binding's channel below 43 and control id at most 298.
    static bool IsValidKeyMap(const std::uint32_t* entries);
    const std::string& KeyConfigPath() const { return m_keyConfigPath; }

    // The front end's reads and writes of the assignment, checked by index.
    std::uint8_t PadIndex(int player) const;
    void SetPadIndex(int player, std::uint8_t index);
    bool PadAssigned(int player) const;
    void SetPadAssigned(int player, bool assigned);
    // Axis count of the player's pad; 0 for an index past the joysticks.
    std::uint32_t AxisCount(int player) const;

    // The state of a port after the last Update (null for a port of 2 or more).
    const PadState* GetPadData(std::uint8_t port);
    PadSource& Source() { return m_source; }

    bool initialised = false;
    bool acquired = false;
    std::uint32_t frameCounter = 0;
    std::uint32_t lastSeenFrame = 0;
    std::uint32_t consecutiveFrames = 0;
    bool keyboardReady = false;
    bool mouseReady = false;
    bool joysticksReady = false;
    bool forceFeedbackPresent = false;
    host::InputDevice* ffDevice = nullptr;
    host::InputGuid ffInstance;
    std::uint32_t ffAxes = 0;
    host::InputEffect* rumbleEffect = nullptr;
    bool rumblePlaying = false;
    std::uint8_t assignDelay = 0;
    PadState state;
    std::uint32_t keyMap[kKeyMapEntries] = {};
    std::uint32_t keyMapSize = kKeyMapBytes;
    KeyboardDevice keyboard;
    MouseDevice mouse;
    cJoyContainer joysticks;

private:
    bool CreateForceFeedbackDevice();
    void ReleaseForceFeedback();
    bool Japanese();

    PadSource m_source;
    std::string m_keyConfigPath;
    host::Input* m_input = nullptr;
};
