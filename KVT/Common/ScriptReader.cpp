/*
 * Splits a text buffer into lines of upper-cased tokens and converts tokens to numbers, vectors
 * and packed colours. ScriptReader_Begin attaches the buffer, then each ScriptReader_NextLine call
 * replaces the reader's token list with that of the next line. The argument functions read that
 * list from its third token on and fall back to a default when the line is too short. The number
 * parsers take the leading number of a string and ignore what follows it, saturating instead of
 * overflowing.
 */
#include "Common/ScriptReader.h"

#include "Common/Colour.h"
#include "Host/AsciiText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Leading white space and an optional sign, as the C conversions take them; true for '-'.
bool SkipSpaceAndSign(const char*& p)
{
    while (IsCSpace(*p))
        ++p;
    // At most one sign is consumed, and p moves past it even when it is a plus.
    if (*p == '+' || *p == '-')
        return *p++ == '-';
    return false;
}

// Rough decimal magnitude (power of ten of the first significant digit) of a number that
// from_chars found out of range, to tell an overflow from an underflow.
long DecimalMagnitude(const char* p, const char* end)
{
    // For "0.00123e5" there are no integer digits and two leading fraction zeros, so the result is
    // -(2 + 1) + 5 = 2, matching 1.23e2.
    long intDigits = 0;
    long leadingFracZeros = 0;
    while (p < end && *p == '0')
        ++p;
    while (p < end && IsDigit(*p))
    {
        ++intDigits;
        ++p;
    }
    bool seenSignificant = intDigits > 0;
    if (p < end && *p == '.')
    {
        ++p;
        while (p < end && IsDigit(*p))
        {
            if (!seenSignificant && *p == '0')
                ++leadingFracZeros;
            else
                seenSignificant = true;
            ++p;
        }
    }
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        while (p < end && IsDigit(*p))
        {
            // Further digits are skipped once the exponent reaches 100000, which keeps it below a
            // million and clear of overflow however long the text is.
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negative)
            exponent = -exponent;
    }
    return (intDigits > 0 ? intDigits - 1 : -(leadingFracZeros + 1)) + exponent;
}

// A null reader counts as a line with too few tokens, so the argument functions return their
// defaults for it.
bool TokenCountNeeded(const ScriptReader* reader, std::uint32_t needed)
{
    return reader != nullptr && reader->tokenCount >= needed;
}

// Token i as a float times 255, truncated, then its low 8 bits. The value is clamped to the i32
// range in floating point first (NaN gives 0), so the truncation is always defined.
std::uint32_t Channel255(const ScriptReader* reader, std::uint32_t i)
{
    // The low byte wraps and does not clamp: 0.5 gives 127 and 1 gives 255, but 2 gives 510 and so
    // 254, and -1 gives 1.
    const double v = static_cast<double>(Script_ParseFloat(reader->tokens[i])) * 255.0;
    std::int32_t n = 0;
    if (v >= 2147483647.0)
        n = std::numeric_limits<std::int32_t>::max();
    else if (v <= -2147483648.0)
        n = std::numeric_limits<std::int32_t>::min();
    else if (v == v)
        n = static_cast<std::int32_t>(v);
    return static_cast<std::uint32_t>(n) & 0xFFu;
}

} // namespace

// Reads decimal digits up to the first other character, so "12abc" is 12, "0x10" is 0 and text
// without digits is 0.
std::int32_t Script_ParseInt(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    const bool negative = SkipSpaceAndSign(p);
    // The magnitude stops at 2^31, which is enough to saturate either way.
    constexpr std::int64_t kLimit = -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
    std::int64_t magnitude = 0;
    for (; IsDigit(*p); ++p)
    {
        // Capping after every digit keeps the product near 2^31 * 10, far inside 64 bits, for any
        // number of digits.
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > kLimit)
            magnitude = kLimit;
    }
    // -2^31 is itself a valid result, so the negative side needs no further clamp. The positive
    // side does: "2147483648" returns 2147483647.
    if (negative)
        return static_cast<std::int32_t>(-magnitude);
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(magnitude);
}

float Script_ParseFloat(const char* text)
{
    if (text == nullptr)
        return 0.0f;
    const char* p = text;
    const bool negative = SkipSpaceAndSign(p);
    const char* end = p + std::strlen(p);

    double value = 0.0;
    std::from_chars_result result{};
    // from_chars does not accept a 0x prefix, so it is detected and stepped over here. "0x1.8p1"
    // is read from "1.8p1" and gives 3.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
    {
        result = std::from_chars(p + 2, end, value, std::chars_format::hex);
        if (result.ec == std::errc::invalid_argument)
            return negative ? -0.0f : 0.0f; // "0x" alone reads as the 0 before it
    }
    else
    {
        result = std::from_chars(p, end, value, std::chars_format::general);
    }
    if (result.ec == std::errc::invalid_argument)
        return 0.0f;
    // from_chars leaves value untouched in this case and does not say which way the range was
    // missed, so the text is examined again.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Overflow saturates to infinity and underflow goes to zero, as the C conversion does.
        bool overflow = false;
        if (hex)
        {
            const char* e = p + 2;
            while (e < end && *e != 'p' && *e != 'P')
                ++e;
            // A hexadecimal number out of range is taken as an underflow when its p exponent has a
            // minus sign, and as an overflow otherwise.
            overflow = !(e + 1 < end && e[1] == '-');
        }
        else
        {
            // "1e400" has magnitude 400 and becomes infinity; "1e-400" has -400 and becomes 0.
            overflow = DecimalMagnitude(p, end) > 0;
        }
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (negative)
        value = -value;
    // Converting a finite double beyond the float range is undefined in C++, so such values, 1e39
    // for instance, become infinity explicitly. Values already infinite or NaN go to the plain
    // conversion.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Line ends are matched in the switch because the range test below would otherwise class them as
// blanks. Bytes from 0x80 up are blanks, so outside quotes a non-ASCII character separates words.
ScriptCharClass ScriptReader_CharClass(std::uint8_t byte)
{
    switch (byte)
    {
        case 0x0A:
        case 0x0D:
            return ScriptCharClass::EndOfLine;
        case '"':
            return ScriptCharClass::Quote;
        case ',':
            return ScriptCharClass::Comma;
        case '<':
        case '>':
        case '=':
        case '{':
        case '}':
            return ScriptCharClass::Single;
        default:
            break;
    }
    if (byte <= 0x20 || byte >= 0x80)
        return ScriptCharClass::Blank;
    return ScriptCharClass::Word;
}

// Keeps a pointer to the data and copies nothing, so the buffer must outlive the reading. Null
// data is treated as empty, and the first NextLine then returns false.
void ScriptReader_Begin(ScriptReader* reader, const void* data, std::uint32_t size)
{
    reader->buffer = static_cast<const char*>(data);
    reader->size = data != nullptr ? size : 0;
    reader->position = 0;
    reader->tokenCount = 0;
    reader->text[0] = '\0';
}

// True means a line was consumed, not that it holds tokens: a blank line gives true with
// tokenCount 0, and CR LF counts as a line end followed by an empty line. The line speed = "a b"
// gives SPEED, = and A B. Text and token pointers are reused, so tokens from the previous line are
// invalid after this call.
bool ScriptReader_NextLine(ScriptReader* reader)
{
    enum class Mode
    {
        Between,
        Quoted,
        Word
    };

    reader->tokenCount = 0;
    if (reader->buffer == nullptr || reader->position >= reader->size)
        return false;

    std::uint32_t index = 0;
    Mode mode = Mode::Between;
    // Whether the current token is kept. A token that would be the 33rd, or would start where its
    // NUL no longer fits (index 255 and beyond), is read to its end and dropped, so the text is
    // never written past its last byte.
    bool keep = false;

    const auto startToken = [&]
    {
        keep = reader->tokenCount < kScriptMaxTokens && index < kScriptTextSize - 1;
        if (keep)
            reader->tokens[reader->tokenCount] = &reader->text[index];
    };
    const auto store = [&](char c)
    {
        // Stops one byte short of the end so that endToken has room for the NUL. A token too long
        // for the remaining space is cut off, not dropped.
        if (keep && index < kScriptTextSize - 1)
            reader->text[index++] = AsciiUpper(c);
    };
    const auto endToken = [&]
    {
        if (keep)
        {
            reader->text[index++] = '\0';
            ++reader->tokenCount;
        }
        keep = false;
        mode = Mode::Between;
    };

    bool lineEnded = false;
    while (!lineEnded && reader->position < reader->size)
    {
        const char c = reader->buffer[reader->position];
        const ScriptCharClass cls = ScriptReader_CharClass(static_cast<std::uint8_t>(c));
        switch (mode)
        {
            case Mode::Between:
                ++reader->position;
                if (cls == ScriptCharClass::EndOfLine)
                {
                    lineEnded = true;
                }
                else if (cls == ScriptCharClass::Quote)
                {
                    // The quote itself is not stored, so a pair of quotes with nothing between
                    // them still yields an empty token.
                    startToken();
                    mode = Mode::Quoted;
                }
                else if (cls == ScriptCharClass::Single)
                {
                    // Needs room for the character and its NUL together; without it the character
                    // is skipped and no token is added.
                    if (reader->tokenCount < kScriptMaxTokens && index < kScriptTextSize - 2)
                    {
                        reader->tokens[reader->tokenCount++] = &reader->text[index];
                        reader->text[index++] = c;
                        reader->text[index++] = '\0';
                    }
                }
                else if (cls == ScriptCharClass::Word)
                {
                    startToken();
                    mode = Mode::Word;
                    store(c);
                }
                break;
            case Mode::Quoted:
                ++reader->position;
                if (cls == ScriptCharClass::Quote)
                {
                    endToken();
                }
                else if (cls == ScriptCharClass::EndOfLine)
                {
                    endToken();
                    lineEnded = true;
                }
                else
                {
                    // Blanks, commas and the single-character symbols are ordinary text inside
                    // quotes. A missing closing quote ends the token at the line end.
                    store(c);
                }
                break;
            case Mode::Word:
                // The position advances only for word bytes. In a=b the = ends A unconsumed, and
                // the next pass in Between makes it a token of its own. Between always consumes a
                // byte, so the loop cannot stall.
                if (cls == ScriptCharClass::Word)
                {
                    ++reader->position;
                    store(c);
                }
                else
                {
                    endToken(); // the byte is looked at again between tokens
                }
                break;
        }
    }
    // The buffer may end without a line end, in which case the last token is still open and must
    // be terminated and counted here.
    if (mode != Mode::Between)
        endToken();
    return true;
}

// Gives an empty string for an index past the line's tokens, so callers can compare or parse the
// result without a null check.
const char* ScriptReader_Token(const ScriptReader* reader, std::uint32_t index)
{
    if (reader == nullptr || index >= reader->tokenCount || index >= kScriptMaxTokens)
        return "";
    return reader->tokens[index];
}

bool ScriptReader_ArgBool(const ScriptReader* reader)
{
    // A line with no third token means true, so a bare name switches its option on. Otherwise the
    // token is parsed as a number, and a word such as TRUE reads as 0, hence false.
    if (!TokenCountNeeded(reader, 3))
        return true;
    return Script_ParseInt(reader->tokens[2]) != 0;
}

std::int32_t ScriptReader_ArgInt(const ScriptReader* reader)
{
    if (!TokenCountNeeded(reader, 3))
        return 0;
    return Script_ParseInt(reader->tokens[2]);
}

float ScriptReader_ArgFloat(const ScriptReader* reader)
{
    if (!TokenCountNeeded(reader, 3))
        return 0.0f;
    return Script_ParseFloat(reader->tokens[2]);
}

Vec4 ScriptReader_ArgVec3(const ScriptReader* reader)
{
    // All three components must be present; a line with one or two of them gives the default
    // vector, not a partly filled one.
    if (!TokenCountNeeded(reader, 5))
        return Vec4{};
    return Vec4{Script_ParseFloat(reader->tokens[2]), Script_ParseFloat(reader->tokens[3]),
                Script_ParseFloat(reader->tokens[4]), 0.0f};
}

// All four channels are required, red first, and are packed with red in the low byte: 255 0 0 128
// gives 0x800000FF. Values are not masked, so each must lie in 0 to 255 to stay in its own byte.
std::uint32_t ScriptReader_ArgColourInt(const ScriptReader* reader)
{
    if (!TokenCountNeeded(reader, 6))
        return 0x80808080u;
    const auto r = static_cast<std::uint32_t>(Script_ParseInt(reader->tokens[2]));
    const auto g = static_cast<std::uint32_t>(Script_ParseInt(reader->tokens[3]));
    const auto b = static_cast<std::uint32_t>(Script_ParseInt(reader->tokens[4]));
    const auto a = static_cast<std::uint32_t>(Script_ParseInt(reader->tokens[5]));
    return (a << 24) | (b << 16) | (g << 8) | r;
}

std::uint32_t ScriptReader_ArgColour255(const ScriptReader* reader)
{
    if (!TokenCountNeeded(reader, 5))
        return 0x80808080u;
    // Alpha is fixed at 0x80 and a fourth value is ignored. The values 1 0.5 0 give 0x80007FFF.
    return 0x80000000u | (Channel255(reader, 4) << 16) | (Channel255(reader, 3) << 8) | Channel255(reader, 2);
}

std::uint32_t* ScriptReader_ArgColourFloat(const ScriptReader* reader, std::uint32_t* out)
{
    // Each channel starts at 0x80, so a line with three values keeps that alpha and a shorter line
    // gives 0x80808080. out must not be null; it is returned so the call can be used as an
    // argument.
    std::uint32_t r = 0x80, g = 0x80, b = 0x80, a = 0x80;
    if (TokenCountNeeded(reader, 5))
    {
        r = Colour_FloatToChannel(Script_ParseFloat(reader->tokens[2]));
        g = Colour_FloatToChannel(Script_ParseFloat(reader->tokens[3]));
        b = Colour_FloatToChannel(Script_ParseFloat(reader->tokens[4]));
    }
    if (TokenCountNeeded(reader, 6))
        a = Colour_FloatToChannel(Script_ParseFloat(reader->tokens[5]));
    *out = (a << 24) | (b << 16) | (g << 8) | r;
    return out;
}
