// The shape-file reader: layout, byte orders, the type table and every refusal of a malformed file.
#include "Platform/ShapeFile.h"
#include "datawriters/ShapeWriter.h"
#include "support/DebugPrintCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// further counts the levels after the first, so further + 1 are written, each side halved per
// level. The bits are multiplied in before the division by 8, which keeps 4-bit types exact: 64 x
// 64 at 32 bits is 16384 bytes.
ShapeChunk Image(std::uint8_t type, std::uint32_t w, std::uint32_t h, std::uint32_t further)
{
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t l = 0; l <= further; ++l)
        levels.emplace_back(static_cast<std::size_t>((w >> l) * (h >> l) * ShapeWriter::LoaderBits(type) / 8),
                            1);
    return ShapeWriter::ImageChunk(type, w, h, levels);
}

// Puts the chunks into one entry as a single chain, in the order given.
ShapeModel OneEntry(std::vector<ShapeChunk> chunks)
{
    ShapeModel m;
    ShapeEntry e;
    e.chunks = std::move(chunks);
    m.entries.push_back(std::move(e));
    return m;
}

} // namespace

TEST(ShapeFile, LevelsSitAtTheirSixteenByteSteps)
{
    DebugPrintCapture messages;
    const std::vector<std::uint8_t> a = ShapeWriter::Serialise(OneEntry({Image(0x7D, 64, 64, 2)}));
    cSHAPEDescriptor d;
    ASSERT_TRUE(cSHAPE::Load(a.data(), static_cast<std::uint32_t>(a.size()), d));
    ASSERT_EQ(d.images, 1u);
    // Pixel data follows the 16-byte chunk header. At 32 bits the levels take 16384, 4096 and 1024
    // bytes, so they begin at 0, 16384 and 16384 + 4096 = 20480.
    const std::uint8_t* data = d.Header(0) + 16;
    EXPECT_EQ(d.image[0].levels[0] - data, 0);
    EXPECT_EQ(d.image[0].levels[1] - data, 16384);
    EXPECT_EQ(d.image[0].levels[2] - data, 20480);
    EXPECT_EQ(d.image[0].levelBytes[1], 4096u);
    EXPECT_EQ(cSHAPE::GetDeviceFormat(d.Header(0)), 6);
    EXPECT_EQ(cSHAPE::GetLevelSize(d.Header(0), 2), 1024u);

    // An 8-bit 16 x 16 image with a palette; a palette before any image goes to entry 0.
    ShapeModel p = OneEntry({ShapeWriter::PaletteChunk(0x2A, {0xFF112233u}, 256), Image(0x7B, 16, 16, 1)});
    const std::vector<std::uint8_t> b = ShapeWriter::Serialise(p);
    ASSERT_TRUE(cSHAPE::Load(b.data(), static_cast<std::uint32_t>(b.size()), d));
    // One byte per pixel: level 0 takes 16 x 16 = 256 bytes and level 1 takes 8 x 8 = 64.
    EXPECT_EQ(d.image[0].levels[1] - (d.Header(0) + 16), 256);
    EXPECT_EQ(cSHAPE::GetLevelSize(d.Header(0), 1), 64u);
    ASSERT_NE(d.image[0].palette, nullptr);
    // The colour 0xFF112233 is stored low byte first as 33 22 11 FF, so byte 2 is 0x11. The 256
    // colours of 4 bytes make the 1024 palette bytes.
    EXPECT_EQ(d.image[0].palette[2], 0x11);
    EXPECT_EQ(d.image[0].paletteHeader[0], 0x2A);
    EXPECT_EQ(d.image[0].paletteBytes, 1024u);

    // Two image chunks in one chain fill two entries; a big-endian file reads the same.
    ShapeModel g = OneEntry({Image(0x78, 8, 8, 0), Image(0x78, 4, 4, 0)});
    // The magic selects the byte order. The entry count at offset 8 is then written high byte
    // first, 0 0 0 1: one entry, although its chain holds two images.
    g.magic = "SHPG";
    const std::vector<std::uint8_t> c = ShapeWriter::Serialise(g);
    EXPECT_EQ(c[8], 0);
    EXPECT_EQ(c[11], 1);
    ASSERT_TRUE(cSHAPE::Load(c.data(), static_cast<std::uint32_t>(c.size()), d));
    EXPECT_EQ(d.images, 2u);
    EXPECT_TRUE(d.bigEndian);
    EXPECT_EQ(cSHAPE::ChunkWidth(d.Header(1)), 4);
    EXPECT_TRUE(messages.lines().empty());
}

TEST(ShapeFile, LimitsOfTheDescriptor)
{
    DebugPrintCapture messages;
    // 15 further levels declared: a warning, 7 addresses.
    ShapeChunk many = Image(0x7D, 256, 256, 6);
    // The top four bits of flags give the number of further levels. Image wrote 6, and the extra
    // bytes leave room for more, so that the limit is met and not the end of the file.
    many.flags = 15u << 28;
    many.extra.assign(4096, 0);
    const std::vector<std::uint8_t> a = ShapeWriter::Serialise(OneEntry({many}));
    cSHAPEDescriptor d;
    ASSERT_TRUE(cSHAPE::Load(a.data(), static_cast<std::uint32_t>(a.size()), d));
    EXPECT_TRUE(messages.has("cSHAPE:: Warning MipMaps > 6\n"));
    EXPECT_EQ(d.image[0].levelCount, 7u);

    // 33 entries of one image each: 32 kept, one warning; a texture of them takes level k from
    // image k, capped by the first image's chain.
    messages.clear();
    ShapeModel m;
    for (int i = 0; i < 33; ++i)
    {
        ShapeEntry e;
        e.chunks.push_back(Image(0x7D, 8, 8, 0));
        m.entries.push_back(e);
    }
    const std::vector<std::uint8_t> b = ShapeWriter::Serialise(m);
    ASSERT_TRUE(cSHAPE::Load(b.data(), static_cast<std::uint32_t>(b.size()), d));
    EXPECT_EQ(d.images, 32u);
    // count keeps the number of entries in the file, while images stops at the 32 that fit.
    EXPECT_EQ(d.count, 33u);
    EXPECT_EQ(messages.count("more than 32 images"), 1);
    const cSHAPELevels levels = cSHAPE::TextureLevels(d);
    EXPECT_EQ(levels.count, 4u) << "8 x 8 has a chain of 4 levels";
    // Level 3 is the first level of image 3, not the fourth level of image 0. The chain of 8 x 8
    // is 8, 4, 2, 1, so later images are left out.
    EXPECT_EQ(levels.levels[3], d.image[3].levels[0]);
}

TEST(ShapeFile, MalformedFilesAreRefusedWithAMessage)
{
    const ShapeModel good = OneEntry({Image(0x7B, 16, 16, 1), ShapeWriter::PaletteChunk(0x2A, {}, 256)});
    const std::vector<std::uint8_t> bytes = ShapeWriter::Serialise(good);
    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    };
    // Changes a copy of the good model, so each case differs from a valid file in one respect.
    auto with = [&good](auto change)
    {
        ShapeModel m = good;
        change(m);
        return ShapeWriter::Serialise(m);
    };
    // The message is searched for as a part of the line printed. The magic ABCD is reported as
    // DCBA because its bytes are read as a little-endian number and printed from the high end. The
    // cut palette case keeps the 16-byte file header, 8 of directory, a 16-byte image header, 256
    // + 64 bytes of levels and just 8 of the palette header's 16.
    std::vector<Bad> bad = {
        {"unknown magic",
         {'A', 'B', 'C', 'D', 'x', 'x', 'x', 'x', 1, 0, 0, 0, 'y', 'y', 'y', 'y'},
         "cSHAPE::Load : ERROR : Unsupported shape file type DCBA\n"},
        {"count 0", with([](ShapeModel& m) { m.countOverride = 0; }),
         "cSHAPE::Load : ERROR : ShapeCount is Zero\n"},
        {"directory past the end", with([](ShapeModel& m) { m.countOverride = 1000; }), "directory"},
        {"entry offset past the end", with([](ShapeModel& m) { m.entries[0].offsetOverride = 1 << 20; }),
         "chunk header"},
        {"next chunk past the end",
         with([](ShapeModel& m) { m.entries[0].chunks[0].nextOverride = 0xFFFFF0; }), "chunk header"},
        {"level past the end",
         with(
             [](ShapeModel& m)
             {
                 // The palette chunk has to go, or its bytes would supply the missing levels. Six
                 // further levels of a 16 x 16 image need more than the 320 bytes written.
                 m.entries[0].chunks.resize(1);
                 m.entries[0].chunks[0].flags = 6u << 28;
             }),
         "image level"},
        {"palette header cut", with([](ShapeModel& m) { m.truncateTo = 16 + 8 + 16 + 320 + 8; }),
         "chunk header"},
    };
    // Lengths 0 to 15, all shorter than the 16-byte file header. The null message means that the
    // wording is not checked, just that one line is printed.
    for (std::size_t n = 0; n < 16; ++n)
        bad.push_back({"short file", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n), nullptr});
    for (const Bad& c : bad)
    {
        SCOPED_TRACE(c.what);
        DebugPrintCapture messages;
        // A copy of exactly its size, so the sanitizer sees any read past it.
        std::vector<std::uint8_t> file(c.file);
        cSHAPEDescriptor d;
        // An empty vector may return a null pointer, so a string stands in and size 0 is tested by
        // itself; the null pointer has its own check at the end.
        EXPECT_FALSE(cSHAPE::Load(file.empty() ? "" : static_cast<const void*>(file.data()),
                                  static_cast<std::uint32_t>(file.size()), d));
        EXPECT_EQ(d.images, 0u);
        ASSERT_EQ(messages.lines().size(), 1u);
        if (c.message)
        {
            EXPECT_NE(messages.lines()[0].find(c.message), std::string::npos) << messages.lines()[0];
        }
    }
    cSHAPEDescriptor d;
    EXPECT_FALSE(cSHAPE::Load(nullptr, 100, d));
}

// The type byte's kind, bits and device format, for all 256 values.
TEST(ShapeFile, TypeTableForEveryByte)
{
    struct Row
    {
        int type, kind, bits, format;
    };
    const Row kNamed[] = {
        {0x01, 1, 4, 0x14},  {0x02, 1, 8, 0x13},  {0x03, 1, 16, 2},    {0x04, 1, 24, 1},
        {0x05, 1, 32, 0},    {0x10, 1, 4, 0},     {0x11, 1, 8, 1},     {0x12, 1, 8, 2},
        {0x13, 1, 16, 3},    {0x14, 1, 16, 4},    {0x15, 1, 16, 5},    {0x16, 1, 32, 6},
        {0x18, 1, 4, 8},     {0x19, 1, 8, 9},     {0x1A, 1, 16, 10},   {0x1E, 1, 4, 14},
        {0x20, 2, 0, 0},     {0x21, 2, 0, 0},     {0x2A, 2, 0, 0},     {0x24, 2, 0, 0x2001},
        {0x30, 2, 0, 3},     {0x31, 2, 0, 4},     {0x32, 2, 0, 5},     {0x33, 2, 0, 0},
        {0x60, 1, 32, 12},   {0x61, 1, 32, 14},   {0x62, 1, 32, 15},   {0x64, 1, 8, 0x19},
        {0x65, 1, 16, 0x1A}, {0x67, 1, 16, 0x27}, {0x68, 1, 32, 0x24}, {0x6D, 1, 16, 0x39},
        {0x6F, 4, 0, 0},     {0x78, 1, 16, 5},    {0x79, 1, 4, 10},    {0x7A, 1, 4, 10},
        {0x7B, 1, 8, 11},    {0x7C, 3, 0, 0},     {0x7D, 1, 32, 6},    {0x7E, 1, 16, 3},
        {0x7F, 1, 16, 0},    {0x80, 1, 32, 0},
    };
    for (int t = 0; t < 256; ++t)
    {
        // What a byte absent from the table must give: kind 1 from 0x81 up and kind 0 below, with
        // no bits and format 0 in both cases.
        Row want{t, t >= 0x81 ? 1 : 0, 0, 0};
        for (const Row& r : kNamed)
            if (r.type == t)
                want = r;
        // The type is byte 0, the width 16 is at byte 4 and the height 8 at byte 6, low byte
        // first. A 4-bit type must then report 16 * 8 * 4 / 8 = 64 bytes, and a type without bits
        // 0.
        std::uint8_t header[16] = {static_cast<std::uint8_t>(t), 0, 0, 0, 16, 0, 8, 0};
        EXPECT_EQ(cSHAPE::GetChunkKind(header), want.kind) << t;
        EXPECT_EQ(cSHAPE::GetDeviceFormat(header), want.format) << t;
        EXPECT_EQ(cSHAPE::GetLevelSize(header, 0), static_cast<std::uint32_t>(16 * 8 * want.bits / 8)) << t;
    }
}
