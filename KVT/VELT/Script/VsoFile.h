// The checks a module file passes before anything is allocated for it, read through the bounded
// byte reader: the header (magic "JBOF", version 1.0), the eight offsets, the relocation, export
// and import tables, and every relocation site inside its section with a valid import index.
// Shared by the linker and the module dumper.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct VsoHeader
{
    std::uint32_t magic = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t moduleId = 0;
    // Sections 0, 1, 3, relocations, the further section, exports, imports, names.
    std::uint32_t offset[8] = {};
    std::uint32_t dataAddress = 0;
    std::uint32_t dataSize = 0;
    std::uint16_t exportCount = 0;
    std::uint16_t importCount = 0;
    std::uint16_t relocCount = 0;
    std::uint16_t linkState = 0;
};

// 0, or 0x80040002 (no data), 0x80040003 (size 0), 0x80040025 (malformed), 0x80040006 (magic),
// 0x80040005 (version); reason names what is wrong.
std::uint32_t VsoCheck(std::span<const std::uint8_t> file, VsoHeader* header, std::string* reason);

// The 24-bit signed value in bytes 1 to 3 of a site word.
std::int32_t VsoSiteValue(std::uint32_t word);
