// The game render stand-in on the default data set: both managers start, the card texture loads
// through the system loadset, and everything is given back at the end of the run.
#include "GameSystem/GameRunFixture.h"

#include "Platform/TextureManager.h"
#include "support/DebugPrintCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

TEST(GameRenderStandIn, LoadsTheCardAtStart)
{
    GameRun run;
    std::vector<std::string> dump;
    run.onFrame = [&](int frame)
    {
        if (frame != 1)
            return;
        // The kernel points DebugPrint at nothing; a hook of our own sees the list.
        std::optional<DebugPrintCapture> capture;
        capture.emplace();
        EngineTextureManager::DumpTextureList();
        dump = capture->lines();
    };
    EXPECT_EQ(run.Run(), 0);
    const auto card = std::find(run.gfxLog.begin(), run.gfxLog.end(),
                                "createTexture tex6 128x128 levels 1 usage 0 fmt 21 pool 1");
    EXPECT_NE(card, run.gfxLog.end());
    EXPECT_NE(std::find(dump.begin(), dump.end(), "1kvtcard (id = 4) (refcount = 1)\n"), dump.end());
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    EXPECT_FALSE(EngineTextureManager::Initialised());
}

TEST(GameRenderStandIn, DrawsTheBackgroundAndTheCardThroughTheQueue)
{
    // The default detail follows the processor's clock, read before the settings: a fast one
    // turns the frame texture on, and each frame is then drawn into it and copied to the back
    // buffer by one strip after the queue's draws; a slow one draws straight into the back buffer.
    const struct
    {
        std::uint64_t clockHz;
        bool frameTexture;
    } kCases[] = {{2'000'000'000, true}, {600'000'000, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.clockHz);
        GameRun run;
        run.clock.SetRate(c.clockHz);
        // Game time moves 20 ms per frame, so every frame has its render step.
        run.onFrame = [&run](int) { run.clock.AdvanceMs(20); };
        EXPECT_EQ(run.Run({}, 12), 0);
        // Frames end at each present; once the card has loaded each draws two indexed quads (the
        // background and the card).
        int cardFrames = 0;
        std::vector<std::string> frame;
        for (const std::string& line : run.gfxLog)
        {
            if (line.rfind("present", 0) != 0)
            {
                frame.push_back(line);
                continue;
            }
            const auto indexed = std::count_if(frame.begin(), frame.end(),
                                               [](const std::string& l)
                                               { return l.rfind("drawIndexedPrimitive 4 ", 0) == 0; });
            EXPECT_LE(indexed, 2);
            if (indexed == 2)
            {
                ++cardFrames;
                // The copy: the back buffer made the target without depth, then one strip,
                // after the last indexed draw.
                const auto last = std::find_if(frame.rbegin(), frame.rend(),
                                               [](const std::string& l)
                                               { return l.rfind("drawIndexedPrimitive 4 ", 0) == 0; });
                const auto target = std::find(frame.rbegin(), last, "setRenderTarget target nodepth");
                const auto strip = std::find(frame.rbegin(), target, "drawPrimitive 5 0 2");
                EXPECT_EQ(target != last && strip != target, c.frameTexture);
            }
            frame.clear();
        }
        EXPECT_GT(cardFrames, 0);
        EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    }
}
