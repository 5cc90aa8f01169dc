// The software DXT decoder against a per-pixel reference written from the format's rules, and
// against libsquish's own decoder within the shift-only widening.
#include "Host/Gfx.h"
#include "Platform/pc/DxtDecoder.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <vector>

namespace
{

using host::kFormatDxt1;
using host::kFormatDxt3;
using host::kFormatDxt5;

// Joins the bytes low byte first, so the result does not depend on the host's byte order and p
// needs no alignment.
std::uint32_t U16(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

// One pixel of a level, decoded the slow way: the block, the colour, then the alpha.
std::uint32_t ReferencePixel(std::uint32_t fourCC, const std::uint8_t* blocks, std::uint32_t width,
                             std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t size = fourCC == kFormatDxt1 ? 8 : 16;
    // Blocks lie row by row, and a partial block at the right edge still takes a whole slot, so
    // the width rounds up. At width 6 a row holds 2 blocks, and pixel (5, 4) falls in block 1 * 2
    // + 1 = 3, byte 24 for DXT1.
    const std::uint8_t* block = blocks + ((y / 4) * ((width + 3) / 4) + x / 4) * size;
    // A 16-byte block holds its 8 alpha bytes first and the colour part after them.
    const std::uint8_t* colour = fourCC == kFormatDxt1 ? block : block + 8;
    const std::uint32_t c[2] = {U16(colour), U16(colour + 2)};
    int r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    for (int i = 0; i < 2; ++i)
    {
        // Widening only shifts and leaves the low bits zero, so full red is 31 * 8 = 248, not 255,
        // and full green is 63 * 4 = 252.
        r[i] = static_cast<int>((c[i] >> 11) * 8);
        g[i] = static_cast<int>(((c[i] >> 5) & 63) * 4);
        b[i] = static_cast<int>((c[i] & 31) * 8);
    }
    // The order of the packed 16-bit words picks the palette, not the widened channels. Equal
    // words fall into the else branch, which has one midpoint and a zero-alpha entry.
    if (c[0] > c[1])
    {
        r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, b[3] = (b[0] + 2 * b[1]) / 3;
    }
    else
    {
        r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
        r[3] = 0, g[3] = 255, b[3] = 255, a[3] = 0;
    }
    const std::uint32_t px = x % 4;
    const std::uint32_t py = y % 4;
    // Each row of indices is one byte with the leftmost pixel in its lowest two bits, so 0xAA
    // gives index 2 to all four pixels.
    const int idx = (colour[4 + py] >> (2 * px)) & 3;
    int alpha = a[idx];
    // A row of DXT3 alpha is one 16-bit word, four bits a pixel. Multiplying by 17 repeats the
    // nibble: 0xA becomes 170, or 0xAA, and 15 becomes 255.
    if (fourCC == kFormatDxt3)
        alpha = static_cast<int>(((U16(block + 2 * py) >> (4 * px)) & 15) * 17);
    else if (fourCC == kFormatDxt5)
    {
        const int a0 = block[0];
        const int a1 = block[1];
        int v[8] = {a0, a1};
        // As with the colours, the order of the end values picks the table. Descending ends give
        // six steps between them: for 200 and 60, v[2] is (6 * 200 + 60) / 7 = 180. Equal or
        // ascending ends give four steps and leave entries 6 and 7 for fixed 0 and 255.
        if (a0 > a1)
            for (int k = 1; k <= 6; ++k)
                v[k + 1] = ((7 - k) * a0 + k * a1) / 7;
        else
        {
            for (int k = 1; k <= 4; ++k)
                v[k + 1] = ((5 - k) * a0 + k * a1) / 5;
            v[6] = 0;
            v[7] = 255;
        }
        // The sixteen 3-bit indices form one 48-bit run that crosses byte and row boundaries, so
        // it is gathered into 64 bits first. The last pixel's index starts at bit 45.
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
        alpha = v[(bits >> (3 * (py * 4 + px))) & 7];
    }
    // Alpha is made unsigned before the shift, since 255 << 24 does not fit in a signed int.
    return (static_cast<std::uint32_t>(alpha) << 24) | (static_cast<std::uint32_t>(r[idx]) << 16) |
           (static_cast<std::uint32_t>(g[idx]) << 8) | static_cast<std::uint32_t>(b[idx]);
}

std::uint32_t BlockBytes(std::uint32_t fourCC)
{
    return fourCC == kFormatDxt1 ? 8 : 16;
}

// Decodes into a buffer with guard bytes after every row and below the level.
void CheckLevel(std::uint32_t fourCC, const std::vector<std::uint8_t>& blocks, std::uint32_t w,
                std::uint32_t h, std::size_t pad)
{
    // The pitch is in bytes, and a nonzero pad makes rows start further apart than the pixels
    // need, which shows whether the decoder steps by pitch or by width.
    const std::size_t pitch = w * 4 + pad;
    std::vector<std::uint8_t> out(pitch * h + 64, 0xCD);
    EXPECT_TRUE(DecodeDXTImage(fourCC, out.data(), pitch, blocks.data(), w, h));
    for (std::uint32_t y = 0; y < h; ++y)
    {
        for (std::uint32_t x = 0; x < w; ++x)
        {
            std::uint32_t v = 0;
            std::memcpy(&v, &out[y * pitch + x * 4], 4);
            // An ASSERT returns from CheckLevel at the first wrong pixel, so one bad level reports
            // once and the caller's loop goes on to the next.
            ASSERT_EQ(v, ReferencePixel(fourCC, blocks.data(), w, x, y)) << x << "," << y;
        }
        for (std::size_t p = w * 4; p < pitch; ++p)
            ASSERT_EQ(out[y * pitch + p], 0xCD) << "row padding written";
    }
    for (std::size_t p = pitch * h; p < out.size(); ++p)
        ASSERT_EQ(out[p], 0xCD) << "written past the level";
}

// The seed is passed by reference and carries on from call to call, so successive levels get
// different blocks while each run repeats the same ones. The bytes come from bits 16 to 23 because
// the low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> RandomBlocks(std::uint32_t fourCC, std::uint32_t count, std::uint32_t& seed)
{
    std::vector<std::uint8_t> b(count * BlockBytes(fourCC));
    for (std::uint8_t& v : b)
    {
        seed = seed * 214013u + 2531011u;
        v = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

} // namespace

// The expected words are written out by hand, so these cases do not lean on ReferencePixel and
// would catch a mistake shared by it and the decoder.
TEST(Dxt, BlockRulesOfTheFormat)
{
    struct Case
    {
        const char* what;
        std::uint32_t fourCC;
        std::vector<std::uint8_t> block;
        std::uint32_t pixel0;
    };
    // Only the top left pixel is checked, so each index sits in the lowest bits of its field. In
    // the red to blue case 0xF800 is above 0x001F, so index 2 is two thirds red: 2 * 248 / 3 = 165
    // and 248 / 3 = 82.
    const Case kCases[] = {
        {"c0 = c1 = 0xFFFF, indices 3",
         kFormatDxt1,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0x0000FFFFu},
        {"red to blue, indices 2",
         kFormatDxt1,
         {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA},
         0xFF000000u | (165u << 16) | 82u},
        {"0xFFFF widens to 248, 252, 248", kFormatDxt1, {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0}, 0xFFF8FCF8u},
        {"DXT3 nibble 0xA",
         kFormatDxt3,
         {0x0A, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         0xAAF8FCF8u},
        {"DXT5 a0 = a1 = 100, index 6",
         kFormatDxt5,
         {100, 100, 6, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         0x00F8FCF8u},
        {"DXT5 a0 = a1 = 100, index 7",
         kFormatDxt5,
         {100, 100, 7, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         0xFFF8FCF8u},
        {"DXT5 eight values",
         kFormatDxt5,
         {200, 60, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         ((6u * 200 + 60) / 7) << 24 | 0xF8FCF8u},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::uint32_t out[16];
        DecodeDXTImage(c.fourCC, out, 16, c.block.data(), 4, 4);
        EXPECT_EQ(out[0], c.pixel0);
    }
    std::uint32_t untouched[16];
    std::memset(untouched, 0x77, sizeof untouched);
    const std::uint8_t block[16] = {};
    // These two formats are expected to report success although the output keeps its filler, so
    // the return value alone does not say that pixels were written.
    EXPECT_TRUE(DecodeDXTImage(host::kFormatDxt2, untouched, 16, block, 4, 4));
    EXPECT_TRUE(DecodeDXTImage(host::kFormatDxt4, untouched, 16, block, 4, 4));
    EXPECT_EQ(untouched[0], 0x77777777u) << "DXT2 and DXT4 write nothing";
}

// Partial blocks at the edges decode whole, and only pixels inside the level are written.
TEST(Dxt, EveryLevelSizeDecodesWholeAndStaysInside)
{
    // The sizes cover levels smaller than one block, a partial right column with one and two block
    // rows, partial blocks on both edges, and whole blocks only.
    const std::uint32_t kSizes[][2] = {{1, 1}, {2, 2}, {6, 4}, {6, 8}, {62, 38}, {64, 64}};
    std::uint32_t seed = 7;
    for (std::uint32_t fourCC : {kFormatDxt1, kFormatDxt3, kFormatDxt5})
        for (const auto& s : kSizes)
            for (std::size_t pad : {std::size_t{0}, std::size_t{12}})
            {
                SCOPED_TRACE(testing::Message() << fourCC << " " << s[0] << "x" << s[1] << " pad " << pad);
                CheckLevel(fourCC, RandomBlocks(fourCC, ((s[0] + 3) / 4) * ((s[1] + 3) / 4), seed), s[0],
                           s[1], pad);
            }
}

TEST(Dxt, RandomBlocksEqualTheReference)
{
    std::uint32_t seed = 12345;
    for (std::uint32_t fourCC : {kFormatDxt1, kFormatDxt3, kFormatDxt5})
    {
        SCOPED_TRACE(fourCC);
        // 1,000 blocks as a 40 x 25 block level.
        CheckLevel(fourCC, RandomBlocks(fourCC, 1000, seed), 160, 100, 0);
    }
}

// libsquish widens by bit replication and rounds interpolants its own way: colours agree within
// 8 wherever a pixel is visible, alphas exactly (DXT1, DXT3) or within 1 (DXT5).
TEST(Dxt, AgreesWithLibsquish)
{
    // Neither side is a multiple of four, so the level takes 16 x 10 blocks with the last column
    // and row partly outside it.
    const std::uint32_t w = 62;
    const std::uint32_t h = 38;
    std::vector<std::uint8_t> rgba(w * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
        {
            std::uint8_t* p = &rgba[(y * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 4);
            p[1] = static_cast<std::uint8_t>(y * 6);
            p[2] = static_cast<std::uint8_t>((x * y) & 0xFF);
            // The first 8 columns are fully transparent, which fills two whole block columns, and
            // the rest mixes alpha values.
            p[3] = static_cast<std::uint8_t>(x < 8 ? 0 : (x * 7 + y * 3) & 0xFF);
        }
    const struct
    {
        std::uint32_t fourCC;
        int flags;
        int alphaTolerance;
    } kFormats[] = {
        {kFormatDxt1, squish::kDxt1, 0}, {kFormatDxt3, squish::kDxt3, 0}, {kFormatDxt5, squish::kDxt5, 1}};
    for (const auto& f : kFormats)
    {
        SCOPED_TRACE(f.fourCC);
        std::vector<std::uint8_t> blocks(static_cast<std::size_t>(
            squish::GetStorageRequirements(static_cast<int>(w), static_cast<int>(h), f.flags)));
        squish::CompressImage(rgba.data(), static_cast<int>(w), static_cast<int>(h), blocks.data(), f.flags);
        std::vector<std::uint8_t> ref(w * h * 4);
        squish::DecompressImage(ref.data(), static_cast<int>(w), static_cast<int>(h), blocks.data(), f.flags);
        std::vector<std::uint32_t> ours(w * h);
        DecodeDXTImage(f.fourCC, ours.data(), w * 4, blocks.data(), w, h);
        for (std::size_t i = 0; i < ours.size(); ++i)
        {
            // libsquish writes bytes in R, G, B, A order, while ours are words with alpha on top
            // and blue lowest, hence the crossed shifts below.
            const std::uint8_t* r = &ref[i * 4];
            const int alpha = static_cast<int>(ours[i] >> 24);
            // Alpha is compared before the skip, so transparent pixels are still checked for it.
            ASSERT_NEAR(alpha, r[3], f.alphaTolerance) << i;
            if (r[3] == 0)
                continue;
            // Bit replication adds at most 7 to a five-bit channel (248 against 255) and 3 to
            // green, so 8 leaves a little room for interpolant rounding.
            ASSERT_NEAR(static_cast<int>((ours[i] >> 16) & 0xFF), r[0], 8) << i;
            ASSERT_NEAR(static_cast<int>((ours[i] >> 8) & 0xFF), r[1], 8) << i;
            ASSERT_NEAR(static_cast<int>(ours[i] & 0xFF), r[2], 8) << i;
        }
    }
}
