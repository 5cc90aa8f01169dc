// Stretch tables for the time-stretch node, made by an offline search: each segment of L = 2 H
// frames gets the lag c = L/2 + p (0 <= p < L/2, p <= 255) at which the audio c frames later best
// matches the segment.
#pragma once

#include <cstdint>
#include <vector>

// samples: interleaved 16-bit, `channels` per frame (the channels are summed for the search).
// Bytes: 0, H, big-endian u32 frames, one offset byte per whole segment.
std::vector<uint8_t> StretchTableBuild(const int16_t* samples, uint32_t frames, int channels, int H);
