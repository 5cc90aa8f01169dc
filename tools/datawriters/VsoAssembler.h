// The ".vsa" assembler: script module source text to a VsoWriter.
//
// One statement per line; ';' starts a comment; "name:" at the start of a line is a label
// (letters, digits, '_', '.'). Directives: .module ID, .section code|const|data|sec3,
// .export func|data ID SYMBOL, .import NAME [ID], .byte/.half/.word V,..., .float F,...,
// .ptr SYMBOL, .asciz "t", .utf16z "t", .space N, .align N. Instructions name the first opcode of
// each group of the machine; "op N ..." writes any opcode with any operands. Numbers are decimal
// or 0x hexadecimal; "text" in an id or value position means its CRC-32. The same source always
// gives the same bytes.
#pragma once

#include "datawriters/VsoWriter.h"

#include <string>
#include <string_view>
#include <vector>

struct VsoLabel
{
    std::string name;
    int section = 0; // 0 code, 1 const, 2 data, 3 sec3
    std::uint32_t offset = 0;
};

struct VsoAssembly
{
    VsoWriter writer;
    std::vector<VsoLabel> labels; // in source order
    int errorLine = 0;            // 1-based line of the first error
    std::string error;            // empty on success
};

// Assembles source; on failure the result's error and errorLine say why and where.
VsoAssembly VsoAssemble(std::string_view source);
