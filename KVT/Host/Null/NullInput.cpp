/*
 * Simulates a keyboard, a mouse and pads in memory, so that input code can be run through success,
 * loss and failure. After open, the create methods add Device objects to a list in NullInput, and
 * callers configure, acquire and read them. Devices copy their readings from state held in
 * NullInput, and their results depend on plugged pads, injected results, focus and their own
 * acquired flag. setFocus, unplug and plug reach into the listed devices to change those flags,
 * which is why a device must leave the list when it is released.
 */
#include "Host/Null/NullInput.h"

#include "Host/Null/NullWindow.h"

#include <algorithm>
#include <cstring>

namespace host
{

namespace
{

// Failed shares the last return with values outside the enumeration, so the log gets a word in
// either case.
const char* ResultName(InputResult r)
{
    switch (r)
    {
        case InputResult::Ok:
            return "ok";
        case InputResult::InputLost:
            return "lost";
        case InputResult::NotAcquired:
            return "notacquired";
        case InputResult::Denied:
            return "denied";
        case InputResult::Failed:
            break;
    }
    return "failed";
}

} // namespace

// A sine effect belonging to one device. It keeps a reference to that device, which holds the
// pointer back and deletes the effect if it is still there when the device goes.
class NullInput::Effect final : public InputEffect
{
public:
    Effect(NullInput& owner, Device& device) : m_owner(owner), m_device(device) {}
    InputResult start(std::uint32_t iterations) override;
    InputResult stop() override;
    void release() override;
    bool playing = false;

private:
    NullInput& m_owner;
    Device& m_device;
};

// One class serves the four targets. The pad index selects both the profile entry and the state in
// owner.pads; it is -1 for keyboard and mouse, so code that uses it as an index must first rule
// those out.
class NullInput::Device final : public InputDevice
{
public:
    Device(NullInput& owner, Target target, int pad, std::string name)
        : owner(owner), target(target), pad(pad), name(std::move(name))
    {
    }
    ~Device() override { delete effect; }

    InputResult setCooperativeLevel(std::uint32_t flags) override
    {
        // A failing configuration step returns before storing anything, so the earlier setting
        // stays in force.
        if (failStep(NullPadStep::Cooperative))
            return log("cooperative", InputResult::Failed);
        coop = flags;
        return log("cooperative", InputResult::Ok);
    }
    InputResult setDataFormat(InputFormat f) override
    {
        if (failStep(NullPadStep::DataFormat))
            return log("format", InputResult::Failed);
        // getState relies on this value twice: for the size it demands and for the state it
        // copies.
        format = f;
        return log("format", InputResult::Ok);
    }
    InputResult getCaps(InputCaps& out) override
    {
        out = {};
        if (failStep(NullPadStep::Caps))
            return log("caps", InputResult::Failed);
        // Keyboard and mouse have fixed capabilities; those of a pad come from its profile entry.
        if (target == Target::Keyboard)
            out.buttons = 256;
        else if (target == Target::Mouse)
        {
            out.axes = 3;
            out.buttons = 8;
        }
        else
        {
            const NullPadProfile& p = owner.m_profile.pads[static_cast<std::size_t>(pad)];
            out.axes = p.axes;
            out.buttons = p.buttons;
            out.hats = p.hats;
            out.forceFeedback = p.forceFeedback;
        }
        return log("caps", InputResult::Ok);
    }
    InputResult objects(std::vector<InputObject>& out) override
    {
        out.clear();
        if (failStep(NullPadStep::Objects))
            return log("objects", InputResult::Failed);
        // Keyboard and mouse answer Ok with an empty list.
        if (target == Target::Pad || target == Target::ForceFeedback)
        {
            const NullPadProfile& p = owner.m_profile.pads[static_cast<std::size_t>(pad)];
            // Axes lie four bytes apart, so the third has offset 8. The lists stop at 8 axes, 4
            // hats and 32 buttons although getCaps reports the profile's counts unchanged: with 40
            // buttons it says 40, but 32 objects are listed.
            for (std::uint32_t i = 0; i < p.axes && i < 8; ++i)
            {
                InputObject o;
                o.offset = i * 4;
                o.absoluteAxis = true;
                // The first axes carry the motors: with 6 axes and 2 actuators on a force-feedback
                // pad, those at offsets 0 and 4.
                o.actuator = p.forceFeedback && i < p.actuators;
                out.push_back(o);
            }
            for (std::uint32_t i = 0; i < p.hats && i < 4; ++i)
            {
                InputObject o;
                o.offset = kJoyOffsetHat0 + 4 * i;
                o.hat = true;
                out.push_back(o);
            }
            for (std::uint32_t i = 0; i < p.buttons && i < 32; ++i)
            {
                InputObject o;
                o.offset = kJoyOffsetButton0 + i;
                o.button = true;
                out.push_back(o);
            }
        }
        return log("objects", InputResult::Ok);
    }
    InputResult setAxisRange(std::uint32_t offset, std::int32_t min, std::int32_t max) override
    {
        if (failStep(NullPadStep::Range))
            return log("range", InputResult::Failed);
        (void)offset;
        // One range is kept for the whole device, so the last call wins whatever its offset, which
        // shows only in the log.
        rangeMin = min;
        rangeMax = max;
        return log("range " + std::to_string(offset), InputResult::Ok);
    }
    InputResult acquire() override
    {
        InputResult r = InputResult::Ok;
        // An unplugged pad answers first, so it does not use up an injected result. The empty
        // branch is deliberate: takeInjected has already put the answer in r. An injected Ok
        // therefore acquires the device even without focus.
        if (!plugged())
            r = InputResult::InputLost;
        else if (owner.takeInjected(Op::Acquire, target, pad, r))
        {
        }
        else if ((coop & kInputForeground) && !owner.m_focused)
            r = InputResult::Denied;
        if (r == InputResult::Ok)
        {
            acquired = true;
            // Acquiring again settles an unreported loss, which the next read would otherwise have
            // no reason to mention.
            lostPending = false;
        }
        return log("acquire", r);
    }
    InputResult unacquire() override
    {
        acquired = false;
        // After a voluntary unacquire, reads answer NotAcquired and not InputLost.
        lostPending = false;
        return log("unacquire", InputResult::Ok);
    }
    // Goes through the same checks as getState, so a poll can use up the single InputLost answer
    // after a focus loss.
    InputResult poll() override { return log("poll", readable(Op::Poll)); }
    InputResult getState(void* out, std::size_t size) override
    {
        // Tested before readable, so a call with a wrong buffer uses up neither an injected result
        // nor a pending loss.
        if (!out || size != InputFormatSize(format))
            return log("state", InputResult::Failed);
        const InputResult r = readable(Op::GetState);
        if (r != InputResult::Ok)
            return log("state", r);
        // The source follows the data format that was set, not the target of the device.
        if (format == InputFormat::Keyboard)
            std::memcpy(out, owner.keyboard.keys, size);
        else if (format == InputFormat::Mouse)
        {
            std::memcpy(out, &owner.mouse, size);
            // Movement counts as relative: an x of 5 is read once as 5 and then as 0 until the
            // test sets it again. Buttons keep their state.
            owner.mouse.x = owner.mouse.y = owner.mouse.wheel = 0;
        }
        else
            std::memcpy(out, &owner.pads[static_cast<std::size_t>(pad)], size);
        return log("state", r);
    }
    InputResult keyName(std::uint32_t offset, std::u16string& out) override
    {
        out.clear();
        // Only a keyboard has key names. An entry with an empty name is passed over as if it were
        // absent, and these lookups are not logged.
        if (target == Target::Keyboard)
            for (const NullKeyName& k : owner.m_profile.keyNames)
                if (k.offset == offset && !k.name.empty())
                {
                    out = k.name;
                    return InputResult::Ok;
                }
        return InputResult::Failed;
    }
    InputResult createSineEffect(const SineEffectParams& params, InputEffect*& out) override
    {
        out = nullptr;
        // Testing for a negative pad first keeps the index valid. A device holds at most one
        // effect, so a second create fails until the first is released.
        if (pad < 0 || !owner.m_profile.pads[static_cast<std::size_t>(pad)].forceFeedback ||
            owner.effectCreateFails || effect)
            return log("effect create", InputResult::Failed);
        if (!plugged())
            return log("effect create", InputResult::InputLost);
        // The caller and the device share this pointer. The device needs it for the unplug,
        // liveEffects and effectPlaying calls of NullInput, and Effect::release clears it.
        effect = new Effect(owner, *this);
        out = effect;
        return log("effect create axes=" + std::to_string(params.axisCount) + " magnitude=" +
                       std::to_string(params.magnitude) + " period=" + std::to_string(params.periodUs),
                   InputResult::Ok);
    }
    void release() override
    {
        // Logging uses the name and the owner, so it comes before the delete. Leaving the list
        // keeps the destructor of NullInput from deleting the device a second time.
        log("release", InputResult::Ok);
        auto& list = owner.m_devices;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        delete this;
    }

    bool plugged() const
    {
        // Keyboard and mouse cannot be unplugged, so they count as present.
        return (target != Target::Pad && target != Target::ForceFeedback) || owner.padPlugged(pad);
    }
    bool failStep(NullPadStep step) const
    {
        // The target test guards the index, as keyboard and mouse have pad -1. Injected steps of
        // the profile therefore apply to pads alone.
        return (target == Target::Pad || target == Target::ForceFeedback) &&
               owner.m_profile.pads[static_cast<std::size_t>(pad)].failAt == step;
    }
    // Decides whether poll and getState succeed, in fixed order: unplugged, injected, then not
    // acquired. An injected result is returned as it is, even Ok on a device that is not acquired,
    // and leaves the acquired flag alone.
    InputResult readable(Op op)
    {
        InputResult r = InputResult::Ok;
        if (!plugged())
            return InputResult::InputLost;
        if (owner.takeInjected(op, target, pad, r))
            return r;
        if (!acquired)
        {
            // A loss is reported once: the first read gives InputLost, later ones NotAcquired
            // until acquire succeeds.
            if (lostPending)
            {
                lostPending = false;
                return InputResult::InputLost;
            }
            return InputResult::NotAcquired;
        }
        return InputResult::Ok;
    }
    // Returns the result it logs, so a caller can log and return in one statement. A line reads
    // like "pad0 acquire ok".
    InputResult log(const std::string& what, InputResult r)
    {
        owner.record(name + " " + what + " " + ResultName(r));
        return r;
    }

    NullInput& owner;
    Target target;
    int pad;
    std::string name;
    std::uint32_t coop = 0;
    InputFormat format = InputFormat::None;
    std::int32_t rangeMin = 0;
    std::int32_t rangeMax = 65535;
    bool acquired = false;
    // Set when focus loss takes an acquired device away. It is not true together with acquired,
    // since each place that sets one clears the other.
    bool lostPending = false;
    Effect* effect = nullptr;
};

InputResult NullInput::Effect::start(std::uint32_t iterations)
{
    InputResult r = InputResult::Ok;
    if (!m_device.plugged())
        r = InputResult::InputLost;
    else if (m_owner.effectStartLost > 0)
    {
        --m_owner.effectStartLost;
        r = InputResult::InputLost;
    }
    if (r == InputResult::Ok)
        playing = true;
    return m_device.log("effect start " + std::to_string(iterations), r);
}

InputResult NullInput::Effect::stop()
{
    InputResult r = InputResult::Ok;
    if (!m_device.plugged())
        r = InputResult::InputLost;
    else if (m_owner.effectStopLost > 0)
    {
        --m_owner.effectStopLost;
        r = InputResult::InputLost;
    }
    // A lost stop leaves the effect playing, so effectPlaying shows whether the caller tried
    // again.
    if (r == InputResult::Ok)
        playing = false;
    return m_device.log("effect stop", r);
}

void NullInput::Effect::release()
{
    m_device.log("effect release", InputResult::Ok);
    // Clearing the pointer prevents a second delete by the device and lets it create a new effect.
    m_device.effect = nullptr;
    delete this;
}

NullInput::NullInput(NullInputProfile profile) : m_profile(std::move(profile))
{
    // The size comes from m_profile because the parameter has been moved from. States and plugged
    // flags share the profile's pad indices, and every pad starts plugged in.
    pads.resize(m_profile.pads.size());
    m_plugged.assign(m_profile.pads.size(), true);
}

NullInput::~NullInput()
{
    // Frees devices that were not released. They are deleted directly because release would change
    // the list during the loop.
    for (Device* d : m_devices)
        delete d;
}

void NullInput::setKey(std::uint32_t code, bool down)
{
    // A held key stores 0x80 and a released one 0; codes from 256 up are ignored.
    if (code < 256)
        keyboard.keys[code] = down ? 0x80 : 0;
}

void NullInput::at(int step, std::function<void(NullInput&)> action)
{
    // An action for a step already reached does not run, as the step number only rises.
    m_script.push_back({step, std::move(action)});
}

void NullInput::advance()
{
    // The step rises first, so the first call runs the actions for step 1. Actions of one step run
    // in the order they were added; they must not call at(), which could move the list being
    // walked.
    ++m_step;
    for (const Scripted& s : m_script)
        if (s.step == m_step)
            s.action(*this);
}

void NullInput::inject(Op op, Target target, int pad, InputResult result, int count)
{
    m_injections.push_back({op, target, pad, result, count});
}

bool NullInput::takeInjected(Op op, Target target, int pad, InputResult& result)
{
    // The earliest matching entry with uses left wins: after injecting a count of 2 and then a
    // count of 1, two calls get the first result and the third call the second. The pad index
    // matters only for Target::Pad; other targets match on any index.
    for (Injection& i : m_injections)
        if (i.op == op && i.target == target && (target != Target::Pad || i.pad == pad) && i.count > 0)
        {
            --i.count;
            result = i.result;
            return true;
        }
    return false;
}

void NullInput::setFocus(bool focused)
{
    record(focused ? "focus 1" : "focus 0");
    // Only devices that were acquired get a pending loss, whether or not they asked for foreground
    // access. Regaining focus does not acquire them again; the caller has to.
    if (!focused)
        for (Device* d : m_devices)
            if (d->acquired)
            {
                d->acquired = false;
                d->lostPending = true;
            }
    m_focused = focused;
}

void NullInput::followWindow(NullWindow& window)
{
    // The lambda captures nothing and gets this object through the user pointer, so the object
    // must stay alive while the window can call the listener.
    window.setActivateListener(
        [](void* user, bool active) { static_cast<NullInput*>(user)->setFocus(active); }, this);
}

// An index outside the list, including -1, answers false.
bool NullInput::padPlugged(int pad) const
{
    return pad >= 0 && static_cast<std::size_t>(pad) < m_plugged.size() &&
           m_plugged[static_cast<std::size_t>(pad)];
}

void NullInput::unplug(int pad)
{
    if (pad < 0 || static_cast<std::size_t>(pad) >= m_plugged.size())
        return;
    record("unplug " + std::to_string(pad));
    m_plugged[static_cast<std::size_t>(pad)] = false;
    // Effects stop playing but stay allocated. The acquired flag is left as it was, since the
    // plugged test comes first in acquire and in the reads.
    for (Device* d : m_devices)
        if (d->pad == pad && d->effect)
            d->effect->playing = false;
}

void NullInput::plug(int pad)
{
    if (pad < 0 || static_cast<std::size_t>(pad) >= m_plugged.size())
        return;
    record("plug " + std::to_string(pad));
    m_plugged[static_cast<std::size_t>(pad)] = true;
    // A pad comes back unacquired and with no pending loss, so its reads answer NotAcquired until
    // acquire is called.
    for (Device* d : m_devices)
        if (d->pad == pad)
        {
            d->acquired = false;
            d->lostPending = false;
        }
}

int NullInput::liveDevices() const
{
    return static_cast<int>(m_devices.size());
}

int NullInput::liveEffects() const
{
    int n = 0;
    for (const Device* d : m_devices)
        n += d->effect ? 1 : 0;
    return n;
}

bool NullInput::effectPlaying(int pad) const
{
    for (const Device* d : m_devices)
        if (d->pad == pad && d->effect && d->effect->playing)
            return true;
    return false;
}

InputResult NullInput::open()
{
    if (m_profile.openFails)
    {
        record("open failed");
        return InputResult::Failed;
    }
    m_open = true;
    record("open ok");
    return InputResult::Ok;
}

void NullInput::close()
{
    record("close");
    // Closing only blocks enumeration and creation; existing devices stay in the list and keep
    // working.
    m_open = false;
}

InputResult NullInput::enumeratePads(bool forceFeedbackOnly,
                                     const std::function<bool(const PadInstance&)>& visit)
{
    record(forceFeedbackOnly ? "enumerate ff" : "enumerate all");
    if (!m_open)
        return InputResult::Failed;
    for (std::size_t i = 0; i < m_profile.pads.size(); ++i)
    {
        const NullPadProfile& p = m_profile.pads[i];
        if (!m_plugged[i] || (forceFeedbackOnly && !p.forceFeedback))
            continue;
        PadInstance inst;
        inst.instance = p.instance;
        inst.product = p.product;
        inst.instanceName = p.name;
        inst.productName = p.name;
        // The visitor ends the enumeration by returning false, and the result is still Ok.
        if (!visit(inst))
            break;
    }
    return InputResult::Ok;
}

InputResult NullInput::createKeyboard(InputDevice*& out)
{
    out = nullptr;
    if (!m_open || !m_profile.keyboard)
    {
        record("keyboard create failed");
        return InputResult::Failed;
    }
    Device* d = new Device(*this, Target::Keyboard, -1, "keyboard");
    m_devices.push_back(d);
    out = d;
    record("keyboard create ok");
    return InputResult::Ok;
}

InputResult NullInput::createMouse(InputDevice*& out)
{
    out = nullptr;
    if (!m_open || !m_profile.mouse)
    {
        record("mouse create failed");
        return InputResult::Failed;
    }
    Device* d = new Device(*this, Target::Mouse, -1, "mouse");
    m_devices.push_back(d);
    out = d;
    record("mouse create ok");
    return InputResult::Ok;
}

InputResult NullInput::createPad(const InputGuid& instance, InputDevice*& out)
{
    out = nullptr;
    // A closed input skips the loop and ends in the logged failure. An unplugged match is passed
    // over, so a later pad with the same instance can still be found, whereas a profile failure at
    // Create ends the search.
    for (std::size_t i = 0; m_open && i < m_profile.pads.size(); ++i)
    {
        if (!(m_profile.pads[i].instance == instance) || !m_plugged[i])
            continue;
        const int pad = static_cast<int>(i);
        if (m_profile.pads[i].failAt == NullPadStep::Create)
            break;
        // The pad manager opens a force-feedback pad's effect device before its joystick: the
        // first live device on such a pad is its force-feedback device.
        bool first = true;
        // Only devices still in the list count. On force-feedback pad 0 the first call creates
        // "ff0" and the second "pad0"; once both are released, the next is "ff0" again.
        for (const Device* d : m_devices)
            first = first && d->pad != pad;
        const Target target = first && m_profile.pads[i].forceFeedback ? Target::ForceFeedback : Target::Pad;
        Device* d =
            new Device(*this, target, pad, (target == Target::Pad ? "pad" : "ff") + std::to_string(pad));
        m_devices.push_back(d);
        out = d;
        record(d->name + " create ok");
        return InputResult::Ok;
    }
    record("pad create failed");
    return InputResult::Failed;
}

bool NullInput::japaneseLayout()
{
    return m_profile.japanese;
}

} // namespace host
