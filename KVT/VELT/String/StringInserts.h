// StringInserts: what an insert writes into an expansion, and the formatters that write it.
//
// An expansion is written into a host scratch buffer of `room` units. A formatter (by field type)
// or a named insert function gets an output that carries the cursor and the room, and a read-only
// view of the DataStore field; it writes, advances the cursor and lowers the room, and returns 0
// or a status that ends the expansion. Field data is read within the field's bytes: bytes past
// them read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class CVELT_StringManager;

struct InsertOutput
{
    char16_t* cursor = nullptr;
    std::uint32_t room = 0; // units still available

    // Writes 8-bit text zero-extended to UTF-16; 0x80020019 and nothing written when it does not fit.
    std::uint32_t Put(std::string_view text);
    // Writes at most the room of text (a string part is cut to the room).
    void PutCut(std::u16string_view text);
};

struct InsertField
{
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t elementSize = 0;
    std::uint32_t bytes = 0;
    const std::uint8_t* data = nullptr; // bytes of them, or null

    // width bytes at offset, little-endian; bytes past the data read as 0.
    std::uint64_t Read(std::uint32_t offset, std::uint32_t width) const;
    std::uint32_t Word(std::uint32_t index) const { return static_cast<std::uint32_t>(Read(index * 4, 4)); }
};

// A named insert function: writes the value of the field; 0, a negative status, or 1 (ends the
// expansion with status 1).
using InsertFunction = std::uint32_t (*)(CVELT_StringManager& manager, InsertOutput& out,
                                         const InsertField& field);

namespace StringInserts
{

constexpr std::uint32_t kString = 0xA9CD9885;
constexpr std::uint32_t kResultRowA = 0x29691E0A;
constexpr std::uint32_t kTableRow = 0x8D6F92D2;
constexpr std::uint32_t kResultRowB = 0xE0B0BFC2;
constexpr std::uint32_t kVersusString = 0x1E83FA9C;
constexpr std::uint32_t kLanguageField = 0x01B23891;

// The formatter of a field's type (0 to 9): 0, 0x80020019, or 0x80020018 for another type.
// language is the value of the language field (0 when it is missing).
std::uint32_t Format(InsertOutput& out, const InsertField& field, std::uint32_t language);

// A time of m minutes, s seconds and t tenths in the separators of the language (the value of the
// language field): snprintf's count of the characters it would write.
int FormatTime(char* out, std::size_t size, int m, int s, int t, std::uint32_t language);

// The single-precision float-to-integer conversion of the script machine: NaN and values outside
// the 32-bit range give -2147483648.
std::int32_t FloatToInt(float v);

std::uint32_t StringPart(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field);
std::uint32_t ResultRowA(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field);
std::uint32_t TableRow(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field);
std::uint32_t ResultRowB(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field);

} // namespace StringInserts
