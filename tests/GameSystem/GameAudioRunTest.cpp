/*
 * Runs the whole game with and without sound and checks that audio keeps pace with rendering.
 * RunOnce samples the audio update count and the render clock's count in the frame hook, and the
 * test compares how far both moved between the first and last sample. It also checks that no audio
 * body or leak is left after a run with sound.
 */
#include "Audio/GameAudio.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "GameSystem/Application.h"
#include "GameSystem/GameRunFixture.h"

#include <gtest/gtest.h>

namespace
{

struct Seen
{
    bool body = false;
    // Render steps (the loading screen keeps their frames from being presented until the flow's
    // first node is active).
    int firstSteps = -1, steps = 0;
    std::uint32_t firstUpdates = 0, updates = 0;
};

Seen RunOnce(GameRun& run, std::vector<std::string> args)
{
    Seen seen;
    run.onFrame = [&](int)
    {
        GameAudio& audio = GameAudio::Instance();
        seen.body = seen.body || audio.Body() != nullptr;
        seen.steps = static_cast<int>(GameMain::Get().clocks[CLOCK_RENDER].count);
        // The first call sets the baseline, so work done during start-up does not disturb the
        // comparison.
        if (seen.firstSteps < 0)
        {
            seen.firstSteps = seen.steps;
            seen.firstUpdates = audio.Updates();
        }
        seen.updates = audio.Updates();
        run.clock.AdvanceMs(42); // a rendered frame in most pumps
    };
    EXPECT_EQ(run.Run(std::move(args), 12), 0);
    return seen;
}

TEST(GameAudioRun, TheGameDrivesItsBodyEveryRenderedFrameAndLeavesNothing)
{
    GameRun run;
    // The second pass shows that audio can start again in the same process after a shutdown.
    for (int pass = 0; pass < 2; ++pass)
    {
        const Seen seen = RunOnce(run, {});
        EXPECT_TRUE(seen.body) << pass;
        EXPECT_GT(seen.updates, 0u) << pass;
        EXPECT_EQ(static_cast<int>(seen.updates - seen.firstUpdates), seen.steps - seen.firstSteps)
            << "one update per render step, pass " << pass;
        EXPECT_EQ(GameAudio::Instance().Body(), nullptr);
        EXPECT_EQ(GameAudio::Instance().LeaksAtShutdown(), 0) << pass;
    }
    const Seen silent = RunOnce(run, {"NOAUDIO"});
    EXPECT_FALSE(silent.body);
    EXPECT_EQ(silent.updates, 0u);
}

} // namespace
