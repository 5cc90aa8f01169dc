// Null input for tests: a keyboard, a mouse and pads described by a profile, with states the test
// sets (or plays from a script by poll number), injected failures, focus, unplugging and a log of
// every call, one line each.
//
// Devices follow the interface's rules: a foreground device is denied while the window has no
// focus; losing focus unacquires every device, whose next read answers "input lost" and later
// reads "not acquired"; an unplugged pad answers "input lost" to acquire, poll, reads and effects.
#pragma once

#include "Host/Input.h"

#include <functional>
#include <string>
#include <vector>

namespace host
{

// The configuration step of a pad that fails.
enum class NullPadStep
{
    None,
    Create,
    DataFormat,
    Cooperative,
    Caps,
    Objects,
    Range
};

struct NullPadProfile
{
    InputGuid instance;
    InputGuid product;
    std::string name = "Null pad";
    std::uint32_t axes = 6;
    std::uint32_t buttons = 12;
    std::uint32_t hats = 1;
    bool forceFeedback = false;
    std::uint32_t actuators = 2;
    NullPadStep failAt = NullPadStep::None;
};

struct NullKeyName
{
    std::uint32_t offset;
    std::u16string name;
};

struct NullInputProfile
{
    bool keyboard = true;
    bool mouse = true;
    std::vector<NullPadProfile> pads;
    std::vector<NullKeyName> keyNames;
    bool japanese = false;
    bool openFails = false;
};

class NullInput final : public Input
{
public:
    enum class Target
    {
        Keyboard,
        Mouse,
        Pad,          // with a pad index
        ForceFeedback // the first device opened on a force-feedback pad

    };
    enum class Op
    {
        Acquire,
        Poll,
        GetState
    };

    explicit NullInput(NullInputProfile profile = {});
    ~NullInput() override;

    // Device states the reads return. Mouse movement is cleared by each successful read.
    KeyboardState keyboard;
    MouseState mouse;
    std::vector<JoystickState> pads;
    void setKey(std::uint32_t code, bool down);

    // Script: actions run when advance() reaches their step (steps from 1).
    void at(int step, std::function<void(NullInput&)> action);
    void advance();
    int step() const { return m_step; }

    // The next `count` calls of the operation on the target answer `result`.
    void inject(Op op, Target target, int pad, InputResult result, int count);
    bool effectCreateFails = false;
    int effectStartLost = 0; // next starts answering "input lost"
    int effectStopLost = 0;

    void setFocus(bool focused);
    // Focus follows the window's ActivateApp messages from now on.
    void followWindow(class NullWindow& window);
    bool focused() const { return m_focused; }
    void unplug(int pad);
    void plug(int pad);

    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Objects not yet released.
    int liveDevices() const;
    int liveEffects() const;
    bool isOpen() const { return m_open; }
    // The effect of a pad plays (started and not stopped since).
    bool effectPlaying(int pad) const;
    const NullInputProfile& profile() const { return m_profile; }

    InputResult open() override;
    void close() override;
    InputResult enumeratePads(bool forceFeedbackOnly,
                              const std::function<bool(const PadInstance&)>& visit) override;
    InputResult createKeyboard(InputDevice*& out) override;
    InputResult createMouse(InputDevice*& out) override;
    InputResult createPad(const InputGuid& instance, InputDevice*& out) override;
    bool japaneseLayout() override;

    class Device;
    class Effect;
    // Used by the devices.
    void record(std::string line)
    {
        if (logging)
            m_calls.push_back(std::move(line));
    }
    // The call log is kept while this is set (benchmarks turn it off).
    bool logging = true;
    bool takeInjected(Op op, Target target, int pad, InputResult& result);
    bool padPlugged(int pad) const;

private:
    struct Injection
    {
        Op op;
        Target target;
        int pad;
        InputResult result;
        int count;
    };
    struct Scripted
    {
        int step;
        std::function<void(NullInput&)> action;
    };

    NullInputProfile m_profile;
    std::vector<Injection> m_injections;
    std::vector<Scripted> m_script;
    std::vector<std::string> m_calls;
    std::vector<Device*> m_devices;
    std::vector<bool> m_plugged;
    int m_step = 0;
    bool m_open = false;
    bool m_focused = true;
    friend class Device;
    friend class Effect;
};

} // namespace host
