// Code tables of MPEG-1 and MPEG-2 video that both movie video writers use: the run/level codes of
// the coefficient table, the DC size codes and the zigzag scan.
#pragma once

#include <cstdint>

// The code of a run/level pair (level above 0, the sign bit not included), or nullptr when the pair
// has no code of its own and takes the escape.
const char* MovieRunLevelBits(int run, int level);
// dct_dc_size codes for sizes 0 to 11.
extern const char* const kMovieDcLumaBits[12];
extern const char* const kMovieDcChromaBits[12];
// Zigzag scan: the raster position of the k-th coefficient.
extern const std::uint8_t kMovieZigzag[64];
