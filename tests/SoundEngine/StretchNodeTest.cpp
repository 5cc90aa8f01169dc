// Time-stretch node: output length against the factor, the table's bounds, the end of the source
// and the stream wait; bank zones of every codec played stretched through the engine.
#include "datawriters/SndBankWriter.h"
#include "datawriters/SndStreamStretch.h"

#include "SndTestFixture.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndStretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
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

namespace
{

// Bank zones with a stretch table played on software voices (22050 Hz zones, 44100 Hz output).
class StretchVoice : public SoundEngineTest
{
protected:
    static constexpr int kFrames = 8800; // 44 segments of 200 frames
    static constexpr int kLoud = 8000;

    // A 441 Hz sine (50 frames a period, so every splice and the loop join are seamless) of
    // amplitude kLoud, and kLoud / 4 from frame `quietFrom` on.
    static std::vector<int16_t> Signal(int quietFrom)
    {
        std::vector<int16_t> s(kFrames);
        for (int i = 0; i < kFrames; ++i)
            s[static_cast<size_t>(i)] = static_cast<int16_t>(
                std::lround((i < quietFrom ? kLoud : kLoud / 4) * std::sin(2.0 * M_PI * i / 50.0)));
        return s;
    }
    // 200-frame segments over the whole zone, every lag a whole segment, so 2.0 is reached.
    static std::vector<uint8_t> Table()
    {
        std::vector<uint8_t> t = {0, 100, 0, 0, kFrames >> 8, kFrames & 0xFF};
        t.insert(t.end(), kFrames / 200, 100);
        return t;
    }
    int32_t AddBank(int codec, bool looping)
    {
        SndBankZone z;
        z.codec = codec;
        z.channels.assign(1, Signal(looping ? kFrames / 2 : kFrames));
        if (looping)
        {
            z.loopStart = kFrames / 2;
            z.loopLength = kFrames / 2;
        }
        SndBankItem t;
        t.tag = 0x98; // channel 0's stretch table
        t.value = Table();
        z.extra.push_back(t);
        std::string error;
        EXPECT_TRUE(SndBankWrite({SndBankPatch{{z}}}, SndBankOptions{}, &image, &error)) << error;
        int32_t bank = -1;
        SND_lock();
        EXPECT_EQ(SNDBANK_add(&bank, image.data(), image.size()), 8);
        SND_unlock();
        return bank;
    }
    // Larger of the two output channels, per frame, from output frame `from` on.
    std::vector<int> Levels(size_t from)
    {
        const std::vector<int16_t> kept = device.keptFrames();
        std::vector<int> level;
        for (size_t i = 2 * from; i + 1 < kept.size(); i += 2)
            level.push_back(std::max(std::abs(int{kept[i]}), std::abs(int{kept[i + 1]})));
        return level;
    }
    // Frames from the first to the last above `threshold`.
    static double Span(const std::vector<int>& level, int threshold)
    {
        size_t first = level.size(), last = 0;
        for (size_t i = 0; i < level.size(); ++i)
            if (level[i] > threshold)
            {
                first = std::min(first, i);
                last = i;
            }
        return first < level.size() ? static_cast<double>(last - first + 1) : 0.0;
    }
    // Plays one zone at `speed`, set on the handle as it starts, and checks what is heard.
    void PlayOne(int codec, bool looping, uint16_t kind, uint16_t speed)
    {
        const double factor = speed / 4096.0;
        const int32_t bank = AddBank(codec, looping);
        SNDPARAMS params{};
        SND_defaultparams(&params);
        const size_t from = device.keptFrames().size() / 2;
        SND_lock();
        const SNDHANDLE h = SNDBANK_play(bank, 0, &params);
        SND_unlock();
        ASSERT_GE(h, 0);
        const int first = SNDVOICE_resolve(h);
        ASSERT_EQ(g_snd.voices[first].poolKind, kind);
        if (kind == 0x24)
        {
            ASSERT_NE(g_mix.channels[first].stretch, nullptr);
        }
        EXPECT_EQ(g_snd.voices[first].speed, 0x1000);
        EXPECT_EQ(SND_setspeed(h, speed), first);
        EXPECT_EQ(g_snd.voices[first].speed, speed);
        pass(0);
        for (int i = 0; i < 130 && SND_hasended(h) == 0; ++i)
            pass(10);
        const bool ended = SND_hasended(h) == 1;
        // What was written ahead is heard.
        for (int i = 0; i < 10; ++i)
            pass(10);
        const std::vector<int> level = Levels(from);
        const int peak = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
        EXPECT_GT(peak, kLoud / 4) << "the zone sounds";
        if (peak > kLoud / 4 && !looping)
        {
            // At 2.0 every segment repeats all of itself but the last, which passes.
            const int repeats = speed == 0x2000 ? kFrames / 200 - 1 : 0;
            EXPECT_TRUE(ended) << "the voice ends";
            EXPECT_NEAR(Span(level, 0), 2.0 * (kFrames + 200 * repeats), 8);
        }
        else if (peak > kLoud / 4)
        {
            // The loud first half, stretched, then the quiet loop for as long as the voice plays.
            EXPECT_FALSE(ended);
            EXPECT_NEAR(Span(level, peak / 2), 2.0 * factor * kFrames / 2, 40);
            const std::vector<int> tail(level.end() - 4410, level.end());
            EXPECT_NEAR(*std::max_element(tail.begin(), tail.end()), peak / 4, peak / 10)
                << "the loop plays on";
            int run = 0, longest = 0;
            for (int v : tail)
            {
                run = v == 0 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            EXPECT_LE(longest, 16) << "no gap in the loop"; // zero crossings round to 0
        }
        SND_stop(h);
        SND_lock();
        SNDBANK_remove(bank);
        SND_unlock();
        for (int i = 0; i < 10; ++i)
            pass(10);
    }
    std::vector<uint8_t> image;
};

// One-shot and looping codec nodes report a full pull as 1, not as a frame count: the node takes
// it as all the frames it asked for, and the zone plays, stretched, for the length the factor gives
// (output frames per input frame), on a software voice and on a decoded hardware one.
TEST_F(StretchVoice, BankZonesOfEveryCodecPlayStretched)
{
    struct Case
    {
        const char* what;
        int codec;
        bool looping;
    };
    const Case cases[] = {
        {"PCM16 one-shot", 8, false},  {"PCM8 one-shot", 9, false}, {"linear-predictive one-shot", 4, false},
        {"ADPCM one-shot", 10, false}, {"PCM16 looping", 8, true},  {"linear-predictive looping", 22, true},
    };
    device.keepFrames(true);
    device.setVoiceSlots(2);
    for (const uint16_t kind : {uint16_t{0x24}, uint16_t{0x32}})
    {
        ASSERT_EQ(start(
                      [kind](SNDCONFIG& cfg)
                      {
                          cfg.softVoices = 8;
                          cfg.hardVoices = 2;
                          cfg.poolKindCount = 1;
                          cfg.poolKinds[0] = kind;
                      }),
                  0);
        for (const Case& c : cases)
            for (const uint16_t speed : {uint16_t{0x1000}, uint16_t{0x2000}})
            {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", speed 0x" << std::hex << speed << ", kind 0x" << kind);
                PlayOne(c.codec, c.looping, kind, speed);
            }
        SND_shutdown();
    }
}

} // namespace
