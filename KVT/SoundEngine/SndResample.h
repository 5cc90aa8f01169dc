// The resampling kernels beside the plain ones: SSE (four outputs a loop round) and two-lane (two
// a round, a portable routine in the packed-float slot), linear and cubic. Every variant of one
// interpolation computes each output with the same operations in the same order, so all give the
// same bits; the position fraction keeps only its upper 16 bits, as the resampler feeds it.
#pragma once

#include "SoundEngine/SndNode.h"

#include <cstdint>

void SNDKERNEL_linearsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                         int32_t stepInt, uint32_t stepFrac);
void SNDKERNEL_cubicsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                        int32_t stepInt, uint32_t stepFrac);
void SNDKERNEL_linearpair(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                          int32_t stepInt, uint32_t stepFrac);
void SNDKERNEL_cubicpair(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                         int32_t stepInt, uint32_t stepFrac);

// SSE when feature bit 1 is set, else two-lane when bit 2 is set, else plain.
SNDKERNEL SNDKERNEL_choose(bool cubic, uint8_t features);
