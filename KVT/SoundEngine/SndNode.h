// Signal nodes: the pull graph all sound processing runs through.
//
// A consumer calls process(node, n, work, out, flags) and gets n floats in `out`; a node that needs
// input pulls its upstream with the two buffers swapped, so the upstream's result lands in this
// node's `work`. Results: > 0 data delivered, 0 nothing this time, < 0 the source has ended. A node
// passes its upstream's non-positive result on unchanged. In a chain list `in1` is the next node
// (upstream) and `out1` the previous one; chains are kept sorted by rank, lowest (the consumer
// end) first. Nodes are allocated by their owners from the engine heap.
#pragma once

#include <cstdint>

struct SNDNODE
{
    int32_t (*process)(SNDNODE* node, int32_t n, float* work, float* out, int32_t flags);
    void (*destroy)(SNDNODE* node);
    SNDNODE* in1;
    SNDNODE* in2;
    SNDNODE* out1;
    SNDNODE* out2;
    uint16_t rank;
    uint8_t port; // flags this node passes when it pulls its upstream
    uint8_t spare;
};

// Ranks of the nodes of a software channel and of the mixer's sinks.
constexpr uint16_t kRankSink = 0;
constexpr uint16_t kRankLowpass = 40;
constexpr uint16_t kRankHighpass = 80;
constexpr uint16_t kRankResampler = 160;
constexpr uint16_t kRankTimeStretch = 200;
constexpr uint16_t kRankSource = 240;

// Floats each of the two work buffers holds: four times the largest block plus the resampler's
// four saved samples, with room to spare.
constexpr int32_t kNodeWorkFloats = 2095;

void SNDNODE_insert(SNDNODE** head, SNDNODE* node);
void SNDNODE_remove(SNDNODE** head, SNDNODE* node);
int32_t SNDNODE_connect(SNDNODE* source, SNDNODE* destination, int output, int input);
// Pulls n samples from `node` (its upstream in a list is node->in1).
inline int32_t SNDNODE_pull(SNDNODE* node, int32_t n, float* work, float* out, int32_t flags)
{
    return node->process(node, n, work, out, flags);
}

// Gain: y = x * value / 256.
struct SNDGAINNODE
{
    SNDNODE node;
    float g;
};
void SNDNODE_gaininit(SNDGAINNODE* n, int32_t value);

// Splitter: one input, two consumers; each block is pulled from upstream once.
struct SNDSPLITNODE
{
    SNDNODE node;
    float* buffer;
    int32_t bufferSize; // floats
    int32_t result;     // what the first consumer got this block
    uint8_t pending;    // 1 when the second consumer has not yet taken this block's copy
    uint8_t warned;
};
void SNDNODE_splitinit(SNDSPLITNODE* n);

// Adder: in1 + in2.
struct SNDADDNODE
{
    SNDNODE node;
    float* buffer;
    int32_t bufferSize; // floats
    uint8_t warned;
};
void SNDNODE_addinit(SNDADDNODE* n);

// Buffer source: copies from a read pointer and advances it.
struct SNDBUFNODE
{
    SNDNODE node;
    const float* read;
};
void SNDNODE_bufinit(SNDBUFNODE* n, const float* read);

// One-pole low-pass: y = a x + b y.
struct SNDLOWPASSNODE
{
    SNDNODE node;
    float y;
    float b;
    float a;
};
// Parameters are cutoff x 256, rate x 256 and gain x 256 (256 = unity).
void SNDNODE_lowpassinit(SNDLOWPASSNODE* n, int32_t cutoff256, int32_t rate256, int32_t gain256);

// 9-tap symmetric FIR filters.
struct SNDFIRNODE
{
    SNDNODE node;
    float history[8]; // x[n-8] .. x[n-1]
    float t[5];       // centre t0 and t1..t4
};
void SNDNODE_firlowpass(SNDFIRNODE* n, int32_t cutoff256, int32_t rate256);
void SNDNODE_firhighpass(SNDFIRNODE* n, int32_t cutoff256, int32_t rate256);
void SNDNODE_firbandpass(SNDFIRNODE* n, int32_t low256, int32_t high256, int32_t rate256);

// All-pass delay.
struct SNDALLPASSNODE
{
    SNDNODE node;
    float* line;
    void* lineBlock; // heap block the aligned line lives in
    int32_t length;  // samples
    int32_t position;
    float g;
    uint8_t warned;
};
// g = (gRaw / 2) / 127; the delay is 16 x the smallest prime not below rate x (ms div 16) / 1000.
void SNDNODE_allpassinit(SNDALLPASSNODE* n, int32_t gRaw, int32_t rate256, int32_t ms256);

// Two-pole resonator (band-pass).
struct SNDRESONATORNODE
{
    SNDNODE node;
    float y1, y2;
    float r;
    float k;
    float inputGain;
    uint8_t passThrough;
};
void SNDNODE_resonatorinit(SNDRESONATORNODE* n, int32_t freq256, int32_t rate256, int32_t bandwidth256,
                           int32_t gain);

// Resampling kernel: writes `count` outputs from `src` starting at src[*index] + *frac / 2^32.
using SNDKERNEL = void (*)(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                           int32_t stepInt, uint32_t stepFrac);

// Resampler (rank 160).
struct SNDRESAMPLENODE
{
    SNDNODE node;
    uint32_t step; // 16.16, 0x10000 = one input per output
    uint32_t frac; // 32-bit fraction of the position
    SNDKERNEL kernel;
    uint8_t primed;
    uint8_t history; // 1 for the cubic kernels, 0 for the linear ones
    float saved[4];
};
// cubic: quality above 49. features: bit 1 SSE, bit 2 packed-float.
void SNDNODE_resampleinit(SNDRESAMPLENODE* n, bool cubic, uint8_t features);

// The plain kernels, and the kernel table choice.
void SNDKERNEL_linear(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                      int32_t stepInt, uint32_t stepFrac);
void SNDKERNEL_cubic(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                     int32_t stepInt, uint32_t stepFrac);
