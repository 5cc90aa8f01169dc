/*
 * Serializes string table descriptions into little-endian byte buffers. The index and group
 * writers put down a header and fixed-size records with zero offsets, then append the names or
 * texts and patch each offset once its place is known. StringGroupWrite takes its text records
 * from StringTextWrite. Raw overrides replace only the word they name; the data still comes from
 * the vectors.
 */
#include "StringTableWriter.h"

namespace
{

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites four bytes that must already be in the buffer; it does not grow it.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Only shortens the buffer. It runs last, so the counts and offsets still describe the uncut file.
void Cut(std::vector<std::uint8_t>& out, const std::optional<std::size_t>& cutAt)
{
    if (cutAt && *cutAt < out.size())
        out.resize(*cutAt);
}

} // namespace

std::vector<std::uint8_t> StringTextWrite(const StringTableText& text)
{
    std::vector<std::uint8_t> out;
    // Without an override the count is narrowed to 16 bits, so 65536 inserts would be written as
    // 0.
    Put16(out, text.insertCount.value_or(static_cast<std::uint16_t>(text.inserts.size())));
    Put16(out, text.length.value_or(static_cast<std::uint16_t>(text.units.size())));
    for (const StringTableInsert& i : text.inserts)
    {
        Put16(out, i.position);
        out.push_back(i.flags);
        out.push_back(i.reserved);
        Put32(out, i.field);
        Put32(out, i.function);
    }
    for (char16_t u : text.units)
        Put16(out, u);
    // The terminator is not part of the length word: "Hi" without inserts has length 2 and takes 4
    // + 4 + 2 = 10 bytes.
    if (!text.noTerminator)
        Put16(out, 0);
    return out;
}

std::vector<std::uint8_t> StringIndexWrite(const StringIndexDesc& desc)
{
    std::vector<std::uint8_t> out;
    Put16(out, desc.major);
    Put16(out, desc.minor);
    Put32(out, desc.stamp);
    Put32(out, desc.stringCount.value_or(static_cast<std::uint32_t>(desc.strings.size())));
    Put32(out, desc.groupCount.value_or(static_cast<std::uint32_t>(desc.groups.size())));
    for (const StringIndexString& s : desc.strings)
    {
        Put32(out, s.id);
        Put32(out, s.address);
        Put16(out, s.flags);
        Put16(out, 0);
        Put32(out, s.slot);
    }
    // With one string and one group this is 16 + 16 = 32, and the first name then lands at 40.
    const std::size_t records = out.size();
    for (std::size_t g = 0; g < desc.groups.size(); ++g)
    {
        Put32(out, desc.groups[g].id);
        Put32(out, 0);
    }
    for (std::size_t g = 0; g < desc.groups.size(); ++g)
    {
        const StringIndexGroup& group = desc.groups[g];
        Set32(out, records + 8 * g + 4, group.nameOffset.value_or(static_cast<std::uint32_t>(out.size())));
        out.insert(out.end(), group.name.begin(), group.name.end());
        if (!(desc.namesWithoutNul && g + 1 == desc.groups.size()))
            out.push_back(0);
    }
    Cut(out, desc.cutAt);
    return out;
}

std::vector<std::uint8_t> StringGroupWrite(const StringGroupDesc& desc)
{
    std::vector<std::uint8_t> out;
    Put16(out, desc.major);
    Put16(out, desc.minor);
    Put32(out, desc.stamp);
    Put32(out, desc.word8);
    Put32(out, desc.groupId);
    Put32(out, desc.entryCount.value_or(static_cast<std::uint32_t>(desc.entries.size())));
    Put32(out, desc.word20);
    const std::size_t entries = out.size();
    for (const StringGroupEntryDesc& e : desc.entries)
    {
        Put32(out, e.id);
        Put32(out, 0);
    }
    for (std::size_t i = 0; i < desc.entries.size(); ++i)
    {
        // Padding goes before each text but the first, which already starts on a multiple of 4.
        // With two entries the first text starts at 24 + 16 = 40; if it takes 10 bytes, the second
        // moves from 50 to 52.
        if (i > 0)
            while (out.size() % 4 != 0)
                out.push_back(0);
        const StringGroupEntryDesc& e = desc.entries[i];
        Set32(out, entries + 8 * i + 4, e.offset.value_or(static_cast<std::uint32_t>(out.size())));
        const std::vector<std::uint8_t> text = StringTextWrite(e.text);
        out.insert(out.end(), text.begin(), text.end());
    }
    Cut(out, desc.cutAt);
    return out;
}
