// Music path images ("xDFP"), in the layout of SoundEngine/PathxImage.h. Deterministic; every
// header field can be overridden and any byte patched afterwards for malformed fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct PathxWriterPart
{
    uint8_t fast = 0, bank = 0;
    uint16_t subBank = 0;
    uint8_t volume = 127, requests = 4, buffers = 8;
};

struct PathxWriterNode
{
    int16_t kind = 1; // > 0 segment, 0 control, -1 loop count, -2 random choice, -3 raise event
    uint8_t part = 0, group = 0, list = 0;
    uint8_t sync = 0;              // 0 immediately, 1 next beat, 2 bar end, 3 segment end
    uint8_t beats = 4, bars = 4;   // beats per bar, bars
    int16_t successor = -1;        // -1 idle
    uint16_t operand = 0;          // loop count or event; choice count is taken from `choices`
    uint32_t segment = 0;          // offset in 128-byte units, or a bank part's patch word
    uint16_t beat = 0;             // beat offset
    uint16_t timing = 0;           // 12-bit timing word
    std::vector<uint16_t> choices; // kind -2
};

struct PathxWriterAction
{
    uint32_t mask = 1; // target parts (bits 0..23), path bits (24..31)
    uint8_t type = 0;
    uint32_t control = 0; // other control bits (conditions); the type goes into bits 8..15
    uint32_t operand = 0;
};

struct PathxWriterEvent
{
    uint8_t number = 0;
    bool disabled = false;
    std::vector<PathxWriterAction> actions;
};

struct PathxWriterPath
{
    uint8_t pathId = 0;
    std::vector<PathxWriterPart> parts{PathxWriterPart{}};
    std::vector<PathxWriterNode> nodes;
    std::vector<PathxWriterEvent> events;
    // Transition lists (1-based in nodes): pairs {target, replacement}.
    std::vector<std::vector<std::pair<uint16_t, uint16_t>>> lists;
    // Overrides of header fields.
    std::optional<uint32_t> magic;
    std::optional<uint8_t> version, byte5, partCount, eventCount;
    std::optional<uint16_t> nodeCount;
};

std::vector<uint8_t> PathxWrite(const PathxWriterPath& path);
// Control word of a condition: subject (bits 16..19), comparison (23..25), block kind (20..21),
// inverted (22).
uint32_t PathxCondition(uint32_t subject, uint32_t comparison, uint32_t block = 0, bool invert = false);
