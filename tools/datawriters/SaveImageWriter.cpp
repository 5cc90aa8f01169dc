/*
 * Builds a save image in memory. The constructor derives the signature and slot size from the
 * listed fields that have a declaration, and fixes the image's length; later calls only edit bytes
 * in place. UseSlot must precede SetData, since it writes the record headers SetData looks for,
 * and it wipes what the slot held. Write stamps the checksum last, on a copy.
 */
#include "datawriters/SaveImageWriter.h"

#include "Common/ByteOrder.h"
#include "Common/NameHash.h"

#include <algorithm>

namespace
{

// A record is a 12-byte header plus data, rounded up to 4 bytes: 30 data bytes give 45 & ~3 = 44,
// and 1 byte gives 16.
std::uint32_t RecordSize(std::uint32_t bytes)
{
    return (12 + (bytes & 0xFFFF) + 3) & ~3u;
}

} // namespace

SaveImageWriter::SaveImageWriter(std::span<const std::uint32_t> list, std::span<const SaveFieldDecl> decls)
    : m_decls(decls.begin(), decls.end())
{
    for (const std::uint32_t id : list)
    {
        if (id == 0)
            break;
        m_list.push_back(id);
        if (const SaveFieldDecl* d = Find(id))
        {
            // A wrapping sum, with count in the low half and element size in the high half of the
            // last term: 15 x 2 bytes adds 0x0002000F. An id listed twice counts twice, here and
            // in the slot size.
            m_signature += d->id + d->type + (d->count | d->elementSize << 16);
            m_slotBytes += RecordSize(d->count * d->elementSize);
        }
    }
    // TotalSize depends on m_slotBytes, so this must follow the loop. The checksum and
    // current-slot words stay zero here.
    m_image.assign(TotalSize(), 0);
    StoreLE32(&m_image[4], kSlots);
    StoreLE32(&m_image[8], m_signature);
    StoreLE32(&m_image[12], m_slotBytes);
}

const SaveFieldDecl* SaveImageWriter::Find(std::uint32_t id) const
{
    const auto it =
        std::find_if(m_decls.begin(), m_decls.end(), [id](const SaveFieldDecl& d) { return d.id == id; });
    return it == m_decls.end() ? nullptr : &*it;
}

void SaveImageWriter::UseSlot(std::uint32_t slot)
{
    if (slot >= kSlots)
        return;
    std::uint8_t* p = &m_image[SlotAt(slot)];
    std::fill(p, p + 8 + m_slotBytes, 0);
    p[0] = 1;
    p[7] = 1;
    std::uint8_t* r = p + 8;
    for (const std::uint32_t id : m_list)
        if (const SaveFieldDecl* d = Find(id))
        {
            StoreLE32(r, d->id);
            StoreLE32(r + 4, d->type);
            StoreLE16(r + 8, d->count);
            StoreLE16(r + 10, d->elementSize);
            r += RecordSize(d->count * d->elementSize);
        }
}

bool SaveImageWriter::SetData(std::uint32_t slot, std::uint32_t id, std::span<const std::uint8_t> bytes)
{
    if (slot >= kSlots)
        return false;
    // The walk repeats UseSlot's order and record sizes to find each record, so the two loops must
    // change together.
    std::uint32_t at = SlotAt(slot) + 8;
    bool found = false;
    for (const std::uint32_t listed : m_list)
        if (const SaveFieldDecl* d = Find(listed))
        {
            const std::uint32_t size = d->count * d->elementSize;
            // The stored id is compared too, so an unused slot, whose bytes are zero, yields
            // false.
            if (listed == id && LoadLE32(&m_image[at]) == id)
            {
                std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), size),
                            m_image.begin() + at + 12);
                found = true; // a field listed twice gets both records
            }
            at += RecordSize(size);
        }
    return found;
}

void SaveImageWriter::SetSummary(std::uint32_t slot, std::uint32_t index, std::uint8_t value)
{
    if (slot < kSlots && index < 8)
        m_image[SlotAt(slot) + index] = value;
}

void SaveImageWriter::SetWord(std::uint32_t offset, std::uint32_t value)
{
    std::uint8_t bytes[4];
    StoreLE32(bytes, value);
    SetBytes(offset, bytes);
}

void SaveImageWriter::SetBytes(std::uint32_t offset, std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size() && offset + i < m_image.size(); ++i)
        m_image[offset + i] = bytes[i];
}

std::vector<std::uint8_t> SaveImageWriter::Write() const
{
    std::vector<std::uint8_t> out = m_image;
    // The checksum skips bytes 0 to 3, so storing it there does not change its own input.
    StoreLE32(out.data(), m_checksum ? *m_checksum : Checksum(out));
    return out;
}

std::uint32_t SaveImageWriter::Checksum(std::span<const std::uint8_t> image)
{
    if (image.size() < 4)
        return kSeed;
    return Crc32(image.data() + 4, static_cast<std::uint32_t>(image.size() - 4), kSeed);
}
