// Compiled script modules (".vso"), laid out deterministically:
//   1. the 88-byte header;
//   2. section 0 at offset 88, then sections 1 and 3, each starting on a multiple of 4;
//   3. the relocations, as listed (SortRelocs puts them in site order: section 0, 1, 3);
//   4. the exports and the imports, as listed;
//   5. the import names, each NUL-ended.
// Header words 16, 24 and 32 hold the sizes of sections 0, 1 and 3; every other word the game does
// not read is 0. The raw controls set any header word or half-word after the layout, leave the
// tables unaligned and cut the file, so that malformed modules can be made on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct VsoReloc
{
    std::uint32_t offset = 0; // of the site within its section
    std::uint8_t size = 4;
    std::uint8_t section = 0; // 0, 1, 2 (the data block) or 3
};

struct VsoExport
{
    std::uint32_t id = 0;
    std::uint32_t offset = 0;
    std::uint32_t flags = 0; // 0x40 function; section bit 0x400, 0x800, 0x1000 or 0x2000
};

struct VsoImport
{
    std::string name;
    std::uint32_t id = 0;
};

// Where each part of a written module starts.
struct VsoLayout
{
    std::uint32_t section[4] = {}; // file offsets of sections 0, 1, (none), 3
    std::uint32_t relocs = 0;
    std::uint32_t exports = 0;
    std::uint32_t imports = 0;
    std::uint32_t names = 0;
    std::uint32_t size = 0;
};

class VsoWriter
{
public:
    std::uint32_t moduleId = 0;
    std::vector<std::uint8_t> sections[4]; // sections 0, 1 and 3; [2] is unused
    std::uint32_t dataSize = 0;            // the data block (section 2)
    std::vector<VsoReloc> relocs;
    std::vector<VsoExport> exports;
    std::vector<VsoImport> imports;

    // Raw controls.
    std::map<std::uint32_t, std::uint32_t> headerWords; // offset -> value, applied last
    std::map<std::uint32_t, std::uint16_t> headerHalves;
    bool alignTables = true;
    std::optional<std::size_t> cutAt;

    // Writes the site word {kind, 24-bit value} at offset of section (0, 1 or 3), growing the
    // section when needed, and records its relocation.
    void AddSite(int section, std::uint32_t offset, std::uint8_t kind, std::int32_t value);
    // The import reference word of import index: (2 × index + 1) << 8 | 255.
    static std::uint32_t ImportRef(std::uint32_t index) { return (2 * index + 1) << 8 | 0xFF; }
    // Relocations in site order: sections 0, 1, 3, then 2, each by offset.
    void SortRelocs();

    VsoLayout Layout() const;
    std::vector<std::uint8_t> Write() const;
};

// Little-endian helpers for building section bytes.
void VsoPutU8(std::vector<std::uint8_t>& out, std::uint32_t v);
void VsoPutU16(std::vector<std::uint8_t>& out, std::uint32_t v);
void VsoPutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void VsoSetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v);
