// String inserts: the formatters by field type, the named inserts, expansion through the
// manager's heap, nesting and the room rules.
#include "VELT/StringTestSupport.h"

#include "Common/NameHash.h"
#include "VELT/String/StringInserts.h"
#include "VELT/VeltStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

struct Formatted
{
    std::uint32_t status;
    std::string text;
};

// Runs one formatter on its own, without a manager, and checks on every call that the output stays
// in its room and that the counters agree.
Formatted FormatField(std::uint32_t type, std::uint32_t count, std::uint32_t elementSize,
                      std::vector<std::uint8_t> bytes, std::uint32_t room = 200, std::uint32_t language = 0)
{
    // Exact-size data, so a read past the field's bytes is seen by the sanitizers.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(data.get(), bytes.data(), bytes.size()); // an empty vector's data() may be null
    // The members are id, type, count, element size, size in bytes and data. The byte size comes
    // from the vector and not from count * elementSize, so a test can declare a field wider than
    // its data.
    const InsertField field{1,
                            type,
                            count,
                            elementSize,
                            static_cast<std::uint32_t>(bytes.size()),
                            bytes.empty() ? nullptr : data.get()};
    // One unit more than the formatter is told about. The last '#' is a guard: if it changes, the
    // formatter wrote past its room.
    std::u16string buffer(room + 1, u'#');
    InsertOutput out{buffer.data(), room};
    const std::uint32_t status = StringInserts::Format(out, field, language);
    EXPECT_EQ(buffer[room], u'#') << "nothing past the room";
    std::string text;
    // The cast keeps the low byte of a unit, which is enough for the digits and punctuation
    // expected here.
    for (char16_t* p = buffer.data(); p < out.cursor; ++p)
        text.push_back(static_cast<char>(*p));
    // Cursor and room must move together, since the next part of a text continues from both: 5
    // units written into a room of 200 leave 195.
    EXPECT_EQ(out.room, room - text.size());
    return {status, text};
}

// The low n bytes of v, lowest first, which is the order field data is stored in.
std::vector<std::uint8_t> Le(std::uint64_t v, int n)
{
    std::vector<std::uint8_t> b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// Copies the bits of the float. A conversion to an integer would lose the fraction and the NaN and
// infinity cases.
std::vector<std::uint8_t> Float(float f)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return Le(u, 4);
}

// Expected numbers come from the C library and not from the code under test. The format must take
// one long long argument; 32 characters hold any 64-bit decimal value with its sign.
std::string Printf(const char* format, long long v)
{
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace

TEST(StringInsert, IntegerFormattersAtTheirBounds)
{
    struct Case
    {
        std::uint32_t type, size;
        std::uint64_t value;
        std::string want;
    };
    // Types 0 to 3 are unsigned and 4 to 7 signed, with 1, 2, 4 and 8 bytes. The 8-byte types show
    // their low 32 bits alone: 0x1234567800000005 gives 5, and 0x1FFFFFFFF read as signed gives
    // -1.
    const Case kCases[] = {
        {0, 1, 0, Printf("%llu", 0)},
        {0, 1, 255, Printf("%llu", 255)},
        {1, 2, 65535, Printf("%llu", 65535)},
        {2, 4, 0xFFFFFFFF, Printf("%llu", 4294967295ll)},
        {3, 8, 0x1234567800000005ull, "5"},
        {3, 8, 0xFFFFFFFFFFFFFFFFull, Printf("%llu", 4294967295ll)},
        {4, 1, 0x80, Printf("%lld", -128)},
        {4, 1, 0x7F, Printf("%lld", 127)},
        {5, 2, 0x8000, Printf("%lld", -32768)},
        {6, 4, 0x80000000, Printf("%lld", -2147483648ll)},
        {6, 4, 0x7FFFFFFF, Printf("%lld", 2147483647)},
        {7, 8, 0x00000001FFFFFFFFull, "-1"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.want);
        const Formatted f = FormatField(c.type, 1, c.size, Le(c.value, static_cast<int>(c.size)));
        EXPECT_EQ(f.status, 0u);
        EXPECT_EQ(f.text, c.want);
    }
}

TEST(StringInsert, NarrowAndEmptyFieldsReadZeros)
{
    // A type-2 field declared with one-byte elements: the missing bytes read 0.
    EXPECT_EQ(FormatField(2, 1, 1, {0xFF}).text, "255");
    // The missing bytes are filled with zeros and the sign is not extended, so two 0xFF bytes in a
    // signed type give 65535 and not -1.
    EXPECT_EQ(FormatField(7, 1, 2, {0xFF, 0xFF}).text, "65535");
    EXPECT_EQ(FormatField(6, 0, 4, {}).text, "0") << "a count of 0 formats as 0";
    EXPECT_EQ(FormatField(8, 0, 4, {}).text, "0:00.0");
    EXPECT_EQ(FormatField(9, 0, 1, {}).text, "()");
}

TEST(StringInsert, Times)
{
    struct Case
    {
        float seconds;
        std::uint32_t language;
        std::string want;
    };
    // Tenths are cut, not rounded: 59.95 stays 0:59.9 and does not become 1:00.0, and 3599.9 as a
    // float is slightly below that value, so it shows .8. Minutes round down, so -0.5 is -1 minute
    // plus 59.5 seconds. Parts that do not fit an int, or come from a NaN, show the lowest int.
    // The language picks the separators.
    const Case kCases[] = {
        {83.45f, 0, "1:23.4"},
        {83.45f, 0xE1F165CA, "1:23,4"},
        {83.45f, 0x191B6ACB, "1'23\"4"},
        {0.0f, 0, "0:00.0"},
        {59.95f, 0, "0:59.9"},
        {3599.9f, 0, "59:59.8"},
        {-0.5f, 0, "-1:59.5"},
        {std::nanf(""), 0, "-2147483648:-2147483648.-2147483648"},
        {1e30f, 0, "-2147483648:-2147483648.0"},
        {INFINITY, 0, "-2147483648:-2147483648.-2147483648"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.want);
        const Formatted f = FormatField(8, 1, 4, Float(c.seconds), 200, c.language);
        EXPECT_EQ(f.status, 0u);
        EXPECT_EQ(f.text, c.want);
    }
    // 2^31 is the first float that does not fit and gives INT32_MIN, while -2^31 fits exactly.
    // 2147483520 is the largest float below 2^31 and must convert unchanged.
    EXPECT_EQ(StringInserts::FloatToInt(2147483648.0f), INT32_MIN);
    EXPECT_EQ(StringInserts::FloatToInt(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(StringInserts::FloatToInt(2147483520.0f), 2147483520);
}

TEST(StringInsert, ByteListsStopAt41Bytes)
{
    EXPECT_EQ(FormatField(9, 3, 1, {1, 2, 255}).text, "(01,02,ff)");
    std::string want41 = "(";
    for (int i = 0; i < 41; ++i)
        want41 += (i ? "," : "") + Printf("%02llx", i);
    want41 += ")";
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 42; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(FormatField(9, 41, 1, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 41)).text,
              want41);
    // The limit counts bytes, not elements: 21 elements of 2 bytes are 42 bytes, and the last is
    // left out with no sign of it in the text.
    EXPECT_EQ(FormatField(9, 21, 2, bytes).text, want41) << "42 bytes show 41";
    // Two brackets, 41 * 2 hex digits and 40 commas make 124 units.
    EXPECT_EQ(want41.size(), 124u);
}

TEST(StringInsert, ValuesThatDoNotFitWriteNothing)
{
    // Five digits do not fit a room of 4, and the value is refused whole, since a number cut to
    // 1234 would look valid. A room of exactly 5 is enough, as no terminator is written. The byte
    // list needs 10 units and is refused at 9.
    EXPECT_EQ(FormatField(2, 1, 4, Le(12345, 4), 4).status, velt::kStringValueTooLong);
    EXPECT_EQ(FormatField(2, 1, 4, Le(12345, 4), 4).text, "");
    EXPECT_EQ(FormatField(2, 1, 4, Le(12345, 4), 5).text, "12345");
    EXPECT_EQ(FormatField(9, 3, 1, {1, 2, 255}, 9).status, velt::kStringValueTooLong);
    EXPECT_EQ(FormatField(10, 1, 4, Le(1, 4)).status, velt::kStringNoFormatter);
}

namespace
{

// Builds and starts a real manager, so inserts run through field lookup, string lookup and the
// heap together.
class StringInsertRig : public StringTest
{
protected:
    // Play, Quit and vs, the four named inserts over fields 0x50.. and strings that name others.
    void SetUp() override
    {
        StringTest::SetUp();
        // Field ids are written into the texts here, but their values are set by each test with
        // Field. The string 0x1E83FA9C supplies the "vs" that the two result rows put between the
        // names.
        Build("language English\nlanguage French\ngroup Rows\n"
              "string Play\n English \"Play\"\n"
              "string Quit\n English \"Quit\"\n"
              "string 0x1E83FA9C\n English \"vs\"\n"
              "string Inner\n English \"<{0x60}>\"\n"
              "string RowA\n English \"{0x51:resultA}\"\n"
              "string RowB\n English \"{0x57:resultB}\"\n"
              "string Table\n English \"{0x52:table}\"\n"
              "string Small\n English \"[{0x53:table}]\"\n"
              "string Nested\n English \"({0x54:string})\"\n"
              "string Self\n English \"x{0x55:string}\"\n"
              "string Zero\n English \"a{0x56:string}b\"\n"
              "string Alien\n English \"{0x60:7}\"\n");
        Start();
    }
};

// Gives the id under which the source above stores a name, so tests can ask for strings and groups
// by name.
std::uint32_t Id(const char* name)
{
    return Crc32_Key(name);
}

} // namespace

TEST_F(StringInsertRig, NamedInsertLayouts)
{
    const std::uint64_t minus1 = 0xFFFFFFFF;
    // The two result inserts order their words differently. resultA takes name, number, name,
    // number, while resultB at 0x57 takes both names and then both numbers. A number of -1 leaves
    // its column empty.
    Field(0x51, 2, 4, 4, {Id("Play"), minus1, Id("Quit"), minus1});
    // The table insert has one name and five signed numbers. Unlike the result rows it prints -1
    // as a number, and 0x80000000 comes out as -2147483648 although the field type is unsigned.
    Field(0x52, 2, 6, 4, {Id("Play"), minus1, 0, 1, 0x7FFFFFFF, 0x80000000});
    Field(0x53, 2, 1, 4, {Id("Play")}); // a 4-byte field: w1 to w5 read 0
    Field(0x57, 2, 4, 4, {Id("Play"), Id("Quit"), minus1, 5});
    Field(0x54, 2, 1, 4, {Id("Inner")});
    Field(0x55, 2, 1, 4, {Id("Self")});
    Field(0x56, 2, 1, 4, {0});
    Field(0x60, 2, 1, 4, {42});
    ASSERT_EQ(m.LoadGroup(Id("Rows")), 0u);
    // Taken after the group is loaded, so the later comparison covers what the expansions use,
    // including those that fail halfway.
    const std::uint32_t start = FreeBytes();
    EXPECT_EQ(Get(Id("RowA")), "Play\t\tvs\tQuit\t");
    EXPECT_EQ(Get(Id("RowB")), "Play\t\tvs\tQuit\t5");
    EXPECT_EQ(Get(Id("Table")), "Play\t-1\t0\t1\t2147483647\t-2147483648");
    EXPECT_EQ(Get(Id("Small")), "[Play\t0\t0\t0\t0\t0]") << "words past the field's bytes read 0";
    EXPECT_EQ(Get(Id("Nested")), "(<42>)") << "a string part whose string has an insert";
    // When no string is handed out, Get gives '#' and the status in hex, so these lines check an
    // error code and not a text.
    EXPECT_EQ(Get(Id("Self")), "#80020022") << "a string that names itself";
    EXPECT_EQ(Get(Id("Zero")), "#00000001") << "string part 0 ends the expansion with 1";
    EXPECT_EQ(Get(Id("Alien")), "") << "an unregistered named insert writes nothing";
    ReleaseHeld();
    EXPECT_EQ(FreeBytes(), start);
    EXPECT_TRUE(m.Heap().Validate());
}

TEST_F(StringInsertRig, StringPartsAreCutToTheRoom)
{
    ASSERT_EQ(m.LoadGroup(Id("Rows")), 0u);
    std::uint8_t word[4] = {};
    const std::uint32_t play = Id("Play");
    std::memcpy(word, &play, 4);
    const InsertField field{0x51, 2, 1, 4, 4, word};
    char16_t buffer[8] = {};
    InsertOutput out{buffer, 3};
    // Calls the insert directly to control the room. Text is cut and still succeeds: with room for
    // 3 units "Play" becomes "Pla" with status 0, while a number that does not fit is refused.
    EXPECT_EQ(StringInserts::StringPart(m, out, field), 0u);
    EXPECT_EQ(std::u16string(buffer, out.cursor), u"Pla");
    EXPECT_EQ(out.room, 0u);
    InsertOutput full{buffer, 0};
    EXPECT_EQ(StringInserts::TableRow(m, full, field), velt::kStringValueTooLong) << "no room for the tab";
}

TEST_F(StringInsertRig, ExpansionsNeedAFreeBlock)
{
    Field(0x60, 2, 1, 4, {42});
    ASSERT_EQ(m.LoadGroup(Id("Rows")), 0u);
    // Fill the heap with dynamic strings until no free block is left.
    std::u16string filler;
    // Each string is sized to take nearly all of the largest free block: two bytes a unit, with 36
    // bytes kept back for what the block needs besides. With 1024 free that is 494 units. At 64
    // bytes or less a single unit is used, which eats up the small remains.
    for (std::uint32_t id = 0x7000; m.Heap().LargestFree() > 0; ++id)
    {
        const std::uint32_t largest = m.Heap().LargestFree();
        filler.assign(largest > 64 ? (largest - 36) / 2 : 1, u'f');
        // A refused string leaves the free size as it was, so without this exit the loop would not
        // end. The assertion after it then tells whether the heap was really filled.
        if (m.RegisterDynamicString(id, filler.c_str()) != 0)
            break;
    }
    ASSERT_EQ(m.Heap().LargestFree(), 0u);
    EXPECT_EQ(Get(Id("Inner")), "#80020013");
    EXPECT_EQ(Get(Id("Play")), "Play") << "a text without inserts needs no block";
    ReleaseHeld();
    EXPECT_TRUE(m.Heap().Validate());
}
