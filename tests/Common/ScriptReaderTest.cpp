/*
 * Checks a reader that splits script text into lines of upper-case tokens, and the accessors that
 * turn those tokens into numbers, vectors and colours. Begin attaches a reader to a text, each
 * NextLine call replaces the tokens with those of the next line, and the accessors then read the
 * current line, with the value starting at the third token after the keyword and the equals sign.
 * The reader keeps only a pointer to the text, so the text has to outlive it. The cases lean on
 * the limits: full buffers, short lines, numbers out of range and a locale with a decimal comma.
 */
#include "Common/ScriptReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using Line = std::vector<std::string>;

// Every line of a text as its tokens.
std::vector<Line> ReadAll(const std::string& text)
{
    ScriptReader reader;
    ScriptReader_Begin(&reader, text.data(), static_cast<std::uint32_t>(text.size()));
    std::vector<Line> lines;
    while (ScriptReader_NextLine(&reader))
    {
        Line line;
        // Copies the token into a string, because the next NextLine call reuses the reader's
        // storage.
        for (std::uint32_t i = 0; i < reader.tokenCount; ++i)
            line.emplace_back(reader.tokens[i]);
        lines.push_back(line);
        // A reader that stopped advancing would loop here for ever; the cap turns that into a
        // failed comparison.
        if (lines.size() > 1000)
            break;
    }
    return lines;
}

// A reader on one line, kept with the text it points into.
struct OneLine
{
    explicit OneLine(std::string line) : text(std::move(line))
    {
        // The reader points into this object's own text, so a OneLine must stay where it was
        // built; a copy's reader would still point into the first object.
        ScriptReader_Begin(&reader, text.data(), static_cast<std::uint32_t>(text.size()));
        // The result is dropped on purpose: for an empty text it is false and leaves tokenCount at
        // 0, which is what the short-line cases need.
        ScriptReader_NextLine(&reader);
    }
    // On a temporary OneLine the pointer holds until the end of the full expression, long enough
    // for the accessor call around it but not for storing.
    const ScriptReader* R() const { return &reader; }
    std::string text;
    ScriptReader reader;
};

// A reader followed by guard bytes that must stay untouched.
struct GuardedReader
{
    ScriptReader reader;
    // Lies directly behind the reader, so a write running off its end changes these bytes.
    unsigned char guard[64];
};

} // namespace

TEST(ScriptReader, SplitsLinesIntoTokens)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<Line> want;
    };
    // CR and LF each end a line by themselves, so "a\r\nb\r\n" gives four lines, two of them
    // empty. The literals with high bytes are split because a hex escape would swallow a following
    // b or c as another digit, and the one with a NUL passes its length, 7, because a plain C
    // string would end there.
    const Case kCases[] = {
        {"keyword, equals, value", "speed = 5\n", {{"SPEED", "=", "5"}}},
        {"quoted text keeps blanks and commas", "\"a, b\"\n", {{"A, B"}}},
        {"comma separates", "x,y", {{"X", "Y"}}},
        {"blank separates", "x y", {{"X", "Y"}}},
        {"singles need no blanks", "a=b", {{"A", "=", "B"}}},
        {"braces", "{x}<>", {{"{", "X", "}", "<", ">"}}},
        {"empty line", "\n", {{}}},
        {"line of blanks", " \t \x01\n", {{}}},
        {"last line without an end", "a\nb c", {{"A"}, {"B", "C"}}},
        {"CR LF gives an empty line", "a\r\nb\r\n", {{"A"}, {}, {"B"}, {}}},
        {"unterminated quote ends with its line", "\"ab c\nd", {{"AB C"}, {"D"}}},
        {"quote at the end of the buffer", "x \"q", {{"X", "Q"}}},
        {"empty quoted token", "\"\" a", {{"", "A"}}},
        {"quote ends a word", "ab\"cd\"", {{"AB", "CD"}}},
        {"high bytes and NUL are blanks",
         std::string("a\x80"
                     "b\xFF"
                     "c\0d",
                     7),
         {{"A", "B", "C", "D"}}},
        {"0x7F is a word byte",
         "a\x7F"
         "b",
         {{"A\x7F"
           "B"}}},
        {"only a..z change case", "aZ_9[", {{"AZ_9["}}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadAll(c.text), c.want);
    }
}

TEST(ScriptReader, NextLineIsFalseOnlyAtTheEnd)
{
    ScriptReader reader;
    ScriptReader_Begin(&reader, "", 0);
    EXPECT_FALSE(ScriptReader_NextLine(&reader));

    const char text[] = "\n";
    ScriptReader_Begin(&reader, text, 1);
    EXPECT_TRUE(ScriptReader_NextLine(&reader));
    // True with no tokens means an empty line and false means the end of the text, so callers have
    // to go by the result, not by the count.
    EXPECT_EQ(reader.tokenCount, 0u);
    EXPECT_FALSE(ScriptReader_NextLine(&reader));
    EXPECT_EQ(reader.tokenCount, 0u);

    ScriptReader_Begin(&reader, nullptr, 10);
    EXPECT_FALSE(ScriptReader_NextLine(&reader));
}

TEST(ScriptReader, CharClasses)
{
    struct Case
    {
        std::uint8_t byte;
        ScriptCharClass want;
    };
    // The pairs 0x20 and 0x21, and 0x7F and 0x80, sit on both sides of the borders between blanks
    // and word bytes.
    const Case kCases[] = {
        {0x0A, ScriptCharClass::EndOfLine}, {0x0D, ScriptCharClass::EndOfLine},
        {'"', ScriptCharClass::Quote},      {',', ScriptCharClass::Comma},
        {'=', ScriptCharClass::Single},     {'}', ScriptCharClass::Single},
        {0x00, ScriptCharClass::Blank},     {0x20, ScriptCharClass::Blank},
        {0x80, ScriptCharClass::Blank},     {0xFF, ScriptCharClass::Blank},
        {0x21, ScriptCharClass::Word},      {0x7F, ScriptCharClass::Word},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ScriptReader_CharClass(c.byte), c.want) << int(c.byte);
}

TEST(ScriptReader, LongLinesStayInsideTheReader)
{
    const auto words = [](int count, int length)
    {
        std::string line;
        for (int i = 0; i < count; ++i)
            line += std::string(length, static_cast<char>('a' + i % 26)) + " ";
        return line;
    };
    struct Case
    {
        const char* what;
        std::string line;
        std::uint32_t tokens;
        std::size_t lastLength;
    };
    // Tokens share 256 bytes, each followed by its NUL, and at most 32 are kept. After 252 letters
    // and a NUL the '=' starts at index 253 and is kept; one letter more moves it to 254 and it is
    // dropped. After 255 letters the NUL takes the last byte and the quoted token has nowhere to
    // start.
    const Case kCases[] = {
        {"40 tokens keep 32", words(40, 1), 32, 1},
        {"255 one-letter tokens keep 32", words(255, 1), 32, 1},
        {"300-character word is cut at 255", std::string(300, 'w'), 1, 255},
        // Twelve tokens of 20 letters fill 252 bytes; the 13th is cut to 3 letters, its NUL lands in
        // the last byte, and the rest start past it and are dropped.
        {"words that overflow the text", words(20, 20), 13, 3},
        {"singles near the end are dropped", std::string(253, 'w') + "= = =", 1, 253},
        {"quoted token that cannot start", std::string(255, 'w') + " \"q\"", 1, 255},
        {"single at index 253 fits", std::string(252, 'w') + "=", 2, 1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const std::string text = c.line + "\nnext line\n";
        GuardedReader g;
        // Fills the reader as well as the guard, so Begin and NextLine cannot lean on memory that
        // happens to be zero.
        std::memset(&g, 0xAA, sizeof g);
        ScriptReader_Begin(&g.reader, text.data(), static_cast<std::uint32_t>(text.size()));
        ASSERT_TRUE(ScriptReader_NextLine(&g.reader));
        ASSERT_EQ(g.reader.tokenCount, c.tokens);
        // The length is right only if the last token was cut at the expected place and its NUL was
        // written.
        EXPECT_EQ(std::strlen(g.reader.tokens[c.tokens - 1]), c.lastLength);
        for (unsigned char byte : g.guard)
            ASSERT_EQ(byte, 0xAA);
        // The rest of the long line was consumed: the next call reads the next line.
        ASSERT_TRUE(ScriptReader_NextLine(&g.reader));
        ASSERT_EQ(g.reader.tokenCount, 2u);
        EXPECT_STREQ(g.reader.tokens[0], "NEXT");
    }
}

TEST(ScriptReader, ValueAccessors)
{
    EXPECT_EQ(ScriptReader_ArgInt(OneLine("speed = 5").R()), 5);
    EXPECT_EQ(ScriptReader_ArgInt(OneLine("n = 99999999999").R()), 2147483647);
    EXPECT_EQ(ScriptReader_ArgInt(OneLine("n = -99999999999").R()), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ScriptReader_ArgInt(OneLine("n = -12abc").R()), -12);
    EXPECT_EQ(ScriptReader_ArgInt(OneLine("n = abc").R()), 0);
    EXPECT_FLOAT_EQ(ScriptReader_ArgFloat(OneLine("f = 1.5").R()), 1.5f);

    EXPECT_TRUE(ScriptReader_ArgBool(OneLine("b = 1").R()));
    EXPECT_FALSE(ScriptReader_ArgBool(OneLine("b = 0").R()));
    EXPECT_FALSE(ScriptReader_ArgBool(OneLine("b = TRUE").R())); // not a number

    const Vec4 v = ScriptReader_ArgVec3(OneLine("pos = 1 -2.5 3e1 9").R());
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.z, 30.0f);
    EXPECT_EQ(v.w, 0.0f);

    // The values are shifted into place without a mask, the first one lowest, so 256 in the first
    // place spills into the second byte as 0x100.
    EXPECT_EQ(ScriptReader_ArgColourInt(OneLine("c = 256 0 0 0").R()), 0x00000100u);
    EXPECT_EQ(ScriptReader_ArgColourInt(OneLine("c = 1 2 3 4").R()), 0x04030201u);
    // Each value is multiplied by 255 and its low 8 bits are kept: 1 gives 0xFF, 2 gives 510 =
    // 0x1FE and so 0xFE, -1 gives -255 and so 0x01. The top byte is 0x80 whatever the line says.
    EXPECT_EQ(ScriptReader_ArgColour255(OneLine("c = 1 2 -1").R()), 0x8001FEFFu);

    std::uint32_t colour = 0;
    EXPECT_EQ(ScriptReader_ArgColourFloat(OneLine("c = 1 0.5 0 2").R(), &colour), &colour);
    // Here 1.0 stands for 0x80: 0.5 * 128 = 0x40, and the alpha 2 * 128 = 256 is held at 0xFF.
    EXPECT_EQ(colour, 0xFF004080u);
    ScriptReader_ArgColourFloat(OneLine("c = 1 0.5 0").R(), &colour);
    EXPECT_EQ(colour, 0x80004080u); // alpha needs a sixth token
}

TEST(ScriptReader, ShortLinesGiveDefaults)
{
    for (const char* line : {"", "speed", "speed =", "c = 1 2", "c = 1 2 3"})
    {
        SCOPED_TRACE(line);
        const OneLine l(line);
        const std::uint32_t n = l.reader.tokenCount;
        // A missing value counts as true, so a bare keyword switches its option on, whereas ArgInt
        // and ArgFloat give 0 for the same line.
        EXPECT_EQ(ScriptReader_ArgBool(&l.reader), n < 3 ? true : Script_ParseInt(l.reader.tokens[2]) != 0);
        if (n < 3)
        {
            EXPECT_EQ(ScriptReader_ArgInt(&l.reader), 0);
            EXPECT_EQ(ScriptReader_ArgFloat(&l.reader), 0.0f);
        }
        if (n < 5)
        {
            const Vec4 v = ScriptReader_ArgVec3(&l.reader);
            EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0);
            EXPECT_EQ(ScriptReader_ArgColour255(&l.reader), 0x80808080u);
            std::uint32_t colour = 0;
            EXPECT_EQ(*ScriptReader_ArgColourFloat(&l.reader, &colour), 0x80808080u);
        }
        // Stands outside the check for five tokens because this accessor needs six: even "c = 1 2
        // 3" gives the default, as its alpha is missing.
        EXPECT_EQ(ScriptReader_ArgColourInt(&l.reader), 0x80808080u);
        // Index n is one past the last token; it gives an empty string, not a null pointer.
        EXPECT_STREQ(ScriptReader_Token(&l.reader, n), "");
    }
}

TEST(ScriptReader, OutOfRangeFloatsClampBeforeConversion)
{
    std::uint32_t colour = 0;
    ScriptReader_ArgColourFloat(OneLine("c = 1e10 -1e10 NAN 1e30").R(), &colour);
    EXPECT_EQ(colour, 0xFF0000FFu);
    // The float channels are cut, not rounded: 0.999 * 128 = 127.87 gives 0x7F. Infinities and the
    // negative alpha go to the nearest end of 0..255.
    ScriptReader_ArgColourFloat(OneLine("c = INF -INF 0.999 -0.5").R(), &colour);
    EXPECT_EQ(colour, 0x007F00FFu);
    // Colour255 takes the low 8 bits of the value clamped to the i32 range.
    EXPECT_EQ(ScriptReader_ArgColour255(OneLine("c = 1e10 -1e10 NAN").R()), 0x800000FFu);
}

TEST(ScriptReader, NumberConversions)
{
    struct IntCase
    {
        const char* text;
        std::int32_t want;
    };
    // Text past the first non-digit is ignored and values beyond 32 bits stop at the nearest
    // limit. The row of leading zeros has more digits than any 32-bit number yet is still 17, so
    // overflow must be judged by value, not by length.
    const IntCase kInts[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-12ABC", -12},
        {"  9", 9},
        {"", 0},
        {"-", 0},
        {"X1", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", std::numeric_limits<std::int32_t>::min()},
        {"0000000000000000000017", 17},
        {"1.9", 1},
    };
    for (const IntCase& c : kInts)
        EXPECT_EQ(Script_ParseInt(c.text), c.want) << c.text;
    EXPECT_EQ(Script_ParseInt(nullptr), 0);

    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct FloatCase
    {
        const char* text;
        float want;
    };
    // 1E40 fits a double but not a float, and 1E400 fits neither; both must give infinity, as both
    // tiny values give 0. An exponent without digits is left out, so 1E is 1, and the hexadecimal
    // form 0X1P4 is 1 * 2^4 = 16.
    const FloatCase kFloats[] = {
        {"1.5", 1.5f},    {"-2.25E1", -22.5f}, {".5", 0.5f},     {"+3", 3.0f},    {"  4", 4.0f},
        {"1.5ABC", 1.5f}, {"ABC", 0.0f},       {"", 0.0f},       {"-", 0.0f},     {"1E40", kInf},
        {"-1E40", -kInf}, {"1E-50", 0.0f},     {"1E-400", 0.0f}, {"1E400", kInf}, {"0X1P4", 16.0f},
        {"0X", 0.0f},     {"INF", kInf},       {"5.", 5.0f},     {"1E", 1.0f},    {"0.1", 0.1f},
    };
    for (const FloatCase& c : kFloats)
        EXPECT_EQ(Script_ParseFloat(c.text), c.want) << c.text;
    // NaN is not equal even to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(Script_ParseFloat("NAN")));
    EXPECT_EQ(Script_ParseFloat(nullptr), 0.0f);
}

namespace
{

// Switches LC_NUMERIC to a locale whose decimal mark is a comma: an installed one, or else one
// compiled from the system's locale sources into a temporary folder. Null when neither works.
const char* UseCommaLocale()
{
    static const char* const kNames[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    for (const char* name : kNames)
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            return name;
    // A folder of this run's own, so parallel runs never share a half-written locale.
    const std::string folder = ::testing::TempDir() + "kvt-locale-" + std::to_string(std::random_device{}());
    const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    const bool built = std::system(command.c_str()) == 0;
    const char* found = nullptr;
    if (built)
    {
        // LOCPATH tells setlocale where to find the compiled locale, and is set only around that
        // one call so that later lookups use the system's folders again.
        setenv("LOCPATH", folder.c_str(), 1);
        found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        unsetenv("LOCPATH");
    }
    // The loaded locale stays mapped; its files are no longer needed.
    std::system(("rm -rf '" + folder + "'").c_str());
    // Any result but null means LC_NUMERIC is already switched and the caller has to restore it;
    // the text itself serves only for messages.
    return found != nullptr ? "de_DE.UTF-8 (compiled)" : nullptr;
}

} // namespace

TEST(ScriptReader, FloatsIgnoreTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string that the query returned, so the name is
    // copied before the locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    const char* found = UseCommaLocale();
    if (found == nullptr)
        GTEST_SKIP() << "no comma-decimal locale available";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << found;
    // Both values are read while the comma is in force; a conversion that followed the locale
    // would stop at the point and give 1 and 2. The old locale is restored before the comparisons,
    // so a mismatch does not carry the comma into other tests.
    const float value = ScriptReader_ArgFloat(OneLine("f = 1.5").R());
    const float parsed = Script_ParseFloat("2.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(value, 1.5f) << found;
    EXPECT_EQ(parsed, 2.25f) << found;
}
