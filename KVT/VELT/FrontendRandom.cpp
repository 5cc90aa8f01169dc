/*
 * Keeps one 32-bit state for the whole program and steps it with wrapping unsigned arithmetic;
 * from state 1 the first value is 41.
 */
#include "VELT/FrontendRandom.h"

namespace
{
std::uint32_t g_state = 1;
} // namespace

std::uint32_t FrontendRandom::Next()
{
    g_state = g_state * 214013u + 2531011u;
    return (g_state >> 16) & 0x7FFF;
}

float FrontendRandom::Unit()
{
    return static_cast<float>(Next()) / 32767.0f;
}

void FrontendRandom::Reset()
{
    g_state = 1;
}

std::uint32_t FrontendRandom::State()
{
    return g_state;
}

void FrontendRandom::Seed(std::uint32_t seed)
{
    g_state = seed;
}
