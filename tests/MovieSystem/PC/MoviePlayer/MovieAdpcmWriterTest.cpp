// The movie writer's ADPCM tracks: the encoder's reconstruction is the decoder's output, chunks hold
// whole blocks whose history words continue the previous chunk, and the bytes repeat from run to run.
#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"
#include "datawriters/MovieWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

std::vector<std::int16_t> Signal(std::uint32_t frames, int channels)
{
    std::vector<std::int16_t> s(std::size_t(frames) * channels);
    std::uint32_t noise = 1;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
        {
            noise = noise * 1103515245u + 12345u;
            const double tone = 20000.0 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * f / 22050.0);
            s[std::size_t(f) * channels + c] = static_cast<std::int16_t>(tone + double(noise >> 22) - 512.0);
        }
    return s;
}

TEST(MovieAdpcmWriter, TheReconstructionIsWhatTheDecoderGives)
{
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const std::vector<std::int16_t> in = Signal(28 * 40, channels);
        MovieAdpcmState state;
        state.s1[0] = 1234; // a history carried in from an earlier chunk
        state.s2[0] = -77;
        std::vector<std::int16_t> reconstruction;
        const MovieBytes payload = MovieAdpcmEncode(in.data(), 28 * 40, channels, &state, &reconstruction);
        const std::size_t block = channels == 2 ? kMovieAdpcmStereoBlock : kMovieAdpcmMonoBlock;
        ASSERT_EQ(payload.size(), kMovieAdpcmPayloadHeader + 40 * block);
        EXPECT_EQ(payload[4] | payload[5] << 8, 1234);
        std::vector<std::int16_t> decoded(28 * 40 * 2);
        const MovieAdpcmResult r =
            MovieAdpcmDecodePayload(payload.data(), payload.size(), channels, decoded.data());
        EXPECT_EQ(r.blocks, 40u);
        EXPECT_EQ(r.badBlocks, 0u);
        double signal = 0, noise = 0;
        for (std::size_t f = 0; f < 28 * 40; ++f)
            for (int c = 0; c < 2; ++c)
            {
                const int src = channels == 2 ? c : 0;
                ASSERT_EQ(decoded[2 * f + c], reconstruction[f * channels + src]) << f;
                const double e = double(in[f * channels + src]) - decoded[2 * f + c];
                signal += double(in[f * channels + src]) * in[f * channels + src];
                noise += e * e;
            }
        EXPECT_GT(10 * std::log10(signal / noise), 30.0) << "a usable encoding";
        // The state out is the last two decoded samples of each channel.
        EXPECT_EQ(state.s1[0], reconstruction[(28 * 40 - 1) * channels]);
        EXPECT_EQ(state.s2[0], reconstruction[(28 * 40 - 2) * channels]);
    }
}

TEST(MovieAdpcmWriter, ChunksHoldWholeBlocksAndContinueTheirHistory)
{
    // 25 chunks a second at 22,050 Hz: 31 or 32 blocks a chunk, adding up as the PCM rule does.
    std::uint64_t total = 0;
    for (std::uint64_t k = 0; k < 25; ++k)
    {
        const std::uint32_t frames = MovieAdpcmBlockFrames(k, 22050, 25, 1);
        EXPECT_EQ(frames % 28, 0u);
        EXPECT_TRUE(frames == 28 * 31 || frames == 28 * 32) << frames;
        total += frames;
    }
    EXPECT_EQ(total, 28u * (22050 / 28));

    MovieTrack track;
    track.channels = 2;
    track.compression = 7;
    const std::vector<std::int16_t> in = Signal(28 * 60, 2);
    track.blocks = {std::vector<std::int16_t>(in.begin(), in.begin() + 28 * 30 * 2),
                    std::vector<std::int16_t>(in.begin() + 28 * 30 * 2, in.end())};
    const std::vector<MovieVideoChunk> video = {{"pIQT", {1, 2, 3}}, {"pIQT", {4, 5, 6}}};
    MovieBytes movie, again;
    std::string error;
    ASSERT_TRUE(MovieBuild(video, {track}, &movie, &error)) << error;
    ASSERT_TRUE(MovieBuild(video, {track}, &again, &error));
    EXPECT_EQ(movie, again);
    // The second data chunk's history words are the first chunk's last decoded samples.
    std::vector<std::size_t> data;
    for (std::size_t at = 0; at + 8 <= movie.size();)
    {
        const std::uint32_t size =
            movie[at + 4] | movie[at + 5] << 8 | movie[at + 6] << 16 | movie[at + 7] << 24;
        if (std::memcmp(&movie[at], "SCDl", 4) == 0)
            data.push_back(at + 8);
        at += size;
    }
    ASSERT_EQ(data.size(), 2u);
    std::vector<std::int16_t> first(28 * 30 * 2);
    MovieAdpcmDecodePayload(&movie[data[0]], 12 + 30 * 30, 2, first.data());
    const auto word = [&](std::size_t at) { return std::int16_t(movie[at] | movie[at + 1] << 8); };
    EXPECT_EQ(word(data[1] + 4), first[first.size() - 2]); // left s1
    EXPECT_EQ(word(data[1] + 6), first[first.size() - 4]); // left s2
    EXPECT_EQ(word(data[1] + 8), first[first.size() - 1]); // right s1
    EXPECT_EQ(word(data[1] + 10), first[first.size() - 3]);
    EXPECT_EQ(movie[8 + 6], 7) << "the header says ADPCM";
}

} // namespace
