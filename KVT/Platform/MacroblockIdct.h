// MacroblockIdct: the loading-screen decoder's inverse DCT, the integer 8 x 8 transform of the MPEG
// reference decoder (the Chen-Wang factorisation): rows, then columns, each column result clipped to
// -256..255.
#pragma once

#include <cstdint>

namespace MacroblockIdct
{

// In place, raster order: coefficients in, samples out. Both passes compute in 64 bits, so any
// coefficients give the reference's result for valid pictures and no overflow for corrupt ones.
void Reference(int block[64]);

// The same results for coefficients within -2048..2047 (all a picture can hold), in vector lanes
// where the machine has them. `columns` holds the coefficient of row r, column c at 8 c + r; bit r of
// `rows` is set for every row that may hold a nonzero one (a superset does). The samples go to
// `samples` in raster order; `columns` is left as it is. Both are 16-byte aligned.
void Transform(const std::int16_t columns[64], unsigned rows, std::int16_t samples[64]);

} // namespace MacroblockIdct
