// String table images: the language index ("INDEX.SDX") and string group files (".STS"), in the
// layout the string manager reads. Deterministic.
//
// Index: {u16 1, u16 1, stamp, S, G}, S string records {id, 0, u16 flags, u16 0, slot}, G group
// records {id, name offset}, then the names, NUL-ended and unpadded.
// Group: {u16 1, u16 1, stamp, 0, group id, N, 0}, N entries {id, text offset}, then the texts in
// entry order, each on a multiple of 4 (zero padding between, none after the last), each
// {u16 insert count, u16 length, inserts {u16 position, u8 flags, u8 0, field, function}, units, 0}.
//
// Records are written as given, so any slot, offset or flag may be wrong on purpose; the raw
// controls override header words, counts, offsets and text prefixes, drop terminators and cut the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StringTableInsert
{
    std::uint16_t position = 0;
    std::uint8_t flags = 0; // bit 0: named insert
    std::uint8_t reserved = 0;
    std::uint32_t field = 0;
    std::uint32_t function = 0;
};

struct StringTableText
{
    std::u16string units;
    std::vector<StringTableInsert> inserts;

    // Raw controls.
    std::optional<std::uint16_t> insertCount; // the prefix's count word
    std::optional<std::uint16_t> length;      // the prefix's length word
    bool noTerminator = false;
};

struct StringIndexString
{
    std::uint32_t id = 0;
    std::uint16_t flags = 0;
    std::uint32_t slot = 0;
    std::uint32_t address = 0; // the text address word, 0 in a real file
};

struct StringIndexGroup
{
    std::uint32_t id = 0;
    std::string name;
    std::optional<std::uint32_t> nameOffset; // raw: the offset word in place of the name's own
};

struct StringIndexDesc
{
    std::uint16_t major = 1;
    std::uint16_t minor = 1;
    std::uint32_t stamp = 0;
    std::vector<StringIndexString> strings;
    std::vector<StringIndexGroup> groups;

    // Raw controls.
    std::optional<std::uint32_t> stringCount;
    std::optional<std::uint32_t> groupCount;
    bool namesWithoutNul = false;     // the last name loses its NUL
    std::optional<std::size_t> cutAt; // keep only this many bytes
};

struct StringGroupEntryDesc
{
    std::uint32_t id = 0;
    StringTableText text;
    std::optional<std::uint32_t> offset; // raw: the offset word in place of the text's own
};

struct StringGroupDesc
{
    std::uint16_t major = 1;
    std::uint16_t minor = 1;
    std::uint32_t stamp = 0;
    std::uint32_t groupId = 0;
    std::vector<StringGroupEntryDesc> entries;

    // Raw controls.
    std::optional<std::uint32_t> entryCount;
    std::uint32_t word8 = 0;  // not read by the game
    std::uint32_t word20 = 0; // not read by the game
    std::optional<std::size_t> cutAt;
};

std::vector<std::uint8_t> StringIndexWrite(const StringIndexDesc& desc);
std::vector<std::uint8_t> StringGroupWrite(const StringGroupDesc& desc);

// The bytes of one text record at the start of its own buffer (tests splice them).
std::vector<std::uint8_t> StringTextWrite(const StringTableText& text);
