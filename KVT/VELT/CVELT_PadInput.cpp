/*
 * Posts what changed between two successive readings of pads 0 and 1 to the event pool. Update
 * runs Process on pad 0, then pad 1, and stops at the first that reports blocked input; a skipped
 * pad keeps its old record, so its changes surface later. Process moves the last state into the
 * previous fields before it reads, and the comparison depends on that order. Init has to run
 * before the first Update to number the records.
 */
#include "VELT/CVELT_PadInput.h"

#include "CLI/Console.h"
#include "Platform/GameInput.h"
#include "Platform/PadManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/Debug/VeltDebugSelection.h"

#include <cmath>

namespace
{

// The pads as the game input gives them: the player's menu record's first ten buttons (the menu
// map's up, down, left, right, accept, back and four more, from the keyboard and the pads alike),
// and the joystick's two sticks (axes X, Y and Rx, Ry).
class PadManagerSource final : public CVELT_PadSource
{
public:
    bool Read(std::uint8_t pad, CVELT_PadReading& out) override
    {
        const PadState* s = PadManager::Get().GetPadData(pad);
        if (!s || pad > 1)
            return false;
        const MenuControls& menu = GameInput::Get().menus[pad];
        for (int i = 0; i < 10; ++i)
            out.flags[i] = menu.held[i] != 0;
        const int axes[4] = {3, 4, 6, 7};
        for (int i = 0; i < 4; ++i)
        {
            // An axis at -32768 divides to slightly below -1, hence the clamp at the low end only.
            const float v = static_cast<float>(s->Axis(axes[i])) / 32767.0f;
            out.sticks[i] = v < -1.0f ? -1.0f : v;
        }
        return true;
    }
};

PadManagerSource g_padManagerSource;

} // namespace

VeltDebugSelection& VeltDebugSelection::Get()
{
    static VeltDebugSelection selection;
    return selection;
}

// Fresh records also clear the options and masks, so auto-repeat has to be set up after this call.
// The source is kept.
void CVELT_PadInput::Init()
{
    for (std::uint8_t i = 0; i < 2; ++i)
    {
        m_pads[i] = CVELT_PadRecord{};
        m_pads[i].pad = i;
    }
    m_processed = 0;
    m_offFrames = 0;
}

// Converting NaN or an out-of-range value to an integer is undefined, so those are caught first.
// Keeping the low 32 bits makes 0.5 give 32768, -1.0 give -65536 and 32768.0 wrap to INT32_MIN.
std::int32_t CVELT_PadInput::StickValue(float v)
{
    const double d = static_cast<double>(v) * 65536.0;
    if (std::isnan(d))
        return 0;
    std::int64_t t = 0;
    if (d >= 9.2e18)
        t = INT64_MAX;
    else if (d <= -9.2e18)
        t = INT64_MIN;
    else
        t = static_cast<std::int64_t>(d);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t)));
}

bool CVELT_PadInput::Update(CVELT_Pool& events)
{
    // Tested before the count drops, so a count of 2 skips the buttons in two updates.
    const bool readButtons = m_offFrames == 0 && !Console::IsOpen();
    if (m_offFrames > 0)
        --m_offFrames;
    m_processed = 0;
    for (CVELT_PadRecord& p : m_pads)
    {
        p.enabled = 1;
        ++m_processed;
        if (Process(p, events, readButtons))
            return true;
    }
    return false;
}

bool CVELT_PadInput::Process(CVELT_PadRecord& p, CVELT_Pool& events, bool readButtons)
{
    // When the read fails or buttons are off, old and new buttons are equal: no press or release
    // results, but a held button still counts down its repeat.
    for (int i = 0; i < 4; ++i)
        p.previousSticks[i] = p.sticks[i];
    p.previousButtons = p.buttons;
    CVELT_PadSource* source = m_source ? m_source : &g_padManagerSource;
    CVELT_PadReading reading;
    if (source->Read(p.pad, reading))
    {
        for (int i = 0; i < 4; ++i)
            p.sticks[i] = reading.sticks[i];
        if (readButtons)
        {
            std::uint32_t buttons = 0;
            for (int i = 0; i < 10; ++i)
                if (reading.flags[i])
                    buttons |= kFlagBits[i];
            // A masked button that is down is hidden for one button read and uses up its mask bit;
            // if still held at the next, it counts as a new press.
            const std::uint32_t swallowed = buttons & p.swallowMask;
            p.buttons = buttons & ~swallowed;
            p.swallowMask &= ~swallowed;
        }
    }
    // The new state is already stored, so changes made in move mode are dropped, not posted later.
    if (VeltDebugSelection::Get().moveMode)
        return true;

    std::uint32_t press = 0;
    std::uint32_t release = 0;
    bool pressFound = false;
    for (int b = 0; b < 16; ++b)
    {
        const std::uint32_t bit = 1u << b;
        const bool held = (p.buttons & bit) != 0;
        if (((p.buttons ^ p.previousButtons) & bit) != 0)
        {
            // Bits are scanned upwards, so of 0x01 and 0x10 pressed together only 0x01 is posted.
            if (pressFound)
                continue;
            if (held)
            {
                press |= bit;
                pressFound = true;
                p.repeatCounters[b] = p.repeatDelay;
            }
            else
            {
                release |= bit;
                p.repeatCounters[b] = 0xFF;
            }
        }
        else if (held && (p.options & kOptionRepeat) && (p.repeatMask & bit))
        {
            // With delay 32 and interval 16, a press in frame 0 repeats in frames 33, 50 and 67.
            if (p.repeatCounters[b] == 0)
            {
                press |= bit;
                p.repeatCounters[b] = p.repeatInterval;
            }
            else
                --p.repeatCounters[b];
        }
    }

    if (release && !events.Post(1, 1, p.pad, 1, release))
        return true;
    if (press && !events.Post(1, 1, p.pad, 2, press))
        return true;
    if ((press | release) & 0x01)
    {
        if (!events.Post(1, 2, p.pad, (press & 0x01) ? 2 : 1, 1))
            return true;
    }
    else if ((press | release) & 0x02)
    {
        if (!events.Post(1, 3, p.pad, (press & 0x02) ? 2 : 1, 2))
            return true;
    }
    for (int s = 0; s < 2; ++s)
    {
        const float x = p.sticks[2 * s];
        const float y = p.sticks[2 * s + 1];
        // No dead zone: any change in either axis posts both.
        if (x == p.previousSticks[2 * s] && y == p.previousSticks[2 * s + 1])
            continue;
        if (!events.Post(1, s == 0 ? 4 : 8, p.pad, static_cast<std::uint32_t>(StickValue(x)),
                         static_cast<std::uint32_t>(StickValue(y))))
            return true;
    }
    return false;
}
