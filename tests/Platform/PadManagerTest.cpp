/*
 * Drives the pad manager through a fake input host. A test builds a profile of devices, starts the
 * manager on it, writes raw readings into the host's keyboard, mouse and pads, and polls; the
 * manager turns them into joystick blocks and into a PadState of bits and axes numbered by control
 * id. Some tests follow the data further, into GameInput's player record. A changed reading shows
 * after the next Poll or Update, not before. Failures are injected into the host and its call log
 * is counted, and a test that starts the manager more than once shuts it down in between.
 */
#include "Platform/InputFixture.h"

#include <algorithm>

namespace
{

using host::InputResult;
using host::NullInput;

using PadManagerTest = InputTest;

// Compares whole log lines, not parts of them, so a lost acquire is not counted as a successful
// one.
int Count(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// A key's id is kControlKey0 plus its scan code. The scan starts at code 1 and includes
// kControlCount itself.
bool AnyKeyBit(const PadState& s)
{
    for (int id = kControlKey0 + 1; id <= kControlCount; ++id)
        if (s.Bit(id))
            return true;
    return false;
}

TEST_F(PadManagerTest, KeysBecomeBitsExceptDuringAltTab)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build()));
    Key(0xC8);
    EXPECT_TRUE(Poll());
    EXPECT_TRUE(Pads().state.Bit(kControlKey0 + 0xC8));
    // 0x38 is the left Alt key and 0x0F is Tab. The key 0xC8 is still held from the first poll, so
    // the check below shows that the combination drops the other keys as well, not just these two.
    Key(0x38);
    Key(0x0F);
    EXPECT_TRUE(Poll());
    EXPECT_FALSE(AnyKeyBit(Pads().state)) << "Alt+Tab leaves no key down";
}

TEST_F(PadManagerTest, JapaneseLayoutDropsTheImeKeysInPollAndDetection)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Japanese().Build()));
    // The first three codes must be dropped and 0x1E kept. Its id is kControlKey0 + 0x1E = 42 + 30
    // = 72, the one bit that may be set.
    for (std::uint32_t code : {0x3Au, 0x94u, 0x70u, 0x1Eu})
        Key(code);
    ASSERT_TRUE(Poll());
    for (int id = kControlKey0 + 1; id <= kControlCount; ++id)
        EXPECT_EQ(Pads().state.Bit(id), id == 72) << id;
    std::uint32_t code = 0;
    // Detection may need several frames, so it is asked up to 20 times with an Update after each;
    // 0 means nothing found yet. The loop stops at the first code reported, so a dropped key that
    // came first would fail the test.
    for (int frame = 0; frame < 20 && code == 0; ++frame)
    {
        code = Pads().GetPressedInputCode(0);
        Pads().Update();
    }
    EXPECT_EQ(code, 72u);
}

TEST_F(PadManagerTest, MouseMovementIsScaledIn64BitsAndClamped)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Build()));
    // A movement of 40 must already reach 32767, which takes a factor of about 819 or more. The
    // same factor on -3,000,000 gives about -2.46 billion, below the 32-bit minimum, so a 32-bit
    // product would wrap and could come out with the wrong sign.
    input->mouse.x = 40;
    input->mouse.y = -3000000;
    input->mouse.wheel = 240;
    input->mouse.buttons[1] = 0x80;
    ASSERT_TRUE(Poll());
    const PadState* s = Pads().GetPadData(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Axis(0), 32767);
    EXPECT_EQ(s->Axis(1), -32768);
    EXPECT_EQ(s->Axis(2), 32767);
    EXPECT_TRUE(s->Bit(kControlMouseButton0 + 1));
    EXPECT_FALSE(s->Bit(kControlMouseButton0));
}

TEST_F(PadManagerTest, KeyboardReadFailureReacquiresUpToSixTimes)
{
    struct Case
    {
        int lost;
        bool result;
    };
    // After one lost read the manager tries to acquire again. With 3 losses the fourth try
    // succeeds, 4 acquires in all, and Poll returns true; with 6 losses the tries are used up and
    // it returns false.
    for (const Case c : {Case{3, true}, Case{6, false}})
    {
        ASSERT_TRUE(Start(InputProfileBuilder().Build()));
        Key(0x1E);
        input->inject(NullInput::Op::GetState, NullInput::Target::Keyboard, 0, InputResult::InputLost, 1);
        input->inject(NullInput::Op::Acquire, NullInput::Target::Keyboard, 0, InputResult::InputLost, c.lost);
        // Drops the acquire made by Start, which would otherwise be counted with the retries.
        input->clearCalls();
        EXPECT_EQ(Poll(), c.result) << c.lost;
        // Holds for the successful case too: a poll that had to re-acquire reports no keys,
        // although 0x1E is held.
        EXPECT_FALSE(AnyKeyBit(Pads().state));
        const int acquires =
            Count(input->calls(), "keyboard acquire lost") + Count(input->calls(), "keyboard acquire ok");
        EXPECT_EQ(acquires, c.result ? 4 : 6) << c.lost;
        Pads().Shutdown();
    }
}

TEST_F(PadManagerTest, WithoutKeyboardOrMouseNoPortHasChannels)
{
    // Lacking either one of the two devices is enough: Start still succeeds, but the source offers
    // no port, and all 43 channels read as invalid and zero.
    for (const auto& profile :
         {InputProfileBuilder().NoKeyboard().Build(), InputProfileBuilder().NoMouse().Build()})
    {
        ASSERT_TRUE(Start(profile, true));
        Key(0xC8);
        GameInput::Get().Update();
        EXPECT_EQ(Pads().Source().GetPortCount(), 0);
        for (std::uint16_t ch = 0; ch < 43; ++ch)
        {
            EXPECT_FALSE(InputMaps::PlayerControls().IsValid(0, ch));
            EXPECT_EQ(InputMaps::PlayerControls().Value(0, ch), 0);
        }
        Pads().Shutdown();
        // The registry outlives Shutdown, so it is emptied and given its heap again before the
        // second profile starts.
        CLIRegistry::Get().Reset();
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    }
}

TEST_F(PadManagerTest, FailedInterfaceLeavesEveryUpdateFalseAndRecordsZero)
{
    EXPECT_FALSE(Start(InputProfileBuilder().OpenFails().Build()));
    Key(0xC8);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(Poll());
        GameInput::Get().Update();
    }
    const std::uint8_t* r = GameInput::Get().Player0Record();
    EXPECT_TRUE(std::all_of(r, r + 80, [](std::uint8_t b) { return b == 0; }));
    // Three rounds with two updates each, one from Poll and one from GameInput, give 6; failed
    // updates count as well.
    EXPECT_EQ(Pads().frameCounter, 6u) << "the frame counter moves on every Update";
}

TEST_F(PadManagerTest, TenPadsGiveNineJoysticksAndNoTenthDevice)
{
    InputProfileBuilder b;
    for (std::uint8_t i = 0; i < 10; ++i)
        b.Pad(i);
    ASSERT_TRUE(Start(b.Build()));
    EXPECT_EQ(Pads().joysticks.count, 9u);
    // Keyboard and mouse plus nine joysticks make 11 devices. No pad here has force feedback, so
    // there is no separate effect device in the sum.
    EXPECT_EQ(input->liveDevices(), 2 + 9) << "the tenth pad gets no device";
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(Pads().joysticks.joys[i].instance.instance,
                  InputProfileBuilder::Guid(static_cast<std::uint8_t>(i)));
    Pads().Shutdown();
    EXPECT_EQ(input->liveDevices(), 0);
}

TEST_F(PadManagerTest, HatAnglesSetTheirDirections)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).Build()));
    struct Case
    {
        std::uint32_t hat;
        std::uint8_t bits; // bit 0 up, 2 right, 4 down, 6 left
    };
    // Angles are in hundredths of a degree, and a diagonal sets two bits: 4500 is up and right,
    // 0x01 | 0x04. 35999 stays with up-left and does not round on to up. 90000 also gives up-left,
    // so it is clamped and not wrapped, which would give 18000, down. A low word of 0xFFFF means
    // centred whatever the high word holds.
    const Case cases[] = {{0, 0x01},     {4500, 0x05},    {9000, 0x04},    {13500, 0x14},
                          {18000, 0x10}, {22500, 0x50},   {27000, 0x40},   {31500, 0x41},
                          {35999, 0x41}, {0xFFFFFFFF, 0}, {0x1234FFFF, 0}, {90000, 0x41}};
    for (const Case& c : cases)
    {
        input->pads[0].hat[0] = c.hat;
        ASSERT_TRUE(Poll());
        EXPECT_EQ(Pads().joysticks.joys[0].current.hat, c.bits) << c.hat;
    }
}

TEST_F(PadManagerTest, PadIndexPastTheJoysticksReadsAnEmptyBlock)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1, true).Build()));
    input->pads[0].x = 20000;
    input->pads[0].buttons[0] = 0x80;
    ASSERT_TRUE(Poll());
    Pads().SetPadIndex(0, 200);
    // With the pad assigned, the rumble below can be refused for its index alone.
    Pads().SetPadAssigned(0, true);
    const PadState* s = Pads().GetPadData(0);
    ASSERT_NE(s, nullptr);
    for (int a = 3; a < 10; ++a)
        EXPECT_EQ(s->Axis(a), 0);
    for (int id = kControlJoyButton0; id <= 42; ++id)
        EXPECT_FALSE(s->Bit(id));
    EXPECT_EQ(Pads().AxisCount(0), 0u);
    EXPECT_EQ(Pads().AxisCount(5), 0u);
    Pads().SetRumble(0, 1.0f);
    EXPECT_FALSE(input->effectPlaying(0));
    EXPECT_EQ(Pads().GetPadData(2), nullptr);
    // Index 0 reads the pad.
    Pads().SetPadIndex(0, 0);
    // Axes 0 to 2 belong to the mouse, so the joystick's x is axis 3.
    EXPECT_EQ(Pads().GetPadData(0)->Axis(3), 20000);
    EXPECT_EQ(Pads().AxisCount(0), 6u);
}

TEST_F(PadManagerTest, OneFailingJoystickIsClearedAndTheOthersStillRead)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).Pad(2).Build()));
    input->pads[0].y = -32767;
    input->pads[1].y = 32767;
    ASSERT_TRUE(Poll());
    ASSERT_EQ(Pads().joysticks.joys[0].current.axes[1], -32767);
    input->unplug(0);
    // One failing joystick makes the whole poll return false, yet the remaining ones are read. The
    // previous block is cleared along with the current one, so no change is seen between the two.
    EXPECT_FALSE(Poll());
    EXPECT_EQ(Pads().joysticks.joys[0].current.axes[1], 0) << "not frozen at its last value";
    EXPECT_EQ(Pads().joysticks.joys[0].previous.axes[1], 0);
    EXPECT_EQ(Pads().joysticks.joys[1].current.axes[1], 32767) << "the other pad is still read";
}

TEST_F(PadManagerTest, UnpluggedPadIsClearedNotClaimedAndComesBackUnderItsIdentity)
{
    services.autoResume = true;
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).Build()));
    // The button stays down in the host during the whole test. It therefore reads as down again
    // once the pad is back, and this must not count as the press that claims a pad.
    input->pads[0].buttons[0] = 0x80;
    input->unplug(0);
    for (int i = 0; i < 3; ++i)
    {
        Poll();
        EXPECT_EQ(Pads().joysticks.joys[0].current.buttons[0], 0);
    }
    input->plug(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Poll());
    EXPECT_EQ(Pads().joysticks.joys[0].current.buttons[0], 1);
    EXPECT_FALSE(Pads().joysticks.padAssigned[0]) << "coming back is no new press";
    EXPECT_EQ(Pads().joysticks.joys[0].instance.instance, InputProfileBuilder::Guid(1));
}

TEST_F(PadManagerTest, DeactivationUnacquiresAndActivationAcquiresAgain)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).Build(), true));
    Key(0xC8);
    input->pads[0].x = 30000;
    GameInput::Get().Update();
    // Shows that the stick reached the player, so the all-zero record further down is a real
    // change.
    EXPECT_NE(GameInput::Get().players[0].axes[0], 0.0f);
    input->setFocus(false);
    EXPECT_TRUE(Pads().Unacquire());
    // The flag alone does not tell whether the devices can be read: it stays true while the
    // updates below fail.
    EXPECT_TRUE(Pads().acquired) << "Unacquire never clears the flag";
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(Pads().Update());
        GameInput::Get().Update();
    }
    const std::uint8_t* r = GameInput::Get().Player0Record();
    EXPECT_TRUE(std::all_of(r, r + 80, [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(Pads().Acquire()) << "denied while the window has no focus";
    input->setFocus(true);
    EXPECT_TRUE(Pads().Acquire());
    EXPECT_TRUE(Pads().Update());
    EXPECT_TRUE(Pads().state.Bit(kControlKey0 + 0xC8));
}

TEST_F(PadManagerTest, InitShutdownTwiceReleasesEverythingOnce)
{
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(Start(InputProfileBuilder().Pad(1, true).Pad(2).Build()));
        EXPECT_EQ(input->liveDevices(), 5) << "keyboard, mouse, the effect device and two joysticks";
        EXPECT_EQ(input->liveEffects(), 1);
        EXPECT_TRUE(Pads().Init()) << "a second Init does nothing";
        EXPECT_EQ(input->liveDevices(), 5);
        Pads().SetPadAssigned(0, true);
        // Left running on purpose, so that Shutdown has to stop the effect before releasing it.
        Pads().SetRumble(0, 1.0f);
        EXPECT_TRUE(input->effectPlaying(0));
        EXPECT_TRUE(Pads().Shutdown());
        EXPECT_EQ(input->liveDevices(), 0);
        EXPECT_EQ(input->liveEffects(), 0);
        EXPECT_FALSE(input->effectPlaying(0)) << "no rumble outlives the game";
        EXPECT_FALSE(input->isOpen());
        EXPECT_FALSE(Pads().rumblePlaying);
        const auto& log = input->calls();
        EXPECT_EQ(Count(log, "ff0 effect stop ok"), 1);
        EXPECT_EQ(Count(log, "ff0 effect release ok"), 1);
        // The interface must be closed last, after the effect and the devices made from it are
        // gone.
        EXPECT_EQ(log.back(), "close");
    }
}

TEST_F(PadManagerTest, RumbleStartsAndStopsOnlyForTheForceFeedbackPad)
{
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).Pad(2, true).Build()));
    Pads().SetPadAssigned(0, true);
    Pads().SetPadIndex(0, 0);
    Pads().SetRumble(0, 1.0f);
    EXPECT_FALSE(input->effectPlaying(1)) << "player 0's pad has no force feedback";
    Pads().SetPadIndex(0, 1);
    // Index 1 now points player 0 at the force-feedback pad, but 7 is no valid player, so nothing
    // may start.
    Pads().SetRumble(7, 1.0f);
    EXPECT_FALSE(input->effectPlaying(1));
    Pads().SetRumble(0, 0.5f);
    EXPECT_TRUE(input->effectPlaying(1));
    // The first stop is answered with a lost device. The manager must acquire the device once and
    // stop the effect again, or the pad would keep shaking.
    input->effectStopLost = 1;
    input->clearCalls();
    Pads().SetRumble(0, 0.0f);
    EXPECT_FALSE(input->effectPlaying(1)) << "stopped again after re-acquiring";
    EXPECT_EQ(Count(input->calls(), "ff1 acquire ok"), 1);
}

} // namespace

namespace
{

TEST_F(PadManagerTest, AFailedConfigurationStepLeavesThePadUnusable)
{
    using host::NullPadStep;
    for (const NullPadStep step : {NullPadStep::Create, NullPadStep::DataFormat, NullPadStep::Cooperative,
                                   NullPadStep::Caps, NullPadStep::Objects, NullPadStep::Range})
    {
        ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).FailAt(step).Pad(2).Build()));
        // A pad that cannot be created gets no entry, so the second pad moves up to index 0 and
        // the count is 1. A failure at a later step keeps the entry, marked unusable, and the
        // second pad stays at index 1.
        const bool created = step != NullPadStep::Create;
        EXPECT_EQ(Pads().joysticks.count, created ? 2u : 1u) << int(step);
        EXPECT_TRUE(Pads().joysticksReady) << "the other pad is usable";
        if (created)
        {
            EXPECT_FALSE(Pads().joysticks.joys[0].usable) << int(step);
        }
        EXPECT_TRUE(Pads().joysticks.joys[created ? 1 : 0].usable) << int(step);
        Pads().Shutdown();
    }
    ASSERT_TRUE(Start(InputProfileBuilder().Pad(1).FailAt(NullPadStep::Caps).Build()));
    EXPECT_FALSE(Pads().joysticksReady);
    EXPECT_EQ(Pads().joysticks.joys[0].buttonCount, 0u);
}

TEST_F(PadManagerTest, WithoutAnEffectRumbleDoesNothing)
{
    host::NullInputProfile profile = InputProfileBuilder().Pad(1, true).Build();
    // Sets up the host by hand instead of through Start, because the failure flag must be in place
    // before Init creates the effect.
    input = std::make_unique<NullInput>(profile);
    input->effectCreateFails = true;
    PCPlatform::SetHost(nullptr, nullptr, input.get());
    ASSERT_TRUE(Pads().Init());
    // Finding a force-feedback pad and having an effect are separate facts: the first stays true
    // while the effect pointer is null, so rumble code has to check the pointer.
    EXPECT_TRUE(Pads().forceFeedbackPresent);
    EXPECT_EQ(Pads().rumbleEffect, nullptr);
    Pads().SetPadAssigned(0, true);
    Pads().SetRumble(0, 1.0f);
    EXPECT_FALSE(Pads().rumblePlaying);
    Pads().Shutdown();
    EXPECT_EQ(input->liveDevices(), 0) << "the effect device is released too";
}

} // namespace
