// Block ADPCM encoder: for each block of 28 samples it tries every filter and shift in closed loop,
// with the decoder's own arithmetic, and keeps the block with the least error; a block that still
// errs beyond a bound is written raw. What it returns decodes exactly to the reconstruction it
// reports.
#pragma once

#include <cstdint>
#include <vector>

struct AdpcmEncodeResult
{
    std::vector<uint8_t> bytes;
    std::vector<float> decoded; // what the decoder gives for these bytes
};

// Encodes samples[0, count) as blocks continuing from the history s1, s2 (updated). When
// `historyFree` is set the first block uses filter 0 or a raw block, so it decodes the same
// whatever history precedes it.
void AdpcmEncodeBlocks(const int16_t* samples, int64_t count, float* s1, float* s2, bool historyFree,
                       AdpcmEncodeResult* out);

// A whole channel. Layout 0/1: straight through. Layout 2 with a loop: the part before the loop
// start into `data`, the loop body [loopStart, loopEnd] into `loopData`, its first block free of
// history.
void AdpcmEncodeChannel(const std::vector<int16_t>& samples, int layout, int64_t loopStart, int64_t loopEnd,
                        std::vector<uint8_t>* data, std::vector<uint8_t>* loopData);
