#include "Platform/InputFixture.h"

namespace
{

class JoyAssignTest : public InputTest
{
protected:
    void StartPads(int pads)
    {
        InputProfileBuilder b;
        for (int i = 0; i < pads; ++i)
            b.Pad(static_cast<std::uint8_t>(i + 1));
        ASSERT_TRUE(Start(b.Build()));
    }
    // One frame as the rebinding screen runs it: the frame polls, then the screen asks.
    std::uint32_t Frame(int player = 0)
    {
        Pads().Update();
        return Pads().GetPressedInputCode(player);
    }
    // Frames until a code comes, at most n; 0 when none.
    std::uint32_t Wait(int n, int player = 0)
    {
        for (int i = 0; i < n; ++i)
            if (const std::uint32_t code = Frame(player))
                return code;
        return 0;
    }
};

TEST_F(JoyAssignTest, AxisChangeAboveSixThousandClaimsThePad)
{
    services.autoResume = true;
    for (const int change : {6000, 6001})
    {
        StartPads(1);
        for (int i = 0; i < 4; ++i)
            Poll();
        input->pads[0].x = change;
        Poll(); // read
        Poll(); // assignment sees the change
        EXPECT_EQ(Pads().PadAssigned(0), change > 6000) << change;
        EXPECT_EQ(InputMaps::PlayerControls().Preset(0), change > 6000 ? 2 : 0);
        Pads().Shutdown();
    }
}

TEST_F(JoyAssignTest, PressesCountOnlyOnceTheStartDelayIsOver)
{
    services.autoResume = true;
    for (const int pressAt : {2, 3})
    {
        StartPads(1);
        input->at(pressAt, [](host::NullInput& in) { in.pads[0].buttons[0] = 0x80; });
        for (int poll = 1; poll <= 8; ++poll)
        {
            input->advance();
            Poll();
        }
        EXPECT_EQ(Pads().PadAssigned(0), pressAt == 3) << pressAt;
        Pads().Shutdown();
    }
}

TEST_F(JoyAssignTest, PlayerOneTakesOnlyAnotherPadAndOnlyAfterPlayerZero)
{
    services.autoResume = true;
    StartPads(2);
    for (int i = 0; i < 4; ++i)
        Poll();
    Pads().SetPadAssigned(0, false);
    input->pads[0].buttons[0] = 0x80;
    Poll();
    Poll();
    EXPECT_TRUE(Pads().PadAssigned(0));
    EXPECT_EQ(Pads().PadIndex(0), 0);
    EXPECT_FALSE(Pads().PadAssigned(1));
    input->pads[0].buttons[0] = 0;
    Poll();
    input->pads[0].buttons[1] = 0x80; // player 0's pad again
    Poll();
    Poll();
    EXPECT_FALSE(Pads().PadAssigned(1));
    input->pads[1].y = -20000;
    Poll();
    Poll();
    EXPECT_TRUE(Pads().PadAssigned(1));
    EXPECT_EQ(Pads().PadIndex(1), 1);
    EXPECT_EQ(InputMaps::PlayerControls().Preset(1), 3);
}

TEST_F(JoyAssignTest, DetectionSettlesForFifteenFramesAndAgainAfterAHit)
{
    StartPads(1);
    // The game ran a while before the screen opened.
    Pads().Update();
    Pads().Update();
    Key(0x1E); // held all along: reported once the settling is over
    int zeros = 0;
    std::uint32_t code = 0;
    while ((code = Frame()) == 0 && zeros < 40)
        ++zeros;
    EXPECT_EQ(zeros, 15);
    EXPECT_EQ(code, 42u + 0x1E);
    zeros = 0;
    while ((code = Frame()) == 0 && zeros < 40)
        ++zeros;
    EXPECT_GE(zeros, 15);
    EXPECT_EQ(code, 42u + 0x1E);
    // A skipped frame restarts the count.
    Key(0x1E, false);
    for (int i = 0; i < 10; ++i)
        Frame();
    Pads().Update();
    Pads().Update();
    Key(0x1E);
    zeros = 0;
    while (Frame() == 0 && zeros < 40)
        ++zeros;
    EXPECT_EQ(zeros, 15);
}

TEST_F(JoyAssignTest, CounterWrapIsOneStep)
{
    StartPads(1);
    Pads().frameCounter = 0xFFFFFFF0u;
    Key(0x1E);
    int zeros = 0;
    while (Frame() == 0 && zeros < 40)
        ++zeros;
    EXPECT_EQ(zeros, 15) << "the wrap from 0xFFFFFFFF to 0 keeps the count";
}

TEST_F(JoyAssignTest, DetectedControlsByKind)
{
    StartPads(1);
    ASSERT_EQ(Wait(14), 0u);
    // A drop of 4000 is no binding; a rise of 3001 on Y is id 5.
    input->pads[0].y = -4000;
    EXPECT_EQ(Wait(3), 0u);
    input->pads[0].y = -4000 + 3001;
    EXPECT_EQ(Frame(), 5u);
    ASSERT_EQ(Wait(15), 0u);
    // Mouse wheel movement: id 3, and the mouse state is cleared.
    input->mouse.wheel = 120;
    EXPECT_EQ(Frame(), 3u);
    EXPECT_EQ(Pads().mouse.current.wheel, 0);
    EXPECT_EQ(Pads().mouse.previous.wheel, 0);
    ASSERT_EQ(Wait(15), 0u);
    input->mouse.buttons[2] = 0x80;
    EXPECT_EQ(Frame(), 13u);
    ASSERT_EQ(Wait(15), 0u);
    input->pads[0].hat[0] = 27000; // left: hat bit 6, position 23
    EXPECT_EQ(Frame(), 41u);
    // The other player's pad is skipped.
    ASSERT_EQ(Wait(15, 1), 0u);
    Pads().SetPadAssigned(0, true);
    input->pads[0].buttons[3] = 0x80;
    EXPECT_EQ(Wait(2, 1), 0u);
    EXPECT_EQ(Pads().GetPressedInputCode(5), 0u);
}

} // namespace
