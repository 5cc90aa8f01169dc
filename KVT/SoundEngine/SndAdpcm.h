// Block ADPCM: 15 bytes carry 28 samples of one channel (a header byte with filter and shift, then
// 28 four-bit residuals, high nibble first), or a raw block of 61 bytes (0xEE, the history for the
// next block, 28 big-endian samples). The decoder keeps its history itself and never writes
// outside the output it is given.
#pragma once

#include "SoundEngine/SndCodec.h"

#include <cstddef>
#include <cstdint>

constexpr int kAdpcmBlockSamples = 28;
constexpr int kAdpcmBlockBytes = 15;
constexpr int kAdpcmRawBytes = 61;
constexpr uint8_t kAdpcmRawHeader = 0xEE;

// Decodes up to `blocks` blocks from *data (*bytes long) into out, advancing both; s1, s2 carry the
// history. A block that does not fit inside the bytes ends the data there. Returns the blocks
// decoded.
using SNDADPCMBLOCKS = int32_t (*)(const uint8_t** data, size_t* bytes, float* out, int32_t blocks, float* s1,
                                   float* s2);

struct SNDADPCM
{
    SNDADPCMBLOCKS blocks;
    int32_t leftover; // samples of blockBuffer not yet delivered
    int32_t readAt;   // index of the next of them
    int32_t remaining;
    float blockBuffer[kAdpcmBlockSamples];
    float s1, s2;
    const uint8_t* data;
    size_t bytes; // left behind data
};

// The two block routines; both give identical bits.
int32_t SNDADPCM_blocksplain(const uint8_t** data, size_t* bytes, float* out, int32_t blocks, float* s1,
                             float* s2);
int32_t SNDADPCM_blockssse(const uint8_t** data, size_t* bytes, float* out, int32_t blocks, float* s1,
                           float* s2);
// Samples a data area of `bytes` bytes can carry, counting blocks that fit whole.
int64_t SNDADPCM_capacity(const uint8_t* data, size_t bytes);

// features: bit 1 chooses the SSE routine.
void SNDADPCM_create(SNDADPCM* d, uint8_t features);
// -1 when data is null or samples are still pending; else 0.
int32_t SNDADPCM_init(SNDADPCM* d, const uint8_t* data, size_t bytes, int32_t samples);
// Delivers at most min(n, remaining) samples; fewer when the data ends early.
int32_t SNDADPCM_decode(SNDADPCM* d, float* out, int32_t n);
void SNDADPCM_gethistory(const SNDADPCM* d, float* s1, float* s2);
void SNDADPCM_sethistory(SNDADPCM* d, float s1, float s2);

// Node constructors of id 10.
SNDERR SNDADPCM_oneshot(SNDNODE* node, SNDCODECPARAMS* p);
SNDERR SNDADPCM_looping(SNDNODE* node, SNDCODECPARAMS* p);
SNDERR SNDADPCM_streamed(SNDNODE* node, SNDCODECPARAMS* p);
uint32_t SNDADPCM_nodesize(int mode);
