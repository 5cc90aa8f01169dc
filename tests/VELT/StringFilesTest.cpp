// The checked readers of the language index and of group files, and the text source of the
// string writers.
#include "VELT/String/StringFiles.h"
#include "VELT/VeltStatus.h"
#include "datawriters/StringSource.h"
#include "datawriters/StringTableWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// Index records are written as id, flags and slot, so string 0x20 has flags 2 and sits in slot 1.
// Ids, flags and slots all differ, which lets a test tell swapped columns apart. The refusal cases
// below start from this index and change one thing in it.
StringIndexDesc TwoStrings()
{
    StringIndexDesc d;
    d.stamp = 0x1234;
    d.strings = {{0x10, 0, 0}, {0x20, 2, 1}};
    d.groups = {{0xAA, "Menu", {}}};
    return d;
}

// Pairs with TwoStrings through the same stamp 0x1234 and group id 0xAA, and holds a single entry
// for string 0x10.
StringGroupDesc OneText(const StringTableText& text)
{
    StringGroupDesc d;
    d.stamp = 0x1234;
    d.groupId = 0xAA;
    d.entries = {{0x10, text, {}}};
    return d;
}

// Sets the units and inserts alone. The writer's overrides (length, insertCount, noTerminator)
// keep their defaults until a test changes them to damage the file.
StringTableText Units(const std::u16string& units, std::vector<StringTableInsert> inserts = {})
{
    StringTableText t;
    t.units = units;
    t.inserts = std::move(inserts);
    return t;
}

// Reads from an exact-size copy, so a read past the end is seen by the sanitizers.
template <class T, class F> std::uint32_t ReadExact(const std::vector<std::uint8_t>& bytes, T* out, F read)
{
    // At least one byte is allocated, so an empty file still comes with a real pointer and it is
    // the size of 0 that the reader has to answer. Null data is tested by direct calls.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    // An empty vector may return null from data(), and memcpy must not be given null even for 0
    // bytes.
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return read(copy.get(), static_cast<std::uint32_t>(bytes.size()), out);
}

std::uint32_t Index(const std::vector<std::uint8_t>& bytes, StringIndexTable* out)
{
    return ReadExact(bytes, out, StringFiles::ReadIndex);
}

std::uint32_t Group(const std::vector<std::uint8_t>& bytes, StringGroupTable* out,
                    const std::uint32_t* stamp = nullptr)
{
    // The lambda carries the stamp because ReadExact hands its reader just data, size and output.
    // A null stamp turns the comparison off: a file stamped 0x1234 then reads with status 0.
    return ReadExact(bytes, out,
                     [stamp](const void* d, std::uint32_t s, StringGroupTable* o)
                     { return StringFiles::ReadGroup(d, s, stamp, o); });
}

} // namespace

TEST(StringFiles, IndexReadsItsRecordsAndNames)
{
    StringIndexTable t;
    ASSERT_EQ(Index(StringIndexWrite(TwoStrings()), &t), 0u);
    EXPECT_EQ(t.stamp, 0x1234u);
    ASSERT_EQ(t.strings.size(), 2u);
    EXPECT_EQ(t.strings[1].id, 0x20u);
    EXPECT_EQ(t.strings[1].flags, 2u);
    EXPECT_EQ(t.strings[1].slot, 1u);
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].name, "Menu");
    // The names follow the records: a 16-byte header, two string records of 16 bytes and one group
    // record of 8 put "Menu" at offset 56.
    EXPECT_EQ(t.groups[0].nameOffset, 16u + 32u + 8u);
}

TEST(StringFiles, IndexRefusals)
{
    const std::vector<std::uint8_t> good = StringIndexWrite(TwoStrings());
    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t want;
    };
    // Applies one change to a fresh copy of the good index and writes it, so no case carries the
    // damage of another.
    auto with = [](auto change)
    {
        StringIndexDesc d = TwoStrings();
        change(d);
        return StringIndexWrite(d);
    };
    // The offsets follow from the layout: the name starts at 56 and with its NUL the file ends at
    // 61, so offset 61 is the first one outside and a cut at 58 falls inside the name. With two
    // strings the slots are 0 and 1, so slot 2 is refused. The huge counts guard the size
    // arithmetic: 0x10000000 records of 16 bytes come to 2^32, which is 0 in 32 bits and would
    // pass a check done in that width.
    const Bad kBad[] = {
        {"empty", {}, velt::kStringIndexSizeZero},
        {"under the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 15),
         velt::kStringMalformed},
        {"version 1.2", with([](StringIndexDesc& d) { d.minor = 2; }), velt::kStringIndexVersion},
        {"version 2.1", with([](StringIndexDesc& d) { d.major = 2; }), velt::kStringIndexVersion},
        {"one string more than the records", with([](StringIndexDesc& d) { d.stringCount = 3; }),
         velt::kStringMalformed},
        {"a huge string count", with([](StringIndexDesc& d) { d.stringCount = 0x10000000; }),
         velt::kStringMalformed},
        {"a huge group count", with([](StringIndexDesc& d) { d.groupCount = 0xFFFFFFFF; }),
         velt::kStringMalformed},
        {"a slot number of S", with([](StringIndexDesc& d) { d.strings[1].slot = 2; }),
         velt::kStringMalformed},
        {"a name offset at the end", with([](StringIndexDesc& d) { d.groups[0].nameOffset = 61; }),
         velt::kStringMalformed},
        {"a name without its NUL", with([](StringIndexDesc& d) { d.namesWithoutNul = true; }),
         velt::kStringMalformed},
        {"cut in the group names", with([](StringIndexDesc& d) { d.cutAt = 58; }), velt::kStringMalformed},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        StringIndexTable t;
        // A marker value: a refused read must leave the caller's table as it was, so 77 has to
        // survive.
        t.stamp = 77;
        EXPECT_EQ(Index(c.bytes, &t), c.want);
        EXPECT_EQ(t.stamp, 77u) << "nothing changed";
    }
    StringIndexTable t;
    // Null data with a size other than 0 has a status of its own, apart from the one for an empty
    // file.
    EXPECT_EQ(StringFiles::ReadIndex(nullptr, 16, &t), velt::kStringIndexNoData);
    // The records end exactly at the end of the file: taken.
    StringIndexDesc bare = TwoStrings();
    bare.groups.clear();
    // Without groups the file is 16 + 2 * 16 = 48 bytes and the last record ends at 48. A bounds
    // check that refused an end equal to the size would fail here.
    EXPECT_EQ(Index(StringIndexWrite(bare), &t), 0u);
}

// Where a file is wrong in two ways, the status shows which check ran first, and that order is
// part of what is tested.
TEST(StringFiles, GroupHeaderRefusalsInTheirOrder)
{
    const std::vector<std::uint8_t> good = StringGroupWrite(OneText(Units(u"Play")));
    const std::uint32_t stamp = 0x1234, other = 0x99;
    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const std::uint32_t* stamp;
        std::uint32_t want;
    };
    auto with = [](auto change)
    {
        StringGroupDesc d = OneText(Units(u"Play"));
        change(d);
        return StringGroupWrite(d);
    };
    // The header has 24 bytes, so 23 is one too few. The same entryCount of 1000 gives a stamp
    // mismatch with the wrong stamp and a malformed file with the right one, which proves that the
    // stamp is compared before the entries are measured. The last case passes no stamp, so the
    // entry count itself must be caught.
    const Bad kBad[] = {
        {"empty", {}, &stamp, velt::kStringGroupSizeZero},
        {"23 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 23), &stamp,
         velt::kStringMalformed},
        {"version 1.0", with([](StringGroupDesc& d) { d.minor = 0; }), &stamp, velt::kStringGroupVersion},
        {"another stamp", good, &other, velt::kStringStampMismatch},
        {"stamp checked before the entries", with([](StringGroupDesc& d) { d.entryCount = 1000; }), &other,
         velt::kStringStampMismatch},
        {"entries past the end", with([](StringGroupDesc& d) { d.entryCount = 1000; }), &stamp,
         velt::kStringMalformed},
        {"a huge entry count", with([](StringGroupDesc& d) { d.entryCount = 0xFFFFFFFF; }), nullptr,
         velt::kStringMalformed},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        StringGroupTable t;
        EXPECT_EQ(Group(c.bytes, &t, c.stamp), c.want);
    }
    StringGroupTable t;
    EXPECT_EQ(StringFiles::ReadGroup(nullptr, 24, &stamp, &t), velt::kStringGroupNoData);
    EXPECT_EQ(Group(good, &t, &stamp), 0u);
}

TEST(StringFiles, MalformedTextsLoseOnlyTheirEntry)
{
    struct Case
    {
        const char* what;
        StringTableText text;
        // When set, replaces the text offset of the second entry after the file is written. 0xFFFF
        // is a marker for the last byte of the file, whose position is not known until then.
        std::optional<std::uint32_t> offset;
        bool ok;
        std::u16string units;
    };
    StringTableText noNul = Units(u"Play");
    noNul.noTerminator = true;
    StringTableText shortLength = Units(u"Play");
    // The reader may look at units 0 to 2, which are P, l and a, so it finds no end even though
    // the file holds one further on.
    shortLength.length = 2; // the 0 is not within length + 1 units
    StringTableText early = Units(u"Pl\0ay", {});
    // Building a string from a literal stops at the first 0, so the units are set again with an
    // explicit length of 5. The reader ends the text at that 0 and gives "Pl".
    early.units = std::u16string(u"Pl\0ay", 5);
    StringTableText manyInserts = Units(u"Play");
    manyInserts.insertCount = 2000;
    // Insert positions count units: in "ab" position 2 is the end and is allowed, 3 is not.
    // Positions may repeat but must not go down, so 2 followed by 1 is refused and 1 followed by 1
    // is taken.
    const Case kCases[] = {
        {"a plain text", Units(u"Play"), {}, true, u"Play"},
        {"length 0", Units(u""), {}, true, u""},
        {"a 0 unit before length", early, {}, true, u"Pl"},
        {"no terminator", noNul, {}, false, u""},
        {"no 0 within length + 1 units", shortLength, {}, false, u""},
        {"insert records past the end", manyInserts, {}, false, u""},
        {"an insert at the end", Units(u"ab", {{2, 0, 0, 7, 0}}), {}, true, u"ab"},
        {"an insert past the end", Units(u"ab", {{3, 0, 0, 7, 0}}), {}, false, u""},
        {"inserts out of order", Units(u"abc", {{2, 0, 0, 7, 0}, {1, 0, 0, 7, 0}}), {}, false, u""},
        {"equal positions", Units(u"abc", {{1, 0, 0, 7, 0}, {1, 0, 0, 8, 0}}), {}, true, u"abc"},
        {"offset at the last byte", Units(u"Play"), 0xFFFF, false, u""},
        {"offset far out", Units(u"Play"), 0xFFFFFFF0u, false, u""},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // A good entry goes first, so the loop can check that damage in the second one does not
        // spread to it.
        StringGroupDesc d = OneText(Units(u"Quit"));
        d.entries.push_back({0x20, c.text, {}});
        std::vector<std::uint8_t> bytes = StringGroupWrite(d);
        if (c.offset)
        {
            const std::uint32_t at =
                *c.offset == 0xFFFF ? static_cast<std::uint32_t>(bytes.size() - 1) : *c.offset;
            // The second entry's offset is at byte 36: 24 for the header, 8 for the first entry
            // and 4 for the second one's id. It is stored low byte first.
            for (int b = 0; b < 4; ++b)
                bytes[24 + 8 + 4 + b] = static_cast<std::uint8_t>(at >> (8 * b));
        }
        StringGroupTable t;
        // A bad text does not fail the file: the read returns 0, both entries are kept, and the
        // damage shows in the entry's ok and reason.
        ASSERT_EQ(Group(bytes, &t), 0u);
        ASSERT_EQ(t.entries.size(), 2u);
        EXPECT_TRUE(t.entries[0].ok) << "the other entry stays";
        EXPECT_EQ(t.entries[1].ok, c.ok) << t.entries[1].reason;
        if (c.ok)
        {
            EXPECT_EQ(t.entries[1].text.units, c.units);
        }
    }
}

TEST(StringFiles, SourceBuildsTheLayout)
{
    StringSourceDesc d;
    int line = 0;
    std::string message;
    // Doubled braces stand for one brace and the two escapes for one unit each, so the text
    // becomes a, {, b, }, U+0001 and a quote: six units. The inserts take no unit, and the comment
    // after the closing quote is dropped.
    ASSERT_TRUE(StringSourceParse("stamp 7\nlanguage English\ngroup Menu 0x55\nstring 0x10 redo\n"
                                  "  English \"a{{b}}\\u0001{3}{0x20:table}\\\"\"  # comment\n",
                                  &d, &line, &message))
        << message;
    const std::vector<StringBuildFile> files = StringSourceBuild(d, false);
    // One index and one group file, as there is one language and one group; the index comes first.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].path, "EnglishStrings/Menu.STS");
    StringIndexTable index;
    ASSERT_EQ(Index(files[0].bytes, &index), 0u);
    EXPECT_EQ(index.stamp, 7u);
    EXPECT_EQ(index.strings[0].flags, 2u | 4u);
    EXPECT_EQ(index.groups[0].id, 0x55u);
    StringGroupTable group;
    // Reading the group with the stamp taken from the index shows that the builder put the same
    // one in both files.
    ASSERT_EQ(Group(files[1].bytes, &group, &index.stamp), 0u);
    ASSERT_EQ(group.entries.size(), 1u);
    const StringText& t = group.entries[0].text;
    EXPECT_EQ(t.units, std::u16string(u"a{b}\u0001\""));
    ASSERT_EQ(t.inserts.size(), 2u);
    // Five units come before the first insert. The second insert follows it directly, so both
    // stand at the same place and their order in the list decides which is written first.
    EXPECT_EQ(t.inserts[0].position, 5u);
    EXPECT_EQ(t.inserts[0].field, 3u);
    EXPECT_EQ(t.inserts[1].flags, 1u);
    EXPECT_EQ(t.inserts[1].field, 0x20u);
    EXPECT_EQ(t.inserts[1].function, 0x8D6F92D2u);
    // Six units and the closing 0 take 7 * 2 = 14 bytes, and 14 % 4 is 2. Padding to four bytes
    // would make this 0.
    EXPECT_EQ(files[1].bytes.size() % 4, 2u) << "no padding after the last text";
}

TEST(StringFiles, SourceErrorsNameTheirLine)
{
    struct Bad
    {
        const char* source;
        int line;
        const char* message;
    };
    // In each source the last line is the wrong one, so the expected number is also the count of
    // lines, starting at 1. The message is matched as a part of the full text.
    const Bad kBad[] = {
        {"language English\nbogus 1\n", 2, "unknown statement"},
        {"language English\ngroup G\nstring S\nFrench \"x\"\n", 4, "undeclared language"},
        {"language English\ngroup G\nEnglish \"x\"\n", 3, "text outside a string"},
        {"language English\ngroup G\nstring S\nEnglish \"x\"\nEnglish \"y\"\n", 5, "second text"},
        {"language English\ngroup G\nstring S\nstring S\n", 4, "duplicate string id"},
        {"group G\ngroup G\n", 2, "duplicate group id"},
        {"language English\ngroup G\nstring S\nEnglish \"\\q\"\n", 4, "bad escape"},
        {"language English\ngroup G\nstring S\nEnglish \"{x:nope}\"\n", 4, "bad insert function"},
        {"language English\ngroup G\nstring S\nEnglish \"{7\"\n", 4, "insert without"},
        {"language English\ngroup G\nstring S\nEnglish \"open\n", 4, "closing quote"},
        {"string S\n", 1, "outside a group"},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.source);
        StringSourceDesc d;
        int line = 0;
        std::string message;
        EXPECT_FALSE(StringSourceParse(c.source, &d, &line, &message));
        EXPECT_EQ(line, c.line);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // 65536 units are one more than a 16-bit length can hold; the parser must refuse the text on
    // its own line rather than let the length wrap to 0.
    std::string big = "language English\ngroup G\nstring S\nEnglish \"" + std::string(65536, 'a') + "\"\n";
    StringSourceDesc d;
    int line = 0;
    std::string message;
    EXPECT_FALSE(StringSourceParse(big, &d, &line, &message));
    EXPECT_EQ(line, 4);
}
