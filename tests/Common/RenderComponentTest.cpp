/*
 * Checks where a BridgeClock's render time falls between two snapshots, as a factor from 0 at the
 * older to 1 at the newer, or up to 2 with extrapolation, and how a 64-bit millisecond count
 * becomes seconds.
 */
#include "Common/RenderComponent.h"

#include <gtest/gtest.h>

TEST(SceneBridgeClock, BlendFactorOfEachSnapshotPair)
{
    struct Case
    {
        const char* what;
        BridgeSnapshot older;
        BridgeSnapshot newer;
        std::uint64_t render;
        bool extrapolate;
        bool want;
        float t;
    };
    // The factor is (render - older) / (newer - older): 21 / 42 = 0.5, 63 / 42 = 1.5, and across
    // the wrap 16 / 32 = 0.5, where the low words alone would put the newer before the older.
    const Case kCases[] = {
        {"neither valid", {0, 0, 100}, {0, 0, 142}, 120, false, false, -1.0f},
        {"only the newer", {0, 0, 100}, {1, 0, 142}, 120, false, true, 1.0f},
        {"only the older", {1, 0, 100}, {0, 0, 142}, 120, false, true, 0.0f},
        {"equal times", {1, 0, 100}, {1, 0, 100}, 120, false, true, 1.0f},
        {"halfway", {1, 0, 100}, {1, 0, 142}, 121, false, true, 0.5f},
        {"past the newer, clamped", {1, 0, 100}, {1, 0, 142}, 200, false, true, 1.0f},
        {"past the newer, extrapolated", {1, 0, 100}, {1, 0, 142}, 163, true, true, 1.5f},
        {"extrapolation capped at 2", {1, 0, 100}, {1, 0, 142}, 400, true, true, 2.0f},
        {"before the older", {1, 0, 100}, {1, 0, 142}, 90, false, true, 0.0f},
        {"across the 32-bit wrap",
         {1, 0, 0xFFFFFFF0ull},
         {1, 0, 0x100000010ull},
         0x100000000ull,
         false,
         true,
         0.5f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        BridgeClock clock;
        clock.renderMs = c.render;
        // Starts at the value the row with no valid snapshot expects, so that row shows t is left
        // alone when the result is false.
        float t = -1.0f;
        EXPECT_EQ(clock.GetBlendFactor(c.extrapolate, c.older, c.newer, t), c.want);
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

TEST(SceneBridgeClock, TimeMsToSecondsKeepsTheHighWord)
{
    const std::uint64_t ms[] = {0, 1500, 0x100000000ull};
    EXPECT_DOUBLE_EQ(TimeMsToSeconds(&ms[0]), 0.0);
    EXPECT_DOUBLE_EQ(TimeMsToSeconds(&ms[1]), 1.5);
    EXPECT_DOUBLE_EQ(TimeMsToSeconds(&ms[2]), 4294967.296);
}
