/*
 * Checks the path from mixed floats to device samples: rounding, the vector routines against the
 * scalar ones, interleaving, pan tables, gain ramps and the end of a voice. The first tests call
 * free functions on local arrays and need no engine. The SndMixerChannel tests start the engine,
 * put a constant source on channel 0, mix block by block and read the float channel buffers, where
 * a gain shows directly as a sample value. They share the engine's global state, so start must
 * come before any channel call.
 */
#include "SndTestFixture.h"

#include <cmath>
#include <cstring>
#include <limits>

TEST(SndMix, SinkClampsAndRoundsHalfToEven)
{
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -100.5 gives -100. Values out
    // of range stop at the int16_t limits instead of wrapping, and a NaN becomes silence.
    const struct
    {
        float in;
        int16_t want;
    } cases[] = {{40000.0f, 32767},   {-40000.0f, -32768}, {-100.5f, -100},
                 {2.5f, 2},           {600000.0f, 32767},  {-600000.0f, -32768},
                 {1048676.0f, 32767}, {3.5f, 4},           {std::numeric_limits<float>::quiet_NaN(), 0},
                 {32767.4f, 32767},   {-32768.6f, -32768}};
    for (const auto& c : cases)
        EXPECT_EQ(SNDMIX_tosample(c.in), c.want) << c.in;
}

TEST(SndMix, RoutinesGiveIdenticalBits)
{
    SNDSCALEDADD add;
    SNDTOFLOAT conv;
    // Comparing function addresses checks the choice itself. The outputs are compared below by
    // direct calls, so every routine must be able to run on the test machine.
    SNDMIX_chooseroutines(7, &add, &conv);
    EXPECT_EQ(add, &SNDMIX_scaledadd_pair);
    SNDMIX_chooseroutines(3, &add, &conv);
    EXPECT_EQ(add, &SNDMIX_scaledadd_sse);
    EXPECT_EQ(conv, &SNDMIX_tofloat_scalar);
    SNDMIX_chooseroutines(1, &add, &conv);
    EXPECT_EQ(add, &SNDMIX_scaledadd_scalar);

    alignas(64) float src[300];
    alignas(64) float a[300], b[300], c[300];
    for (int i = 0; i < 300; ++i)
    {
        src[i] = std::sin(static_cast<float>(i) * 0.37f) * 30000.0f / 7.0f;
        // Three equal destinations, one for each routine. They keep accumulating over all lengths,
        // so a difference at any step stays visible afterwards.
        a[i] = b[i] = c[i] = std::cos(static_cast<float>(i)) * 1234.567f;
    }
    for (int n : {0, 1, 7, 16, 17, 255, 256, 299})
    {
        // Offset 1 moves the pointers 4 bytes off the 64-byte alignment. With n = 299 it ends
        // exactly at element 300, so neither number can grow without larger arrays.
        for (int offset : {0, 1})
        {
            SNDMIX_scaledadd_scalar(n, 0.3337f, src + offset, a + offset);
            SNDMIX_scaledadd_sse(n, 0.3337f, src + offset, b + offset);
            SNDMIX_scaledadd_pair(n, 0.3337f, src + offset, c + offset);
            // Compares whole arrays, not just n elements, so a write beyond the requested length
            // fails too.
            ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << n;
            ASSERT_EQ(std::memcmp(a, c, sizeof(a)), 0) << n;
        }
    }
    int16_t pcm[37];
    // Runs from -32768 up to 36 * 1771 - 32768 = 30988. The odd count of 37 leaves a remainder
    // after groups of any even width.
    for (int i = 0; i < 37; ++i)
        pcm[i] = static_cast<int16_t>(i * 1771 - 32768);
    float f1[37], f2[37];
    SNDMIX_tofloat_scalar(37, pcm, f1);
    SNDMIX_tofloat_pair(37, pcm, f2);
    for (int i = 0; i < 37; ++i)
    {
        EXPECT_EQ(f1[i], static_cast<float>(pcm[i]));
        EXPECT_EQ(f2[i], f1[i]);
    }
}

TEST(SndMix, InterleaveInDeviceOrder)
{
    for (int channels : {2, 4, 6})
    {
        for (int frames : {1, 3, 16, 256})
        {
            std::vector<int16_t> planar(static_cast<size_t>(channels * frames));
            // Each sample names its origin: 3002 is channel 3, frame 2. The largest value, 5255,
            // still fits int16_t.
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < frames; ++f)
                    planar[static_cast<size_t>(c * frames + f)] = static_cast<int16_t>(c * 1000 + f);
            std::vector<int16_t> out(static_cast<size_t>(channels * frames) + 1, 0x5555);
            SNDMIX_interleave(planar.data(), out.data(), channels, frames);
            const uint8_t* map = SNDMIX_map(channels);
            for (int f = 0; f < frames; ++f)
                for (int k = 0; k < channels; ++k)
                    ASSERT_EQ(out[static_cast<size_t>(f * channels + k)], map[k] * 1000 + f);
            EXPECT_EQ(out.back(), 0x5555); // nothing past the block
        }
    }
    // Slot k of a device frame takes channel map[k], so frame 0 of six channels reads 4000, 1000,
    // 0, 5000, 3000, 2000.
    const uint8_t want6[6] = {4, 1, 0, 5, 3, 2};
    EXPECT_EQ(std::memcmp(SNDMIX_map(6), want6, 6), 0);
    const uint8_t want4[4] = {3, 0, 2, 1};
    EXPECT_EQ(std::memcmp(SNDMIX_map(4), want4, 4), 0);
}

TEST(SndPan, TablesOfEachLayout)
{
    // One row of 256 gains for each speaker, indexed by the high byte of the direction; speaker c
    // at direction i is t[c * 256 + i].
    uint8_t t[5 * 256];
    const uint16_t mono[1] = {0};
    SNDPAN_build(1, mono, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], 127);
    const uint16_t stereo[2] = {0x4000, 0xC000};
    SNDPAN_build(2, stereo, t);
    // Direction, gain of speaker 0, gain of speaker 1. Halfway between them both get 181, because
    // 181 * 181 * 2 = 65522 is close to 255 * 255 = 65025: the power is kept, not the sum of the
    // gains.
    const int rows[][3] = {{0, 181, 181},  {0x40, 255, 0},   {0x80, 181, 181},
                           {0xC0, 0, 255}, {0xFF, 178, 183}, {0x20, 236, 97}};
    for (const auto& r : rows)
    {
        EXPECT_EQ(t[r[0]], r[1]) << r[0];
        EXPECT_EQ(t[256 + r[0]], r[2]) << r[0];
    }
    // On a speaker: 255 for it, 0 for its neighbours.
    const uint16_t four[4] = {0x2000, 0x6000, 0xA000, 0xE000};
    SNDPAN_build(4, four, t);
    for (int c = 0; c < 4; ++c)
    {
        const int i = four[c] >> 8;
        EXPECT_EQ(t[c * 256 + i], 255);
        EXPECT_EQ(t[((c + 1) % 4) * 256 + i], 0);
        // Adding 3 modulo 4 steps to the previous speaker without a negative index; the
        // five-speaker loop adds 4 modulo 5 for the same reason.
        EXPECT_EQ(t[((c + 3) % 4) * 256 + i], 0);
    }
    const uint16_t five[5] = {0, 0x2000, 0x6000, 0xA000, 0xE000};
    SNDPAN_build(5, five, t);
    for (int c = 0; c < 5; ++c)
    {
        const int i = five[c] >> 8;
        EXPECT_EQ(t[c * 256 + i], 255) << c;
        EXPECT_EQ(t[((c + 1) % 5) * 256 + i], 0) << c;
        EXPECT_EQ(t[((c + 4) % 5) * 256 + i], 0) << c;
    }
    // Every direction keeps its power between two speakers.
    for (int i = 0; i < 256; ++i)
    {
        double power = 0;
        for (int c = 0; c < 5; ++c)
            power += (t[c * 256 + i] / 255.0) * (t[c * 256 + i] / 255.0);
        // The tolerance covers gains rounded to whole bytes.
        EXPECT_NEAR(power, 1.0, 0.02) << i;
    }
}

using SndMixer = SoundEngineTest;

namespace
{

// A source of constant value that ends after `frames` samples (delivering a short last block).
struct ConstSource
{
    // Must stay the first member: the callbacks receive a SNDNODE pointer and cast it to
    // ConstSource.
    SNDNODE node;
    float value;
    int32_t left;
};

// Delivers what is left and returns -1 only on a later pull. A source of 40 pulled by 32 returns
// 32, 8, then -1, and the short block leaves the rest of out unwritten.
int32_t constProcess(SNDNODE* node, int32_t n, float*, float* out, int32_t)
{
    ConstSource* s = reinterpret_cast<ConstSource*>(node);
    if (s->left <= 0)
        return -1;
    const int32_t m = n < s->left ? n : s->left;
    for (int32_t i = 0; i < m; ++i)
        out[i] = s->value;
    s->left -= m;
    return m;
}

// Takes over only the value and the count. Copying the whole structure would overwrite the node's
// own fields with the empty ones of the parameters.
void constConstruct(SNDNODE* node, void* data, int)
{
    ConstSource* s = reinterpret_cast<ConstSource*>(node);
    const ConstSource* p = static_cast<const ConstSource*>(data);
    s->value = p->value;
    s->left = p->left;
}

} // namespace

// A channel of constant input set straight into the mixer, with its chain of one source.
class SndMixerChannel : public SoundEngineTest
{
protected:
    std::vector<float> left, right;
    void SetUp() override
    {
        SoundEngineTest::SetUp();
        ASSERT_EQ(start(), 0);
    }
    int setChannel(float value, int32_t frames, float gain)
    {
        // A local, so the source needs its own copy before this function returns; constConstruct
        // makes it.
        ConstSource params{{}, value, frames};
        SNDNODEDESC d{&params, sizeof(ConstSource), kRankSource, constConstruct, constProcess, nullptr};
        SNDSTART st{};
        st.channelCount = 1;
        st.channel[0].source = &d;
        EXPECT_EQ(SNDCHAN_setup(0, st, 0), 0);
        // The gains are set before the start. A target set later, as in the ramp test, is
        // approached over 16 samples.
        SNDCHAN_settarget(0, 0, gain);
        SNDCHAN_settarget(0, 1, gain);
        SNDCHAN_start(0);
        return 0;
    }
    void block(int32_t n)
    {
        std::vector<int16_t> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        int16_t* out[2] = {l.data(), r.data()};
        SNDMIX_block(out, n);
        // Copies the float buffers after the mix, since the next block reuses them. The int16_t
        // output is only there because SNDMIX_block needs a destination.
        left.assign(g_mix.channelBuffer[0], g_mix.channelBuffer[0] + n);
        right.assign(g_mix.channelBuffer[1], g_mix.channelBuffer[1] + n);
    }
};

TEST_F(SndMixerChannel, GainRampOverSixteenSamples)
{
    setChannel(1.0f, 1000, 0.0f);
    SNDCHAN_settarget(0, 0, 1.0f);
    block(32);
    // The ramp divides by 17, so it starts at 1/17 and reaches 16/17 at sample 15; sample 16 is
    // then exactly 1 with no jump.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(left[static_cast<size_t>(k)], (k + 1) / 17.0f, 1e-6f) << k;
    for (int k = 16; k < 32; ++k)
        EXPECT_EQ(left[static_cast<size_t>(k)], 1.0f);
    EXPECT_EQ(right[0], 0.0f); // unchanged gain 0: not mixed
}

TEST_F(SndMixerChannel, ReleaseFadesTheLastSampleOut)
{
    setChannel(1.0f, 1000, 0.5f);
    block(32);
    EXPECT_EQ(left[31], 0.5f);
    SNDCHAN_release(0);
    block(32);
    // The last output value of 0.5 fades, not the source: 0.5 * 16/17 = 0.471 down to 0.5/17 =
    // 0.029, then exact zero.
    EXPECT_NEAR(left[0], 0.5f * 16 / 17, 1e-6f);
    EXPECT_NEAR(left[15], 0.5f / 17, 1e-6f);
    EXPECT_EQ(left[16], 0.0f);
    EXPECT_NEAR(right[0], 0.5f * 16 / 17, 1e-6f);
    block(32);
    EXPECT_EQ(left[0], 0.0f);
}

TEST_F(SndMixerChannel, SourceEndingMidBlock)
{
    setChannel(1000.0f, 40, 1.0f);
    // Static, so that the lambda can write to it without a capture. It is reset by assignment
    // because a static initializer would run only once.
    static int finished;
    finished = -1;
    g_mix.voiceFinished = [](int slot) { finished = slot; };
    block(32);
    block(32); // 8 samples, then nothing
    EXPECT_EQ(left[7], 1000.0f);
    EXPECT_EQ(left[8], 0.0f);
    EXPECT_EQ(finished, -1);
    // A short block is not yet an end: the channel keeps state 2 until the source returns -1 on
    // the next pull.
    EXPECT_EQ(g_mix.channels[0].state, 2);
    block(32); // the source ends: released and reported
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(g_mix.channels[0].state, 0);
    EXPECT_EQ(left[0], 0.0f);
    block(32); // its last sample fades over the next 16
    EXPECT_NEAR(left[0], 1000.0f * 16 / 17, 1e-3f);
    EXPECT_NEAR(left[15], 1000.0f / 17, 1e-3f);
    EXPECT_EQ(left[16], 0.0f);
}

TEST_F(SndMixer, SixChannelSoundOnFivePointOneAndOnStereo)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 6; }), 0);
    // Six requested channels become five panned speakers plus a separate LFE flag, which is why
    // g[5] is checked apart from the others below.
    EXPECT_EQ(g_config.channels, 5);
    EXPECT_EQ(g_config.lfe, 1);
    float g[6];
    SNDPAN_voicegains(6, 5, 0, g);
    EXPECT_EQ(g[5], 1.0f);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(g[j], 0.0f);
    for (int c = 0; c < 5; ++c)
    {
        SNDPAN_voicegains(6, c, static_cast<uint16_t>(g_snd.channelDirections[5][c]), g);
        EXPECT_EQ(g[5], 0.0f) << c;
    }
    SNDPAN_voicegains(2, 1, 0x2000, g); // a stereo sound's second channel is panned, not LFE
    EXPECT_EQ(g[5], 0.0f);
    EXPECT_EQ(g[1], 1.0f);
    // The engine is shut down before it is started again with another speaker count.
    SND_shutdown();

    ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
    const int16_t offsets[5] = {-0x2000, 0, 0x2000, 0x2000, -0x2000};
    const SNDLAYOUT* row = SNDPAN_layoutrow(2, 0, 6);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(row[c].offset, offsets[c]);
    // Level 0 drops the sixth channel on stereo, so both speaker gains come out as 0 for it.
    EXPECT_EQ(row[5].level, 0);
    SNDPAN_voicegains(6, 5, 0, g);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[1], 0.0f);
    SNDPAN_voicegains(6, 0, static_cast<uint16_t>(g_snd.channelDirections[5][0]), g);
    EXPECT_EQ(g[1], 1.0f); // front left lands on the left speaker
    EXPECT_EQ(g[0], 0.0f);
}

TEST_F(SndMixer, RenderInterleavesAndCountsFrames)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50, 0x4000);
    ASSERT_GE(h, 0);
    // Two extra samples after the 448 stereo frames act as a guard against writing too far.
    std::vector<int16_t> out(2 * 448 + 2, 0x1234);
    void* p[1] = {out.data()};
    SND_lock();
    SNDMIX_render(p, 448);
    SND_unlock();
    EXPECT_EQ(out[2 * 448], 0x1234);
    bool leftSilent = true, rightSounds = false;
    for (int f = 0; f < 448; ++f)
    {
        // 0x4000 is speaker 0 in the stereo pan table, yet it must sound in the second sample of
        // each frame: the interleaver puts left first.
        leftSilent = leftSilent && out[static_cast<size_t>(2 * f)] == 0;
        rightSounds = rightSounds || out[static_cast<size_t>(2 * f + 1)] != 0;
    }
    EXPECT_TRUE(leftSilent);
    EXPECT_TRUE(rightSounds);
    EXPECT_EQ(g_mix.framesMixed, 448u);
}
