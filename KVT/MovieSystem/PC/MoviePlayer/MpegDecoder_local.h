// What the MPEG decoder's header, slice and picture files share.
#pragma once

#include "Common/MovieBits.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"

#include <cstdint>

// The kernels in use (MovMpegSetKernels); read once per block, so kept where every file sees it.
inline MovMpegKernels gMpegKernels;
inline MovMpegKernels& MpegKernels()
{
    return gMpegKernels;
}

// Where the fast transform keeps a row's coefficients: column c of a row at slot kMpegIdctSlot[c]
// (the order 0, 2, 4, 6, 1, 3, 5, 7). Blocks given to MpegIdctPut are in this order when
// MpegIdctStoredOrder() is true, in raster order otherwise.
inline constexpr std::uint8_t kMpegIdctSlot[8] = {0, 4, 1, 5, 2, 6, 3, 7};
bool MpegIdctStoredOrder();
// Transforms a block whose nonzero rows are the bits of `rows` (bit v for row v; a superset does),
// writes (intra) or adds its samples to the 8 x 8 bytes at `dst` clipped through `clip` (the clip
// table at value 0), and clears the block.
void MpegIdctPut(std::int16_t block[64], unsigned rows, std::uint8_t* dst, int stride, bool add,
                 const std::uint8_t* clip);
// The fast transform carries each row's 1-D transform, sum over u of F(v, u) C(u) / 2
// cos((2x + 1) u pi / 16), and the column sums made from them in 16 bits with 4 fractional bits; the
// largest column sum is 2 cos(pi/4) + cos(pi/8) + cos(3pi/8) = 2.72 times the largest row value, so it
// is accurate while no row's transform leaves -kMpegIdctRowRange..kMpegIdctRowRange (outputs beyond
// the sample range saturate). A quick bound: every row v has sum over u of kMpegIdctRowWeight[u] x
// |F(v, u)| <= kMpegIdctRowLimit, the weights being 1024 x max over x of |C(u) / 2 cos((2x + 1) u pi
// / 16)| rounded up. Blocks of samples or differences within -255..255 have rows within 722 (the
// length of a column of 255s); the intra codec checks its blocks against the bound and transforms the
// others exactly.
inline constexpr int kMpegIdctRowRange = 750;
inline constexpr std::int32_t kMpegIdctRowWeight[8] = {363, 503, 474, 503, 363, 503, 474, 503};
inline constexpr std::int32_t kMpegIdctRowLimit = 1024 * kMpegIdctRowRange;

// Decodes the slices of the current picture, from the reader at the first slice start code, into `cur`.
void MpegDecodeSlices(MpegState& g, MovieByteBits& bits, MpegStore& cur);
// Moves to the next start code (byte aligned) inside the payload; false when there is none.
bool MpegNextStartCode(MovieByteBits& bits);
