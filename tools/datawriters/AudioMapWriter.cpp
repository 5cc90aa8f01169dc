/*
 * Serialises sound maps as little-endian bytes and, separately, puts a request table in front of a
 * sound stream. The combined map embeds the bank map and the sound map, each behind its byte size,
 * so both are built whole before it is put together. Stored counts, lengths and sizes come from
 * the real contents unless the description overrides them, and an override does not change the
 * records that follow.
 */
#include "AudioMapWriter.h"

#include <cstring>

namespace
{

// The row is the image argument of Id: 0 for the combined map, 1 for the bank map, 2 for the sound
// map.
const uint8_t kIds[3][16] = {
    {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11, 0xB4, 0x09, 0x00, 0xC0, 0xC9, 0x93, 0xF2, 0x03},
    {0x01, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11, 0xB4, 0x09, 0x00, 0xA0, 0xC9, 0x93, 0xF2, 0x03},
    {0x00, 0x2C, 0x61, 0xE9, 0xD0, 0x31, 0xD2, 0x11, 0xB4, 0x09, 0x00, 0xB0, 0xC9, 0x93, 0xF2, 0x03},
};

// Keeps the low 8 bits and drops the rest without an error; U16 and U32 build on this to split
// their values.
void U8(std::vector<uint8_t>& o, uint32_t v)
{
    o.push_back(static_cast<uint8_t>(v));
}

void U16(std::vector<uint8_t>& o, uint32_t v)
{
    U8(o, v);
    U8(o, v >> 8);
}

void U32(std::vector<uint8_t>& o, uint32_t v)
{
    U16(o, v);
    U16(o, v >> 16);
}

// Stores the bit pattern, not a converted number: 1.0 becomes 00 00 80 3F.
void F32(std::vector<uint8_t>& o, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    U32(o, v);
}

// Appends the identifier, then applies the map's byte overrides for this image. Positions outside
// 0 to 15 are skipped, and the last override of a byte wins.
void Id(std::vector<uint8_t>& o, const audiomap::Map& map, int image)
{
    const size_t at = o.size();
    o.insert(o.end(), kIds[image], kIds[image] + 16);
    for (const auto& b : map.idBytes)
        if (b.image == image && b.byte >= 0 && b.byte < 16)
            o[at + static_cast<size_t>(b.byte)] = b.value;
}

} // namespace

namespace audiomap
{

// Writes all the fixed 11-byte bank records first and the names after them, in the same order.
std::vector<uint8_t> WriteBankMap(const Map& map)
{
    std::vector<uint8_t> o;
    Id(o, map, 1);
    U32(o, 0);
    U32(o, 0);
    U32(o, map.bankCount.value_or(static_cast<uint32_t>(map.banks.size())));
    for (const Bank& b : map.banks)
    {
        U32(o, 0);
        U32(o, 0);
        U8(o, 0);
        U8(o, b.flags);
        U8(o, 0);
    }
    for (const Bank& b : map.banks)
    {
        // The length counts the terminator: "sound\Banks\gui" is stored as 16.
        U32(o, b.nameLength.value_or(static_cast<uint32_t>(b.name.size() + 1)));
        o.insert(o.end(), b.name.begin(), b.name.end());
        o.push_back(0);
    }
    return o;
}

std::vector<uint8_t> WriteSfxMap(const Map& map)
{
    std::vector<uint8_t> o;
    Id(o, map, 2);
    U32(o, map.version);
    U32(o, 0);
    U32(o, map.groupCount.value_or(static_cast<uint32_t>(map.groups.size())));
    // All group records, 24 bytes each, come before the first group's sounds.
    for (const Group& g : map.groups)
    {
        U32(o, g.soundCount.value_or(static_cast<uint32_t>(g.sounds.size())));
        U32(o, 0);
        U8(o, g.flags);
        o.insert(o.end(), 15, 0);
    }
    for (const Group& g : map.groups)
    {
        // Within a group, the 20-byte records of all its sounds come first, then each sound's
        // variants in the same order.
        for (const Sound& s : g.sounds)
        {
            U32(o, s.id);
            U32(o, s.variantCount.value_or(static_cast<uint32_t>(s.variants.size())));
            U32(o, 0);
            U32(o, s.priority);
            U16(o, s.flags);
            U16(o, s.control);
        }
        for (const Sound& s : g.sounds)
        {
            // Starts again for each sound, so the running weights do not carry over from one to
            // the next.
            uint32_t running = 0;
            for (const Variant& v : s.variants)
            {
                U32(o, v.refCount.value_or(static_cast<uint32_t>(v.refs.size())));
                U32(o, v.linkCount.value_or(static_cast<uint32_t>(v.links.size())));
                U32(o, 0);
                U8(o, v.volumeMin);
                U8(o, v.volumeMax);
                // A negative pitch is stored as two's complement: -4 becomes FC.
                U8(o, static_cast<uint8_t>(v.pitchMin));
                U8(o, static_cast<uint8_t>(v.pitchMax));
                U16(o, v.delayMin);
                U16(o, v.delayMax);
                U8(o, v.panMin);
                U8(o, v.panMax);
                U16(o, v.controlA);
                U16(o, v.targetsA);
                U16(o, v.controlB);
                U16(o, v.targetsB);
                running += v.weight;
                // Version 0 stores running totals, other versions the weight itself: 10, 20, 30 is
                // written as 10, 30, 60 in version 0.
                U32(o, map.version == 0 ? running : v.weight);
                F32(o, v.distance);
                U32(o, 0);
            }
            // A second pass, since references and links follow the last variant record of the
            // sound. Each variant's references come directly before its own links.
            for (const Variant& v : s.variants)
            {
                for (const Ref& r : v.refs)
                {
                    U32(o, r.sample);
                    U32(o, r.threshold);
                    U32(o, 0);
                    U16(o, r.bank);
                    U16(o, 0);
                }
                for (const Link& l : v.links)
                {
                    U32(o, l.target);
                    U8(o, 0);
                    U8(o, 0);
                    U8(o, l.low);
                    U8(o, l.high);
                }
            }
        }
    }
    return o;
}

std::vector<uint8_t> WriteCombinedMap(const Map& map)
{
    const std::vector<uint8_t> bank = WriteBankMap(map);
    const std::vector<uint8_t> sfx = WriteSfxMap(map);
    std::vector<uint8_t> o;
    Id(o, map, 0);
    U32(o, 0);
    U32(o, map.bankSize.value_or(static_cast<uint32_t>(bank.size())));
    o.insert(o.end(), bank.begin(), bank.end());
    U32(o, map.sfxSize.value_or(static_cast<uint32_t>(sfx.size())));
    o.insert(o.end(), sfx.begin(), sfx.end());
    return o;
}

} // namespace audiomap

// Places a count and one offset per request ahead of the stream. The offsets count from the
// position base, so the zero bytes in front of it are not included in them. On failure out is left
// as it was.
bool SndStreamedBankWrite(const std::vector<SndStreamInput>& requests, const SndStreamOptions& options,
                          const audiomap::StreamedBankOptions& bank, std::vector<uint8_t>* out,
                          std::string* error)
{
    std::vector<uint8_t> stream;
    std::vector<SndStreamRequestInfo> info;
    if (!SndStreamWrite(requests, options, &stream, &info, error))
        return false;
    // An alignment of 0 is taken as 1, which avoids dividing by zero in the rounding.
    const uint32_t align = options.align ? options.align : 1;
    uint32_t header = 4 + 4 * static_cast<uint32_t>(info.size());
    // Rounds the table up so that the stream starts on an aligned offset: one request needs 8
    // bytes, which become 16 with an alignment of 16.
    header = (header + align - 1) / align * align;
    std::vector<uint8_t> o(bank.base, 0);
    U32(o, bank.count.value_or(static_cast<uint32_t>(info.size())));
    for (size_t i = 0; i < info.size(); ++i)
    {
        uint32_t offset = header + info[i].offset;
        // Overrides are matched by request index and stored as given, without the header added;
        // the last match wins.
        for (const auto& [index, value] : bank.offsets)
            if (index == i)
                offset = value;
        U32(o, offset);
    }
    o.resize(bank.base + header, 0);
    o.insert(o.end(), stream.begin(), stream.end());
    *out = std::move(o);
    return true;
}
