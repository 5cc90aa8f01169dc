// Linear-predictive encoder by analysis-by-synthesis, and the field-level bit writer it and the
// golden tests use. The encoder follows the real decoder frame by frame, so the stream decodes to
// exactly the reconstruction it reports.
#pragma once

#include "SoundEngine/SndLpc.h"

#include <cstdint>
#include <vector>

// Bits least significant first; a field's first bit written is its least significant.
struct LpcBitWriter
{
    std::vector<uint8_t> bytes;
    int bitPos = 0; // bits used in the last byte (0: a new byte is needed)

    void put(uint32_t value, int bits);
    void code(const char* bitsInReadingOrder);
    void align();         // pad the last byte
    void byte(uint8_t b); // a whole byte at a byte boundary
    size_t bitCount() const { return bytes.size() * 8 - (bitPos ? 8 - static_cast<size_t>(bitPos) : 0); }
};

void LpcPutHeader(LpcBitWriter& w, int halfGrid, int t, int g, int u);
// Pulses of one subframe's coded positions in the entropy code (zero runs and escapes used where
// they fit) or the simple code (values 0 and +-2 only).
void LpcPutPulsesEntropy(LpcBitWriter& w, const int32_t* pulses, int count);
void LpcPutPulsesSimple(LpcBitWriter& w, const int32_t* pulses, int count);
void LpcPutEscape(LpcBitWriter& w, int context, int32_t value);
void LpcPutZeroRun(LpcBitWriter& w, int context, int run);
// A whole frame's fields; `entropy` must agree with the first index and the threshold.
void LpcPutFrame(LpcBitWriter& w, const SNDLPCFIELDS& f, bool entropy, bool halfGrid);
// A patch after a frame whose marker was 0xEE: offset, count, samples (big-endian).
void LpcPutPatch(LpcBitWriter& w, int16_t offset, const std::vector<int16_t>& samples);

// One segment: header and frames (with a marker byte before each frame when `markers`). The
// reconstruction (what the decoder delivers) is appended to `decoded` when given.
std::vector<uint8_t> LpcEncodeSegment(const int16_t* x, int64_t n, bool markers, std::vector<float>* decoded);

// A channel: variant < 2 without a loop, a plain one-shot segment; variant >= 2, one-shot in
// marker mode; with a loop, the part before the loop start and the loop body as two marker-mode
// segments (`loopData` the body).
void LpcEncodeChannel(const std::vector<int16_t>& samples, int variant, int64_t loopStart, int64_t loopEnd,
                      std::vector<uint8_t>* data, std::vector<uint8_t>* loopData);
