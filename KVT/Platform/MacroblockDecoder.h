// MacroblockDecoder: the loading-screen image decoder.
//
// An image is an 8-byte header of its own (u32 at offset 4: bits 0-19 the whole size, bits 20-21
// the alpha mode, 1 = 4 bits a pixel) followed by the macroblock and block layers of an MPEG
// intra-coded picture, read most significant bit first, and optionally an alpha plane at its end.
// Every macroblock of the picture rounded up to multiples of 16 is coded: four luminance blocks and
// one each of Cb and Cr (4:2:0), column by column (or row by row with flags bit 1). The output is
// one 32-bit word a pixel, in memory blue, green, red, alpha.
//
// The reader stops at the data's end (zero bits and an error); the header size must lie between 8
// and the data's size and hold the alpha plane when alpha is asked for; the destination must hold
// the rounded-up picture at its pitch. On an error the undecoded rest is black and the result false.
//
// The quantiser scale is module state: 6 at start, changed only by macroblocks that carry one, so
// it carries over from one image to the next. Main thread only; not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MacroblockDecoder
{

constexpr std::uint32_t kFlagAlpha = 1;       // the image has an alpha plane (column order only)
constexpr std::uint32_t kFlagRows = 2;        // macroblocks row by row
constexpr std::uint32_t kFlagMpeg2Escape = 4; // 6-bit run, 12-bit level escapes (with kFlagRows)
constexpr std::uint32_t kFlagAltTable = 8;    // the alternative intra coefficient table (with kFlagRows)
constexpr int kStartQuantiser = 6;

// Optional planes of the transform's output + 128, clamped: Y at the rounded size, Cb and Cr at
// half of it, each row packed (as yuv420p lays them out).
struct Planes
{
    std::uint8_t* y = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
};

// False for null data or any of the errors above (see the header comment).
bool DecodeFrame(void* destination, std::size_t destinationBytes, const void* data, std::size_t dataBytes,
                 int width, int height, std::uint32_t flags, int pitch, const Planes* planes = nullptr);

// The quantiser scale the next image starts with.
int CurrentQuantiser();
// Test hook: the start state again (quantiser 6).
void ResetForTest();
// Test hook: the plain kernels (the 64-bit reference transform and the pixel-by-pixel conversion)
// in place of the vector ones, which give the same bytes.
void UsePlainKernelsForTest(bool plain);

} // namespace MacroblockDecoder
