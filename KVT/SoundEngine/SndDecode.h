// Whole-sample decoding: a sample's codec nodes run once over all of it into an ordinary buffer,
// for buffers that hold a whole decoded sample.
#pragma once

#include "SoundEngine/Snd.h"

#include <cstddef>
#include <cstdint>

// Samples of `codec` that `bytes` of data can carry: PCM exactly, ADPCM 28 per 15 bytes, the
// linear-predictive codec 432 per 25 bytes (its smallest frame), rounded up to whole frames.
int64_t SND_decodecapacity(int codec, size_t bytes);

// Float to 16 bits as whole-sample decoding converts: above 32767 gives 32767, below -32768 gives
// -32768, NaN gives 0, otherwise truncation toward zero.
int16_t SND_decodeto16(float x);

// Decodes a sample (its loop part only when loopEnd > 0) into out (capacity in samples), with the
// length capped at what the data carries. Returns the samples written, or a negative status: -9
// when memory runs out or the codec id is outside the table. Ids without a decoder write nothing.
// format 8: 16-bit output (the only one).
SNDERR SND_decodesample(const uint8_t* data, size_t bytes, const uint8_t* loopData, size_t loopBytes,
                        int codec, int32_t loopStart, int32_t loopEnd, int variant, int32_t length,
                        int16_t* out, size_t capacity, int format);
