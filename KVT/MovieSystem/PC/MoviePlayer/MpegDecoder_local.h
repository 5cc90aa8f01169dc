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
// The kernels in use (MovMpegSetKernels).
MovMpegKernels& MpegKernels();

// Decodes the slices of the current picture, from the reader at the first slice start code, into `cur`.
void MpegDecodeSlices(MovieByteBits& bits, MpegStore& cur);
// Moves to the next start code (byte aligned) inside the payload; false when there is none.
bool MpegNextStartCode(MovieByteBits& bits);
