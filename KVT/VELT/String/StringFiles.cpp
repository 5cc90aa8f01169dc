/*
 * Turns the raw bytes of an index file or a group file into tables, reading field by field through
 * a ByteReader. Counts are checked against the file size before a vector is sized from them. Each
 * function builds its result in a local and moves it to *out only on success, so a refusal leaves
 * *out as it was. A bad header or table refuses the whole file, while a text that ReadText rejects
 * marks just its own group entry and ReadGroup still returns kOk.
 */
#include "VELT/String/StringFiles.h"

#include "Common/ByteReader.h"
#include "VELT/VeltStatus.h"

namespace
{

// Byte sizes in the file, which must match the reads below: an insert record is 2 + 1 + 1 + 4 + 4
// = 12.
constexpr std::uint32_t kIndexHeader = 16;
constexpr std::uint32_t kGroupHeader = 24;
constexpr std::uint32_t kInsertRecord = 12;

} // namespace

namespace StringFiles
{

std::uint32_t ReadIndex(const void* data, std::uint32_t size, StringIndexTable* out)
{
    if (!data)
        return velt::kStringIndexNoData;
    if (size == 0)
        return velt::kStringIndexSizeZero;
    ByteReader r(data, size);
    if (size < kIndexHeader)
        return velt::kStringMalformed;
    StringIndexTable t;
    t.major = r.U16();
    t.minor = r.U16();
    if (t.major != 1 || t.minor != 1)
        return velt::kStringIndexVersion;
    t.stamp = r.U32();
    const std::uint32_t strings = r.U32();
    const std::uint32_t groups = r.U32();
    // The ull factors keep the sum in 64 bits; in 32 bits, 0x10000000 strings would wrap to 0 and
    // pass. Three strings and two groups need 16 + 48 + 16 = 80 bytes.
    if (kIndexHeader + 16ull * strings + 8ull * groups > size)
        return velt::kStringMalformed;
    t.strings.resize(strings);
    for (StringIndexRecord& s : t.strings)
    {
        s.id = r.U32();
        r.U32(); // text address: set at run time for dynamic strings only
        s.flags = r.U16();
        r.U16();
        s.slot = r.U32();
        if (s.slot >= strings)
            return velt::kStringMalformed;
    }
    t.groups.resize(groups);
    for (StringGroupRecord& g : t.groups)
    {
        g.id = r.U32();
        g.nameOffset = r.U32();
        if (g.nameOffset >= size)
            return velt::kStringMalformed;
        // Name offsets count from the start of the file. The sub-reader stops at the file's end,
        // which bounds the search for the terminator.
        ByteReader name = r.Sub(g.nameOffset, size - g.nameOffset);
        const std::string_view text = name.CString();
        if (!name.Ok())
            return velt::kStringMalformed;
        g.name.assign(text);
    }
    if (!r.Ok())
        return velt::kStringMalformed;
    *out = std::move(t);
    return velt::kOk;
}

bool ReadText(const void* data, std::uint32_t size, std::uint32_t offset, StringText* out,
              std::string* reason)
{
    ByteReader r(data, size);
    // Testing offset > size first keeps the subtraction from wrapping.
    if (offset > size || size - offset < 4)
    {
        *reason = "text prefix outside the file";
        return false;
    }
    r.Seek(offset);
    const std::uint16_t count = r.U16();
    const std::uint16_t length = r.U16();
    if (std::uint64_t(offset) + 4 + std::uint64_t(count) * kInsertRecord > size)
    {
        *reason = "insert records outside the file";
        return false;
    }
    // The extra unit is the terminator: offset 24, one insert and length 5 need 24 + 4 + 12 + 12 =
    // 52 bytes.
    if (std::uint64_t(offset) + 4 + std::uint64_t(count) * kInsertRecord + 2ull * (length + 1u) > size)
    {
        *reason = "text units outside the file";
        return false;
    }
    StringText t;
    t.declaredLength = length;
    t.inserts.resize(count);
    for (StringInsertRecord& i : t.inserts)
    {
        i.position = r.U16();
        i.flags = r.U8();
        i.reserved = r.U8();
        i.field = r.U32();
        i.function = r.U32();
    }
    // The text ends at its first 0 unit, which must come within length + 1 units.
    bool ended = false;
    t.units.reserve(length);
    for (std::uint32_t u = 0; u <= length; ++u)
    {
        const char16_t unit = static_cast<char16_t>(r.U16());
        if (unit == 0)
        {
            ended = true;
            break;
        }
        t.units.push_back(unit);
    }
    if (!r.Ok() || !ended)
    {
        *reason = "text without its terminator";
        return false;
    }
    std::uint32_t previous = 0;
    for (const StringInsertRecord& i : t.inserts)
    {
        // Positions are held to the units kept, not to the declared length. With four units, 0, 4,
        // 4 passes, since equal positions and the very end are allowed; 2, 1 or a 5 fails.
        if (i.position < previous || i.position > t.units.size())
        {
            *reason = "insert positions out of order or past the text";
            return false;
        }
        previous = i.position;
    }
    *out = std::move(t);
    return true;
}

std::uint32_t ReadGroup(const void* data, std::uint32_t size, const std::uint32_t* stamp,
                        StringGroupTable* out)
{
    if (!data)
        return velt::kStringGroupNoData;
    if (size == 0)
        return velt::kStringGroupSizeZero;
    if (size < kGroupHeader)
        return velt::kStringMalformed;
    ByteReader r(data, size);
    StringGroupTable t;
    t.major = r.U16();
    t.minor = r.U16();
    if (t.major != 1 || t.minor != 1)
        return velt::kStringGroupVersion;
    t.stamp = r.U32();
    // A null stamp skips this check.
    if (stamp && t.stamp != *stamp)
        return velt::kStringStampMismatch;
    // Read only to step over the word, so that groupId comes from byte 12.
    r.U32();
    t.groupId = r.U32();
    const std::uint32_t count = r.U32();
    r.U32();
    if (kGroupHeader + 8ull * count > size)
        return velt::kStringMalformed;
    t.entries.resize(count);
    for (StringGroupEntry& e : t.entries)
    {
        e.id = r.U32();
        e.offset = r.U32();
    }
    if (!r.Ok())
        return velt::kStringMalformed;
    // ReadText gets the whole file because entry offsets count from its start; entries may come in
    // any order or share a text.
    for (StringGroupEntry& e : t.entries)
        e.ok = ReadText(data, size, e.offset, &e.text, &e.reason);
    *out = std::move(t);
    return velt::kOk;
}

} // namespace StringFiles
