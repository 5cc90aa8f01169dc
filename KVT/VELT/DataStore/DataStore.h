// DataStore: the game's one table of named, typed fields, keyed by the CRC-32 of their names.
//
// The store lives in its pool (71,680 bytes at start-up) behind a kit heap named "DataStore". Each
// field has a 20-byte record in the pool {next, id, type, count (u16), elementSize (u16), data},
// with script addresses, so scripts can reach a field's bytes. The list of records is kept in the
// order of the signed difference of their ids. The store's truth is a host-side shadow of each
// field, found in O(1) through an index outside the pool; scripts that scribble over a record
// spoil only that record.
//
// Element access is bounded: an index at or past the count, or an element that does not fit the
// field's bytes, reads 0 and writes nothing. Fields of 64 KB or more are refused.
#pragma once

#include "Core/GameServices.h"

#include <cstdint>
#include <vector>

#include "VELT/CVELT_Heap.h"

class ByteReader;
class ScriptSpace;

struct DataStoreField
{
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::uint16_t count = 0;
    std::uint16_t elementSize = 0;
    std::uint32_t bytes = 0;         // count × elementSize
    std::uint8_t* data = nullptr;    // host bytes of the data block, null for a count of 0
    std::uint32_t dataAddress = 0;   // script address of the data, 0 for none
    std::uint32_t recordAddress = 0; // script address of the record
    std::uint8_t* record = nullptr;  // host bytes of the record
    int next = -1;                   // next field in list order
};

class DataStore final : public DataStoreService
{
public:
    static constexpr std::uint32_t kRecordBytes = 20;

    static DataStore& Get();

    // Sets the store up, empty, over a pool; scripts see it through the game's space.
    std::uint32_t Open(void* pool, std::uint32_t size) override;
    std::uint32_t Open(void* pool, std::uint32_t size, ScriptSpace& space);
    bool IsOpen() const { return m_heap.IsCreated(); }

    // 0, 0x80050005 when the id exists, 0x80050006 for a shape refused (64 KB or more of data, or
    // an element size of 0 for a type above 8), 0x80050002 / 0x80050003 when the record / the
    // data cannot be allocated. The data is zeroed.
    std::uint32_t AddField(std::uint32_t id, std::uint32_t type, std::uint32_t count,
                           std::uint32_t elementSize, const DataStoreField** out = nullptr);
    const DataStoreField* FindField(std::uint32_t id) const;
    bool HasField(std::uint32_t id) override { return FindField(id) != nullptr; }

    std::uint8_t GetU8(std::uint32_t id, std::uint32_t index) const override;
    std::uint16_t GetU16(std::uint32_t id, std::uint32_t index) const override;
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t index) override;
    std::uint32_t ReadU32(std::uint32_t id, std::uint32_t index) const;
    void SetU8(std::uint32_t id, std::uint32_t value, std::uint32_t index);
    void SetU16(std::uint32_t id, std::uint32_t value, std::uint32_t index) override;
    void SetU32(std::uint32_t id, std::uint32_t value, std::uint32_t index) override;
    void SetU32(std::uint32_t id, std::uint32_t value) override { SetU32(id, value, 0); }
    // Copies elementSize bytes from source into element index.
    void SetElement(std::uint32_t id, const void* source, std::uint32_t index);
    // The host bytes of width bytes of element index; null when they are not all inside the field.
    std::uint8_t* Element(std::uint32_t id, std::uint32_t index, std::uint32_t width) const;
    // The script address of element index; 0 when the field or the element does not exist.
    std::uint32_t ElementAddress(std::uint32_t id, std::uint32_t index) const;

    // Reads one serialized record {id, type, count u16, elementSize u16, bytes, padding to 4}:
    // declares the field when it is missing, copies as many bytes as both shapes hold and returns
    // the bytes consumed. A record that does not fit the bytes left, or a declaration that fails,
    // gives 0 and leaves the reader and the store as they were.
    std::uint32_t ReadField(ByteReader& reader);
    // Writes the field's record in the same form into out: the record's size, or 0 (nothing
    // written) when the field is missing or its record needs more than room bytes.
    std::uint32_t WriteField(std::uint32_t id, std::uint8_t* out, std::uint32_t room) const;
    // The size of a field's record: 12 bytes of header and its data, padded to 4.
    static std::uint32_t RecordSize(std::uint32_t bytes) { return (12 + (bytes & 0xFFFF) + 3) & ~3u; }

    // Calls f(const DataStoreField&) for each field in list order.
    template <class F> void ForEachField(F&& f) const
    {
        for (int i = m_first; i >= 0; i = m_fields[static_cast<std::size_t>(i)].next)
            f(m_fields[static_cast<std::size_t>(i)]);
    }
    std::uint32_t FieldCount() const { return static_cast<std::uint32_t>(m_fields.size()); }
    const CVELT_Heap& Heap() const { return m_heap; }
    ScriptSpace* Space() const { return m_space; }

    // Forgets every field and unmaps the pool; the pool's owner gives it back.
    void Close() override;

private:
    void IndexInsert(std::uint32_t id, int field);
    int IndexFind(std::uint32_t id) const;

    CVELT_Heap m_heap;
    ScriptSpace* m_space = nullptr;
    std::uint32_t m_base = 0;
    std::vector<DataStoreField> m_fields;
    std::vector<int> m_index; // open addressing over ids, -1 empty
    int m_first = -1;
};
