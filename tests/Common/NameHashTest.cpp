/*
 * Checks the CRC-32 and a case-folding name hash against fixed values, and the CRC also against
 * BitLoop, a slow reference. Known values pin short names, then random buffers at sixteen start
 * offsets compare the pointer, C string and wide string calls with that reference. The CRC is
 * expected as it stands after the last byte, with no inversion, so one call's result can be the
 * next call's initial value.
 */
#include "Common/NameHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

std::uint32_t CrcOf(const std::string& text, std::uint32_t initial)
{
    return Crc32(text.data(), static_cast<std::uint32_t>(text.size()), initial);
}

// The reflected CRC-32 a bit at a time, the form every path must match.
std::uint32_t BitLoop(const std::uint8_t* p, std::size_t n, std::uint32_t c)
{
    // Each byte goes in at the low end and eight shifts carry it out; a 1 leaving at the bottom
    // brings in the constant. With n = 0 the initial value comes back unchanged, as the known
    // value for the empty text also expects.
    for (std::size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

} // namespace

TEST(NameHash, TableEntriesAreTheReflectedCrcTable)
{
    EXPECT_EQ(Crc32TableEntry(0), 0x00000000u);
    EXPECT_EQ(Crc32TableEntry(1), 0x77073096u);
    // 128 has only bit 7 set, so seven shifts bring it down to 1 without the constant and the
    // eighth leaves the constant itself.
    EXPECT_EQ(Crc32TableEntry(128), 0xEDB88320u);
    EXPECT_EQ(Crc32TableEntry(255), 0x2D02EF8Du);
}

TEST(NameHash, Crc32KnownValues)
{
    struct Case
    {
        const char* text;
        std::uint32_t initial;
        std::uint32_t want;
    };
    const Case kCases[] = {
        {"abc", 0, 0xCA6598D0u},
        {"Main Menu", 0, 0x22FE46DCu},
        {"123456789", 0, 0x2DFD2D88u},
        {"English", 0, 0x7E52E4E2u},
        {"US", 0, 0x35AEA95Fu},
        {"French", 0, 0x191B6ACBu},
        {"German", 0, 0x145AE434u},
        {"Japanese", 0, 0x96C3FC51u},
        // From all ones the complement is the common zip CRC (0x352441C2, 0xCBF43926).
        {"abc", 0xFFFFFFFFu, ~0x352441C2u},
        {"123456789", 0xFFFFFFFFu, ~0xCBF43926u},
        {"", 0x12345678u, 0x12345678u},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CrcOf(c.text, c.initial), c.want);
    }
}

TEST(NameHash, Crc32ChainsAcrossPieces)
{
    const std::string text = "Textures\\Pitch_Grass01.FSH";
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(CrcOf(text.substr(cut), CrcOf(text.substr(0, cut), 0)), CrcOf(text, 0)) << cut;
}

TEST(NameHash, EveryPathMatchesTheBitLoop)
{
    std::mt19937 random(99);
    // Room for the largest reach: offset 15 plus 4096 bytes is 4111, and offset 15 plus 2048 units
    // is 2063.
    std::vector<std::uint8_t> bytes(4096 + 16 + 1);
    std::vector<char16_t> units(2048 + 16 + 1);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(1 + random() % 255); // no NUL inside a name
    for (char16_t& u : units)
        u = static_cast<char16_t>(1 + random() % 0xFFFF);
    for (std::size_t align = 0; align < 16; ++align)
        for (int i = 0; i < 40; ++i)
        {
            // The first twenty rounds take the lengths 0 to 19 in order, so each short length
            // meets each offset; the rest are random, up to 4096.
            const std::size_t n = i < 20 ? static_cast<std::size_t>(i) : random() % 4097;
            const std::uint32_t initial = i % 2 == 0 ? 0u : static_cast<std::uint32_t>(random());
            SCOPED_TRACE(testing::Message() << "align " << align << " length " << n);
            const std::uint8_t* p = bytes.data() + align;
            ASSERT_EQ(Crc32(p, static_cast<std::uint32_t>(n), initial), BitLoop(p, n, initial));

            // The copy supplies the ending NUL that Crc32_Key stops at; a NUL among the random
            // bytes would cut the name short of n.
            std::string name(reinterpret_cast<const char*>(p), n);
            ASSERT_EQ(Crc32_Key(name.c_str()), BitLoop(p, n, 0));

            const std::size_t count = n / 2;
            std::vector<std::uint8_t> lowFirst;
            for (std::size_t k = 0; k < count; ++k)
            {
                // Spells each unit out low byte first, so the reference does not depend on the
                // byte order of the machine.
                lowFirst.push_back(static_cast<std::uint8_t>(units[align + k] & 0xFF));
                lowFirst.push_back(static_cast<std::uint8_t>(units[align + k] >> 8));
            }
            ASSERT_EQ(Crc32_KeyWide(units.data() + align, count),
                      BitLoop(lowFirst.data(), lowFirst.size(), 0));
        }
}

TEST(NameHash, KeysOfTextsAndWideTexts)
{
    EXPECT_EQ(Crc32_Key("abc"), 0xCA6598D0u);
    EXPECT_EQ(Crc32_Key(""), 0u);
    EXPECT_EQ(Crc32_Key(nullptr), 0u);
    EXPECT_EQ(Crc32(nullptr, 5, 7u), 7u);
    // Bytes above 0x7F go in as themselves, whatever the signedness of char.
    EXPECT_EQ(Crc32_Key("\xC3\xA9"), Crc32("\xC3\xA9", 2, 0));

    EXPECT_EQ(Crc32_KeyWide(u"abc"), 0x1C57DB13u);
    EXPECT_EQ(Crc32_KeyWide(u""), 0u);
    EXPECT_EQ(Crc32_KeyWide(nullptr), 0u);
    EXPECT_EQ(Crc32_KeyWide(u"abc", 2), Crc32_KeyWide(u"ab"));
    // A unit with a high byte: low byte first, as the text lies in memory.
    const unsigned char bytes[] = {0xE9, 0x00, 0x42, 0x30};
    EXPECT_EQ(Crc32_KeyWide(u"\u00E9\u3042"), Crc32(bytes, 4, 0));
}

TEST(NameHash, HashNameNoCase)
{
    struct Case
    {
        const char* text;
        std::uint32_t want;
    };
    // The values follow 16 * hash + byte: "abc" goes 0x61, 0x610 + 0x62 = 0x672, 0x6720 + 0x63 =
    // 0x6783. With 0xFF as -1 the second step is 0x610 - 1 = 0x60F, then 0x60F0 + 0x62 = 0x6152.
    const Case kCases[] = {
        {"abc", 0x00006783u},
        {"ABC", 0x00006783u},
        {"", 0u},
        {"\x80", 0x0FFFFF70u}, // a negative byte before the high bits fold
        {"a\xFF"
         "b",
         0x00006152u}, // 0xFF counts as -1
        {"Textures\\Pitch_Grass01.FSH", 0x0FA400C8u},
        {"textures\\pitch_grass01.fsh", 0x0FA400C8u},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HashNameNoCase(c.text), c.want);
    }
    EXPECT_EQ(HashNameNoCase(nullptr), 0u);
    // Only A..Z fold: '[' (0x5B) and '{' (0x7B) stay apart.
    EXPECT_NE(HashNameNoCase("["), HashNameNoCase("{"));
}

TEST(NameHash, HashNameNoCaseStaysBelow2To28)
{
    std::string name;
    for (int i = 0; i < 200; ++i)
    {
        // 37 is odd, so the bytes run through all 128 values from 0x80 to 0xFF before one repeats,
        // and the hash of each longer prefix is checked.
        name += static_cast<char>(0x80 + (i * 37) % 128);
        ASSERT_LT(HashNameNoCase(name.c_str()), 1u << 28) << i;
    }
}
