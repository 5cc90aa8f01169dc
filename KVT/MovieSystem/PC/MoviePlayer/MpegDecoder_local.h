// The MPEG decoder's global state, shared by its header, slice and picture files.
#pragma once

#include "Common/MovieBits.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"

#include <cstdint>

struct MpegStore
{
    std::uint8_t* plane[3] = {nullptr, nullptr, nullptr}; // Y, Cb, Cr
};

struct MpegState
{
    void* (*alloc)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
    std::uint8_t* clip = nullptr; // MPDclip: values -384..639
    std::size_t limit = 64u << 20;

    MovMpegInfo info;
    // Sequence.
    int aspectRatio = 0;
    int chromaFormat = 1;
    int intraMatrix[64]; // raster order
    int nonIntraMatrix[64];
    // Picture.
    int pictureType = 0;
    int fullPel[2] = {0, 0};
    int fCode[2][2] = {{1, 1}, {1, 1}};
    int intraDcPrecision = 0;
    int pictureStructure = kMpegFrame;
    int topFieldFirst = 0;
    int framePredFrameDct = 1;
    int concealmentVectors = 0;
    int qScaleType = 0;
    int intraVlcFormat = 0;
    int alternateScan = 0;
    bool secondField = false;

    // Stores: backward reference, forward reference, auxiliary.
    MpegStore backward, forward, aux;
    int mbWidth = 0, mbHeight = 0; // macroblocks of a frame
    int chromaWidth = 0, chromaHeight = 0;
    int lastShown = 1; // which store MOVMPEG_shown gives
};
MpegState& MpegGlobal();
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
void MpegDecodeSlices(MovieByteBits& bits, MpegStore& cur);
// Moves to the next start code (byte aligned) inside the payload; false when there is none.
bool MpegNextStartCode(MovieByteBits& bits);
