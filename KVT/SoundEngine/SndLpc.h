// Linear-predictive codec (ids 4 and 22): frames of 432 samples, each with twelve reflection
// coefficients of an all-pole synthesis filter and four subframes of a pitch contribution from past
// excitation plus gain-scaled integer pulses. Bits are read least significant first over a bounded
// view: a frame that needs bits past the end ends its segment.
#pragma once

#include "SoundEngine/SndCodec.h"

#include <cstddef>
#include <cstdint>

constexpr int kLpcFrame = 432;
constexpr int kLpcSub = 108;
constexpr int kLpcHistory = 324;
constexpr int kLpcOrder = 12;

// The fields of one frame, as read from the stream or as an encoder chose them.
struct SNDLPCFIELDS
{
    uint8_t k6[4]; // 6-bit coefficient indices (k1..k4)
    uint8_t k5[8]; // 5-bit coefficient indices (k5..k12)
    struct Sub
    {
        uint8_t lag;
        uint8_t pitchIndex;
        uint8_t gainIndex;
        uint8_t phase;
        uint8_t fill;
        int32_t pulse[kLpcSub]; // every position (half-grid: the other positions filled by the decoder)
    } sub[4];
};

struct SNDLPC
{
    // Bit reader over [data, data + bytes).
    const uint8_t* data;
    size_t bytes;
    size_t next; // first byte not yet loaded
    uint32_t bitBuf;
    int32_t bitCount;
    int32_t overrun; // a read needed bits past the end
    int32_t halfGrid;
    int32_t threshold;
    float gain[64];
    float k[kLpcOrder];
    float mem[kLpcOrder]; // mem[j] = s[-1 - j]
    float sig[kLpcHistory + kLpcFrame];
    int32_t frameLeft;
    int32_t remaining;
    int32_t headerFlag;
    int32_t patchPending;
    int32_t markerMode;
    int32_t ended; // no further frame in this segment
};

// Coefficient table R.
float SNDLPC_R(int index);
void SNDLPC_create(SNDLPC* d);
// -1 (nothing changed) when data is null or samples are pending; else 0.
int32_t SNDLPC_init(SNDLPC* d, const uint8_t* data, size_t bytes, int32_t samples);
int32_t SNDLPC_decode(SNDLPC* d, float* out, int32_t n);
void SNDLPC_getstate(const SNDLPC* d, uint32_t* bitBuf, int32_t* frameLeft, int32_t* headerFlag);
void SNDLPC_setstate(SNDLPC* d, uint32_t bitBuf, int32_t frameLeft, int32_t headerFlag);
void SNDLPC_setmarkers(SNDLPC* d, int32_t flag);

// What a stream header sets: half-grid flag, threshold field T, gain base G, growth U. Clears the
// coefficients, the synthesis memory and the excitation history.
void SNDLPC_header(SNDLPC* d, int halfGrid, int t, int g, int u);
// Decodes a frame from its fields into d->sig's frame part and carries the state (the decoder's own
// path after reading; encoders call it to follow the decoder exactly).
void SNDLPC_synthesize(SNDLPC* d, const SNDLPCFIELDS& f, bool entropyUnused = false);
// Reflection to direct form: s[n] = e[n] + sum a[j-1] s[n-j].
void SNDLPC_directform(const float* k, float* a);
// The filtered pulses of a half-grid subframe: fills the uncoded positions of c from the coded ones.
void SNDLPC_fillgrid(int32_t phase, const int32_t* coded, float* c);

// Node constructors.
SNDERR SNDLPC_oneshot(SNDNODE* node, SNDCODECPARAMS* p);
SNDERR SNDLPC_looping(SNDNODE* node, SNDCODECPARAMS* p);
SNDERR SNDLPC_streamed(SNDNODE* node, SNDCODECPARAMS* p);
uint32_t SNDLPC_nodesize(int mode);
