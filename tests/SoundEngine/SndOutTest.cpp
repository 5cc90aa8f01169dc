#include "SndTestFixture.h"

#include <cmath>
#include <cstring>

using SndOut = SoundEngineTest;

TEST_F(SndOut, BufferGeometry)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(g_out.bufferFrames, 22048);
    EXPECT_EQ(g_out.bufferBytes, 88192);
    EXPECT_EQ(g_out.halfFrames, 11024);
    EXPECT_EQ(device.channels(), 2);
    EXPECT_EQ(device.rate(), 44100u);
}

TEST_F(SndOut, Probe)
{
    const struct
    {
        uint32_t rate;
        uint32_t wantRate;
    } rates[] = {{0, 11025}, {96000, 44100}, {22050, 22050}};
    for (const auto& r : rates)
    {
        device.setCaps(host::SoundCaps{r.rate, 0, false});
        uint32_t hard = 9;
        int32_t eax = 9;
        uint8_t best = 9, avail[4];
        EXPECT_EQ(SNDOUT_probe(&hard, &eax, &best, avail), 0);
        EXPECT_EQ(device.rate(), r.wantRate);
        EXPECT_EQ(best, 5);
        EXPECT_FALSE(device.isCreated()); // released again
    }
    device.failFormat(4, true);
    uint32_t hard = 0;
    int32_t eax = 0;
    uint8_t best = 0, avail[4];
    device.setCaps(host::SoundCaps{44100, 300, false});
    device.offerReverb(true);
    EXPECT_EQ(SNDOUT_probe(&hard, &eax, &best, avail), 0);
    EXPECT_EQ(best, 5);
    EXPECT_EQ(avail[2], 0);
    EXPECT_EQ(avail[3], 1);
    EXPECT_EQ(hard, 300u);
    EXPECT_EQ(eax, 1);
    device.setCreateResult(host::SoundCreate::Allocated);
    EXPECT_EQ(SNDOUT_probe(&hard, &eax, &best, avail), SNDERR_ALLOCATED);
    device.setCreateResult(host::SoundCreate::NoDriver);
    EXPECT_EQ(SNDOUT_probe(&hard, &eax, &best, avail), SNDERR_NOTRUNNING);
    EXPECT_EQ(best, 0);
}

TEST_F(SndOut, FirstPassesAndRegions)
{
    ASSERT_EQ(start(), 0);
    SNDOUT_pass(); // at time 0
    EXPECT_EQ(g_out.writeFrame, 1536);
    pass(10);
    EXPECT_EQ(g_out.writeFrame, 1760);
    EXPECT_EQ(SNDOUT_stats().framesMixed, 1760u);
    EXPECT_EQ(device.lateRefills(), 0u);
}

TEST_F(SndOut, CursorCasesWriteOrSkip)
{
    ASSERT_EQ(start(), 0);
    SNDOUT_pass();
    const uint64_t mixed = SNDOUT_stats().framesMixed;
    // Writer ahead by less than half a buffer: nothing.
    g_out.writeFrame = 5000;
    pass(10);
    EXPECT_EQ(g_out.writeFrame, 5000);
    EXPECT_EQ(SNDOUT_stats().framesMixed, mixed);
    // Delta above half a buffer: nothing.
    g_out.writeFrame = 0;
    device.advanceFrames(14000);
    pass(0);
    EXPECT_EQ(g_out.writeFrame, 0);
    // Target wrapped past the end: two regions.
    SND_shutdown();
    ASSERT_EQ(start(), 0);
    g_out.writeFrame = 21000;
    device.advanceFrames(22048 - 1000);
    const uint64_t locks = device.lockCalls();
    SNDOUT_pass();
    EXPECT_EQ(device.lockCalls(), locks + 2);
    EXPECT_GT(g_out.writeFrame, 0);
    EXPECT_LT(g_out.writeFrame, 2000);
}

TEST_F(SndOut, LostStoppedAndFailedLocks)
{
    ASSERT_EQ(start(), 0);
    device.setLost(true);
    const uint64_t locks = device.lockCalls();
    pass(10);
    EXPECT_EQ(device.restoreCalls(), 1);
    EXPECT_EQ(device.lockCalls(), locks);
    pass(10);
    EXPECT_GT(device.lockCalls(), locks);
    device.setStopped(true);
    const int plays = device.playCalls();
    const int32_t at = g_out.writeFrame;
    pass(10);
    EXPECT_EQ(device.playCalls(), plays + 1);
    EXPECT_EQ(g_out.writeFrame, at);
    // A failed position read ends the pass too.
    device.failPositionAt(1);
    pass(10);
    EXPECT_EQ(g_out.writeFrame, at);
    // The second region's lock fails: the first is written, the next pass retries from 0.
    g_out.writeFrame = 21000;
    const uint64_t consumed = device.consumedFrames() % 22048;
    device.advanceFrames(22048 - consumed - 1000 + 22048);
    device.failLockAt(2);
    pass(0);
    EXPECT_EQ(g_out.writeFrame, 0);
    pass(0);
    EXPECT_GT(g_out.writeFrame, 0);
}

// A pass after `ms` with the writer placed just behind the new target, so that even a long
// interval falls inside the accepted cursor range and reaches the latency estimate.
void passInRange(host::ScriptedSoundClock& clock, host::NullSound& device, uint32_t ms)
{
    clock.advanceUs(uint64_t{ms} * 1000);
    uint32_t play = 0;
    device.positions(&play, nullptr);
    const int32_t lead = static_cast<int32_t>(std::lrint((20.0 + g_out.latencyMs) * 0.001 * 44100));
    const int32_t target = (static_cast<int32_t>(play / g_out.blockAlign) + lead) & ~15;
    g_out.writeFrame = ((target - 160) % g_out.bufferFrames + g_out.bufferFrames) % g_out.bufferFrames;
    SNDOUT_pass();
}

TEST_F(SndOut, LatencyFollowsIntervalsAndRelaxes)
{
    ASSERT_EQ(start(), 0);
    SNDOUT_pass(); // the first pass relaxes at once: 3000 passes to the next
    EXPECT_EQ(g_out.latencyMs, 10.0f);
    for (int i = 0; i < 20; ++i)
        pass(10);
    EXPECT_EQ(g_out.latencyMs, 10.0f);
    passInRange(clock, device, 50);
    EXPECT_EQ(g_out.latencyMs, 50.0f);
    passInRange(clock, device, 250);
    EXPECT_EQ(g_out.latencyMs, 200.0f); // capped
    EXPECT_EQ(g_out.latencyPeak, 250);
    passInRange(clock, device, 500); // above 300 ms: the interval peak stands in for it
    EXPECT_EQ(g_out.latencyPeak, 250);
    EXPECT_EQ(SNDOUT_stats().maxIntervalMs, 250u);
    // The next relaxation still sees the 250 ms peak; the one after drops to the steady 10 ms.
    int passes = 24;
    for (; passes <= 3000; ++passes)
        pass(10);
    EXPECT_EQ(g_out.latencyMs, 200.0f);
    for (; passes <= 6000; ++passes)
        pass(10);
    EXPECT_EQ(g_out.latencyMs, 10.0f);
}

namespace
{

// Renders tick by tick and records each tick's budget.
std::vector<int32_t> budgets(int ticks)
{
    std::vector<int32_t> b;
    std::vector<int16_t> buf(2 * 512);
    SND_lock();
    for (int t = 0; t < ticks; ++t)
    {
        SNDOUT_render(buf.data(), 16); // runs the tick, takes its first 16 frames
        const int32_t budget = g_out.tickBudget + 16;
        b.push_back(budget);
        int32_t left = g_out.tickBudget;
        while (left > 0)
        {
            const int32_t n = left > 256 ? 256 : left;
            SNDOUT_render(buf.data(), n);
            left -= n;
        }
    }
    SND_unlock();
    return b;
}

} // namespace

TEST_F(SndOut, TickBudgets)
{
    const struct
    {
        uint16_t rate;
        int32_t lo, hi;
    } cases[] = {{44100, 432, 448}, {22050, 208, 224}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(start([&](SNDCONFIG& cfg) { cfg.outputRate = c.rate; }), 0);
        const std::vector<int32_t> first = budgets(100);
        int64_t sum = 0;
        for (int32_t b : first)
        {
            EXPECT_TRUE(b == c.lo || b == c.hi) << b;
            sum += b;
        }
        if (c.rate == 44100)
        {
            EXPECT_EQ(sum, 44096);
        }
        // Across the reset at 30 000 ticks: still only the two budgets.
        SND_lock();
        g_out.tickCount = 29990;
        g_out.framesScheduled = static_cast<int32_t>((int64_t{c.rate} * 29990 / 100) & ~15);
        SND_unlock();
        const uint64_t ticksBefore = SNDOUT_stats().ticksTotal;
        for (int32_t b : budgets(30))
            EXPECT_TRUE(b == c.lo || b == c.hi) << b;
        EXPECT_EQ(SNDOUT_stats().ticksTotal, ticksBefore + 30);
        EXPECT_LT(g_out.tickCount, 30);
        SND_shutdown();
    }
}

TEST_F(SndOut, PeriodicCallbacksFollowThePhase)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.callbackPeriod = 20.0f; }), 0);
    static int calls;
    calls = 0;
    SND_addperiodic([] { ++calls; });
    budgets(40);
    // The phase number changes every other tick at a 20 ms period.
    EXPECT_GE(calls, 19);
    EXPECT_LE(calls, 21);
}

TEST_F(SndOut, ReverbRequests)
{
    device.setCaps(host::SoundCaps{44100, 8, false});
    device.offerReverb(true);
    SND_setparam(3, 4);
    SND_setmemory(0, block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_EQ(SND_open(0), 0);
    ASSERT_EQ(g_out.eaxAvailable, 1);
    auto u32 = [](const host::NullSound::ReverbWrite& w)
    {
        uint32_t v;
        std::memcpy(&v, w.bytes.data(), 4);
        return v;
    };
    auto f32 = [](const host::NullSound::ReverbWrite& w)
    {
        float v;
        std::memcpy(&v, w.bytes.data(), 4);
        return v;
    };
    const int32_t rows[][2] = {{2, 1},    {3, 11},  {5, 4},   {10, 2},  {13, 19}, {15, 15},  {17, 17},
                               {20, 16},  {23, 20}, {25, 12}, {27, 14}, {30, 0},  {32, 5},   {33, 3},
                               {34, 18},  {35, 21}, {36, 8},  {37, 13}, {38, 6},  {40, 7},   {50, 9},
                               {55, 10},  {60, 22}, {70, 24}, {73, 23}, {76, 25}, {100, 10}, {120, 10},
                               {110, 10}, {99, 9},  {4, 9}};
    for (const auto& r : rows)
    {
        device.clearReverbWrites();
        EXPECT_EQ(SNDOUT_environment(r[0], 1 << 24, 1 << 23), 0);
        const auto& w = device.reverbWrites();
        ASSERT_EQ(w.size(), 4u) << r[0];
        EXPECT_EQ(u32(w[0]), static_cast<uint32_t>(r[1])) << r[0];
        EXPECT_EQ(f32(w[1]), 1.0f);
        EXPECT_EQ(w[2].property, 3u);
        EXPECT_EQ(f32(w[2]), 100.0f);
        EXPECT_EQ(f32(w[3]), 0.5f);
    }
    for (int32_t e : {0, 1})
    {
        device.clearReverbWrites();
        EXPECT_EQ(SNDOUT_environment(e, 5, 5), 0);
        ASSERT_EQ(device.reverbWrites().size(), 2u);
        EXPECT_EQ(u32(device.reverbWrites()[0]), 1u);
        EXPECT_EQ(f32(device.reverbWrites()[1]), 0.0f);
    }
    device.clearReverbWrites();
    EXPECT_EQ(SNDOUT_environment(25, -1, -1), 0);
    EXPECT_EQ(device.reverbWrites().size(), 2u);
    // Reopening applies the last request again.
    SND_shutdown();
    device.clearReverbWrites();
    ASSERT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), 0);
    ASSERT_EQ(device.reverbWrites().size(), 2u);
    EXPECT_EQ(u32(device.reverbWrites()[0]), 12u);
    SND_close();
    // Without the property set every request fails and only the request is kept.
    EXPECT_EQ(SNDOUT_environment(25, -1, -1), SNDERR_FAILED);
}

TEST_F(SndOut, LateRefillsCountStaleFrames)
{
    ASSERT_EQ(start(), 0);
    SNDOUT_pass();
    for (int i = 0; i < 100; ++i)
        pass(10);
    EXPECT_EQ(device.lateRefills(), 0u);
    // A stall of a whole buffer: the device replays what it played before.
    clock.advanceUs(600000);
    uint32_t play;
    device.positions(&play, nullptr);
    EXPECT_EQ(device.lateRefills(), 1u);
}

// A pass that comes after the cursor has passed the writer within the first lap writes audio the
// device has already played (from the fill at open): that loss is a late refill, and the count
// stays readable once the engine is shut down. A late pass that writes only silence loses nothing.
TEST_F(SndOut, LatePassesInTheFirstLapCount)
{
    const struct
    {
        const char* what;
        bool tone;        // a voice plays from the second pass on
        uint32_t firstMs; // delay of the first pass after play
        uint32_t lateMs;  // interval before the fourth pass (the lead is 30 ms)
        bool wantLate;
    } cases[] = {
        {"on time with a tone", true, 0, 10, false},        {"late with a tone", true, 0, 60, true},
        {"200 ms late with a tone", true, 0, 200, true},    {"late in silence", false, 0, 60, false},
        {"first pass late, silence", false, 25, 10, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(), 0);
        clock.advanceUs(uint64_t{c.firstMs} * 1000);
        SNDOUT_pass();
        if (c.tone)
        {
            ASSERT_GE(play(100), 0);
        }
        pass(10);
        pass(10);
        pass(c.lateMs);
        pass(10);
        EXPECT_LT(device.consumedFrames(), 22048u); // still inside the first lap
        EXPECT_EQ(SNDOUT_stats().lateRefills > 0, c.wantLate);
        SND_shutdown();
        EXPECT_EQ(SNDOUT_stats().lateRefills > 0, c.wantLate);
    }
}

// A first pass that comes after the cursor has moved starts the writer at the cursor (not at frame
// 0, behind it, nor a lap later once past half the buffer); the mixer's frames count from the
// device frame there, so a sound started before that pass is heard whole, from the frame the mixer
// reports. Past a whole lap the device has replayed the fill, which counts as late.
TEST_F(SndOut, AFirstPassFarBehindTheCursorStartsThere)
{
    for (const uint32_t delayMs : {25u, 300u, 600u})
    {
        SCOPED_TRACE(delayMs);
        ASSERT_EQ(start(), 0);
        device.keepFrames(true);
        ASSERT_GE(play(100), 0);
        clock.advanceUs(uint64_t{delayMs} * 1000);
        SNDOUT_pass();
        for (int i = 0; i < 20; ++i)
            pass(10);
        const int64_t cursor = static_cast<int64_t>(delayMs) * 441 / 10;
        const int64_t first = g_mix.firstVoiceFrame;
        EXPECT_GE(first, cursor);
        EXPECT_LT(first, cursor + 16);
        EXPECT_EQ(SNDOUT_stats().lateRefills > 0, delayMs > 500);
        const std::vector<int16_t> kept = device.keptFrames();
        ASSERT_GT(kept.size(), static_cast<size_t>(first + 100) * 2);
        for (int64_t f = 0; f < first; ++f)
            ASSERT_EQ(kept[f * 2 + 1], 0) << f;
        int heard = 0;
        for (int64_t f = first; f < first + 100; ++f)
            heard += kept[f * 2 + 1] != 0;
        EXPECT_GT(heard, 90);
        SND_shutdown();
    }
}
