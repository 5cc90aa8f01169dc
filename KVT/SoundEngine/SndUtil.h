// Engine utilities that need more than the public header gives: the pure feature detection (so
// every processor case can be tested from register tables) and the bounded big-endian reader.
#pragma once

#include "SoundEngine/Snd.h"

#include <cstddef>
#include <cstdint>

// Identification results the feature detection works from.
struct SNDCPUIDSET
{
    bool hasCpuid;     // the identification instruction exists
    uint32_t leaf0[4]; // EAX (highest leaf), EBX, EDX, ECX
    uint32_t leaf1[4]; // EAX, EBX, EDX (bit 25 SSE), ECX
    uint32_t leaf80000001[4];
    bool osTooOldForSSE; // never true on Linux; kept so the rule can be tested
};
// Feature bits from identification results: bit 0 always, bit 1 SSE, bit 2 packed-float.
uint8_t SND_detectfeatures(const SNDCPUIDSET& ids);

// Reads a big-endian field of `size` (1..4) bytes at `offset`; sizes 1..3 are sign-extended.
// Returns SNDERR_FAILED (and leaves *value) when the field runs past `available` bytes.
SNDERR SND_readbe(const uint8_t* data, size_t available, size_t offset, int size, int32_t* value);
