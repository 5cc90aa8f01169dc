/*
 * Feeds keys, mouse buttons and pad values into the null back end and checks the records that
 * GameInput makes of them. Each test changes the device state and then polls, because held and
 * pressed flags, axes, menu records and the key history are worked out during an update. The
 * pressed flags compare one poll with the one before, so the number and order of polls is part of
 * what is tested. The last test goes through the command line instead and checks the limits on
 * player and preset.
 */
#include "Platform/InputFixture.h"

#include <algorithm>
#include <cmath>

namespace
{

class GameInputTest : public InputTest
{
protected:
    void StartWithPad()
    {
        // ASSERT leaves only this helper when it fails; the calling test carries on.
        ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).Build(), true));
        // Player 0 on the joystick layout with pad 0.
        Pads().SetPadIndex(0, 0);
        Pads().SetPadAssigned(0, true);
        GameInput::Get().SetPlayerPreset(0, 2);
    }
    // Hides the base fixture's Poll, which updates the pad manager alone; the player records need
    // the full GameInput update.
    static void Poll() { GameInput::Get().Update(); }
    static const PlayerControls& P(int p) { return GameInput::Get().players[p]; }
    // Compares bytes, not numbers, so an axis of -0.0 counts as non-zero because its sign bit is
    // set.
    static bool AllZero(const std::uint8_t* r)
    {
        return std::all_of(r, r + 80, [](std::uint8_t b) { return b == 0; });
    }
};

TEST_F(GameInputTest, CentredAndHalfChannelsScaleAsSinglePrecision)
{
    StartWithPad();
    struct Case
    {
        std::int32_t x; // pad X, on the centred channel 3 (axis 1)
        float axis;
    };
    // Raw 32767 is centre; raw 65535 is about 1.00003 before the dead zone.
    const Case cases[] = {{-1, 0.0f}, {32767, (1.0000305f - 0.2f) * 1.25f}, {-32768, -1.0f}};
    for (const Case& c : cases)
    {
        input->pads[0].x = c.x;
        Poll();
        EXPECT_FLOAT_EQ(P(0).axes[1], c.axis) << c.x;
    }
    input->pads[0].x = -32768;
    Poll();
    // EXPECT_FLOAT_EQ above allows a few units of rounding, while this comparison allows none.
    EXPECT_EQ(P(0).axes[1], -1.0f) << "exactly";
    // A key on the positive half of axis 0 gives exactly 1.
    GameInput::Get().SetPlayerPreset(0, 0);
    Key(0xD0);
    Poll();
    EXPECT_EQ(P(0).axes[0], 1.0f);
    // The Down key is still held from the step before, so both halves of the axis are active.
    Key(0xC8);
    Poll();
    EXPECT_EQ(P(0).axes[0], -1.0f) << "Up and Down together: the tie goes negative";
}

TEST_F(GameInputTest, DeadZoneOnTheJoystickY)
{
    StartWithPad();
    // 0.19 lies just inside the dead zone of 0.2.
    input->pads[0].y = static_cast<std::int32_t>(0.19 * 32767);
    Poll();
    EXPECT_EQ(P(0).axes[0], 0.0f);
    // A plain comparison treats -0.0 as equal to 0, so the sign is checked on its own.
    EXPECT_FALSE(std::signbit(P(0).axes[0]));
    input->pads[0].y = static_cast<std::int32_t>(0.6 * 32767);
    Poll();
    // (0.6 - 0.2) x 1.25 = 0.5. The tolerance covers the cut to a whole pad value and the centre
    // lying at raw 32767.
    EXPECT_NEAR(P(0).axes[0], 0.5f, 1e-4f);
}

TEST_F(GameInputTest, ButtonsAreHeldAndPressedForOnePoll)
{
    StartWithPad();
    input->pads[0].buttons[0] = 0x80; // button 1: channel 12, held[3]
    Poll();
    EXPECT_EQ(P(0).held[3], 1);
    EXPECT_EQ(P(0).pressed[3], 1);
    // Nothing changes between the two polls, so the button stays held while its press flag is
    // gone.
    Poll();
    EXPECT_EQ(P(0).held[3], 1);
    EXPECT_EQ(P(0).pressed[3], 0);
    input->pads[0].hat[0] = 0; // hat up: channel 1
    Poll();
    EXPECT_EQ(P(0).axes[0], -1.0f);
}

TEST_F(GameInputTest, IdleRecordsAreZeroUnderEveryPreset)
{
    StartWithPad();
    for (std::uint8_t preset = 0; preset < 4; ++preset)
        for (std::uint8_t p = 0; p < 2; ++p)
        {
            GameInput::Get().SetPlayerPreset(p, preset);
            // Polled twice, since a press flag raised by the change of preset lasts a single poll
            // and would spoil the zero record.
            Poll();
            Poll();
            EXPECT_TRUE(AllZero(reinterpret_cast<const std::uint8_t*>(&P(p))))
                << int(p) << " " << int(preset);
        }
}

TEST_F(GameInputTest, KeySequenceKeepsThreeBitsPerPress)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build(), true));
    for (std::uint32_t code : {0xCBu, 0x19u}) // Left (channel 2), then P (channel 5)
    {
        Key(code);
        Poll();
        // The release needs a poll of its own, so that the next key is seen as a new press.
        Key(code, false);
        Poll();
    }
    // Each press shifts the history up by three bits and adds its channel: 2 x 8 + 5 = 21, octal
    // 025. The mask keeps just the last two presses.
    EXPECT_EQ(GameInput::Get().sequence.history & 077, 025u);
}

TEST_F(GameInputTest, OpenConsoleFreezesTheRecords)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build(), true));
    Key(0x1C); // Return: channel 22
    Poll();
    EXPECT_EQ(P(0).held22, 1);
    // Return stays down from here to the end, so player 0 must neither lose the hold nor see a
    // second press.
    Console::SetOpen(true);
    Poll();
    Key(0x39); // Space, pressed while the console is open
    Poll();
    Console::SetOpen(false);
    Poll();
    EXPECT_EQ(P(0).held22, 1);
    EXPECT_EQ(P(0).pressed22, 0) << "no press raised on closing";
    EXPECT_EQ(P(1).held22, 1);
    EXPECT_EQ(P(1).pressed22, 1) << "Space went down while the console was open";
}

TEST_F(GameInputTest, MenuAndAnyKeyRecords)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build(), true));
    Key(0x01); // Escape: menu channel 8, any key
    Poll();
    EXPECT_TRUE(GameInput::Get().anyKeyHeld);
    EXPECT_TRUE(GameInput::Get().anyKeyPressed);
    EXPECT_EQ(GameInput::Get().menus[0].held[8], 1);
    EXPECT_EQ(GameInput::Get().menus[1].held[8], 1);
    Poll();
    EXPECT_FALSE(GameInput::Get().anyKeyPressed);
    // Escape is let go in the same step, so the mouse button is the one input behind the next
    // result.
    Key(0x01, false);
    input->mouse.buttons[0] = 0x80; // menu select for player 0 only
    Poll();
    EXPECT_EQ(GameInput::Get().menus[0].pressed[4], 1);
    EXPECT_EQ(GameInput::Get().menus[1].pressed[4], 0);
}

TEST_F(GameInputTest, GamePresetCommandChecksItsRange)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build(), true));
    InputConsoleText console;
    Run("Input.GamePreset 1 3", &ConsoleErrorSink::Instance());
    EXPECT_EQ(InputMaps::PlayerControls().Preset(1), 3);
    EXPECT_EQ(console.text, "");
    // One past each limit, then values that wrap: 256 cut to eight bits would be 0 and pass as
    // player 0, so the range must be checked before narrowing.
    for (const char* line :
         {"Input.GamePreset 2 0", "Input.GamePreset 0 4", "Input.GamePreset 256 0", "Input.GamePreset -1 0"})
    {
        console.text.clear();
        Run(line, &ConsoleErrorSink::Instance());
        EXPECT_NE(console.text.find("GameInput::OnGamePresetCommand: bad Player"), std::string::npos) << line;
        // Player 0 still has preset 0 and player 1 keeps the 3 set above, so a refused command
        // changes neither.
        EXPECT_EQ(InputMaps::PlayerControls().Preset(0), 0) << line;
        EXPECT_EQ(InputMaps::PlayerControls().Preset(1), 3) << line;
    }
    console.text.clear();
    // A missing argument is reported differently from a value out of range.
    Run("Input.GamePreset 0", &ConsoleErrorSink::Instance());
    EXPECT_NE(console.text.find("Bad Params"), std::string::npos) << console.text;
}

} // namespace
