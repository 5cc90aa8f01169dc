/*
 * Converts the 16-bit channels of the input maps into floats and 0/1 flags once per poll and keeps
 * them as plain records. Update drives it all: devices are read first, then the maps, then each
 * record is filled through a small view that pairs a map with a player. Pressed flags come from
 * comparing with the held flags of the previous poll, so the records are state as well as output.
 * The console command only writes a preset into the player map, which the next map update picks
 * up.
 */
#include "Platform/GameInput.h"

#include "CLI/CLIRegistry.h"
#include "CLI/Console.h"
#include "CLI/ConsoleOutput.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"

namespace
{

constexpr float kCentredScale = 3.0518509e-05f; // nearest to 1 / 32767
constexpr float kHalfScale = 1.5259022e-05f;    // nearest to 1 / 65535

float DeadZone(float x, float t, float s)
{
    // Anything inside the zone, -0.0 included, returns +0.0, so an idle record stays all zero
    // bytes; CombineAxis does yield -0.0 when nothing is pressed.
    if (x > -t && x < t)
        return 0.0f;
    // Subtracting t first makes the output grow from 0 at the edge instead of jumping. s has to be
    // 1 / (1 - t) for full deflection to stay 1: with t = 0.2 and s = 1.25, 0.6 gives 0.5.
    return x >= t ? (x - t) * s : (x + t) * s;
}

float DeadZone25(float x)
{
    return DeadZone(x, 0.25f, 1.3333334f);
}

struct Channels
{
    const InputMap& map;
    std::uint8_t player;

    float Centred(std::uint16_t ch) const
    {
        // An unbound channel holds the value 0, which would convert to -1.0, so validity is tested
        // first.
        if (!map.IsValid(player, ch))
            return 0.0f;
        // 0 gives -1.0, 32767 gives 0.0, and 65535 lands a hair above 1.0 because there is one
        // more step above the centre than below it.
        return (static_cast<float>(map.Value(player, ch)) - 32767.0f) * kCentredScale;
    }
    float Half(std::uint16_t ch) const
    {
        if (!map.IsValid(player, ch))
            return 0.0f;
        return static_cast<float>(map.Value(player, ch)) * kHalfScale;
    }
    std::uint8_t Held(std::uint16_t ch) const
    {
        return map.IsValid(player, ch) && map.Value(player, ch) != 0 ? 1 : 0;
    }
};

// Held now, and pressed when it was not held at the previous poll.
void Button(const Channels& c, std::uint16_t ch, std::uint8_t& held, std::uint8_t& pressed)
{
    const std::uint8_t now = c.Held(ch);
    // Has to come before held is overwritten, which until then carries the previous poll's state.
    pressed = now && !held ? 1 : 0;
    held = now;
}

} // namespace

float DeadZone20(float x)
{
    return DeadZone(x, 0.2f, 1.25f);
}

float CombineAxis(float a, float neg, float pos)
{
    // Each side takes the stronger of the stick and its half channel: a = 0.3, neg = 0.8, pos = 0
    // gives p = 0.3 and n = 0.8, so the result is -0.8.
    const float p = a > pos ? a : pos;
    const float n = -a > neg ? -a : neg;
    return p > n ? p : -n;
}

GameInput& GameInput::Get()
{
    static GameInput input;
    return input;
}

GameInput& GetGameInput()
{
    return GameInput::Get();
}

void GameInput::Reset()
{
    // The maps' presets are left alone. With the held flags gone, a button still down counts as
    // newly pressed at the next poll.
    for (PlayerControls& p : players)
        p = {};
    for (MenuControls& m : menus)
        m = {};
    anyKeyHeld = anyKeyPressed = false;
    sequence = {};
    debug = {};
}

void GameInput::Init()
{
    PadManager& pm = PadManager::Get();
    pm.Init();
    pm.Source().SetOwner(this);
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("Input", 0, nullptr);
    CLINode* preset = r.AddNode(root, "GamePreset", 0, &GameInput::OnGamePresetCommand);
    r.AddArgument(preset, "Player", CLI_PARAM_INT, false);
    r.AddArgument(preset, "Index", CLI_PARAM_INT, false);
}

void GameInput::SetPlayerPreset(std::uint8_t player, std::uint8_t preset)
{
    InputMaps::PlayerControls().SetPreset(player, preset);
}

void GameInput::OnGamePresetCommand(std::uintptr_t, int count, CLIValue* values)
{
    if (count != 2 || !values)
        return;
    const std::int32_t player = values[0].i;
    const std::int32_t index = values[1].i;
    // SetPreset stores any byte, so the index is checked here. The casts below lose nothing: at
    // most 255 entries make at most 256 sections, so the highest index is 255.
    if (player < 0 || player > 1 || index < 0 || index >= InputMaps::PlayerControls().SectionCount())
    {
        ConsoleOutput::Printf("GameInput::OnGamePresetCommand: bad Player %d or Index %d\n", player, index);
        return;
    }
    GameInput::Get().SetPlayerPreset(static_cast<std::uint8_t>(player), static_cast<std::uint8_t>(index));
}

void GameInput::Update()
{
    // The maps decode the state read here; in the opposite order they would lag one poll behind.
    PadManager::Get().Update();
    InputMaps::UpdateAll();
    // The console has the keyboard: records keep their values, so nothing is pressed on closing.
    if (Console::IsOpen())
        return;

    for (std::uint8_t p = 0; p < 2; ++p)
    {
        const Channels c{InputMaps::PlayerControls(), p};
        PlayerControls& r = players[p];
        for (int a = 0; a < 4; ++a)
        {
            // Axis a owns three neighbouring channels: centred, negative half, positive half. Axis
            // 2 reads 6, 7 and 8.
            const std::uint16_t base = static_cast<std::uint16_t>(3 * a);
            r.axes[a] = DeadZone20(CombineAxis(c.Centred(base), c.Half(base + 1), c.Half(base + 2)));
        }
        // The position is the record slot and the number is the channel, so held[0] comes from
        // channel 16.
        static constexpr std::uint16_t kButtons[8] = {16, 14, 15, 12, 13, 17, 18, 19};
        for (int i = 0; i < 8; ++i)
            Button(c, kButtons[i], r.held[i], r.pressed[i]);
        Button(c, 22, r.held22, r.pressed22);
        Button(c, 20, r.held20, r.pressed20);
        Button(c, 21, r.held21, r.pressed21);
        for (int i = 0; i < 4; ++i)
            r.extra[i] = DeadZone25(c.Centred(static_cast<std::uint16_t>(23 + i)));
        for (int i = 0; i < 14; ++i)
            r.held14[i] = c.Held(static_cast<std::uint16_t>(27 + i));
        r.triggers[0] = c.Half(41);
        r.triggers[1] = c.Half(42);

        const Channels m{InputMaps::Menu(), p};
        MenuControls& mr = menus[p];
        static constexpr std::uint16_t kMenuButtons[14] = {0, 1, 2, 3, 4, 7, 5, 6, 8, 9, 12, 13, 14, 15};
        for (int i = 0; i < 14; ++i)
            Button(m, kMenuButtons[i], mr.held[i], mr.pressed[i]);
        // A pressed digital control stores 0xFFFF, which Half reads as 1.0, so channels 0 and 1
        // give full deflection to either side.
        mr.axisA = DeadZone20(CombineAxis(m.Centred(10), m.Half(0), m.Half(1)));
        mr.axisB = DeadZone20(CombineAxis(m.Centred(11), m.Half(2), m.Half(3)));
    }

    const Channels any{InputMaps::AnyKey(), 0};
    const bool held = any.Held(0) != 0;
    anyKeyPressed = held && !anyKeyHeld;
    anyKeyHeld = held;

    const Channels seq{InputMaps::KeySequence(), 0};
    int first = -1;
    for (int i = 0; i < 8; ++i)
    {
        Button(seq, static_cast<std::uint16_t>(i), sequence.held[i], sequence.pressed[i]);
        if (first < 0 && sequence.pressed[i])
            first = i;
    }
    // One press at most is recorded per poll, the lowest channel. Each takes three bits, newest
    // lowest: channel 2 then 5 from an empty history gives 2 x 8 + 5 = 21. Beyond 21 presses the
    // oldest bits shift out.
    if (first >= 0)
        sequence.history = (sequence.history << 3) | static_cast<std::uint64_t>(first);

    const Channels d{InputMaps::Debug(), 0};
    DebugControls& dr = debug;
    dr.lookPitch = DeadZone25(-d.Centred(0));
    dr.lookYaw = DeadZone25(d.Centred(1));
    dr.strafe = DeadZone25(CombineAxis(0.0f, d.Half(8), d.Half(9)));
    dr.wheel = DeadZone25(d.Centred(5));
    dr.move = DeadZone25(CombineAxis(0.0f, d.Half(6), d.Half(7)));
    static constexpr std::uint16_t kDebugButtons[9] = {10, 11, 12, 13, 14, 16, 15, 17, 18};
    for (int i = 0; i < 9; ++i)
        Button(d, kDebugButtons[i], dr.held[i], dr.pressed[i]);
    Button(d, 19, dr.held19, dr.pressed19);
    Button(d, 20, dr.held20, dr.pressed20);
    Button(d, 21, dr.held21, dr.pressed21);
    for (int i = 0; i < 8; ++i)
        dr.held8[i] = d.Held(static_cast<std::uint16_t>(22 + i));
    for (int i = 0; i < 4; ++i)
        dr.centred[i] = d.Centred(static_cast<std::uint16_t>(30 + i));
    for (int i = 0; i < 6; ++i)
        dr.half[i] = d.Half(static_cast<std::uint16_t>(34 + i));
    dr.held2[0] = d.Held(40);
    dr.held2[1] = d.Held(41);
}
