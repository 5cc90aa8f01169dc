/*
 * Keeps typed arrays, looked up by 32-bit id, in a memory pool supplied by the caller. Each field
 * exists twice: as an entry in m_fields, found through a hash index, and as a little-endian record
 * in the pool, chained by mapped script addresses in the same order. The getters and setters go
 * through Element, which does the bounds checks. ReadField and WriteField move single fields in
 * and out of a packed form. Open must come before any AddField, and Close drops everything; fields
 * are not removed singly.
 */
#include "VELT/DataStore/DataStore.h"

#include "Common/ByteOrder.h"
#include "Common/ByteReader.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/VeltStatus.h"

#include <algorithm>
#include <cstring>

namespace
{

// Indexed by field type, and used only when AddField is given an element size of 0.
constexpr std::uint8_t kDefaultSize[9] = {1, 2, 4, 8, 1, 2, 4, 8, 4};

// The index keeps only the low bits of the result, so the shifts fold the high bits down;
// otherwise ids differing only at the top would share a starting slot.
std::uint32_t Mix(std::uint32_t id)
{
    id ^= id >> 16;
    id *= 0x7FEB352Du;
    id ^= id >> 15;
    return id;
}

} // namespace

DataStore& DataStore::Get()
{
    static DataStore store;
    return store;
}

std::uint32_t DataStore::Open(void* pool, std::uint32_t size)
{
    return Open(pool, size, ScriptSpace::Game());
}

std::uint32_t DataStore::Open(void* pool, std::uint32_t size, ScriptSpace& space)
{
    Close();
    if (!pool || size < 32)
        return velt::kDataNoRecord;
    m_space = &space;
    m_base = space.Map(pool, size);
    m_heap.Create(pool, size, "DataStore", m_base);
    // Sizes the tables once for the whole life of the pool. For 1024 bytes most is 33, and slots
    // doubles from 16 to 128, the first power of two not below 66. A power of two lets the mask
    // replace a modulo, and the spare slots guarantee that probing ends.
    const std::size_t most = size / 32 + 1;
    // AddField refuses to grow past this capacity, so the vector never reallocates and field
    // pointers handed out stay valid until Close.
    m_fields.reserve(most);
    std::size_t slots = 16;
    while (slots < most * 2)
        slots *= 2;
    m_index.assign(slots, -1);
    return velt::kOk;
}

void DataStore::Close()
{
    // Unmapped while m_space and m_base are still known. Field and element pointers must not be
    // used after this.
    if (m_space && m_base)
        m_space->Unmap(m_base);
    m_base = 0;
    m_space = nullptr;
    m_heap.Reset();
    m_fields.clear();
    m_fields.shrink_to_fit();
    m_index.clear();
    m_index.shrink_to_fit();
    m_first = -1;
}

// Linear probing with no check for duplicates, which AddField has already ruled out. It needs at
// least one empty slot or it would not end.
void DataStore::IndexInsert(std::uint32_t id, int field)
{
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = Mix(id) & mask;; i = (i + 1) & mask)
        if (m_index[i] < 0)
        {
            m_index[i] = field;
            return;
        }
}

int DataStore::IndexFind(std::uint32_t id) const
{
    // Guards a closed store, where size() - 1 would wrap round and the probe would read outside
    // the vector.
    if (m_index.empty())
        return -1;
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = Mix(id) & mask;; i = (i + 1) & mask)
    {
        const int f = m_index[i];
        // An empty slot proves the id absent, because entries are never taken out of the index one
        // by one.
        if (f < 0)
            return -1;
        if (m_fields[static_cast<std::size_t>(f)].id == id)
            return f;
    }
}

const DataStoreField* DataStore::FindField(std::uint32_t id) const
{
    const int f = IndexFind(id);
    return f < 0 ? nullptr : &m_fields[static_cast<std::size_t>(f)];
}

std::uint32_t DataStore::AddField(std::uint32_t id, std::uint32_t type, std::uint32_t count,
                                  std::uint32_t elementSize, const DataStoreField** out)
{
    if (out)
        *out = nullptr;
    if (!m_heap.IsCreated())
        return velt::kDataNoRecord;
    if (FindField(id))
        return velt::kDataFieldExists;
    if (elementSize == 0)
    {
        if (type > 8)
            return velt::kDataBadShape;
        elementSize = kDefaultSize[type];
    }
    // Both factors are limited first, so the 32-bit product cannot overflow. The payload may reach
    // 65535 bytes: 255 elements of 257 pass, 256 of 256 do not. A count of 0 is allowed and gives
    // a field with no data block and address 0.
    if (count > 0xFFFF || elementSize > 0xFFFF || count * elementSize >= 65536)
        return velt::kDataBadShape;
    // The index holds every field the pool can hold; it never fills before the heap does.
    if (m_fields.size() + 1 >= m_fields.capacity())
        return velt::kDataNoRecord;

    void* record = nullptr;
    if (m_heap.Alloc(kRecordBytes, CVELT_Heap::kModeBestFit, &record) != velt::kOk || !record)
        return velt::kDataNoRecord;
    const std::uint32_t bytes = count * elementSize;
    void* data = nullptr;
    if (bytes != 0)
    {
        if (m_heap.Alloc(bytes, CVELT_Heap::kModeBestFit, &data) != velt::kOk || !data)
        {
            // Gives the record back, so a failed add leaves neither a field nor a used block
            // behind.
            m_heap.Free(record);
            return velt::kDataNoData;
        }
        std::memset(data, 0, bytes);
    }

    DataStoreField f;
    f.id = id;
    f.type = type;
    f.count = static_cast<std::uint16_t>(count);
    f.elementSize = static_cast<std::uint16_t>(elementSize);
    f.bytes = bytes;
    f.data = static_cast<std::uint8_t*>(data);
    f.dataAddress = data ? m_heap.WordOf(data) : 0;
    f.record = static_cast<std::uint8_t*>(record);
    f.recordAddress = m_heap.WordOf(record);
    const int index = static_cast<int>(m_fields.size());

    // Before the first field whose id the new id is below by signed difference; else at the end.
    int previous = -1;
    // The signed difference makes the order wrap: 0xFFFFFFFF minus 1 is -2 when signed, so id
    // 0xFFFFFFFF goes before id 1. Ids are unique here, so equality does not arise.
    int at = m_first;
    while (at >= 0 && static_cast<std::int32_t>(id - m_fields[static_cast<std::size_t>(at)].id) >= 0)
    {
        previous = at;
        at = m_fields[static_cast<std::size_t>(at)].next;
    }
    f.next = at;
    m_fields.push_back(f);
    if (previous < 0)
        m_first = index;
    else
        m_fields[static_cast<std::size_t>(previous)].next = index;
    IndexInsert(id, index);

    // The pool's copy of the field: next record address, id, type, count, element size and data
    // address, 20 bytes in all. Its chain must match the next indices in m_fields, so the
    // predecessor's link is patched as well.
    std::uint8_t* r = f.record;
    StoreLE32(r, at >= 0 ? m_fields[static_cast<std::size_t>(at)].recordAddress : 0);
    StoreLE32(r + 4, id);
    StoreLE32(r + 8, type);
    StoreLE16(r + 12, count);
    StoreLE16(r + 14, elementSize);
    StoreLE32(r + 16, f.dataAddress);
    if (previous >= 0)
        StoreLE32(m_fields[static_cast<std::size_t>(previous)].record, f.recordAddress);
    if (out)
        *out = &m_fields[static_cast<std::size_t>(index)];
    return velt::kOk;
}

// Steps by the field's own element size, whatever the access width. A 4-byte access to a field of
// eight 1-byte elements works at index 4 (4 + 4 = 8) but gives null at index 5.
std::uint8_t* DataStore::Element(std::uint32_t id, std::uint32_t index, std::uint32_t width) const
{
    const DataStoreField* f = FindField(id);
    if (!f || index >= f->count || !f->data)
        return nullptr;
    const std::uint64_t at = static_cast<std::uint64_t>(index) * f->elementSize;
    if (at + width > f->bytes)
        return nullptr;
    return f->data + at;
}

std::uint8_t DataStore::GetU8(std::uint32_t id, std::uint32_t index) const
{
    // As in the wider getters, 0 comes back both for a stored zero and for a missing field or bad
    // index; FindField tells whether the field exists.
    const std::uint8_t* p = Element(id, index, 1);
    return p ? p[0] : 0;
}

std::uint16_t DataStore::GetU16(std::uint32_t id, std::uint32_t index) const
{
    const std::uint8_t* p = Element(id, index, 2);
    return p ? static_cast<std::uint16_t>(LoadLE16(p)) : 0;
}

std::uint32_t DataStore::ReadU32(std::uint32_t id, std::uint32_t index) const
{
    const std::uint8_t* p = Element(id, index, 4);
    return p ? LoadLE32(p) : 0;
}

std::uint32_t DataStore::GetU32(std::uint32_t id, std::uint32_t index)
{
    return ReadU32(id, index);
}

void DataStore::SetU8(std::uint32_t id, std::uint32_t value, std::uint32_t index)
{
    // The setters drop a write to a missing field or bad index without reporting it.
    if (std::uint8_t* p = Element(id, index, 1))
        p[0] = static_cast<std::uint8_t>(value);
}

void DataStore::SetU16(std::uint32_t id, std::uint32_t value, std::uint32_t index)
{
    if (std::uint8_t* p = Element(id, index, 2))
        StoreLE16(p, value);
}

void DataStore::SetU32(std::uint32_t id, std::uint32_t value, std::uint32_t index)
{
    if (std::uint8_t* p = Element(id, index, 4))
        StoreLE32(p, value);
}

void DataStore::SetElement(std::uint32_t id, const void* source, std::uint32_t index)
{
    const DataStoreField* f = FindField(id);
    if (!f || !source)
        return;
    if (std::uint8_t* p = Element(id, index, f->elementSize))
        std::memmove(p, source, f->elementSize);
}

std::uint32_t DataStore::ElementAddress(std::uint32_t id, std::uint32_t index) const
{
    const DataStoreField* f = FindField(id);
    if (!f || !f->dataAddress || Element(id, index, 1) == nullptr)
        return 0;
    // Cannot wrap within the field: the offset stays below the 65536-byte payload limit.
    return f->dataAddress + index * f->elementSize;
}

// Reads a 12-byte header and its payload, padded to a multiple of 4, and returns the bytes used or
// 0. Three elements of 2 bytes take (12 + 6 + 3) & ~3 = 20. Skip runs only on success.
std::uint32_t DataStore::ReadField(ByteReader& reader)
{
    const std::size_t start = reader.Position();
    if (reader.Failed() || reader.Remaining() < 12)
        return 0;
    ByteReader head = reader.Sub(start, 12);
    const std::uint32_t id = head.U32();
    const std::uint32_t type = head.U32();
    const std::uint32_t count = head.U16();
    const std::uint32_t elementSize = head.U16();
    const std::uint32_t bytes = count * elementSize;
    const std::uint32_t total = (12 + bytes + 3) & ~3u;
    if (reader.Remaining() < total)
        return 0;
    // An existing field keeps its own type and shape; only the payload is taken, up to the smaller
    // size. With 8 bytes stored for a 6-byte field, 6 are copied and all 20 bytes of the entry are
    // skipped. A larger field keeps its old tail.
    const DataStoreField* f = FindField(id);
    if (!f && AddField(id, type, count, elementSize, &f) != velt::kOk)
        return 0;
    const std::span<const std::uint8_t> all = reader.Data();
    const std::uint32_t copy = std::min(bytes, f->bytes);
    if (copy)
        std::memcpy(f->data, all.data() + start + 12, copy);
    reader.Skip(total);
    return total;
}

// Writes the layout that ReadField takes in. Nothing is written when the field is missing or the
// room is too small, and 0 is returned.
std::uint32_t DataStore::WriteField(std::uint32_t id, std::uint8_t* out, std::uint32_t room) const
{
    const DataStoreField* f = FindField(id);
    if (!f || !out)
        return 0;
    const std::uint32_t total = RecordSize(f->bytes);
    if (total > room)
        return 0;
    StoreLE32(out, f->id);
    StoreLE32(out + 4, f->type);
    StoreLE16(out + 8, f->count);
    StoreLE16(out + 10, f->elementSize);
    if (f->bytes)
        std::memcpy(out + 12, f->data, f->bytes);
    // Zeroes the padding so that equal fields give identical bytes.
    std::memset(out + 12 + f->bytes, 0, total - 12 - f->bytes);
    return total;
}
