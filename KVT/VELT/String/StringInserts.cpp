/*
 * Turns the value of a DataStore field into UTF-16 text at the cursor of an expansion. Format
 * chooses by field type and writes numbers, times or byte lists, while the row functions build
 * tab-separated lines out of the field's 32-bit words, some of which are ids of other strings. All
 * of them read through InsertField::Read and write through InsertOutput, whose cursor and room
 * move together. Any status other than 0 stops the remaining parts, and what was written before it
 * stays in the buffer.
 */
#include "VELT/String/StringInserts.h"

#include "VELT/String/CVELT_StringManager.h"
#include "VELT/VeltStatus.h"

#include <cmath>
#include <cstdio>
#include <string>

// All or nothing: the size is compared with the room before the first unit is written, so a
// refusal leaves cursor and room as they were.
std::uint32_t InsertOutput::Put(std::string_view text)
{
    if (text.size() > room)
        return velt::kStringValueTooLong;
    // The step through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
    // sign-extended to 0xFFE9.
    for (char c : text)
        *cursor++ = static_cast<char16_t>(static_cast<unsigned char>(c));
    room -= static_cast<std::uint32_t>(text.size());
    return velt::kOk;
}

void InsertOutput::PutCut(std::u16string_view text)
{
    // The count never exceeds the room, so the subtraction below cannot wrap around zero.
    const std::size_t n = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < n; ++i)
        *cursor++ = text[i];
    room -= static_cast<std::uint32_t>(n);
}

// Builds the value byte by byte, so neither alignment nor host byte order matters: the bytes 34 12
// read with width 2 give 0x1234. The width may be at most 8, as a larger one would shift past the
// 64-bit result.
std::uint64_t InsertField::Read(std::uint32_t offset, std::uint32_t width) const
{
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i)
    {
        // The sum is taken in 64 bits so that an offset near the 32-bit limit cannot wrap back
        // into the data.
        const std::uint64_t at = std::uint64_t(offset) + i;
        if (data && at < bytes)
            v |= std::uint64_t(data[at]) << (8 * i);
    }
    return v;
}

namespace StringInserts
{

namespace
{

std::uint32_t PutNumber(InsertOutput& out, const char* format, long long v)
{
    // A 64-bit decimal needs at most 20 characters with its sign, so the text is never cut here.
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, v);
    return out.Put(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::uint32_t PutSigned(InsertOutput& out, std::int32_t v)
{
    return PutNumber(out, "%lld", v);
}

std::uint32_t Tab(InsertOutput& out)
{
    return out.Put("\t");
}

// A number part: nothing when it is -1 and may be left out.
std::uint32_t Number(InsertOutput& out, std::uint32_t word, bool skipMinusOne)
{
    if (skipMinusOne && word == 0xFFFFFFFFu)
        return velt::kOk;
    return PutSigned(out, static_cast<std::int32_t>(word));
}

// A string part: the string whose id is the word, cut to the room.
std::uint32_t String(CVELT_StringManager& manager, InsertOutput& out, std::uint32_t id)
{
    // These two ids stand for no string. The 1 is not kOk, so it ends a row at this part.
    if (id == 0 || id == 0xFFFFFFFFu)
        return 1;
    std::uint32_t slot = 0;
    const std::uint32_t status = manager.AcquireString(id, &slot);
    if (status != velt::kOk)
        return status;
    // The text is copied out while the slot is still held; releasing first would leave the view
    // without its reference.
    out.PutCut(manager.Text(slot));
    manager.ReleaseString(slot);
    return velt::kOk;
}

// Runs the parts in order, ending at the first that does not give 0.
template <class... Parts> std::uint32_t Sequence(Parts&&... parts)
{
    // The comma fold visits the parts from left to right, and once the status is not kOk the later
    // ones are not called.
    std::uint32_t status = velt::kOk;
    ((status == velt::kOk ? (status = parts(), 0) : 0), ...);
    return status;
}

} // namespace

std::int32_t FloatToInt(float v)
{
    // NaN fails both comparisons. The upper bound is exclusive because 2147483648 is the first
    // float above the range, and casting a value outside it is undefined in C++.
    const bool inRange = v >= -2147483648.0f && v < 2147483648.0f;
    return inRange ? static_cast<std::int32_t>(v) : static_cast<std::int32_t>(0x80000000u);
}

int FormatTime(char* out, std::size_t size, int m, int s, int t, std::uint32_t language)
{
    if (language == 0x191B6ACBu)
        return std::snprintf(out, size, "%d'%02d\"%01d", m, s, t);
    if (language == 0xE1F165CAu)
        return std::snprintf(out, size, "%d:%02d,%01d", m, s, t);
    return std::snprintf(out, size, "%d:%02d.%01d", m, s, t);
}

std::uint32_t Format(InsertOutput& out, const InsertField& field, std::uint32_t language)
{
    switch (field.type)
    {
        case 0:
            return PutNumber(out, "%lld", static_cast<long long>(field.Read(0, 1)));
        case 1:
            return PutNumber(out, "%lld", static_cast<long long>(field.Read(0, 2)));
        case 2:
        case 3:
            // The value goes through a 64-bit integer, so 0xFFFFFFFF prints as 4294967295 here and
            // as -1 for types 6 and 7.
            return PutNumber(out, "%lld", static_cast<long long>(field.Read(0, 4)));
        case 4:
            // The narrowing cast restores the sign before widening: the byte 0xFF prints as -1.
            return PutSigned(out, static_cast<std::int8_t>(field.Read(0, 1)));
        case 5:
            return PutSigned(out, static_cast<std::int16_t>(field.Read(0, 2)));
        case 6:
        case 7:
            return PutSigned(out, static_cast<std::int32_t>(field.Read(0, 4)));
        case 8:
        {
            const auto bits = static_cast<std::uint32_t>(field.Read(0, 4));
            float v;
            static_assert(sizeof v == sizeof bits);
            __builtin_memcpy(&v, &bits, sizeof v);
            // Splits seconds into minutes, seconds and tenths, rounding down at each step: 65.25
            // gives m = 1, r = 5.25, s = 5 and t = 2, printed as 1:05.2 with the default
            // separators.
            const float m = std::floor(v * 0.016666668f);
            const float r = v - 60.0f * m;
            const float s = std::floor(r);
            const float t = std::floor((r - s) * 10.0f);
            const int mi = FloatToInt(m), si = FloatToInt(s), ti = FloatToInt(t);
            char text[64];
            const int n = FormatTime(text, sizeof text, mi, si, ti, language);
            return out.Put(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
        }
        case 9:
        {
            // "(" and the bytes make at most 124 characters; a byte is written only whole.
            std::string text = "(";
            // The product is taken in 64 bits, since two 32-bit factors can overflow 32. A product
            // of 0 gives "()".
            const std::uint64_t bytes = std::uint64_t(field.count) * field.elementSize;
            for (std::uint64_t i = 0; i < bytes; ++i)
            {
                char piece[4];
                std::snprintf(piece, sizeof piece, "%s%02x", i ? "," : "",
                              static_cast<unsigned>(field.Read(static_cast<std::uint32_t>(i), 1)));
                const std::size_t add = i ? 3 : 2;
                // The first byte takes 2 characters and later ones 3, so 41 bytes fill 123
                // characters with the opening bracket, and the closing one makes 124.
                if (text.size() + add > 124)
                    break;
                text.append(piece, add);
            }
            text += ")";
            return out.Put(text);
        }
        default:
            return velt::kStringNoFormatter;
    }
}

std::uint32_t StringPart(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field)
{
    return String(manager, out, field.Word(0));
}

// Writes string, number, versus string, string, number from words 0 to 3. A number of -1 is left
// out but its tabs stay, so the columns keep their places.
std::uint32_t ResultRowA(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field)
{
    return Sequence([&] { return String(manager, out, field.Word(0)); }, [&] { return Tab(out); },
                    [&] { return Number(out, field.Word(1), true); }, [&] { return Tab(out); },
                    [&] { return String(manager, out, kVersusString); }, [&] { return Tab(out); },
                    [&] { return String(manager, out, field.Word(2)); }, [&] { return Tab(out); },
                    [&] { return Number(out, field.Word(3), true); });
}

// Unlike the result rows, a number of -1 is written as "-1" here, and a tab comes before each
// number, so the row has no trailing tab.
std::uint32_t TableRow(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field)
{
    std::uint32_t status = String(manager, out, field.Word(0));
    for (std::uint32_t w = 1; w <= 5 && status == velt::kOk; ++w)
    {
        status = Tab(out);
        if (status == velt::kOk)
            status = Number(out, field.Word(w), false);
    }
    return status;
}

// Has the column order of ResultRowA but another field layout: both string ids come first, in
// words 0 and 1, then both numbers, in words 2 and 3.
std::uint32_t ResultRowB(CVELT_StringManager& manager, InsertOutput& out, const InsertField& field)
{
    return Sequence([&] { return String(manager, out, field.Word(0)); }, [&] { return Tab(out); },
                    [&] { return Number(out, field.Word(2), true); }, [&] { return Tab(out); },
                    [&] { return String(manager, out, kVersusString); }, [&] { return Tab(out); },
                    [&] { return String(manager, out, field.Word(1)); }, [&] { return Tab(out); },
                    [&] { return Number(out, field.Word(3), true); });
}

} // namespace StringInserts
