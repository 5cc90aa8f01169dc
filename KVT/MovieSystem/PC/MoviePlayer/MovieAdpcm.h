// The movie's integer ADPCM: 28 sample frames a block, a two-tap predictor per channel in units of
// 1/256. A mono block is 15 bytes (header: filter in bits 7..4, shift in bits 3..0; then two 4-bit
// residuals a byte, the high nibble first); a stereo block is 30 bytes (byte 0: left filter in the
// high nibble, right in the low; byte 1: the shifts the same way; then one byte per frame, the left
// residual in the high nibble). A data payload is the frame-count word, the history words (left s1,
// left s2, right s1, right s2, each signed 16-bit) and the blocks; the history starts afresh in
// every payload. The encoder of the movie writer decodes through MovieAdpcmSample, so what it
// reports is exactly what this decoder gives.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMovieAdpcmFrames = 28;            // sample frames a block
constexpr std::size_t kMovieAdpcmMonoBlock = 15; // bytes
constexpr std::size_t kMovieAdpcmStereoBlock = 30;
constexpr std::size_t kMovieAdpcmPayloadHeader = 12; // frame count and four history words
constexpr int kMovieAdpcmFilters = 4;

// A channel's predictor history: s1 the newest output, s2 the one before it.
struct MovieAdpcmHistory
{
    std::int32_t s1 = 0;
    std::int32_t s2 = 0;
};

// Predictor coefficients of filters 0..3, in units of 1/256.
constexpr std::int32_t kMovieAdpcmC1[kMovieAdpcmFilters] = {0, 240, 460, 392};
constexpr std::int32_t kMovieAdpcmC2[kMovieAdpcmFilters] = {0, 0, -208, -220};

// One output sample: y = (r * 2^(20 - k) + c1 * s1 + c2 * s2 + 128) >> 8, clamped to 16 bits, the
// residual term formed as the nibble in the top 4 bits of a 32-bit word shifted right by k + 8, so
// shifts above 12 still add their fractions before the rounding. The filter must be 0..3. Updates
// the history with the clamped value. Inline, so the movie writer's encoder runs the same function.
inline std::int16_t MovieAdpcmSample(int nibble, int shift, int filter, MovieAdpcmHistory& h)
{
    const std::int32_t top = static_cast<std::int32_t>(static_cast<std::uint32_t>(nibble & 0xF) << 28);
    const std::int32_t residual = top >> (shift + 8);
    std::int32_t y = (residual + kMovieAdpcmC1[filter] * h.s1 + kMovieAdpcmC2[filter] * h.s2 + 128) >> 8;
    y = y < -32768 ? -32768 : (y > 32767 ? 32767 : y);
    h.s2 = h.s1;
    h.s1 = y;
    return static_cast<std::int16_t>(y);
}

// Decodes one channel of a block whose 28 residual nibbles are `nibbles`. A filter above 3 is not
// part of the format: the 28 samples are silence, the history returns to 0 and false is returned.
bool MovieAdpcmChannel(const std::uint8_t nibbles[kMovieAdpcmFrames], int filter, int shift,
                       MovieAdpcmHistory& h, std::int16_t out[kMovieAdpcmFrames]);

// Decodes a mono block (15 bytes) into 28 interleaved stereo frames (each sample on both channels).
// False when its filter is not one of the format's.
bool MovieAdpcmMonoBlock(const std::uint8_t* block, MovieAdpcmHistory& h, std::int16_t* stereoOut);
// Decodes a stereo block (30 bytes) into 28 interleaved stereo frames; channels with a filter
// outside the format are silent. Returns the number of such channels (0, 1 or 2).
int MovieAdpcmStereoBlock(const std::uint8_t* block, MovieAdpcmHistory& left, MovieAdpcmHistory& right,
                          std::int16_t* stereoOut);

struct MovieAdpcmResult
{
    std::uint32_t blocks = 0;    // whole blocks decoded
    std::uint32_t badBlocks = 0; // blocks with a channel outside the format (decoded as silence)
};
// Decodes a whole data payload of `bytes` into `out` (blocks * 28 interleaved stereo frames, which
// the caller sized from the payload); bytes after the last whole block are ignored.
MovieAdpcmResult MovieAdpcmDecodePayload(const std::uint8_t* payload, std::size_t bytes, int channels,
                                         std::int16_t* out);
