// Writers of the audio library's category maps (the combined ".map", or "Bank.map" + "SFX.map") and
// of streamed banks. Deterministic. Weights are given per variant and written as running sums for
// SFX version 0. For malformed fixtures every count, size word, identifier byte, name length, bank
// number, sample number and link target can be overridden, and the caller cuts images anywhere.
#pragma once

#include "SndStreamWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audiomap
{

struct Ref
{
    uint32_t sample = 1;
    uint32_t threshold = 0xFFFF;
    uint16_t bank = 1; // 1-based in the map's bank list
};

struct Link
{
    uint32_t target = 1; // 1-based variant of the same sound
    uint8_t low = 0, high = 100;
};

struct Variant
{
    uint8_t volumeMin = 100, volumeMax = 100;
    int8_t pitchMin = 0, pitchMax = 0;
    uint16_t delayMin = 0, delayMax = 0;
    uint8_t panMin = 50, panMax = 50;
    uint16_t controlA = 0, targetsA = 0, controlB = 0, targetsB = 0;
    uint32_t weight = 1; // per variant
    float distance = 100.0f;
    std::vector<Ref> refs;
    std::vector<Link> links;
    std::optional<uint32_t> refCount, linkCount; // written counts
};

struct Sound
{
    uint32_t id = 1;
    uint32_t priority = 50;
    uint16_t flags = 0;
    uint16_t control = 0;
    std::vector<Variant> variants;
    std::optional<uint32_t> variantCount;
};

struct Group
{
    uint8_t flags = 0;
    std::vector<Sound> sounds;
    std::optional<uint32_t> soundCount;
};

struct Bank
{
    Bank(std::string n = {}, uint8_t f = 0) : name(std::move(n)), flags(f) {}
    std::string name;  // with "\" folders
    uint8_t flags = 0; // 0x2 streamed, 0x20 global folder
    std::optional<uint32_t> nameLength;
};

struct Map
{
    std::vector<Bank> banks;
    uint32_t version = 0;
    std::vector<Group> groups;
    // Overrides of the written words.
    std::optional<uint32_t> bankCount, groupCount, bankSize, sfxSize;
    // Identifier bytes changed: {image, byte, value}, image 0 combined, 1 bank map, 2 SFX map.
    struct IdByte
    {
        int image;
        int byte;
        uint8_t value;
    };
    std::vector<IdByte> idBytes;
};

std::vector<uint8_t> WriteBankMap(const Map& map);
std::vector<uint8_t> WriteSfxMap(const Map& map);
std::vector<uint8_t> WriteCombinedMap(const Map& map);

// Offsets of a streamed bank's header (u32 count, count u32 offsets from the bank's base) in front
// of the requests of SndStreamWrite, at `base` inside the file.
struct StreamedBankOptions
{
    uint32_t base = 0;
    std::optional<uint32_t> count;
    std::vector<std::pair<uint32_t, uint32_t>> offsets; // {index, value} overrides
};

} // namespace audiomap

bool SndStreamedBankWrite(const std::vector<SndStreamInput>& requests, const SndStreamOptions& options,
                          const audiomap::StreamedBankOptions& bank, std::vector<uint8_t>* out,
                          std::string* error);
