/*
 * Loads small fonts built in memory, plus the built-in console font, and checks parsing, glyph
 * lookup, kerning, measuring, colour ramps and refusal of damaged files. Most tests follow one
 * path: a fixture model becomes bytes, FONT::Load points a FONT at them, and queries run against
 * it. The font reads those bytes in place, so a buffer has to outlive the queries made on its
 * font. The refusal test edits a good file one field at a time and reads the reason from the
 * captured debug output. The last test covers the debug print itself.
 */
#include "Platform/BuiltinData.h"
#include "Platform/Font.h"
#include "support/DebugPrintCapture.h"
#include "support/FontFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Stores the value low byte first whatever the host's byte order. No bounds check: bytes `at` to
// `at + 3` must exist in the buffer.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    // The casts keep one byte each, and bits above 16 are dropped: 600 (0x0258) is stored as 58
    // 02.
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The four outputs of a measurement in one value, so a test compares them with a single EXPECT_EQ
// through the defaulted operator.
struct Measured
{
    int x, y, w, h;
    bool operator==(const Measured&) const = default;
};

Measured Measure(const FONT& f, const char* text, int max = -1)
{
    // Starts at -1, which no expected result uses, so a MeasureString that returns early without
    // writing its outputs differs from a true result of zeros.
    Measured m{-1, -1, -1, -1};
    FONT::MeasureString(&f, text, &m.x, &m.y, &m.w, &m.h, max);
    return m;
}

} // namespace

TEST(Font, HighestBit)
{
    // Zero has no bit set and gives -1. 199 is 128 + 64 + 7, so the lower bits must not disturb
    // the answer 7. The last value has the top bit set, which a signed shift would smear.
    const std::pair<std::uint32_t, int> cases[] = {{0, -1}, {1, 0}, {0x80, 7}, {199, 7}, {0x80000000u, 31}};
    for (const auto& [value, want] : cases)
        EXPECT_EQ(HighestBit(value), want) << value;
}

TEST(Font, BuiltinConsoleFontHasItsStructure)
{
    const std::span<const std::uint8_t> bytes = BuiltinConsoleFont();
    FontLayout l;
    std::string reason;
    // ASSERT rather than EXPECT, because the layout compared below means nothing after a failed
    // parse.
    ASSERT_TRUE(FONT::Parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &l, &reason)) << reason;
    EXPECT_EQ(l.glyphCount, 95u);
    EXPECT_EQ(l.recordSize, 12u);
    EXPECT_EQ(l.ascent, 12);
    EXPECT_EQ(l.descent, 3);
    EXPECT_EQ(l.imageWidth, 128);
    EXPECT_EQ(l.imageHeight, 64);
    EXPECT_EQ(l.pageType, 0x7B);
    EXPECT_EQ(l.paletteType, 0x2A);

    // Loaded by name without any file request; every printable code has a glyph, monospaced.
    FONT f;
    ASSERT_TRUE(FONT::Create(&f, "ConsoleFont", 0, 89));
    EXPECT_TRUE(f.loaded);
    EXPECT_FALSE(f.requested);
    // The line height is ascent plus descent: 12 + 3 = 15.
    EXPECT_EQ(f.lineHeight, 15);
    for (std::uint32_t c = 33; c <= 126; ++c)
        EXPECT_EQ(FONT::GetCharWidth(&f, c), FONT::GetCharWidth(&f, 'M')) << c;
    // A code without a glyph has width 0, not the monospaced width.
    EXPECT_EQ(FONT::GetCharWidth(&f, 0xA3), 0);
    FONT::Unload(&f);
    EXPECT_FALSE(f.loaded);
}

TEST(Font, NamesLongerThan64AreRefused)
{
    FONT f;
    // Both a null name and one of 65 characters are turned down before any request goes out, which
    // the unset `requested` flag shows.
    EXPECT_FALSE(FONT::Create(&f, nullptr, 0, 1));
    EXPECT_FALSE(FONT::Create(&f, std::string(65, 'n').c_str(), 0, 1));
    EXPECT_FALSE(f.requested);
}

TEST(Font, GlyphLookupAndKerning)
{
    // The same expectations run over both glyph record sizes, so a lookup that steps through the
    // table with the wrong stride fails in one of the two passes.
    for (bool perGlyph : {false, true})
    {
        SCOPED_TRACE(perGlyph ? "16-byte records" : "12-byte records");
        // Declared before the font so that it is destroyed after it; the font keeps a pointer into
        // this buffer.
        const std::vector<std::uint8_t> bytes = FontFixtures::Bytes(FontFixtures::Kerned(perGlyph));
        FONT f;
        ASSERT_TRUE(FONT::Load(&f, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        EXPECT_EQ(f.recordSize, perGlyph ? 16 : 12);
        // 0x100 is in the list because it does not fit in a byte, so a lookup that narrows the
        // code would miss it.
        for (std::uint32_t c : {0x40u, 0x61u, 0x62u, 0x63u, 0x64u, 0x73u, 0x100u})
        {
            FontGlyph g;
            ASSERT_TRUE(FONT::FindGlyph(&f, c, &g)) << c;
            // Finding some glyph is not enough: the code read back shows that the search stopped
            // on the right record and not on a neighbour.
            EXPECT_EQ(g.code, c);
        }
        EXPECT_EQ(FONT::GetCharWidth(&f, 'z'), 0);
        EXPECT_EQ(FONT::GetCharWidth(&f, 's'), 4);
        // A pair is found through the second glyph and names the first. The amounts are signed: -2
        // pulls the letters together and 1 pushes them apart.
        EXPECT_EQ(FONT::GetKerning(&f, 'a', 'b'), -2);
        EXPECT_EQ(FONT::GetKerning(&f, 'c', 'b'), 1);
        EXPECT_EQ(FONT::GetKerning(&f, 'd', 'b'), 0);
        EXPECT_EQ(FONT::GetKerning(&f, 'a', 'c'), 0); // a glyph without pairs
        EXPECT_EQ(FONT::GetKerning(&f, 'a', 'z'), 0); // no glyph

        // Kerning applies to measuring only once switched on.
        EXPECT_EQ(Measure(f, "ab"), (Measured{0, 0, 12, 12}));
        // "ab" advances 6 + 6 = 12. With kerning on, its pair of -2 makes that 10, and the pair of
        // 1 takes "cb" from 12 to 13. The height stays as it was.
        f.kerningEnabled = true;
        EXPECT_EQ(Measure(f, "ab"), (Measured{0, 0, 10, 12}));
        EXPECT_EQ(Measure(f, "cb"), (Measured{0, 0, 13, 12}));
    }
}

TEST(Font, SharedKerningMatchesOnlyCodesBelow256)
{
    FontModel m = FontFixtures::Small();
    // If the lookup cut 0x100 to its low byte it would get 0, match this pair and return 3 instead
    // of 0.
    m.pairs = {{'a', 3, 0x00}}; // the u8 code 0 cannot name glyph 0x100
    // The pair is reached through the count in the second glyph's record, so without this the test
    // would pass with no comparison made.
    for (FontGlyphModel& g : m.glyphs)
        if (g.code == 0x100)
            g.pairCount = 1;
    const std::vector<std::uint8_t> bytes = FontFixtures::Bytes(m);
    FONT f;
    ASSERT_TRUE(FONT::Load(&f, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    EXPECT_EQ(FONT::GetKerning(&f, 'a', 0x100), 0);
}

TEST(Font, MeasureString)
{
    const std::vector<std::uint8_t> bytes = FontFixtures::Bytes(FontFixtures::Small());
    FONT f;
    ASSERT_TRUE(FONT::Load(&f, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    struct Case
    {
        const char* text;
        int max;
        Measured want;
    };
    // The letters used here and a leading "@" advance 6, and a blank advances 4. So "a@" is 6 + 4
    // = 10, while "@a" is 6 + 6 = 12. A limit of -1 means no limit, while 0 measures nothing. The
    // height is one line of 12 as soon as anything is measured.
    const Case cases[] = {
        {"", -1, {0, 0, 0, 0}},         {"   ", -1, {0, 0, 12, 12}}, // three space advances ("s" advances 4)
        {"\x01", -1, {0, 0, 0, 0}},   // nothing measured: zeros, not the start values
        {"zz", -1, {0, 0, 0, 0}},     // missing glyphs only
        {"a\nb", -1, {0, 0, 12, 12}}, // the line feed is ignored
        {"abcd", 3, {0, 0, 18, 12}},  // at most three characters
        {"abcd", 0, {0, 0, 0, 0}},      {"@a", -1, {0, 0, 12, 12}}, // "@" first is a glyph
        {"a@", -1, {0, 0, 10, 12}},                                 // "@" later is a blank
        {"ab\0cd", -1, {0, 0, 12, 12}},                             // ends at the zero
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Measure(f, c.text, c.max), c.want);
    }
    // The 16-bit form scales advances and the line, truncating each product.
    const std::uint16_t wide[] = {'a', 0x100, 0};
    Measured m{};
    // Each glyph advances 6 x 1.5 = 9, so the two give 18, and the line is 12 x 0.5 = 6. The code
    // 0x100 must pass through whole, and the zero ends the text.
    FONT::MeasureString16(&f, wide, &m.x, &m.y, &m.w, &m.h, 1.5f, 0.5f);
    EXPECT_EQ(m, (Measured{0, 0, 18, 6}));
}

TEST(Font, RampsClampThenTruncate)
{
    // Both colours are white and differ in alpha alone, 128 against 0, so each changed byte in a
    // ramp can be traced to one blend.
    const std::uint32_t a = 0x80FFFFFFu, b = 0x00FFFFFFu;
    std::uint32_t r[16];
    // Style 0 runs evenly from b to a over 15 steps: entry i has alpha 128 x i / 15 with the
    // fraction dropped.
    FONT::BuildRamp(0, a, b, r);
    EXPECT_EQ(r[0], 0x00FFFFFFu);
    EXPECT_EQ(r[1], 0x08FFFFFFu); // 128 / 15 = 8.53
    EXPECT_EQ(r[7], 0x3BFFFFFFu); // 59.7
    EXPECT_EQ(r[15], 0x80FFFFFFu);
    // Style 1 has separate runs. Entries 1 to 4 darken the colour by quarters (255 x 3 / 4 = 191 =
    // 0xBF) at alpha 0. Entries 5 to 9 raise colour and alpha by fifths (51 and 25.6, cut to 0x33
    // and 0x19) up to the full first colour. Entries 10 to 13 lower the alpha alone, and the ends
    // are empty.
    FONT::BuildRamp(1, a, b, r);
    const std::uint32_t style1[16] = {0,          0x00FFFFFF, 0x00BFBFBF, 0x007F7F7F, 0x003F3F3F, 0x19333333,
                                      0x33666666, 0x4C999999, 0x66CCCCCC, 0x80FFFFFF, 0x66FFFFFF, 0x4CFFFFFF,
                                      0x33FFFFFF, 0x19FFFFFF, 0,          0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r[i], style1[i]) << i;
    // Style 2 brightens by eighths up to entry 8 at alpha 0 (255 x 7 / 8 = 223 = 0xDF), then
    // raises the alpha by sevenths up to entry 15.
    FONT::BuildRamp(2, a, b, r);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[4], 0x007F7F7Fu);
    EXPECT_EQ(r[7], 0x00DFDFDFu);
    EXPECT_EQ(r[8], 0x00FFFFFFu);
    EXPECT_EQ(r[11], 0x36FFFFFFu); // 128 x 3 / 7 = 54.9
    EXPECT_EQ(r[15], 0x80FFFFFFu);
}

// Every field Load checks, each edited alone in a good font; each refusal leaves the font
// unloaded with one message, drawing and measuring nothing.
TEST(Font, MalformedFilesAreRefused)
{
    const FontModel good = FontFixtures::Small(0x7B, 100, 60, true);
    const std::vector<std::uint8_t> base = FontFixtures::Bytes(good);
    // The offsets must come from the same model as the bytes, or the edits below would land in
    // other fields.
    const FontWriter::Offsets at = FontWriter::LayoutOf(good);
    using Edit = void (*)(std::vector<std::uint8_t>&, const FontWriter::Offsets&);
    struct Bad
    {
        const char* what;
        // A plain function pointer, which a lambda converts to only when it captures nothing, so
        // an edit works from the bytes and offsets it is handed.
        Edit edit;
        const char* reason;
    };
    // Each edit has to leave the checks made before its own passing, since the exact reason is
    // compared. The page offset ends at byte 32, so a cut to 31 is one byte short of a header.
    // Bytes 1 to 3 of the page chunk lead to the palette: 0x7F in the last one sends it millions
    // of bytes on, and zero in all three means there is none.
    const Bad cases[] = {
        {"cut inside the header", [](auto& b, auto&) { b.resize(31); }, "the header is cut short"},
        {"no magic", [](auto& b, auto&) { b[0] = 'X'; }, "not a font file (no \"FntF\")"},
        {"glyph count past the end", [](auto& b, auto&) { Put16(b, 10, 0xFFFF); },
         "the glyph table lies outside the file"},
        {"glyph table offset past the end", [](auto& b, auto&) { Put32(b, 20, 0xFFFFFFF0u); },
         "the glyph table lies outside the file"},
        {"kerning offset past the end",
         [](auto& b, auto&) { Put32(b, 24, static_cast<std::uint32_t>(b.size())); },
         "the kerning table lies outside the file"},
        {"kerning count past the end", [](auto& b, auto& o) { Put32(b, o.kerning, 0x40000000u); },
         "the kerning pairs lie outside the file"},
        {"a glyph's pairs past the count",
         [](auto& b, auto& o)
         {
             // Records are 16 bytes here, so 16 skips glyph 0 and 11 is the pair count inside the
             // next record.
             b[o.glyphs + 16 + 11] = 1; // glyph 1 claims one pair of the empty table
         },
         "a glyph's kerning pairs lie outside the kerning table"},
        {"page offset past the end",
         [](auto& b, auto&) { Put32(b, 28, static_cast<std::uint32_t>(b.size()) - 8); },
         "the page chunk lies outside the file"},
        {"page not an image", [](auto& b, auto& o) { b[o.page] = 0x2A; }, "the page chunk is not an image"},
        {"zero width", [](auto& b, auto& o) { Put16(b, o.page + 4, 0); }, "the page has no pixels"},
        {"zero height", [](auto& b, auto& o) { Put16(b, o.page + 6, 0); }, "the page has no pixels"},
        {"rounded width over 16384", [](auto& b, auto& o) { Put16(b, o.page + 4, 16385); },
         "the page is larger than 16384 pixels"},
        {"page height past the file", [](auto& b, auto& o) { Put16(b, o.page + 6, 600); },
         "the page's pixels lie outside the file"},
        {"palette chunk past the end", [](auto& b, auto& o) { b[o.page + 3] = 0x7F; },
         "the palette chunk lies outside the file"},
        {"palette chunk not a palette", [](auto& b, auto& o) { b[o.palette] = 0x7B; },
         "the chunk after the page is not a palette"},
        {"palette entries cut", [](auto& b, auto& o) { b.resize(o.palette + 16 + 1000); },
         "the palette's entries lie outside the file"},
        {"8-bit page without palette",
         [](auto& b, auto& o) { b[o.page + 1] = b[o.page + 2] = b[o.page + 3] = 0; },
         "an 8-bit page without a palette"},
        {"4-bit page of odd width",
         [](auto& b, auto& o)
         {
             // Both edits are needed: the type byte turns the page into a 4-bit one, and 99 makes
             // its width odd. At 4 bits two pixels share a byte, so an odd row would end in half a
             // byte.
             b[o.page] = 0x79;
             Put16(b, o.page + 4, 99);
         },
         "a 4-bit page of odd width"},
    };
    for (const Bad& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that one edit never carries over into the next.
        std::vector<std::uint8_t> bytes = base;
        c.edit(bytes, at);
        // Created inside the loop and before Load, so the count of one message below belongs to
        // this case alone.
        DebugPrintCapture log;
        FONT f;
        // The refusal message quotes the font's name, which Load does not receive as an argument.
        std::strcpy(f.name, "Bad");
        EXPECT_FALSE(FONT::Load(&f, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        EXPECT_FALSE(f.loaded);
        EXPECT_EQ(f.data, nullptr);
        // ASSERT, because the next line indexes the first message.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], std::string("FONT::Load() WARNING - Bad refused: ") + c.reason + "!\n");
        EXPECT_EQ(Measure(f, "abc"), (Measured{0, 0, 0, 0}));
        EXPECT_EQ(FONT::GetCharWidth(&f, 'a'), 0);
    }
}

TEST(Font, EmptyArrivalIsRefusedWithItsMessage)
{
    DebugPrintCapture log;
    FONT f;
    // A real address with size 0, so the size and not a null pointer causes the refusal.
    const std::uint8_t byte = 0;
    EXPECT_FALSE(FONT::OnResourceLoaded(&f, &byte, 0));
    EXPECT_TRUE(log.has("FONT::Load() WARNING - failed to load resource (zero file size)!\n"));
}

// Unloading forgets the file's bytes: nothing reads them after the resource manager releases
// them, and a second unload does nothing.
TEST(Font, UnloadedFontReadsNothing)
{
    // Kept on the heap so that it can be freed while the font still exists; any later read through
    // the font would touch freed memory, which a memory checker reports.
    auto* bytes = new std::vector<std::uint8_t>(FontFixtures::Bytes(FontFixtures::Small()));
    FONT f;
    ASSERT_TRUE(FONT::Load(&f, bytes->data(), static_cast<std::uint32_t>(bytes->size())));
    // Has to come before the delete: until then the font still points into the buffer.
    FONT::OnResourceUnloaded(&f);
    delete bytes; // released as the resource manager would
    EXPECT_FALSE(f.loaded);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(Measure(f, "abc"), (Measured{0, 0, 0, 0}));
    EXPECT_EQ(FONT::GetKerning(&f, 'a', 'b'), 0);
    FONT::Unload(&f);
    FONT::Unload(&f);
    // The same object must load again after repeated unloads, so unloading leaves no state that
    // blocks a new file.
    const std::vector<std::uint8_t> again = FontFixtures::Bytes(FontFixtures::Small());
    EXPECT_TRUE(FONT::Load(&f, again.data(), static_cast<std::uint32_t>(again.size())));
}

TEST(Font, DebugPrintCutsAt2047Characters)
{
    DebugPrintCapture log;
    const std::string text(3000, 'x');
    DebugPrint("%s", text.c_str());
    // The long text must arrive as one shortened message, not as several pieces.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].size(), 2047u);
}
