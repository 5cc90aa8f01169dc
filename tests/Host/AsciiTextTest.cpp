#include "Host/AsciiText.h"

#include <gtest/gtest.h>

namespace
{

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(AsciiText, FoldsOnlyAsciiLetters)
{
    // Every byte but 'A'..'Z' / 'a'..'z' stays: '@' and '[' sit next to the capitals, '`' and '{' next
    // to the small letters, and 0xC4 is a letter in Latin-1 but not in ASCII.
    EXPECT_EQ(AsciiLower("@AZ[`az{\xC4"), "@az[`az{\xC4");
    EXPECT_EQ(AsciiUpper("@AZ[`az{\xE4"), "@AZ[`AZ{\xE4");
    char text[] = "Tex_01.FSH";
    AsciiLowerInPlace(text);
    EXPECT_STREQ(text, "tex_01.fsh");
    AsciiLowerInPlace(static_cast<char*>(nullptr));
}

TEST(AsciiText, ComparesFoldedBytesAsUnsigned)
{
    struct Case
    {
        const char* a;
        const char* b;
        int want;
    };
    // "_" (0x5F) against "Z" folded to 'z' (0x7A) sorts first; 0x80 and up sort after ASCII.
    const Case kCases[] = {
        {"Hello", "hELLO", 0}, {"abc", "abd", -1}, {"ab", "abc", -1},  {"_", "Z", -1},
        {"\x80", "z", 1},      {nullptr, "", 0},   {nullptr, "a", -1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
        EXPECT_EQ(Sign(AsciiCompareNoCase(c.a, c.b)), c.want);
        EXPECT_EQ(Sign(AsciiCompareNoCase(c.b, c.a)), -c.want);
        EXPECT_EQ(AsciiEqualNoCase(c.a, c.b), c.want == 0);
        if (c.a)
        {
            EXPECT_EQ(Sign(AsciiCompareNoCase(std::string_view(c.a), std::string_view(c.b))), c.want);
        }
    }
    // A view compares its own bytes only: an embedded NUL is a byte like any other.
    EXPECT_FALSE(AsciiEqualNoCase(std::string_view("a\0b", 3), std::string_view("A\0c", 3)));
    EXPECT_TRUE(AsciiEqualNoCase(std::string_view("a\0b", 3), std::string_view("A\0B", 3)));
    EXPECT_FALSE(AsciiEqualNoCase(std::string_view("ab"), std::string_view("ab\0", 3)));
}

TEST(AsciiText, StartsWithStopsAtTheTextsEnd)
{
    EXPECT_TRUE(AsciiStartsWithNoCase("NoFrontEnd", "nofrontend"));
    EXPECT_TRUE(AsciiStartsWithNoCase("nomusicplease", "NOMUSIC"));
    EXPECT_FALSE(AsciiStartsWithNoCase("nomus", "nomusic"));
    EXPECT_TRUE(AsciiStartsWithNoCase("", ""));
    EXPECT_TRUE(AsciiStartsWithNoCase(nullptr, ""));
    EXPECT_FALSE(AsciiStartsWithNoCase(nullptr, "a"));
}

} // namespace
