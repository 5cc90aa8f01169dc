// Writer of the file library's archive files (three kinds), with header fields overridable so
// that tests can build malformed archives. All numbers big-endian.
//   kind 1: C0 FB, 16-bit header size - 4, entries from 6 with 3-byte offset and size fields
//   kind 2: "BIGF", 32-bit header size at 12, entries from 16 with 4-byte fields
//   kind 3: "BIG" and a digit (the field width), otherwise as kind 2
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ArchiveMember
{
    std::string name;
    std::vector<std::uint8_t> data;
};

struct ArchiveOptions
{
    int kind = 2;
    int width = 4;    // kind 3's field width digit
    std::string tail; // an 8-byte tail closing the header ("L123" and 4 more), or empty
    std::optional<std::uint32_t> headerSize; // as stored (kind 1: the stored value, i.e. size - 4)
    bool unterminatedLastName = false;       // drops the last name's terminator
    std::optional<std::uint32_t> lastOffset; // overrides the last entry's offset field
    std::optional<std::uint32_t> lastSize;   // overrides the last entry's size field
    char widthDigit = 0;                     // kind 3: overrides the digit written
};

std::vector<std::uint8_t> WriteArchive(const std::vector<ArchiveMember>& members,
                                       const ArchiveOptions& options);
