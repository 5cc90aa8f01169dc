// KeyTrack: the native record of one loaded key track, built beside the file by the codec's
// fix-up from the track record in the mapped block.
//
// Loaded files are never written: the record's offsets become addresses inside the mapped block
// here, after the extent behind each was checked, and the negation of old files becomes a flag
// applied when decoding. Key and frame data are read in place with fixed-size copies.
#pragma once

#include "Common/Vector.h"

#include <cstdint>
#include <cstring>

struct KeyTrack
{
    const std::uint8_t* keys = nullptr;   // key values in the mapped block
    const std::uint8_t* frames = nullptr; // frame numbers in the mapped block, or null
    std::uint16_t keyCount = 0;
    std::uint16_t frameCount = 0; // the record's frame count (Streamed3: frames of the stream)
    std::uint8_t frameWidth = 2;  // bytes per frame number
    std::uint8_t negate = 0;      // old files: decoded values are negated
    std::uint16_t streamSlot = 0; // Streamed3: 1-based slot, 0 = not streamed
    Vec3 staticValue;             // Streamed3: value without a stream
};

// Little-endian reads from data checked at load: fixed-size copies on a little-endian host,
// byte assembly elsewhere.
inline std::uint16_t KeyTrack_U16(const std::uint8_t* p)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
#else
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
#endif
}

inline std::uint32_t KeyTrack_U32(const std::uint8_t* p)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
#else
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
#endif
}

inline std::int16_t KeyTrack_I16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(KeyTrack_U16(p));
}

inline float KeyTrack_F32(const std::uint8_t* p)
{
    const std::uint32_t bits = KeyTrack_U32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// trunc(time) as a frame number: 0 below 0 (and for NaN), held below 2^32 for huge times.
inline std::uint32_t KeyTrack_WholeFrame(float time)
{
    if (!(time >= 0.0f))
        return 0;
    if (time >= 4294967040.0f)
        return 0xFFFFFF00u;
    return static_cast<std::uint32_t>(time);
}
