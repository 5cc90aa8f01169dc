// The game's one random source: a 15-bit linear congruential generator of our own.
//
// x = x · 214013 + 2531011 (mod 2^32); each result is (x >> 16) & 0x7FFF. The state starts at 1
// and can be reseeded, so a run is repeatable. Safe to call from any thread (each call advances
// the shared state atomically), though only game logic on the main thread should rely on the
// sequence.
#pragma once

#include <cstdint>

constexpr int kRandomMax = 32767;

// Sets the state; the next result follows from it.
void Random_Seed(std::uint32_t seed);

// The current state (for saving and restoring a sequence).
std::uint32_t Random_State();

// Next result, 0..kRandomMax.
int Random_Next();

// Next result × 3.0518509e-5, so 0.0 to exactly 1.0 inclusive.
float Random_Unit();
