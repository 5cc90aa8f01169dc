// FrontendRandom: the front end's one random generator, shared by the particles and the script
// natives: state = state × 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF. The state
// is 1 at program start and after Reset.
#pragma once

#include <cstdint>

namespace FrontendRandom
{
// The next value, 0 .. 32767.
std::uint32_t Next();
// The next value as a fraction: value / 32767.
float Unit();
void Reset();
// The state becomes seed.
void Seed(std::uint32_t seed);
std::uint32_t State();
} // namespace FrontendRandom
