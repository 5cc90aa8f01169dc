// The player's audio path: the ADPCM and PCM decoding into the audio ring, the output's start and
// stop, and the audio clock's tick, on the scripted clock with a recording output.
#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"
#include "MovieSystem/PC/MoviePlayer/MovieAudioPath.h"
#include "datawriters/MovieWriter.h"
#include "support/MovieTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace movietest;

namespace
{

// ---- the integer decoder ----

std::vector<std::int16_t> Stereo(const std::vector<std::uint8_t>& payload, int channels,
                                 MovieAdpcmResult* result = nullptr)
{
    // The output holds 28 stereo frames, 56 samples, for each whole block after the 12-byte
    // header. It is filled with 12345 so that samples the decoder never wrote cannot pass for
    // silence.
    const std::size_t block = channels == 2 ? kMovieAdpcmStereoBlock : kMovieAdpcmMonoBlock;
    const std::size_t blocks = payload.size() < 12 ? 0 : (payload.size() - 12) / block;
    std::vector<std::int16_t> out(blocks * 56, 12345);
    const MovieAdpcmResult r = MovieAdpcmDecodePayload(payload.data(), payload.size(), channels, out.data());
    if (result)
        *result = r;
    return out;
}

// Builds the 12-byte payload header: four zero bytes, then the two history words of the left
// channel and the two of the right, low byte first. -200, which is 0xFF38, is stored as 0x38 0xFF.
std::vector<std::uint8_t> Payload(std::int16_t ls1, std::int16_t ls2, std::int16_t rs1, std::int16_t rs2)
{
    std::vector<std::uint8_t> p = {0, 0, 0, 0};
    for (const std::int16_t v : {ls1, ls2, rs1, rs2})
    {
        p.push_back(static_cast<std::uint8_t>(v));
        p.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return p;
}

TEST(MovieAdpcm, SamplesFollowTheIntegerFormula)
{
    struct Case
    {
        const char* what;
        int nibble, shift, filter;
        MovieAdpcmHistory before;
        std::int16_t want;
        std::int32_t wantS1;
    };
    // The nibble is signed, so 8 means -8, and the residual is nibble * 4096 / 2^shift. Nibble 7
    // gives 28,672 at shift 0 and 3.5 at shift 13, which rounds to 4. In the clamping row the
    // prediction of about 30,719 is added to 28,672, and the sum of 59,391 is cut to 32,767.
    const Case kCases[] = {
        {"filter 0 ignores history, shift 0", 7, 0, 0, {1000, 2000}, 28672, 28672},
        {"negative residual", 0x8, 0, 0, {0, 0}, -32768, -32768},
        {"shift 13 keeps its fraction before the rounding", 7, 13, 0, {0, 0}, 4, 4},
        {"shift 14", 3, 14, 0, {0, 0}, 1, 1},
        {"shift 15, negative", 0x8, 15, 0, {0, 0}, -1, -1},
        {"filter 1 predicts from s1", 0, 12, 1, {256, 0}, 240, 240},
        {"filter 2 uses both taps", 0, 12, 2, {256, 256}, 252, 252},
        {"filter 3 uses both taps", 0, 12, 3, {512, -256}, 1004, 1004},
        {"above 32767 is clamped and the clamp is the history", 7, 0, 1, {32767, 0}, 32767, 32767},
        {"below -32768 is clamped", 0x8, 0, 1, {-32768, 0}, -32768, -32768},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // The call updates the history it is given, so it works on a copy and c.before stays
        // available for the check of s2.
        MovieAdpcmHistory h = c.before;
        EXPECT_EQ(MovieAdpcmSample(c.nibble, c.shift, c.filter, h), c.want);
        EXPECT_EQ(h.s1, c.wantS1);
        // The history shifts by one: the old s1 becomes s2, and the new clamped sample becomes s1.
        EXPECT_EQ(h.s2, c.before.s1);
    }
}

TEST(MovieAdpcm, StereoBlocksSplitTheirNibblesAndAWholePayloadIgnoresItsTail)
{
    // Header 0x00 0x00 and every frame byte 0x70: left 28672, right 0.
    std::vector<std::uint8_t> p = Payload(0, 0, 0, 0);
    for (int b = 0; b < 10; ++b)
    {
        p.push_back(0x00);
        p.push_back(0x00);
        p.insert(p.end(), 28, 0x70);
    }
    p.insert(p.end(), 7, 0x77); // not a whole block
    MovieAdpcmResult r;
    const std::vector<std::int16_t> out = Stereo(p, 2, &r);
    EXPECT_EQ(r.blocks, 10u);
    EXPECT_EQ(r.badBlocks, 0u);
    // 307 bytes follow the header and a stereo block takes 30, so ten blocks of 28 frames are
    // decoded and the last 7 bytes are left over.
    ASSERT_EQ(out.size(), 280u * 2);
    for (std::size_t f = 0; f < 280; ++f)
    {
        ASSERT_EQ(out[2 * f], 28672) << f;
        ASSERT_EQ(out[2 * f + 1], 0) << f;
    }
}

TEST(MovieAdpcm, MonoBlocksPutTheHighNibbleFirstOnBothChannels)
{
    std::vector<std::uint8_t> p = Payload(0, 0, 0, 0);
    p.push_back(0x0C); // filter 0, shift 12: a residual r gives r
    for (int i = 0; i < 14; ++i)
        p.push_back(i == 0 ? 0x7E : 0); // 7 then -2
    const std::vector<std::int16_t> out = Stereo(p, 1);
    // One mono block is a header byte and 14 data bytes, so 28 samples, each written to both
    // channels.
    ASSERT_EQ(out.size(), 56u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], -2);
    EXPECT_EQ(out[3], -2);
}

TEST(MovieAdpcm, EveryPayloadStartsFromItsOwnHistoryWords)
{
    // Filter 1, shift 12, residuals 0: each sample is 240/256 of the one before, from s1 of the payload.
    for (const std::int16_t s1 : {std::int16_t{1000}, std::int16_t{-3000}})
    {
        std::vector<std::uint8_t> p = Payload(s1, 0, 0, 0);
        p.push_back(0x1C);
        p.insert(p.end(), 14, 0);
        const std::vector<std::int16_t> out = Stereo(p, 1);
        // For 1000 this is 240,128 >> 8 = 938, and for -3000 it is -719,872 >> 8 = -2812. Adding
        // 128 before the shift rounds to the nearest value.
        EXPECT_EQ(out[0], (240 * s1 + 128) >> 8) << s1;
    }
}

TEST(MovieAdpcm, FiltersOutsideTheFormatGiveSilenceAndResetOnlyTheirChannel)
{
    struct Case
    {
        const char* what;
        int channels;
        std::vector<std::uint8_t> block;
        bool leftSilent, rightSilent;
    };
    // In a mono header byte the high nibble is the filter and the low one the shift, so 0x40 is
    // filter 4 at shift 0 and 0xEE is filter 14. In a stereo block the first byte holds both
    // filters, left in the high nibble: 0x51 is 5 on the left and 1 on the right, and 0x0F is 0
    // and 15.
    std::vector<std::uint8_t> mono4 = {0x40};
    mono4.insert(mono4.end(), 14, 0x77);
    std::vector<std::uint8_t> monoRaw = {0xEE};
    monoRaw.insert(monoRaw.end(), 14, 0x77);
    std::vector<std::uint8_t> stereo5 = {0x51, 0x00};
    stereo5.insert(stereo5.end(), 28, 0x77);
    std::vector<std::uint8_t> stereoF = {0x0F, 0x00};
    stereoF.insert(stereoF.end(), 28, 0x77);
    const Case kCases[] = {
        {"mono filter 4", 1, mono4, true, true},
        {"mono raw header 0xEE", 1, monoRaw, true, true},
        {"stereo filter 5 on the left", 2, stereo5, true, false},
        {"stereo filter 15 on the right", 2, stereoF, false, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // The history is far from zero, so a silent channel can only come from the rejected filter
        // and not from a prediction of zero.
        std::vector<std::uint8_t> p = Payload(5000, 4000, 5000, 4000);
        p.insert(p.end(), c.block.begin(), c.block.end());
        MovieAdpcmResult r;
        const std::vector<std::int16_t> out = Stereo(p, c.channels, &r);
        // A stereo block counts once, even if only one of its channels is bad.
        EXPECT_EQ(r.badBlocks, 1u);
        bool leftZero = true, rightZero = true;
        for (int f = 0; f < 28; ++f)
        {
            leftZero = leftZero && out[2 * f] == 0;
            rightZero = rightZero && out[2 * f + 1] == 0;
        }
        EXPECT_EQ(leftZero, c.leftSilent);
        EXPECT_EQ(rightZero, c.rightSilent);
    }
    // The reset history: the next block with filter 1 and zero residuals predicts from 0.
    MovieAdpcmHistory h{5000, 4000};
    std::int16_t out[56];
    EXPECT_FALSE(MovieAdpcmMonoBlock(mono4.data(), h, out));
    EXPECT_EQ(h.s1, 0);
    EXPECT_EQ(h.s2, 0);
}

// ---- the path in the player ----

// An output that records what the tick hands it; free space as the test sets it.
struct Output
{
    // What the callbacks answer. The PathRun constructor resets g_out, so a test must change these
    // after it has created its PathRun.
    bool openOk = true, startOk = true;
    int opens = 0, starts = 0, stops = 0, closes = 0;
    // The writes do not lower the free space, so it stays at this value until a test changes it.
    int free = 32768, buffer = 32768;
    float pan = -1;
    int rate = 0;
    std::vector<int> writes;         // bytes per write, silence negative
    std::vector<std::uint8_t> bytes; // every byte written, silence as zeros
};
// Global because the callback table holds lambdas without captures, which cannot reach an object
// of the test.
Output g_out;

// The entries are matched to the table's fields by position, so their order must follow the
// declaration of MovieAudioCallbacks. Open and start count the call before they decide, so a
// refused attempt is counted too. Open accepts only two channels, also for a mono movie.
const MovieAudioCallbacks kOutput = {
    [](void*, int channels) { return ++g_out.opens, channels == 2 && g_out.openOk ? 1 : 0; },
    [](void*) { return ++g_out.starts, g_out.startOk ? 1 : 0; },
    [](void*) { ++g_out.stops; },
    [](void*) { ++g_out.closes; },
    [](void*, float pan) { g_out.pan = pan; },
    [](void*, float) {},
    [](void*, int rate) { g_out.rate = rate; },
    [](void*) { return g_out.free; },
    [](void*, const void* data, int n)
    {
        g_out.writes.push_back(n);
        const auto* b = static_cast<const std::uint8_t*>(data);
        g_out.bytes.insert(g_out.bytes.end(), b, b + n);
    },
    [](void*, int n)
    {
        g_out.writes.push_back(-n);
        g_out.bytes.insert(g_out.bytes.end(), std::size_t(n), 0);
    },
    [](void*) { return g_out.buffer; },
};
// Only its address is used, as the handle passed to the callbacks, and they ignore it.
int g_handle = 0;

struct PathRun
{
    MovieHarness h;
    // A 16 by 16 picture at four bytes a pixel, the size that GreyFrame encodes.
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(16 * 16 * 4);
    MOVPLAYPARAMS p;

    PathRun()
    {
        // Clears what an earlier test recorded, so only one PathRun can be in use at a time.
        g_out = Output{};
        MOVPLAY_setaudiopath(MOVPLAY_movieaudiopath());
        p = h.Params(out);
        p.audio = &kOutput;
        p.audioHandle = &g_handle;
    }
    int Play(const MovieBytes& movie)
    {
        Files().data = movie;
        return h.Play(p);
    }
    int Count(const char* text) const
    {
        // The whole message must match, its line end included. Tests that look for part of a
        // message search h.messages themselves.
        return static_cast<int>(std::count_if(h.messages.begin(), h.messages.end(),
                                              [&](const std::string& m) { return m == text; }));
    }
    // The block writes (not silence) in order.
    std::vector<int> Blocks() const
    {
        std::vector<int> b;
        for (const int n : g_out.writes)
            if (n > 0)
                b.push_back(n);
        return b;
    }
};

MovieBytes GreyFrame()
{
    std::vector<std::uint8_t> rgb(16 * 16 * 3, 90);
    return MovieIntraEncode(rgb.data(), 16, 16, 90);
}

// A movie of `frames` pictures, each followed by one block of the track.
MovieBytes Movie(int channels, int compression, int frames, const MovieBytes& block)
{
    // The audio header comes first, then picture and sound alternate, and the end chunk closes the
    // stream. The rate is fixed at 22,050, which is what the tests expect the output to be set to.
    MovieBytes m;
    MovieAppendChunk(m, "SCHl", MovieAudioHeaderPayload(channels, compression, 22050));
    for (int f = 0; f < frames; ++f)
    {
        MovieAppendChunk(m, "pIQT", GreyFrame());
        MovieAppendChunk(m, "SCDl", block);
    }
    MovieAppendChunk(m, "SCEl", {});
    return m;
}

TEST(MovieAudioPath, StartPrimesTheOutputAndMonoPcmReachesBothChannels)
{
    PathRun run;
    const std::int16_t samples[3] = {100, -200, 300};
    EXPECT_EQ(run.Play(Movie(1, 0, 2, MoviePcmPayload(samples, 3, 1))), 2);
    EXPECT_EQ(g_out.opens, 1);
    EXPECT_EQ(g_out.starts, 1);
    EXPECT_FLOAT_EQ(g_out.pan, 0.5f);
    EXPECT_EQ(g_out.rate, 22050);
    ASSERT_FALSE(g_out.writes.empty());
    EXPECT_EQ(g_out.writes[0], -32768) << "a whole buffer of silence first";
    EXPECT_EQ(run.Count("*** Start Audio Succeeded *** audio ok (rate=22050)\n"), 1);
    // Three mono samples become three stereo frames of four bytes, so each of the two blocks is
    // written as 12 bytes.
    EXPECT_EQ(run.Blocks(), (std::vector<int>{12, 12}));
    // The first block in the written bytes: each sample twice.
    const std::uint8_t want[12] = {100, 0, 100, 0, 0x38, 0xFF, 0x38, 0xFF, 0x2C, 1, 0x2C, 1};
    // The search begins after the 32,768 bytes of opening silence. The samples stand low byte
    // first, so -200 appears as 0x38 0xFF and 300, which is 0x012C, as 0x2C 0x01.
    const auto at = std::search(g_out.bytes.begin() + 32768, g_out.bytes.end(), want, want + 12);
    EXPECT_NE(at, g_out.bytes.end());
    EXPECT_EQ(g_out.stops, 1);
    EXPECT_EQ(g_out.closes, 1);
}

TEST(MovieAudioPath, AnEmptyQueueGivesSilenceOfTheFreeSpaceAndTheClockRunsOn)
{
    PathRun run;
    g_out.free = 1000;
    MovieBytes m;
    MovieAppendChunk(m, "SCHl", MovieAudioHeaderPayload(2, 0, 22050));
    MovieAppendChunk(m, "SCEl", {});
    // The player is opened step by step instead of through Play, so that the test decides when
    // each audio tick happens.
    Files().data = m;
    ASSERT_NE(MOVPLAY_create("m", nullptr, &run.p), nullptr);
    MOVPLAYCTX* ctx = run.p.context;
    ASSERT_EQ(MOVPLAY_audiostart(ctx), 1);
    // Starting the output has already written its silence, so the record and the clock are set
    // back and the checks see only the ticks below.
    g_out.writes.clear();
    ctx->audioClock.store(0);
    for (int i = 0; i < 3; ++i)
        MOVPLAY_audiotick(ctx);
    EXPECT_EQ(g_out.writes, (std::vector<int>{-1000, -1000, -1000}));
    // Each tick that wrote silence moves the clock by one, whatever the number of bytes.
    EXPECT_EQ(ctx->audioClock.load(), 3);
    // No free space: nothing written, the clock stands.
    g_out.free = 0;
    MOVPLAY_audiotick(ctx);
    EXPECT_EQ(g_out.writes.size(), 3u);
    EXPECT_EQ(ctx->audioClock.load(), 3);
    MOVPLAY_audiostop(ctx);
    MOVPLAY_close(&run.p);
}

TEST(MovieAudioPath, ABlockLargerThanTheOutputGoesOutInPartsAndTheClockWaitsForTheLast)
{
    PathRun run;
    // Stereo ADPCM, 715 blocks: 80,080 decoded bytes, more than the 32,768-byte output.
    MovieBytes block = Payload(0, 0, 0, 0);
    for (int b = 0; b < 715; ++b)
    {
        block.push_back(0x0C);
        block.push_back(0xCC);
        block.insert(block.end(), 28, 0x11);
    }
    run.Play(Movie(2, 7, 1, block));
    // 715 blocks of 28 frames at four bytes give 80,080 bytes. Each part is limited by the
    // output's 32,768 bytes, which leaves 14,544 for the third.
    EXPECT_EQ(run.Blocks(), (std::vector<int>{32768, 32768, 80080 - 65536}));
    EXPECT_EQ(run.Count("Audio Open failed\n"), 0);
}

TEST(MovieAudioPath, AnOutputThatCannotOpenOrStartIsReportedOnceAndTheMovieEnds)
{
    for (const bool openFails : {true, false})
    {
        SCOPED_TRACE(openFails ? "open fails" : "start fails");
        PathRun run;
        g_out.openOk = !openFails;
        // Start is set to fail in both rounds, but it is only reached when the open succeeds. That
        // is why the output is closed in the second round only.
        g_out.startOk = false;
        const std::int16_t samples[4] = {1, 2, 3, 4};
        EXPECT_EQ(run.Play(Movie(1, 0, 5, MoviePcmPayload(samples, 4, 1))), 5) << "every picture shown";
        EXPECT_EQ(run.Count("Audio Open failed\n"), 1);
        EXPECT_EQ(run.Count("*** Start Audio Succeeded *** audio ok (rate=22050)\n"), 0);
        EXPECT_TRUE(g_out.writes.empty());
        EXPECT_EQ(g_out.closes, openFails ? 0 : 1) << "a failed start closes the output";
        EXPECT_EQ(run.p.audioPresent, 0);
    }
}

TEST(MovieAudioPath, AnAudioOnlyMovieStepsItsSequencePerBlockAndEndsWithItsQueue)
{
    PathRun run;
    MovieBytes m;
    MovieAppendChunk(m, "SCHl", MovieAudioHeaderPayload(2, 0, 22050));
    const std::int16_t samples[8] = {1, -1, 2, -2, 3, -3, 4, -4};
    for (int i = 0; i < 6; ++i)
        MovieAppendChunk(m, "SCDl", MoviePcmPayload(samples, 4, 2));
    MovieAppendChunk(m, "SCEl", {});
    EXPECT_EQ(run.Play(m), 0);
    // Four stereo frames of four bytes are 16 bytes, written once for each of the six blocks. Play
    // returned 0 above because no picture was shown.
    EXPECT_EQ(run.Blocks(), std::vector<int>(6, 16));
    EXPECT_EQ(run.p.noVideo, 1);
    EXPECT_EQ(run.p.state, kMovStateClosed);
}

TEST(MovieAudioPath, ADamagedAdpcmBlockIsSilentWithAMessageAndTheRestPlays)
{
    PathRun run;
    MovieBytes block = Payload(0, 0, 0, 0);
    block.push_back(0xEE);
    block.insert(block.end(), 14, 0x77);
    block.push_back(0x0C);
    block.insert(block.end(), 14, 0x77);
    EXPECT_EQ(run.Play(Movie(1, 7, 2, block)), 2);
    // Two mono blocks of 28 samples give 56 stereo frames, 224 bytes. The damaged block, with
    // filter 14, still takes its full length as silence, so the sound after it keeps its place in
    // time.
    EXPECT_EQ(run.Blocks(), (std::vector<int>{224, 224}));
    EXPECT_TRUE(
        std::any_of(run.h.messages.begin(), run.h.messages.end(),
                    [](const std::string& s)
                    { return s.find("1 of 2 ADPCM blocks use a filter outside the format") != s.npos; }));
    // Both data chunks carry the same damaged block, so there is at least one refusal for each.
    EXPECT_GE(MOVPLAY_refusals(), 2);
}

TEST(MovieAudioPath, MalformedAudioBlocksNeverStopThePictures)
{
    struct Case
    {
        const char* what;
        int channels, compression;
        std::function<void(MovieBytes&)> edit; // applied to every data payload
        const char* message;                   // a message that must appear, or nullptr
    };
    // Byte 12 is the first one after the payload header, so this changes the header of the first
    // block only. The value and the offset are captured by copy because the returned function
    // outlives this call.
    const auto header = [](std::uint8_t value, std::size_t at)
    { return [=](MovieBytes& p) { p[12 + at] = value; }; };
    // A null message means only that no particular message is required; the pictures must be shown
    // in every case. The cut to 109 bytes leaves three whole stereo blocks and 7 bytes of a
    // fourth, and the cut to 9 ends inside the history words at bytes 4 to 11.
    const Case kCases[] = {
        {"stereo filter 4 on the left", 2, 7, header(0x40, 0), "outside the format"},
        {"stereo filter 15 on the right", 2, 7, header(0x0F, 0), "outside the format"},
        {"stereo raw header", 2, 7, header(0xEE, 0), "outside the format"},
        {"mono raw header", 1, 7, header(0xEE, 0), "outside the format"},
        {"mono filter 15", 1, 7, header(0xFC, 0), "outside the format"},
        {"histories at the extremes", 2, 7,
         [](MovieBytes& p)
         {
             // The words at offsets 4 and 8 become 0x8000, or -32,768, and those at 6 and 10
             // become 0x7FFF, or 32,767. Each channel thus starts with s1 at the lowest value and
             // s2 at the highest.
             for (std::size_t i = 4; i < 12; i += 2)
             {
                 p[i] = i % 4 ? 0xFF : 0x00;
                 p[i + 1] = i % 4 ? 0x7F : 0x80;
             }
         },
         nullptr},
        {"payload cut inside a block", 2, 7, [](MovieBytes& p) { p.resize(12 + 30 * 3 + 7); }, nullptr},
        {"payload cut inside the history", 2, 7, [](MovieBytes& p) { p.resize(9); }, "too short"},
        {"ADPCM frame count beyond the payload", 1, 7, [](MovieBytes& p) { p[3] = 0x7F; }, nullptr},
        {"PCM frame count beyond the payload", 2, 0, [](MovieBytes& p) { p[3] = 0x7F; },
         "beyond the payload"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        PathRun run;
        MovieTrack track;
        track.channels = c.channels;
        track.compression = c.compression;
        // 896 frames are exactly 32 ADPCM blocks of 28, so the encoder is given whole blocks and
        // all damage comes from the edit.
        const std::vector<std::int16_t> samples(std::size_t(28 * 32) * c.channels, 1000);
        track.blocks.assign(4, samples);
        // The block index is ignored, so all four payloads are damaged in the same way. The lambda
        // refers to c, which lives until this round of the loop ends.
        track.edit = [&](std::size_t, MovieBytes& p) { c.edit(p); };
        std::vector<MovieVideoChunk> video(4, MovieVideoChunk{"pIQT", GreyFrame()});
        MovieBytes movie;
        std::string error;
        ASSERT_TRUE(MovieBuild(video, {track}, &movie, &error)) << error;
        // Four pictures went in and four must come out, whatever became of the sound beside them.
        EXPECT_EQ(run.Play(movie), 4) << "every picture shown";
        EXPECT_EQ(run.p.state, kMovStateClosed);
        if (c.message)
        {
            EXPECT_TRUE(std::any_of(run.h.messages.begin(), run.h.messages.end(),
                                    [&](const std::string& m) { return m.find(c.message) != m.npos; }))
                << c.message;
        }
    }
}

} // namespace
