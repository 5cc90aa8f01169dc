/*
 * Builds a compiled script module as one little-endian block of bytes. Sections grow through the
 * byte helpers and AddSite, which pairs each site word with a relocation. Write asks Layout where
 * each part goes, allocates the file as zeros and fills the parts in place, so the two must agree
 * on every size. Neither changes the writer or sorts anything; a caller wanting site order calls
 * SortRelocs first.
 */
#include "datawriters/VsoWriter.h"

#include <algorithm>

void VsoPutU8(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
}

void VsoPutU16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void VsoPutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites in place, unlike VsoPutU32, and extends the vector with zeros if it ends before at +
// 4.
void VsoSetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The kind fills the low byte and the value the upper three: kind 1 with value 0x1234 gives
// 0x00123401. A negative value keeps its low 24 bits.
void VsoWriter::AddSite(int section, std::uint32_t offset, std::uint8_t kind, std::int32_t value)
{
    const std::uint32_t word = kind | (static_cast<std::uint32_t>(value) & 0xFFFFFF) << 8;
    // Section 2 has no bytes in the file, so a site there gets only its relocation.
    if (section >= 0 && section <= 3 && section != 2)
        VsoSetU32(sections[section], offset, word);
    relocs.push_back(VsoReloc{offset, 4, static_cast<std::uint8_t>(section)});
}

void VsoWriter::SortRelocs()
{
    // Swaps the places of 2 and 3, so that sites in the data block come last.
    auto rank = [](std::uint8_t s) { return s == 2 ? 3 : s == 3 ? 2 : s; };
    std::stable_sort(relocs.begin(), relocs.end(),
                     [&](const VsoReloc& a, const VsoReloc& b) {
                         return rank(a.section) != rank(b.section) ? rank(a.section) < rank(b.section)
                                                                   : a.offset < b.offset;
                     });
}

VsoLayout VsoWriter::Layout() const
{
    VsoLayout l;
    // Rounds up to a multiple of 4: 93 becomes 96, and 96 stays.
    auto align = [](std::uint32_t v) { return (v + 3) & ~3u; };
    std::uint32_t at = 88;
    l.section[0] = at;
    at = align(at + static_cast<std::uint32_t>(sections[0].size()));
    l.section[1] = at;
    at = align(at + static_cast<std::uint32_t>(sections[1].size()));
    l.section[3] = at;
    at += static_cast<std::uint32_t>(sections[3].size());
    // Without alignment the tables are pushed off a multiple of 4 on purpose: 96 becomes 97, while
    // 97 is left alone.
    if (alignTables)
        at = align(at);
    else
        at = at % 4 == 0 ? at + 1 : at;
    l.relocs = at;
    // The entry sizes 8, 16 and 12 used here must match the steps Write takes through the tables.
    at += static_cast<std::uint32_t>(relocs.size()) * 8;
    l.exports = at;
    at += static_cast<std::uint32_t>(exports.size()) * 16;
    l.imports = at;
    at += static_cast<std::uint32_t>(imports.size()) * 12;
    l.names = at;
    for (const VsoImport& i : imports)
        at += static_cast<std::uint32_t>(i.name.size()) + 1;
    l.size = at;
    return l;
}

std::vector<std::uint8_t> VsoWriter::Write() const
{
    const VsoLayout l = Layout();
    // The zero fill also supplies the padding, the header fields not set below and the NUL after
    // each import name.
    std::vector<std::uint8_t> out(l.size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint32_t v)
    {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put32(0, 0x464F424A);
    put16(4, 1);
    put16(6, 0);
    put32(8, moduleId);
    put32(12, l.section[0]);
    put32(16, static_cast<std::uint32_t>(sections[0].size()));
    put32(20, l.section[1]);
    put32(24, static_cast<std::uint32_t>(sections[1].size()));
    put32(28, l.section[3]);
    put32(32, static_cast<std::uint32_t>(sections[3].size()));
    put32(40, dataSize);
    put32(44, l.relocs);
    put32(60, l.exports);
    put32(64, l.imports);
    put32(68, l.names);
    put16(78, static_cast<std::uint32_t>(exports.size()));
    put16(80, static_cast<std::uint32_t>(imports.size()));
    put16(82, static_cast<std::uint32_t>(relocs.size()));
    for (int s : {0, 1, 3})
        std::copy(sections[s].begin(), sections[s].end(), out.begin() + l.section[s]);
    // Runs on through all three tables without being set again, which works because Layout puts
    // them back to back.
    std::size_t at = l.relocs;
    for (const VsoReloc& r : relocs)
    {
        put32(at, r.offset);
        out[at + 4] = r.size;
        out[at + 5] = r.section;
        at += 8;
    }
    for (const VsoExport& e : exports)
    {
        // The first word of an export entry is left 0.
        put32(at + 4, e.id);
        put32(at + 8, e.offset);
        put32(at + 12, e.flags);
        at += 16;
    }
    std::uint32_t name = 0;
    for (const VsoImport& i : imports)
    {
        // Where the name starts, counted from the first name, in three bytes; the fourth stays 0.
        out[at] = static_cast<std::uint8_t>(name);
        out[at + 1] = static_cast<std::uint8_t>(name >> 8);
        out[at + 2] = static_cast<std::uint8_t>(name >> 16);
        put32(at + 4, i.id);
        at += 12;
        std::copy(i.name.begin(), i.name.end(), out.begin() + l.names + name);
        name += static_cast<std::uint32_t>(i.name.size()) + 1;
    }
    // Applied over the finished file, so these win over the computed fields. Half-words follow
    // words and win where both touch the same bytes.
    for (const auto& [offset, value] : headerWords)
        if (offset + 4 <= out.size())
            put32(offset, value);
    for (const auto& [offset, value] : headerHalves)
        if (offset + 2 <= out.size())
            put16(offset, value);
    // Comes last, so the overrides above are measured against the full size. It can shorten the
    // file but not lengthen it.
    if (cutAt && *cutAt < out.size())
        out.resize(*cutAt);
    return out;
}
