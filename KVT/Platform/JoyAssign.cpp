// Players claim joysticks by using them; the rebinding screens learn the control a player newly
// presses, after a settling delay so the press that opened the screen is not taken.
#include "Platform/InputMap.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCPlatform.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The thresholds are compared with a strict greater-than, so a change of exactly 6000 does not
// count.
constexpr int kAssignAxisChange = 6000;
constexpr int kBindAxisRise = 3000;
constexpr int kBindMouseChange = 6000;

bool NewBits(const JoyBlock& cur, const JoyBlock& prev, int& position)
{
    const std::uint8_t now[3] = {cur.buttons[0], cur.buttons[1], cur.hat};
    const std::uint8_t before[3] = {prev.buttons[0], prev.buttons[1], prev.hat};
    for (int i = 0; i < 24; ++i)
    {
        const int bit = 1 << (i % 8);
        if ((now[i / 8] & bit) && !(before[i / 8] & bit))
        {
            // Positions count from 1: 1 to 16 are the two button bytes and 17 to 24 the hat byte.
            // Bit 2 of buttons[1] is i = 10, so position 11.
            position = i + 1;
            return true;
        }
    }
    return false;
}

} // namespace

int cJoyContainer::FindAxisActivity() const
{
    // Movement in either direction counts, and the lowest joystick index wins, not the largest
    // movement.
    for (std::uint32_t j = 0; j < count; ++j)
        for (int a = 0; a < 7; ++a)
            if (std::abs(joys[j].current.axes[a] - joys[j].previous.axes[a]) > kAssignAxisChange)
                return static_cast<int>(j);
    return -1;
}

int cJoyContainer::FindButtonActivity() const
{
    int position = 0;
    for (std::uint32_t j = 0; j < count; ++j)
        if (NewBits(joys[j].current, joys[j].previous, position))
            return static_cast<int>(j);
    return -1;
}

void cJoyContainer::AutoAssign()
{
    const auto activity = [this]
    {
        const int j = FindAxisActivity();
        return j >= 0 ? j : FindButtonActivity();
    };
    // Player 0 is served first, and a call makes one claim at most, so player 1 can claim on a
    // later call at the earliest. The presets set here, 2 and 3, select the key map sections used
    // from the next map update.
    if (!padAssigned[0])
    {
        const int j = activity();
        if (j >= 0)
        {
            padIndex[0] = static_cast<std::uint8_t>(j);
            padAssigned[0] = true;
            InputMaps::PlayerControls().SetPreset(0, 2);
        }
    }
    else if (!padAssigned[1])
    {
        const int j = activity();
        if (j >= 0 && j != padIndex[0])
        {
            padIndex[1] = static_cast<std::uint8_t>(j);
            padAssigned[1] = true;
            InputMaps::PlayerControls().SetPreset(1, 3);
        }
    }
}

std::uint32_t cJoyContainer::GetAxisMoved(int player) const
{
    // Needs player to be 0 or 1, as it indexes the two-entry assignment arrays.
    const int other = 1 - player;
    for (std::uint32_t j = 0; j < count; ++j)
    {
        // The other player's joystick is left out, while one that nobody has claimed can still be
        // used for binding.
        if (padAssigned[other] && padIndex[other] == j)
            continue;
        int best = -1;
        int bestRise = kBindAxisRise;
        for (int a = 0; a < 7; ++a)
        {
            // The difference keeps its sign, so only a rising axis is taken. Rises of 3500 on axis
            // 1 and 5200 on axis 4 return 5, the axis number counted from 1.
            const int rise = joys[j].current.axes[a] - joys[j].previous.axes[a];
            if (rise > bestRise)
            {
                bestRise = rise;
                best = a;
            }
        }
        if (best >= 0)
            return static_cast<std::uint32_t>(best + 1);
    }
    return 0;
}

std::uint32_t cJoyContainer::GetButtonPressed(int player) const
{
    const int other = 1 - player;
    int position = 0;
    for (std::uint32_t j = 0; j < count; ++j)
    {
        if (padAssigned[other] && padIndex[other] == j)
            continue;
        if (NewBits(joys[j].current, joys[j].previous, position))
            return static_cast<std::uint32_t>(position);
    }
    return 0;
}

bool cJoyContainer::HasJoystickBinding(int player) const
{
    if (player < 0 || player > 1 || !padAssigned[player])
        return false;
    const std::uint32_t* map = PadManager::Get().keyMap;
    int i = 0;
    // Skips one separator per player number; a table that ends before the player's section has no
    // binding.
    for (int skip = player; skip > 0 && i < PadManager::kKeyMapEntries; ++i)
        if (map[i] == kMapSeparator)
            --skip;
        else if (map[i] == kMapEnd)
            return false;
    for (; i < PadManager::kKeyMapEntries && map[i] != kMapEnd; ++i)
    {
        if (map[i] == kMapSeparator)
            continue;
        const std::uint32_t id = map[i] >> 16;
        // 42 is the last joystick code GetPressedInputCode returns (18 + position 24); keyboard
        // codes start at 43.
        if (id >= kControlJoyButton0 && id <= 42)
            return true;
    }
    return false;
}

std::uint32_t MouseDevice::GetAxisMoved()
{
    const int diffs[3] = {std::abs(current.x - previous.x), std::abs(current.y - previous.y),
                          std::abs(current.wheel - previous.wheel)};
    int best = -1;
    // The largest change wins, and a tie keeps the earlier of x, y, wheel.
    for (int i = 0; i < 3; ++i)
        if (diffs[i] > kBindMouseChange && (best < 0 || diffs[i] > diffs[best]))
            best = i;
    if (best < 0)
        return 0;
    // Clearing both blocks, buttons included, keeps the same movement from being reported again.
    current = MouseBlock{};
    previous = MouseBlock{};
    return static_cast<std::uint32_t>(best + 1);
}

std::uint32_t MouseDevice::GetButtonPressed() const
{
    for (int b = 0; b < 8; ++b)
        if ((current.buttons >> b & 1) && !(previous.buttons >> b & 1))
            return static_cast<std::uint32_t>(b + 1);
    return 0;
}

std::uint32_t KeyboardDevice::GetPressedKey(bool japanese)
{
    std::memset(current, 0, sizeof current);
    std::memset(previous, 0, sizeof previous);
    if (!device || device->getState(current, sizeof current) != host::InputResult::Ok)
    {
        // A failed read may leave part of the buffer written, so it is cleared again.
        std::memset(current, 0, sizeof current);
        return 0;
    }
    // Starts at 1 because 0 means no key. Keys that are down now are reported without comparing
    // with an earlier state; three codes are passed over in Japanese mode.
    for (std::uint32_t code = 1; code < 256; ++code)
        if ((current[code] & 0x80) && !(japanese && (code == 0x3A || code == 0x94 || code == 0x70)))
            return code;
    return 0;
}

std::uint32_t PadManager::GetPressedInputCode(int player)
{
    if (player < 0 || player > 1)
        return 0;
    // Unsigned difference: a wrap from 0xFFFFFFFF to 0 is one step.
    const std::uint32_t step = frameCounter - lastSeenFrame;
    // A gap of more than one frame means the caller was away, so settling starts over with freshly
    // read devices. lastSeenFrame is set after Update so that it matches the counter as Update
    // leaves it.
    if (step > 1)
    {
        consecutiveFrames = 0;
        Update();
        lastSeenFrame = frameCounter;
        return 0;
    }
    // Returns 0 until the count of calls without a gap reaches kSettleFrames.
    if (++consecutiveFrames < kSettleFrames)
    {
        lastSeenFrame = frameCounter;
        return 0;
    }
    // The order sets the priority and the code ranges: mouse axes 1 to 3, joystick axes 4 to 10,
    // mouse buttons 11 to 18, joystick buttons and hat 19 to 42, keys from 43. A hit returns
    // without updating lastSeenFrame, so a call in the next frame sees a step of 2 and settles
    // again.
    if (const std::uint32_t axis = mouse.GetAxisMoved())
        return axis;
    if (const std::uint32_t axis = joysticks.GetAxisMoved(player))
        return 3 + axis;
    if (const std::uint32_t button = mouse.GetButtonPressed())
        return 10 + button;
    if (const std::uint32_t bit = joysticks.GetButtonPressed(player))
        return 18 + bit;
    if (const std::uint32_t key = keyboard.GetPressedKey(Japanese()))
        return 42 + key;
    lastSeenFrame = frameCounter;
    return 0;
}
