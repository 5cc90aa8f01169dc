// The MPEG video decoder: MPEG-1 and MPEG-2 video of one layer in 4:2:0, I, P and B pictures, frame and
// field pictures, every motion-compensation mode, both scans and both intra code tables.
//
// A decoder is one MpegState, owned by its user (each player has its own, a tool makes one), passed to
// every call; one movie at a time goes through it. The player feeds it one chunk (one picture with the
// headers before it) per call and takes the picture to show from the three stores: after a B picture
// the auxiliary store, after an I or P picture the forward reference. Stores are taken from the hooks
// given at init, sized by the first sequence header, cleared to black, and freed by MOVMPEG_release.
// A failed allocation is a refusal like a damaged stream's: its message is printed, nothing taken so
// far is kept, and the caller stops the movie. Messages go through the movie module's message hook
// (MoviePlayer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Results of MOVMPEG_decode.
constexpr int kMpegPicture = 1; // a picture was decoded
constexpr int kMpegNothing = 0; // the chunk held no usable picture (refused with a message)
constexpr int kMpegStop = -1;   // the stream cannot go on (size change, scalability...): stop the movie

// picture_coding_type and picture_structure values.
constexpr int kMpegI = 1, kMpegP = 2, kMpegB = 3;
constexpr int kMpegTopField = 1, kMpegBottomField = 2, kMpegFrame = 3;

struct MpegState;

// Stores and clip table from these hooks. Frees what the decoder held, then resets every header and
// switch (the limit stays). False, with "MPDclip[] malloc failed", when the clip table cannot be had.
bool MOVMPEG_init(MpegState& g, void* (*alloc)(std::size_t), void (*free)(void*));
// Decodes the picture of one chunk. kMpegStop also when the stores cannot be allocated.
int MOVMPEG_decode(MpegState& g, int frameCounter, std::span<const std::uint8_t> payload);
// Frees the stores and the clip table; the next movie allocates them again.
void MOVMPEG_release(MpegState& g);
// Converts planes to pixels (mode 1: 32-bit B, G, R, 255 from the lowest byte). 0 after a conversion
// (or for width below 2 or height below 1); 1 a mode other than 1; 2 odd stride; 3 pitch not a multiple
// of 8; 4 output not 4-byte aligned. Odd widths convert their last pixel on its own.
int MOVMPEG_convert(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int stride,
                    int width, int height, void* out, int pitch, int mode);
// The largest output (pitch x height, bytes) a sequence may need; larger ones are refused before any
// allocation. The player sets its output buffer's size.
void MOVMPEG_setlimit(MpegState& g, std::size_t bytes);
// Back to the first field expected (after the decode at create).
void MOVMPEG_resetfield(MpegState& g);

struct MovMpegInfo
{
    bool sequence = false; // a sequence header has been read
    bool mpeg2 = false;
    int horizontalSize = 0, verticalSize = 0; // display size from the sequence header
    int codedWidth = 0, codedHeight = 0;      // of the stores
    bool allocated = false;
    int pictureType = 0;      // of the last picture
    int pictureStructure = 0; // of the last picture
    int frameRateCode = 0;
    int frameRateN = 0, frameRateD = 0; // MPEG-2 extension
    bool progressiveSequence = true;
};
const MovMpegInfo& MOVMPEG_info(const MpegState& g);

// One store's planes.
struct MovMpegPicture
{
    const std::uint8_t* y = nullptr;
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    int stride = 0; // luminance; chroma rows are stride / 2 apart
};
// 0 backward reference, 1 forward reference, 2 auxiliary.
MovMpegPicture MOVMPEG_picture(const MpegState& g, int which);
// The store the player shows after the last decoded picture.
MovMpegPicture MOVMPEG_shown(const MpegState& g);

struct MpegStore
{
    std::uint8_t* plane[3] = {nullptr, nullptr, nullptr}; // Y, Cb, Cr
};

// The decoder's state: hooks, tables, the headers read so far and the three stores. A fresh one holds
// nothing; the MOVMPEG_ calls change it.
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
    int intraMatrix[64] = {}; // raster order
    int nonIntraMatrix[64] = {};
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

// Without decoding: the type and structure of the first picture header in a payload (0 when none),
// and whether the payload starts with a sequence header.
struct MovMpegPeek
{
    int pictureType = 0;
    int pictureStructure = 0;
    bool sequenceHeader = false;
};
MovMpegPeek MOVMPEG_peek(std::span<const std::uint8_t> payload);

// The inverse transforms (raster order, samples clamped to -256..255): the exact integer one, and
// the fast one the decoder uses, within the accuracy the standards ask (IEEE 1180).
void MovMpegIdct(std::int16_t block[64]);
void MovMpegIdctFast(std::int16_t block[64]);

// The decoder's kernels: `simd` the vector prediction, reconstruction and conversion (the same
// bytes as the plain loops), `fastIdct` the fast transform (the intra-frame codec's too; off, it
// takes its exact one). Tests turn them off to compare.
struct MovMpegKernels
{
    bool simd = true;
    bool fastIdct = true;
};
void MovMpegSetKernels(const MovMpegKernels& kernels);
// The decoder's prediction of a w x h block at (x, y) from a reference plane with a half-pel vector,
// edges clamped, optionally averaged with what `dst` holds (for tests).
void MovMpegPredict(const std::uint8_t* ref, int refStride, int refWidth, int refHeight, std::uint8_t* dst,
                    int dstStride, int x, int y, int w, int h, int dx, int dy, bool average);
