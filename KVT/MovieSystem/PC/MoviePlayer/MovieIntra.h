// The intra-frame video codec of the movie container (frame kind 4): every frame coded by itself as
// 16 x 16 macroblocks of 4:2:0 colour, six 8 x 8 DCT blocks each, with MPEG-1's DC size and run/level
// codes, a per-frame quality scaling the quantiser, and a colour conversion straight into 32-bit pixels.
//
// Payload: i16 width, i16 height, u8 quality, 2 unused bytes, u8 flags, then the bit stream in 32-bit
// little-endian words. Coefficients are stored at the transposed index t = 8u + v (u the horizontal, v
// the vertical frequency) and scaled by W[t]; samples are half the 8-bit values they stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr int kIntraHeaderBytes = 8;

struct MovieIntraHeader
{
    int width = 0;
    int height = 0;
    int quality = 0;
    int flags = 0;
};

// The AAN scale table, A[8i + j] = round(8192 / (s(i) s(j))), s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
const std::uint32_t* MovieIntraAan();

// Reads the first 8 bytes; false when the payload is shorter.
bool MovieIntraReadHeader(std::span<const std::uint8_t> payload, MovieIntraHeader* header);
// Null when the header can be decoded into a buffer of `outputSize` bytes, else the reason.
const char* MovieIntraCheckHeader(const MovieIntraHeader& header, std::size_t outputSize);
// The quantiser table W (16.16 fixed point) for a quality.
void MovieIntraQuantiser(int quality, std::int32_t w[64]);
// The inverse transform of one block: coefficients at index 8u + v in, samples at 8y + x out.
void MovieIntraIdct(const std::int64_t coef[64], std::int32_t samples[64]);

// The colour conversion for one pixel format and contrast (tables built once per player).
struct MovieIntraColour
{
    int redBits = 8, redShift = 16, greenBits = 8, greenShift = 8, blueBits = 8, blueShift = 0;
    int contrast = 100;
    std::int16_t rc[128], gb[128], gr[128], bc[128];  // by clamped sample + 64
    std::uint32_t red[1024], green[1024], blue[1024]; // channel value + 512 -> pixel bits
    void Build(int rBits, int rShift, int gBits, int gShift, int bBits, int bShift, int contrastPercent);
    // One pixel from the luminance and chroma samples (the exact steps, clamps included).
    std::uint32_t Pixel(int ySample, int cbSample, int crSample) const;
    // `pairs` pixel pairs from samples held as bytes of twice the sample clamped to 0..255 (so byte
    // >> 1 is the sample clamped to 0..127): luminance y[2 pairs], one chroma pair cb[i], cr[i] per
    // pixel pair; 4 bytes a pixel at `out`, the same pixels as Pixel.
    void Row(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int pairs,
             std::uint8_t* out) const;
};

// Refusals of a frame.
enum class MovieIntraResult
{
    Ok,
    BadHeader,  // size or quality outside the format, or larger than the buffer
    BadCode,    // no code matches
    RunPastEnd, // a block codes past its 64th coefficient
    CutShort,   // the bit stream ends inside a block
};
const char* MovieIntraResultText(MovieIntraResult r);

// Decodes one frame into `out` (pixels of 4 bytes, rows `pitch` bytes apart, `outSize` bytes). On a
// refusal the macroblocks decoded so far stay; `failedMacroblock` gets the one that failed.
MovieIntraResult MovieIntraDecode(std::span<const std::uint8_t> payload, const MovieIntraColour& colour,
                                  std::uint8_t* out, std::size_t outSize, int pitch,
                                  int* failedMacroblock = nullptr);

// Opaque per-player decoder state (the quantiser of the last frame).
struct MovieIntraDecoder
{
    int quality = 0;
    MovieIntraHeader header;
};
