// Time-stretch node: output length against the factor, the table's bounds, the end of the source
// and the stream wait.
#include "SoundEngine/SndStretch.h"
#include "datawriters/SndStreamStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A finite source: n samples per pull (zero-padded at the end), then -1.
struct FiniteSource
{
    SNDNODE node{};
    const std::vector<float>* data = nullptr;
    size_t position = 0;
    static int32_t Process(SNDNODE* node, int32_t n, float*, float* out, int32_t)
    {
        auto* s = reinterpret_cast<FiniteSource*>(node);
        if (s->position >= s->data->size())
            return -1;
        for (int32_t i = 0; i < n; ++i)
            out[i] = s->position < s->data->size() ? (*s->data)[s->position++] : 0.0f;
        return n;
    }
};

std::vector<float> Sine(uint32_t frames, double hz, double rate = 44100.0)
{
    std::vector<float> v(frames);
    for (uint32_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(std::round(16000.0 * std::sin(2.0 * M_PI * hz * i / rate)));
    return v;
}

std::vector<uint8_t> Table(int H, uint32_t frames, const std::vector<uint8_t>& offsets)
{
    std::vector<uint8_t> t = {0,
                              static_cast<uint8_t>(H),
                              static_cast<uint8_t>(frames >> 24),
                              static_cast<uint8_t>(frames >> 16),
                              static_cast<uint8_t>(frames >> 8),
                              static_cast<uint8_t>(frames)};
    for (uint8_t o : offsets)
        t.push_back(o);
    return t;
}

std::vector<uint8_t> WriterTable(const std::vector<float>& x, int H)
{
    std::vector<int16_t> s(x.begin(), x.end());
    return StretchTableBuild(s.data(), static_cast<uint32_t>(s.size()), 1, H);
}

// Runs the node until its upstream's end arrives, pulling `block` frames a time; returns every
// frame of the blocks that reported data (the last one's padding included).
std::vector<float> Stretch(const std::vector<float>& input, const std::vector<uint8_t>& table, uint32_t speed,
                           int32_t block, uint32_t frames = 0)
{
    FiniteSource src;
    src.node.process = FiniteSource::Process;
    src.data = &input;
    SNDSTRETCHNODE node;
    EXPECT_TRUE(SNDSTRETCH_create(&node, table.data(), static_cast<uint32_t>(table.size()), frames, -1));
    SNDSTRETCH_setspeed(&node, speed);
    node.node.in1 = &src.node;
    std::vector<float> work(kNodeWorkFloats), out(kNodeWorkFloats), all;
    for (int guard = 0; guard < 1000000; ++guard)
    {
        const int32_t r = SNDSTRETCH_process(&node.node, block, work.data(), out.data(), 0);
        if (r <= 0)
            break;
        all.insert(all.end(), out.begin(), out.begin() + r);
    }
    return all;
}

TEST(StretchNode, UnitFactorAndShortSoundsPassTheInputUnchanged)
{
    const std::vector<float> x = Sine(5000, 440);
    for (int32_t block : {1, 256, 512})
    {
        const std::vector<float> y = Stretch(x, WriterTable(x, 100), 0x1000, block);
        ASSERT_GE(y.size(), x.size()) << block;
        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin())) << block;
    }
    // Shorter than 2L: the first segment passes, the rest is copied, at any factor.
    const std::vector<float> shortSound = Sine(300, 440);
    const std::vector<float> y = Stretch(shortSound, Table(100, 300, {0}), 0x1800, 1);
    EXPECT_EQ(y, shortSound);
}

TEST(StretchNode, OutputLengthFollowsTheDecisions)
{
    struct Case
    {
        const char* what;
        uint32_t speed;
        uint8_t offset;
        size_t expected;
    };
    // 2000 frames, L = 200, every offset the same; the last segment always passes.
    const Case cases[] = {
        {"1.5, c = 100: every segment repeats", 0x1800, 0, 2000 + 9 * 100},
        {"2.0, c = 100: still every segment repeats", 0x2000, 0, 2000 + 9 * 100},
        {"2.0, offset 255 is held to c = L", 0x2000, 255, 2000 + 9 * 200},
        {"speed above 2.0 is held to 2.0", 0x2800, 255, 2000 + 9 * 200},
    };
    const std::vector<float> x(2000, 1000.0f);
    for (const Case& c : cases)
    {
        const std::vector<float> y =
            Stretch(x, Table(100, 2000, std::vector<uint8_t>(10, c.offset)), c.speed, 1);
        EXPECT_EQ(y.size(), c.expected) << c.what;
        // A constant signal stays constant through every crossfade.
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], 1000.0f, 0.1f) << c.what << " at " << i;
    }
}

TEST(StretchNode, LengthTracksTheFactorAndSplicesAreSmooth)
{
    const std::vector<float> x = Sine(22050, 220, 22050.0);
    const std::vector<uint8_t> table = WriterTable(x, 200);
    for (uint32_t speed : {0x800u, 0xC00u, 0x1800u})
    {
        const double f = speed / 4096.0;
        const std::vector<float> y = Stretch(x, table, speed, 1);
        // A drop removes c < L frames of 2L, so 0.5 is approached but reached only with c = L.
        if (speed == 0x800u)
            EXPECT_LT(static_cast<double>(y.size()), 0.7 * x.size());
        else
            EXPECT_NEAR(static_cast<double>(y.size()), f * x.size(), 400.0) << speed;
        float jump = 0.0f;
        for (size_t i = 1; i < y.size(); ++i)
            jump = std::max(jump, std::fabs(y[i] - y[i - 1]));
        // A 220 Hz sine at 22050 Hz moves at most about 1000 per sample; a bad splice jumps far more.
        EXPECT_LT(jump, 1500.0f) << speed;
        // Block size does not change the output.
        const std::vector<float> blocks = Stretch(x, table, speed, 512);
        ASSERT_GE(blocks.size(), y.size());
        EXPECT_TRUE(std::equal(y.begin(), y.end(), blocks.begin())) << speed;
    }
}

TEST(StretchNode, TableBoundsAndTheEndOfTheSource)
{
    const std::vector<float> x = Sine(2000, 440);
    // H = 0, or no header: no node, the voice plays unstretched.
    SNDSTRETCHNODE node;
    const std::vector<uint8_t> zero = Table(0, 2000, {});
    EXPECT_FALSE(SNDSTRETCH_create(&node, zero.data(), static_cast<uint32_t>(zero.size()), 0, -1));
    EXPECT_FALSE(SNDSTRETCH_create(&node, zero.data(), 5, 0, -1));
    // A table with no offsets: every decision is 0, even at 1.5.
    const std::vector<float> plain = Stretch(x, Table(100, 2000, {}), 0x1800, 7);
    ASSERT_EQ(plain.size(), 2002u); // 286 blocks of 7
    EXPECT_TRUE(std::equal(x.begin(), x.end(), plain.begin()));
    // A table covering more than the sound is cut to the sound's length; the end arrives.
    const std::vector<float> y =
        Stretch(x, Table(100, 100000, std::vector<uint8_t>(500, 0)), 0x1000, 256, 2000);
    EXPECT_EQ(y.size(), 2048u); // 8 blocks, the last one padded
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin()));
    // A one-shot with a table of its exact length ends.
    EXPECT_FALSE(Stretch(x, Table(100, 2000, std::vector<uint8_t>(10, 50)), 0x1800, 64).empty());
}

TEST(StretchNode, StreamedSoundWaitsForItsData)
{
    static int64_t available = 0;
    const auto saved = SNDSTRETCH_streamframes;
    SNDSTRETCH_streamframes = [](int32_t) { return available; };
    const std::vector<float> x = Sine(4000, 440);
    FiniteSource src;
    src.node.process = FiniteSource::Process;
    src.data = &x;
    const std::vector<uint8_t> table = WriterTable(x, 100);
    SNDSTRETCHNODE node;
    ASSERT_TRUE(SNDSTRETCH_create(&node, table.data(), static_cast<uint32_t>(table.size()), 0, 3));
    node.node.in1 = &src.node;
    std::vector<float> work(kNodeWorkFloats), out(kNodeWorkFloats);
    available = 10;
    EXPECT_EQ(SNDSTRETCH_process(&node.node, 256, work.data(), out.data(), 0), 0);
    EXPECT_EQ(src.position, 0u);
    available = 1 << 20;
    ASSERT_EQ(SNDSTRETCH_process(&node.node, 256, work.data(), out.data(), 0), 256);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 256, x.begin()));
    SNDSTRETCH_streamframes = saved;
}

} // namespace
