/*
 * Turns argument text into typed values for the command tree. Parse picks the rules by the
 * descriptor's type: most types copy the token into a bounded work buffer and convert it there,
 * while strings go through ParseString, which handles quotes and escapes. Identifier and string
 * values are copied with the allocator and belong to the caller, which recognises them by
 * CLI_TAG_TEXT. The number and bool parsers also work directly on text that runs on after white
 * space.
 */
#include "CLI/CLIParamRegInfo.h"

#include "CLI/CLIText_local.h"
#include "Memory/IMemory.h"

#include <cfloat>
#include <charconv>
#include <cstring>

namespace
{
constexpr int kWorkBuffer = CLIParamRegInfo::kMaxToken + 1;

// Copies the token at text into work; false when it is empty or longer than the work buffer.
bool CopyToken(const char* text, char* work, int* length)
{
    int n = 0;
    while (!CLIText::EndsToken(text[n]))
    {
        // A token of exactly 255 characters fits with its terminator; a 256th character refuses
        // the token rather than cutting it.
        if (n >= kWorkBuffer - 1)
            return false;
        work[n] = text[n];
        ++n;
    }
    work[n] = 0;
    *length = n;
    return n > 0;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Identifier and enum tokens: letters, digits and '_', not starting with a digit.
bool IsIdentifier(const char* token)
{
    if (!*token || IsDigit(*token))
        return false;
    for (const char* p = token; *p; ++p)
        if (!IsLetter(*p) && !IsDigit(*p) && *p != '_')
            return false;
    return true;
}

char* CopyText(IMemory* allocator, const char* text, int length)
{
    // Without an allocator the result is null, which Parse treats as a failed argument, so
    // identifiers and strings need one.
    if (!allocator)
        return nullptr;
    char* copy = static_cast<char*>(allocator->Alloc(std::uint32_t(length + 1), nullptr, 0));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, std::size_t(length));
    copy[length] = 0;
    return copy;
}

// A string token, quoted or not, collected into out (at most kMaxToken characters). On
// success *end points at the character that ended the token.
bool ParseString(const char* text, char* out, int* length, const char** end)
{
    const char* p = text;
    const bool quoted = *p == '"';
    if (quoted)
        ++p;
    int n = 0;
    const auto add = [&](char c)
    {
        if (n >= CLIParamRegInfo::kMaxToken)
            return false;
        out[n++] = c;
        return true;
    };
    for (;;)
    {
        const char c = *p;
        if (c == 0)
        {
            if (quoted)
                return false;
            break;
        }
        if (!quoted && CLIText::IsSpace(c))
            break;
        if (c == '\\')
        {
            // A backslash takes the next character with it, but only an escaped quote or backslash
            // adds anything to the result: a\nb yields ab. A backslash at the very end is refused.
            const char next = p[1];
            if (next == 0)
                return false;
            if ((next == '"' || next == '\\') && !add(next))
                return false;
            p += 2;
            continue;
        }
        if (c == '"')
        {
            if (!quoted)
                return false;
            ++p;
            // The closing quote must end the token, so "a"b is refused.
            if (!CLIText::EndsToken(*p))
                return false;
            break;
        }
        if (!add(c))
            return false;
        ++p;
    }
    out[n] = 0;
    *length = n;
    *end = p;
    return n > 0;
}
} // namespace

bool CLIParseInt(const char* token, std::int32_t* out)
{
    const char* p = token;
    if (p[0] == '0' && p[1] == 'x')
    {
        p += 2;
        if (CLIText::EndsToken(*p))
            return false;
        std::uint32_t v = 0;
        for (; !CLIText::EndsToken(*p); ++p)
        {
            const int d = HexValue(*p);
            if (d < 0)
                return false;
            // Hex digits fill the 32 bits directly and take no sign: 0x1F gives 1, then 31, and
            // 0xFFFFFFFF ends up as -1.
            v = (v << 4) | std::uint32_t(d);
        }
        *out = std::int32_t(v);
        return true;
    }
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    std::int64_t v = 0;
    bool overflow = false;
    for (; !CLIText::EndsToken(*p); ++p)
    {
        if (!IsDigit(*p))
            return false;
        if (!overflow)
        {
            v = v * 10 + (*p - '0');
            // The limit is one above the largest positive value because -2147483648 is valid; the
            // sign is settled after the loop. So 2147483648 passes here and is refused below,
            // while -2147483648 is accepted. Once overflow is set, v stops growing, which keeps it
            // inside 64 bits, and the loop only goes on checking digits.
            overflow = v > 2147483648LL;
        }
    }
    if (negative)
        v = -v;
    if (overflow || v > 2147483647LL || v < -2147483648LL)
        return false;
    *out = std::int32_t(v);
    return true;
}

bool CLIParseFloat(const char* token, float* out)
{
    char work[kWorkBuffer];
    int length = 0;
    // The copy isolates the token and gives from_chars a definite end when the caller's text
    // continues after white space.
    if (!CopyToken(token, work, &length))
        return false;
    const char* p = work;
    if (*p == '+' || *p == '-')
        ++p;
    bool point = false;
    bool digits = false;
    for (const char* q = p; *q; ++q)
    {
        if (*q == '.')
        {
            if (point)
                return false;
            point = true;
        }
        else if (IsDigit(*q))
            digits = true;
        else
            return false;
    }
    if (!digits)
    {
        // A lone sign or point converts to nothing, as atof gives it.
        *out = 0.0f;
        return true;
    }
    // from_chars accepts a leading minus but not a plus.
    const char* from = work[0] == '+' ? work + 1 : work;
    double d = 0.0;
    const auto result = std::from_chars(from, work + length, d, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != work + length)
        return false;
    // Beyond the rounding midpoint above FLT_MAX the float would be infinite.
    constexpr double kFloatLimit = 0x1.ffffffp+127;
    // The midpoint itself is refused too, since rounding to even would take it to infinity. Values
    // between FLT_MAX and the midpoint are set to FLT_MAX below, which is what rounding to nearest
    // gives.
    if (d >= kFloatLimit || d <= -kFloatLimit)
        return false;
    if (d > double(FLT_MAX) || d < -double(FLT_MAX))
        *out = d > 0 ? FLT_MAX : -FLT_MAX;
    else
        *out = float(d);
    return true;
}

bool CLIParseBool(const char* token, std::uint8_t* out)
{
    char work[kWorkBuffer];
    int length = 0;
    if (!CopyToken(token, work, &length))
        return false;
    if (length == 1 && (work[0] == '0' || work[0] == '1'))
    {
        *out = work[0] == '1' ? 1 : 0;
        return true;
    }
    for (int i = 0; i < length; ++i)
        if (!IsLetter(work[i]))
            return false;
    if (AsciiEqualNoCase(work, "true"))
        *out = 1;
    else if (AsciiEqualNoCase(work, "false"))
        *out = 0;
    else
        return false;
    return true;
}

CLIParamRegInfo::CLIParamRegInfo(CLINode* owner, const char* argName, std::uint32_t argType, bool isOptional)
    : node(owner), name(argName), type(argType), optional(isOptional)
{
}

bool CLIParamRegInfo::Parse(const char** cursor, CLIValue* value, IMemory* allocator) const
{
    // *cursor is written only on success, so after a failure the caller still points at the
    // refused token. For "5 x" the token length is 1 and the cursor moves by 2, to x.
    const char* text = *cursor;
    char work[kWorkBuffer];
    int length = 0;
    const char* end = nullptr;
    switch (type)
    {
        case CLI_PARAM_INT:
            if (!CopyToken(text, work, &length) || !CLIParseInt(work, &value->i))
                return false;
            value->tag = CLI_TAG_INT;
            break;
        case CLI_PARAM_FLOAT:
            if (!CopyToken(text, work, &length) || !CLIParseFloat(work, &value->f))
                return false;
            value->tag = CLI_TAG_FLOAT;
            break;
        case CLI_PARAM_BOOL:
            if (!CopyToken(text, work, &length))
                return false;
            value->b = 0;
            if (!CLIParseBool(work, &value->b))
                return false;
            value->tag = CLI_TAG_BOOL;
            break;
        case CLI_PARAM_IDENT:
            if (!CopyToken(text, work, &length) || !IsIdentifier(work))
                return false;
            value->text = CopyText(allocator, work, length);
            if (!value->text)
                return false;
            value->tag = CLI_TAG_TEXT;
            break;
        case CLI_PARAM_STRING:
            // length counts the characters collected, not those read, so this case moves the
            // cursor from end and returns on its own. A quoted "a b" takes five characters of text
            // but has length 3.
            if (!ParseString(text, work, &length, &end))
                return false;
            value->text = CopyText(allocator, work, length);
            if (!value->text)
                return false;
            value->tag = CLI_TAG_TEXT;
            *cursor = end + 1;
            return true;
        case CLI_PARAM_ENUM:
        {
            if (!CopyToken(text, work, &length) || !IsIdentifier(work))
                return false;
            // The first entry whose name matches wins if a name was added twice. The value is
            // stored as an integer, so handlers get the number and not the name.
            const CLIEnumEntry* entry = firstEnum;
            while (entry && !AsciiEqualNoCase(entry->name, work))
                entry = entry->next;
            if (!entry)
                return false;
            value->tag = CLI_TAG_INT;
            value->i = std::int32_t(entry->value);
            break;
        }
        default:
            return false;
    }
    *cursor = text + length + 1;
    return true;
}
