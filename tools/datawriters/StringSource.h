// The text source of string tables (ststool build, the default data set's strings): one
// statement per line, '#' starting a comment outside quotes, tokens separated by blanks.
//   stamp N                     the build stamp (default: the CRC-32 of the source's bytes)
//   language NAME               a language; its category is NAME + "Strings"
//   group NAME [ID]             starts a group (ID: the CRC-32 of NAME by default)
//   string NAME|ID [redo]       starts a string of the group; redo sets flag bit 2
//   LANGUAGE "TEXT"             the string's text in a declared language
// Numbers are decimal or 0x hex; a token that starts with a digit is a number, any other a name.
// TEXT is UTF-8 with \" \\ \t \n \r and \uXXXX (one UTF-16 unit); {FIELD} is a field insert,
// {FIELD:FUNCTION} a named one (FUNCTION a number or string, resultA, table, resultB); {{ and }}
// are literal braces. An insert's position is the number of units before it.
#pragma once

#include "StringTableWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StringSourceString
{
    std::uint32_t id = 0;
    bool redo = false;
    std::vector<std::optional<StringTableText>> texts; // by language, in declaration order
};

struct StringSourceGroup
{
    std::string name;
    std::uint32_t id = 0;
    std::vector<StringSourceString> strings;
};

struct StringSourceDesc
{
    std::uint32_t stamp = 0;
    std::vector<std::string> languages;
    std::vector<StringSourceGroup> groups;
};

struct StringBuildFile
{
    std::string path; // relative, '/' separated
    std::vector<std::uint8_t> bytes;
};

// Parses SOURCE; false with the 1-based line and a message on an error.
bool StringSourceParse(std::string_view source, StringSourceDesc* out, int* line, std::string* message);

// Parses an escaped text (no quotes) into units and inserts; braces and inserts only when INSERTS.
bool StringSourceText(std::string_view text, bool inserts, StringTableText* out, std::string* message);

// The files of a parsed source: the index first, then by language and group in source order.
// dataLayout: Language/INDEX.SDX and Language/<Lang>/<Group>.STS; else INDEX.SDX and
// <Lang>Strings/<Group>.STS.
std::vector<StringBuildFile> StringSourceBuild(const StringSourceDesc& desc, bool dataLayout);

// The string count of a parsed source (every group's strings).
std::uint32_t StringSourceCount(const StringSourceDesc& desc);
