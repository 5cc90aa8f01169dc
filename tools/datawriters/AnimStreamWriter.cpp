/*
 * Builds an animation stream image in memory. The layout is settled first from the description or
 * its defaults, then a zeroed buffer is sized to hold the header, table and records, and each part
 * is stored at its own position. Layout fields may be set freely, so parts can overlap; the later
 * write then wins, in the order header, table, keys.
 */
#include "datawriters/AnimStreamWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

AnimStreamLayout AnimStreamLayoutOf(const AnimStreamDesc& d)
{
    AnimStreamLayout l{};
    l.tableOffset = d.tableOffset.value_or(16);
    // Rounds the end of a table at 16 up to a multiple of 4: 5 slots give 16 + 10 + 3 = 29, masked
    // to 28. An overridden tableOffset does not move this default.
    l.dataStart = d.dataStart.value_or((16 + 2 * d.slots + 3) & ~3u);
    l.recordSize = d.recordSize.value_or(12 * d.slots);
    return l;
}

std::vector<std::uint8_t> WriteAnimStream(const AnimStreamDesc& d)
{
    const AnimStreamLayout l = AnimStreamLayoutOf(d);
    const std::size_t tableEnd = std::size_t{l.tableOffset} + 2 * std::size_t{d.slots};
    const std::size_t dataEnd = std::size_t{l.dataStart} + std::size_t{d.frames} * l.recordSize;
    std::vector<std::uint8_t> b(std::max<std::size_t>({16, tableEnd, dataEnd}), 0);
    std::memcpy(b.data(), "SFA0", 4);
    Put32(b, 4, l.tableOffset);
    Put16(b, 8, d.slots);
    Put16(b, 10, d.frames);
    Put16(b, 12, l.dataStart);
    Put16(b, 14, l.recordSize);
    std::vector<std::uint32_t> offsets(d.slots);
    for (std::uint32_t s = 0; s < d.slots; ++s)
    {
        offsets[s] = s < d.keyOffsets.size() ? d.keyOffsets[s] : 12 * s;
        Put16(b, l.tableOffset + 2 * std::size_t{s}, offsets[s]);
    }
    for (std::uint32_t r = 0; r < d.frames; ++r)
        for (std::uint32_t s = 0; s < d.slots; ++s)
        {
            const std::size_t at = std::size_t{l.dataStart} + std::size_t{r} * l.recordSize + offsets[s];
            if (at + 12 > dataEnd || at + 12 > b.size())
                continue; // a key the record cannot hold (damaged layouts)
            // Index of the key's first float: with 5 slots, slot 1 of record 2 starts at (2 * 5 +
            // 1) * 3 = 33.
            const std::size_t k = (std::size_t{r} * d.slots + s) * 3;
            const float key[3] = {
                k + 2 < d.keys.size() ? d.keys[k] : float(s + 1),
                k + 2 < d.keys.size() ? d.keys[k + 1] : float(r),
                k + 2 < d.keys.size() ? d.keys[k + 2] : float(1000 * (s + 1) + r),
            };
            for (int i = 0; i < 3; ++i)
                Put32(b, at + 4 * std::size_t(i), std::bit_cast<std::uint32_t>(key[i]));
        }
    return b;
}
