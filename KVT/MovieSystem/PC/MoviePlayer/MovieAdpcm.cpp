/*
 * Decodes a movie's ADPCM payload to interleaved 16-bit stereo. MovieAdpcmDecodePayload loads the
 * starting history and walks the blocks; the mono and stereo routines unpack header and residuals,
 * then run MovieAdpcmChannel once per channel. Each block continues from the history the previous
 * one left, so blocks must be decoded in order.
 */
#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"

#include "Common/ByteReader.h"

#include <algorithm>

bool MovieAdpcmChannel(const std::uint8_t nibbles[kMovieAdpcmFrames], int filter, int shift,
                       MovieAdpcmHistory& h, std::int16_t out[kMovieAdpcmFrames])
{
    // Header nibbles reach 15 but the coefficient tables have four entries, so this test must come
    // before any lookup.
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
        // Byte 0xA3 yields residual 10, then 3.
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
    // Header bytes 0x12 and 0x34 give the left channel filter 1 and shift 3, the right filter 2
    // and shift 4.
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
    // Also keeps the unsigned subtraction below from wrapping; out is left untouched.
    if (bytes < kMovieAdpcmPayloadHeader)
        return result;
    ByteReader words(payload + 4, 8);
    // Braces evaluate their items left to right, so s1 is read before s2; both pairs are read even
    // for mono, which uses only the left.
    MovieAdpcmHistory left{words.I16(), words.I16()};
    MovieAdpcmHistory right{words.I16(), words.I16()};
    const std::size_t blockBytes = channels == 2 ? kMovieAdpcmStereoBlock : kMovieAdpcmMonoBlock;
    // A stereo payload of 77 bytes holds (77 - 12) / 30 = 2 blocks.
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
