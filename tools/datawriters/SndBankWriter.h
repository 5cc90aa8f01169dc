// Sample bank writer: patches of zones from per-channel sample data (PCM16, PCM8 or ADPCM), in the
// engine's tagged big-endian zone encoding, and "PT" / "GSTR" sample headers. Deterministic.
//
// For malformed fixtures it gives raw control: extra items with any tag and value bytes, the forced
// 4-byte length, padding, overridden offsets, size words and patch offsets, and cut images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SndBankItem
{
    uint8_t tag = 0;
    std::vector<uint8_t> value;
    bool longLength = false;     // write the length as 0xFF and 4 bytes
    int64_t lengthOverride = -1; // written length (4-byte form), whatever the value holds
    int padBefore = 0;           // 0xFC bytes before the item
};

struct SndBankZone
{
    int codec = 10; // 8 PCM16, 9 PCM8, 10 ADPCM, 4 or 22 linear-predictive
    int variant = 0;
    uint32_t rate = 22050;
    std::vector<std::vector<int16_t>> channels; // samples per channel
    int64_t loopStart = -1;
    int64_t loopLength = -1;
    int root = 60;
    int flags = 0;
    int volume = 127;
    int pan = 64;
    int priority = 0;
    int noteLo = 0, noteHi = 127, velLo = 0, velHi = 127;
    // Written after the standard items (and in place of none of them).
    std::vector<SndBankItem> extra;
    // Items left out: tags listed here are not written by the standard set.
    std::vector<uint8_t> omit;
    // Overrides of the written frame count and channel count (-1: the real ones).
    int64_t framesOverride = -1;
    int64_t channelsOverride = -1;
    // Added to every channel data offset.
    int64_t dataOffsetDelta = 0;
};

struct SndBankPatch
{
    std::vector<SndBankZone> zones;
    bool absent = false;         // offset 0 in the patch table
    int64_t offsetOverride = -1; // raw patch-table value
};

struct SndBankOptions
{
    int64_t sizeWord1 = -1; // -1: header and zones
    int64_t sizeWord2 = -1; // -1: sample data
    int64_t cutTo = -1;     // keep only this many bytes
};

// Builds the image. False with a message for what cannot be encoded.
bool SndBankWrite(const std::vector<SndBankPatch>& patches, const SndBankOptions& options,
                  std::vector<uint8_t>* out, std::string* error);

// Appends one item in the tagged encoding.
void SndBankPutItem(std::vector<uint8_t>* out, const SndBankItem& item);
// A big-endian integer value of `bytes` bytes.
std::vector<uint8_t> SndBankValue(int64_t v, int bytes = 4);

// A "PT" header (items from byte 4, ending 0xFF) or a "GSTR" header (items from byte 8).
std::vector<uint8_t> SndHeaderPT(const std::vector<SndBankItem>& items);
std::vector<uint8_t> SndHeaderGSTR(const std::vector<SndBankItem>& items);
