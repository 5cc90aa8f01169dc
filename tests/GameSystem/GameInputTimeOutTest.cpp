// The scheduler's input time-out fed by real game input on the null back ends.
#include "GameSystem/GameRunFixture.h"

#include "support/InputProfileBuilder.h"

#include "GameSystem/GameUpdate.h"
#include "GameSystem/StandIns/StandIns.h"
#include "Platform/GameInput.h"
#include "Platform/PadManager.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// What a run observed, in game tick time. Zero means that it did not happen.
struct Outcome
{
    std::uint64_t lastInput = 0; // tick time of the last poll with input
    std::uint64_t pausedAt = 0;  // tick time of the first paused step, 0 when none
};

// Runs about 20 s of game time in 50 ms frames; `step` acts on the input before each frame.
Outcome RunFor(GameRun& run, const std::function<void(int frame, host::NullInput&)>& step)
{
    // The time-out of 5 seconds comes in through the autoexec commands, so the data folder has to
    // be rewritten before Run starts the game.
    DataSetOptions data;
    data.autoexec = {"Game.InputTimeOut 5"};
    run.WriteData(data);
    Outcome out;
    run.onFrame = [&](int frame)
    {
        GameUpdate& g = GameUpdate::Get();
        // The first hook call comes after start-up, so the time-out is armed here, and automatic
        // resume is switched off for the whole run.
        if (frame == 0)
        {
            g.inputTimeOutArmed = 1;
            g.autoResumeAllowed = 0;
        }
        // Any nonzero byte in the record counts as input. The record is read before step changes
        // the keys, so a change made in this frame is seen in a later one at the earliest.
        const std::uint8_t* r = GameInput::Get().Player0Record();
        for (int i = 0; i < 80; ++i)
            if (r[i])
            {
                out.lastInput = g.latestTickTime;
                break;
            }
        if (g.paused && out.pausedAt == 0)
            out.pausedAt = g.latestTickTime;
        step(frame, run.input);
        run.clock.AdvanceMs(50);
    };
    EXPECT_EQ(run.Run({"nofrontend"}, 400), 0);
    return out;
}

TEST(GameInputTimeOut, PausesFiveSecondsAfterTheLastKeyPress)
{
    GameRun run;
    const Outcome o = RunFor(run,
                             [](int frame, host::NullInput& in)
                             {
                                 if (frame == 20)
                                     in.setKey(0xC8, true);
                                 if (frame == 30)
                                     in.setKey(0xC8, false);
                             });
    // Both times must be set before they are subtracted, since the values are unsigned and zero
    // stands for "never".
    ASSERT_NE(o.lastInput, 0u);
    ASSERT_NE(o.pausedAt, 0u);
    EXPECT_GT(o.pausedAt - o.lastInput, 5000u);
    // The slack of 150 ms is three frames of 50 ms.
    EXPECT_LE(o.pausedAt - o.lastInput, 5000u + 150u);
}

TEST(GameInputTimeOut, NeverPausesWhileUpIsPressedEveryTwoSeconds)
{
    GameRun run;
    // The key is down for 2 frames of every 40. At 50 ms a frame that leaves 38 frames, or 1.9 s,
    // without it, well inside the 5 s limit.
    const Outcome o = RunFor(run, [](int frame, host::NullInput& in) { in.setKey(0xC8, frame % 40 < 2); });
    EXPECT_NE(o.lastInput, 0u);
    EXPECT_EQ(o.pausedAt, 0u);
}

TEST(GameInputTimeOut, PausesWithAnAssignedPadAtRestAndTheMouseStill)
{
    GameRun run;
    // The input is replaced before Run, which attaches it to the window and hands it to the game.
    run.input = host::NullInput(InputProfileBuilder().Pad(1).Build());
    const Outcome o = RunFor(run,
                             [](int frame, host::NullInput&)
                             {
                                 if (frame == 1)
                                 {
                                     PadManager::Get().SetPadIndex(0, 0);
                                     PadManager::Get().SetPadAssigned(0, true);
                                     GameInput::Get().SetPlayerPreset(0, 2);
                                 }
                             });
    EXPECT_EQ(o.lastInput, 0u) << "a resting pad gives an all-zero record";
    // With no input at all the pause must still come, so the time-out does not depend on a first
    // key press.
    EXPECT_NE(o.pausedAt, 0u);
}

} // namespace
