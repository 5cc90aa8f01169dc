#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"

#include "Common/ByteReader.h"

#include <algorithm>

namespace
{
constexpr std::int32_t kC1[kMovieAdpcmFilters] = {0, 240, 460, 392};
constexpr std::int32_t kC2[kMovieAdpcmFilters] = {0, 0, -208, -220};
} // namespace

std::int16_t MovieAdpcmSample(int nibble, int shift, int filter, MovieAdpcmHistory& h)
{
    // The nibble in the top four bits of a word, shifted down arithmetically: r * 2^(20 - k) for
    // every shift 0..15, keeping the fractions of the large shifts until the rounding.
    const std::int32_t top = static_cast<std::int32_t>(static_cast<std::uint32_t>(nibble & 0xF) << 28);
    const std::int32_t residual = top >> (shift + 8);
    std::int32_t y = (residual + kC1[filter] * h.s1 + kC2[filter] * h.s2 + 128) >> 8;
    y = std::clamp<std::int32_t>(y, -32768, 32767);
    h.s2 = h.s1;
    h.s1 = y;
    return static_cast<std::int16_t>(y);
}

bool MovieAdpcmChannel(const std::uint8_t nibbles[kMovieAdpcmFrames], int filter, int shift,
                       MovieAdpcmHistory& h, std::int16_t out[kMovieAdpcmFrames])
{
    if (filter < 0 || filter >= kMovieAdpcmFilters)
    {
        std::fill(out, out + kMovieAdpcmFrames, std::int16_t{0});
        h = MovieAdpcmHistory{};
        return false;
    }
    for (int i = 0; i < kMovieAdpcmFrames; ++i)
        out[i] = MovieAdpcmSample(nibbles[i], shift, filter, h);
    return true;
}

bool MovieAdpcmMonoBlock(const std::uint8_t* block, MovieAdpcmHistory& h, std::int16_t* stereoOut)
{
    std::uint8_t nibbles[kMovieAdpcmFrames];
    for (int i = 0; i < kMovieAdpcmFrames / 2; ++i)
    {
        nibbles[2 * i] = block[1 + i] >> 4;
        nibbles[2 * i + 1] = block[1 + i] & 0xF;
    }
    std::int16_t mono[kMovieAdpcmFrames];
    const bool ok = MovieAdpcmChannel(nibbles, block[0] >> 4, block[0] & 0xF, h, mono);
    for (int i = 0; i < kMovieAdpcmFrames; ++i)
        stereoOut[2 * i] = stereoOut[2 * i + 1] = mono[i];
    return ok;
}

int MovieAdpcmStereoBlock(const std::uint8_t* block, MovieAdpcmHistory& left, MovieAdpcmHistory& right,
                          std::int16_t* stereoOut)
{
    std::uint8_t l[kMovieAdpcmFrames], r[kMovieAdpcmFrames];
    for (int i = 0; i < kMovieAdpcmFrames; ++i)
    {
        l[i] = block[2 + i] >> 4;
        r[i] = block[2 + i] & 0xF;
    }
    std::int16_t outL[kMovieAdpcmFrames], outR[kMovieAdpcmFrames];
    int bad = 0;
    bad += MovieAdpcmChannel(l, block[0] >> 4, block[1] >> 4, left, outL) ? 0 : 1;
    bad += MovieAdpcmChannel(r, block[0] & 0xF, block[1] & 0xF, right, outR) ? 0 : 1;
    for (int i = 0; i < kMovieAdpcmFrames; ++i)
    {
        stereoOut[2 * i] = outL[i];
        stereoOut[2 * i + 1] = outR[i];
    }
    return bad;
}

MovieAdpcmResult MovieAdpcmDecodePayload(const std::uint8_t* payload, std::size_t bytes, int channels,
                                         std::int16_t* out)
{
    MovieAdpcmResult result;
    if (bytes < kMovieAdpcmPayloadHeader)
        return result;
    ByteReader words(payload + 4, 8);
    MovieAdpcmHistory left{words.I16(), words.I16()};
    MovieAdpcmHistory right{words.I16(), words.I16()};
    const std::size_t blockBytes = channels == 2 ? kMovieAdpcmStereoBlock : kMovieAdpcmMonoBlock;
    result.blocks = static_cast<std::uint32_t>((bytes - kMovieAdpcmPayloadHeader) / blockBytes);
    const std::uint8_t* block = payload + kMovieAdpcmPayloadHeader;
    for (std::uint32_t b = 0; b < result.blocks; ++b, block += blockBytes, out += 2 * kMovieAdpcmFrames)
    {
        const bool bad = channels == 2 ? MovieAdpcmStereoBlock(block, left, right, out) != 0
                                       : !MovieAdpcmMonoBlock(block, left, out);
        result.badBlocks += bad ? 1 : 0;
    }
    return result;
}
