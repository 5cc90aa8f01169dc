// Sample bank writer.
#include "SndBankWriter.h"

#include "AdpcmEncoder.h"
#include "LpcEncoder.h"

#include <algorithm>
#include <array>

namespace
{

// Overwrites four bytes that must already exist. The header and patch table are little-endian,
// unlike the zone items.
void put32le(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Consulted only for the standard items of a zone; the extra items bypass it.
bool omitted(const SndBankZone& z, uint8_t tag)
{
    return std::find(z.omit.begin(), z.omit.end(), tag) != z.omit.end();
}

// Indexed by channel. The tags are not consecutive, so they cannot be computed from the channel
// number.
constexpr uint8_t kDataTags[6] = {0x88, 0x89, 0x94, 0x95, 0xA2, 0xA3};
constexpr uint8_t kSecondTags[6] = {26, 38, 39, 40, 41, 42};

// Encoder output of one zone, by channel. Unused channels stay empty, which lets SndBankWrite walk
// all six slots without knowing the channel count.
struct Encoded
{
    std::vector<uint8_t> data[6];
    std::vector<uint8_t> loop[6];
};

// Fills one Encoded from a zone. The error pointer is written without a check, so callers must
// pass a string.
bool encodeZone(const SndBankZone& z, Encoded* e, std::string* error)
{
    const int n = static_cast<int>(z.channels.size());
    if (n < 1 || n > 6)
    {
        *error = "a zone needs 1..6 channels";
        return false;
    }
    // The end is inclusive: start 100 and length 50 give 149. Without a loop it is -1.
    const int64_t loopEnd = z.loopLength > 0 ? z.loopStart + z.loopLength - 1 : -1;
    for (int c = 0; c < n; ++c)
    {
        const std::vector<int16_t>& s = z.channels[static_cast<size_t>(c)];
        switch (z.codec)
        {
            case 8:
                // Samples go out low byte first, although the item values around them are
                // big-endian.
                for (int16_t v : s)
                {
                    e->data[c].push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
                    e->data[c].push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
                }
                break;
            case 9:
                // Keeps the high byte only, so 0x1234 becomes 0x12 and the sample stays signed.
                for (int16_t v : s)
                    e->data[c].push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
                break;
            case 10:
                AdpcmEncodeChannel(s, z.variant, z.loopStart, loopEnd, &e->data[c], &e->loop[c]);
                break;
            case 4:
            case 22:
                LpcEncodeChannel(s, z.variant, z.loopStart, loopEnd, &e->data[c], &e->loop[c]);
                break;
            default:
                // These zones still get their items, but with no bytes to place, their channels
                // all share one data offset.
                if (z.codec == 16 || z.codec == 23 || z.codec == 64 || z.codec > 64)
                    break; // no sample data: fixtures for ids without a decoder
                *error = "codec " + std::to_string(z.codec) + " cannot be written";
                return false;
        }
    }
    return true;
}

// Items of a zone; data offsets from `dataAt` (per channel) and second offsets.
std::vector<uint8_t> zoneItems(const SndBankZone& z, const Encoded& e, const int64_t* dataAt)
{
    // SndBankWrite calls this twice per zone, first with zero offsets to measure and then with the
    // real ones. The size must therefore never depend on the offset values.
    std::vector<uint8_t> b;
    auto put = [&](uint8_t tag, int64_t v, int bytes = 4)
    {
        if (omitted(z, tag))
            return;
        SndBankItem it;
        it.tag = tag;
        it.value = SndBankValue(v, bytes);
        SndBankPutItem(&b, it);
    };
    const int n = static_cast<int>(z.channels.size());
    // The count comes from the first channel; the lengths of the others are not compared with it.
    const int64_t frames =
        z.framesOverride >= 0 ? z.framesOverride : static_cast<int64_t>(z.channels[0].size());
    put(1, z.velLo, 1);
    put(2, z.velHi, 1);
    put(3, z.noteLo, 1);
    put(4, z.noteHi, 1);
    put(6, z.priority, 1);
    put(7, z.root, 1);
    put(12, z.pan, 1);
    put(14, z.volume, 1);
    put(0x80, z.variant, 1);
    put(0x82, z.channelsOverride >= 0 ? z.channelsOverride : n, 1);
    put(0x84, z.rate, 4);
    put(0x85, frames, 4);
    if (z.loopLength > 0)
    {
        put(0x86, z.loopStart, 4);
        put(0x87, z.loopLength, 4);
    }
    put(0x8C, z.flags, 2);
    put(0xA0, z.codec, 1);
    for (int c = 0; c < n; ++c)
    {
        put(kDataTags[c], dataAt[c] + z.dataOffsetDelta, 4);
        // The second offset is relative to the channel's own data. It equals the data length
        // because the loop body is stored directly behind it.
        if (!e.loop[c].empty())
            put(kSecondTags[c], static_cast<int64_t>(e.data[c].size()), 4);
    }
    // Omitting a standard tag and adding the same tag here replaces that item with a hand-made
    // one.
    for (const SndBankItem& it : z.extra)
        SndBankPutItem(&b, it);
    return b;
}

} // namespace

std::vector<uint8_t> SndBankValue(int64_t v, int bytes)
{
    // Value 0x0102 in two bytes gives 01 02. Higher bytes are dropped and negative values keep
    // their two's complement form, so -1 in one byte is FF. Keep bytes at 8 or less, since the
    // shift must stay below 64.
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * (bytes - 1 - i)));
    return out;
}

void SndBankPutItem(std::vector<uint8_t>* out, const SndBankItem& item)
{
    for (int i = 0; i < item.padBefore; ++i)
        out->push_back(0xFC);
    out->push_back(item.tag);
    const uint64_t len =
        item.lengthOverride >= 0 ? static_cast<uint64_t>(item.lengthOverride) : item.value.size();
    // One byte can hold lengths 0 to 254 because 0xFF announces the long form; 300 is written as
    // FF 00 00 01 2C. An override changes only the written length, and the value bytes still
    // follow in full.
    if (item.longLength || item.lengthOverride >= 0 || len >= 0xFF)
    {
        out->push_back(0xFF);
        for (int i = 3; i >= 0; --i)
            out->push_back(static_cast<uint8_t>(len >> (8 * i)));
    }
    else
        out->push_back(static_cast<uint8_t>(len));
    out->insert(out->end(), item.value.begin(), item.value.end());
}

bool SndBankWrite(const std::vector<SndBankPatch>& patches, const SndBankOptions& options,
                  std::vector<uint8_t>* out, std::string* error)
{
    // Everything is encoded before any layout, so a failure leaves the output vector untouched.
    // The order of entries matches the zones, which lets later loops use the same p and k for
    // both.
    std::vector<std::vector<Encoded>> enc(patches.size());
    for (size_t p = 0; p < patches.size(); ++p)
    {
        for (const SndBankZone& z : patches[p].zones)
        {
            enc[p].emplace_back();
            if (!encodeZone(z, &enc[p].back(), error))
                return false;
        }
    }
    // Pass 1: sizes of the zone records (offset values have a fixed width).
    const int64_t dummy[6] = {};
    // The table has one 4-byte slot per patch, absent ones included, and starts at byte 20.
    size_t header = 20 + 4 * patches.size();
    std::vector<size_t> patchAt(patches.size());
    size_t at = header;
    for (size_t p = 0; p < patches.size(); ++p)
    {
        patchAt[p] = at;
        if (patches[p].absent)
            continue;
        // Four bytes open each patch and one terminator follows each zone. An empty patch still
        // needs a single terminator, counted below.
        at += 4;
        for (size_t k = 0; k < patches[p].zones.size(); ++k)
            at += zoneItems(patches[p].zones[k], enc[p][k], dummy).size() + 1;
        if (patches[p].zones.empty())
            at += 1;
    }
    // This must equal the image size once the zones are written below, because the data offsets
    // are based on it. Any change to the zone layout has to be made in both loops.
    const size_t zonesEnd = at;
    // Data layout: every channel's data, then its loop body.
    std::vector<uint8_t> data;
    std::vector<std::vector<std::array<int64_t, 6>>> dataAt(patches.size());
    for (size_t p = 0; p < patches.size(); ++p)
    {
        for (size_t k = 0; k < patches[p].zones.size(); ++k)
        {
            std::array<int64_t, 6> a{};
            const Encoded& e = enc[p][k];
            for (int c = 0; c < 6; ++c)
            {
                // Offsets count from the start of the image. Zones of absent patches have their
                // data stored too, though no zone record refers to it.
                a[static_cast<size_t>(c)] = static_cast<int64_t>(zonesEnd + data.size());
                data.insert(data.end(), e.data[c].begin(), e.data[c].end());
                data.insert(data.end(), e.loop[c].begin(), e.loop[c].end());
            }
            dataAt[p].push_back(a);
        }
    }
    std::vector<uint8_t> img(header, 0);
    // The patch count is 16-bit little-endian: 300 patches give 2C 01.
    img[6] = static_cast<uint8_t>(patches.size() & 0xFF);
    img[7] = static_cast<uint8_t>(patches.size() >> 8);
    for (size_t p = 0; p < patches.size(); ++p)
    {
        // Table values are relative to their own slot, not to the image: a patch at 200 whose slot
        // is at 24 gets 176.
        const size_t slot = 20 + 4 * p;
        uint32_t off = patches[p].absent ? 0 : static_cast<uint32_t>(patchAt[p] - slot);
        if (patches[p].offsetOverride >= 0)
            off = static_cast<uint32_t>(patches[p].offsetOverride);
        put32le(img, slot, off);
        if (patches[p].absent)
            continue;
        img.insert(img.end(), 4, 0);
        const size_t nz = patches[p].zones.size();
        for (size_t k = 0; k < nz; ++k)
        {
            const std::vector<uint8_t> items = zoneItems(patches[p].zones[k], enc[p][k], dataAt[p][k].data());
            img.insert(img.end(), items.begin(), items.end());
            // 0xFE says another zone follows; 0xFF ends the patch.
            img.push_back(k + 1 < nz ? 0xFE : 0xFF);
        }
        if (nz == 0)
            img.push_back(0xFF);
    }
    // Has to be taken before the sample data is appended, since it measures only the header and
    // zones.
    const uint32_t w1 =
        options.sizeWord1 >= 0 ? static_cast<uint32_t>(options.sizeWord1) : static_cast<uint32_t>(img.size());
    const uint32_t w2 = options.sizeWord2 >= 0 ? static_cast<uint32_t>(options.sizeWord2)
                                               : static_cast<uint32_t>(data.size());
    put32le(img, 8, w1);
    put32le(img, 12, w2);
    img.insert(img.end(), data.begin(), data.end());
    // Cutting comes last, so the size words still describe the full image.
    if (options.cutTo >= 0 && static_cast<size_t>(options.cutTo) < img.size())
        img.resize(static_cast<size_t>(options.cutTo));
    *out = std::move(img);
    return true;
}

std::vector<uint8_t> SndHeaderPT(const std::vector<SndBankItem>& items)
{
    std::vector<uint8_t> b = {'P', 'T', 0, 0};
    for (const SndBankItem& it : items)
        SndBankPutItem(&b, it);
    b.push_back(0xFF);
    return b;
}

std::vector<uint8_t> SndHeaderGSTR(const std::vector<SndBankItem>& items)
{
    std::vector<uint8_t> b = {'G', 'S', 'T', 'R', 0, 0, 0, 0};
    for (const SndBankItem& it : items)
        SndBankPutItem(&b, it);
    b.push_back(0xFF);
    return b;
}
