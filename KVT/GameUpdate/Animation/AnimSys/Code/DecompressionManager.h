// CDecompressionManager: the registry of key codecs, keyed by the hashed id of a codec's name.
//
// Records keep registration order (NoCompress3 is record 0 ... Streamed3 record 4); files name
// codecs by id, never by index. The registry array is made on the first registration (growBy
// 10) and freed by AnimSys_Shutdown.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyTrack.h"

#include <cstdint>
#include <span>

// Decodes one track at the evaluation context's time.
using KeyDecodeFn = bool (*)(const KeyTrack& track, Vec3& out);
// The writer's operation; null in the game (files are written by the data writers).
using KeyWriteFn = void (*)();
// Builds the native track from the record at recordOffset of the mapped block, checking every
// offset and extent it uses against the block; false when the track is unusable.
using KeyFixUpFn = bool (*)(std::span<const std::uint8_t> block, std::uint32_t recordOffset, bool negate,
                            KeyTrack& out);
// Bytes of one track's data, header included.
using KeySizeFn = std::uint32_t (*)(const KeyTrack& track);
using KeyReleaseFn = void (*)(KeyTrack& track);

struct DecompressorInfo
{
    std::uint32_t id;
    const void* codecData; // the codec's own record; not read by the registry
    KeyDecodeFn decode;
    KeyWriteFn write;
    KeyFixUpFn fixUp;
    KeySizeFn size;
    KeyReleaseFn release;
    std::uint32_t recordBytes; // the smallest stride a group of this codec may have
};

class CDecompressionManager
{
public:
    // Appends a record (creating the registry, growing it by 10 when full). False when an
    // allocation fails.
    static bool RegisterDecompressor(const DecompressorInfo& info);
    // The first record of that id; index 0 when there is none.
    static bool FindDecompressor(std::uint32_t id, std::uint32_t* index = nullptr);
    static const DecompressorInfo* Find(std::uint32_t id);
    static std::span<const DecompressorInfo> Records();
    static std::uint32_t Capacity();
    // Frees the registry (storage, then the array object).
    static void Release();
};

// The codec id of a name: the ELF hash of its characters from last to first (each as a signed
// 8-bit value), then ((h >> 16) ^ (h << 8)) & 0xFFFFFF00.
std::uint32_t AnimSys_CodecId(const char* name);
