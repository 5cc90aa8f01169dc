// AnimStreamWriter: streamed animation files ("SFA0"): a 16-byte header, the key-offset table and
// frame records of slots x 12-byte keys. Deterministic, little-endian; the layout fields can be
// set for damaged fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct AnimStreamDesc
{
    std::uint32_t slots = 5;
    std::uint32_t frames = 100;
    // Defaults: table at 16; data start 16 + 2 x slots rounded up to 4; record size 12 x slots;
    // slot s's key at 12 x (s - 1).
    std::optional<std::uint32_t> tableOffset, dataStart, recordSize;
    std::vector<std::uint16_t> keyOffsets; // empty: the defaults
    // key(slot, record) -> x, y, z; empty: the checkable pattern (s, r, 1000 s + r).
    std::vector<float> keys; // slots x frames x 3, slot-major within a record (record r, slot s)
};

struct AnimStreamLayout
{
    std::uint32_t tableOffset, dataStart, recordSize;
};

AnimStreamLayout AnimStreamLayoutOf(const AnimStreamDesc& desc);
std::vector<std::uint8_t> WriteAnimStream(const AnimStreamDesc& desc);
