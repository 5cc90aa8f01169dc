// StringFiles: the checked readers of the language index ("INDEX.SDX") and of string group files
// (".STS"), shared by the string manager and ststool.
//
// Both formats are little-endian with offsets from the start of the file. The readers go through
// the bounded byte reader and give host tables; the image is never written. A header that does
// not hold is refused with its status word (0x80020020 for a file too short for its counts,
// records or names). A group entry whose text is not well formed loses only that entry:
//   a text is {u16 insert count N, u16 length L, N insert records of 12 bytes, L + 1 UTF-16
//   units}; all of it lies inside the file, a 0 unit occurs among the L + 1 units (the text ends
//   at the first one), and the insert positions ascend (equal allowed) and none lies past the
//   text's end.
// Units are read byte-wise, low byte first, at any offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StringIndexRecord
{
    std::uint32_t id = 0;
    std::uint16_t flags = 0; // bit 1 inserts, bit 2 redone on every acquire, bit 3 dynamic
    std::uint32_t slot = 0;  // below the string count
};

struct StringGroupRecord
{
    std::uint32_t id = 0;
    std::uint32_t nameOffset = 0;
    std::string name;
};

struct StringIndexTable
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t stamp = 0;
    std::vector<StringIndexRecord> strings;
    std::vector<StringGroupRecord> groups;
};

struct StringInsertRecord
{
    std::uint16_t position = 0; // units of the text before the insert
    std::uint8_t flags = 0;     // bit 0: named insert
    std::uint8_t reserved = 0;
    std::uint32_t field = 0;
    std::uint32_t function = 0;
};

// A well-formed text: its units up to the first 0 unit, and its insert records.
struct StringText
{
    std::uint16_t declaredLength = 0;
    std::u16string units;
    std::vector<StringInsertRecord> inserts;
};

struct StringGroupEntry
{
    std::uint32_t id = 0;
    std::uint32_t offset = 0;
    bool ok = false;
    std::string reason; // why the entry is skipped, when it is
    StringText text;
};

struct StringGroupTable
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t stamp = 0;
    std::uint32_t groupId = 0;
    std::vector<StringGroupEntry> entries;
};

namespace StringFiles
{

// 0, or 0x80020008 (no data), 0x80020009 (size 0), 0x80020020 (shorter than its header, records
// or names, a slot number of S or more, a name offset outside the file or a name without its
// NUL), 0x8002000F (version not 1.1). OUT is only filled on success.
std::uint32_t ReadIndex(const void* data, std::uint32_t size, StringIndexTable* out);

// The group checks in their order: 0, or 0x8002000D (no data), 0x8002000E (size 0), 0x80020020
// (under 24 bytes), 0x80020010 (version not 1.1), 0x80020011 (a stamp other than *stamp, when
// stamp is given), 0x80020020 (its entries past the end). The entries come in file order, each
// checked on its own.
std::uint32_t ReadGroup(const void* data, std::uint32_t size, const std::uint32_t* stamp,
                        StringGroupTable* out);

// Reads the text at OFFSET; false with REASON when it is not well formed.
bool ReadText(const void* data, std::uint32_t size, std::uint32_t offset, StringText* out,
              std::string* reason);

} // namespace StringFiles
