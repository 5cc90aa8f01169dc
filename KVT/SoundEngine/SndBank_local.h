// What the bank files share: the clamp of item values, the data tags' channels and the zone
// reader. Private to the sound engine's bank code.
#pragma once

#include "SoundEngine/SndBank.h"

#include <cstddef>
#include <cstdint>

namespace sndbank
{

inline int clampi(int64_t v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : static_cast<int>(v));
}

// The channel of a sample-data tag, or -1.
int channelOfDataTag(uint8_t tag);

// Reads one zone's items from *pos. Returns 0xFE or 0xFF (the mark that ended it) with the zone
// filled, or -1 when the items run past the end (reason set). `valid` tells whether the zone
// passed its checks (reason set when not).
int readZone(const uint8_t* img, size_t size, size_t* pos, SNDZONE* z, bool* valid, std::string* reason);

} // namespace sndbank
