/*
 * Turns a font model into the bytes of a bitmap font, builds such a model from a font file, and
 * reads the code lists that pick its glyphs. Rendering runs in one direction: codes become
 * coverage bitmaps, kerning is read while the face is still open, the bitmaps are packed on a
 * page, and the page, palette and pairs are gathered into the model. Serialising is a separate
 * step that takes its offsets from the same layout function that callers can use, so the layout
 * arithmetic and the order of writes must change together. Apart from the arguments there is no
 * shared state.
 */
#include "FontWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace
{

constexpr std::uint32_t kHeaderBytes = 128;
// Largest page side tried, in pixels. It is a power of two, as the packer's doubling widths are,
// and it fits the 16-bit page size fields.
constexpr std::uint32_t kMaxSide = 16384;

// Keeps only the low byte of the value. The wider writers rely on this: they pass the value on
// unmasked and shift it, which gives little-endian order, so 0x11223344 comes out as 44 33 22 11.
void Put8(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    o.push_back(static_cast<std::uint8_t>(v));
}
void Put16(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    Put8(o, v);
    Put8(o, v >> 8);
}
void Put24(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    Put16(o, v);
    Put8(o, v >> 16);
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    Put16(o, v);
    Put16(o, v >> 16);
}
// Overwrites four bytes already in the buffer, so the buffer must reach at least to at + 4.
void Set32(std::vector<std::uint8_t>& o, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        o[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Rounds up to a multiple of 16: 1272 becomes 1280, and 1280 stays as it is.
std::uint32_t Round16(std::uint32_t v)
{
    return (v + 15) & ~15u;
}
std::uint32_t RecordBytes(const FontModel& m)
{
    return m.PerGlyphKerning() ? 16 : 12;
}
// Gives 1 for 0 and 128 for 100. The value must not exceed 2^31, or the shift drops the only set
// bit and the loop never ends; the caller passes at most kMaxSide.
std::uint32_t NextPow2(std::uint32_t v)
{
    std::uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// A glyph between rendering and packing. It owns a copy of its pixels, so it outlives the FreeType
// face.
struct Rendered
{
    FontGlyphModel glyph;
    std::vector<std::uint8_t> coverage; // width x height, 0..255
};

// Places glyphs tallest first on shelves of a page of width W, one pixel apart; the height used.
std::uint32_t Shelve(std::vector<Rendered>& glyphs, const std::vector<std::size_t>& order, std::uint32_t w,
                     bool place)
{
    std::uint32_t x = 0, y = 0, shelf = 0;
    for (std::size_t i : order)
    {
        FontGlyphModel& g = glyphs[i].glyph;
        // An empty glyph, such as a space, takes no room but still gets a defined position, so its
        // record does not depend on the packing.
        if (g.width == 0 || g.height == 0)
        {
            if (place)
                g.left = g.top = 0;
            continue;
        }
        // No shelf of this width can hold the glyph. The result is above kMaxSide, which makes the
        // caller pass over this width.
        if (g.width > w)
            return kMaxSide * 2;
        // Only the glyph itself must fit, not the gap after it: on a width of 128, glyphs 63 and
        // 64 wide share a shelf, since 63 + 1 + 64 is exactly 128.
        if (x + g.width > w)
        {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        if (place)
        {
            g.left = static_cast<std::uint16_t>(x);
            g.top = static_cast<std::uint16_t>(y);
        }
        x += g.width + 1u;
        // The extra row is the gap below the shelf. It is counted under the last shelf too, so a
        // single glyph 127 high uses 128 rows.
        shelf = std::max<std::uint32_t>(shelf, g.height + 1u);
    }
    return y + shelf;
}

} // namespace

namespace FontWriter
{

// Adds up the parts in the order Serialise writes them. With 95 glyphs of 12 bytes and no pairs,
// the kerning table is at 128 + 1140 = 1268, its count ends at 1272, and the page starts at 1280.
// The palette follows the page's 16-byte chunk header and the padded pixels.
Offsets LayoutOf(const FontModel& m)
{
    Offsets o{};
    o.glyphs = kHeaderBytes;
    o.kerning = o.glyphs + RecordBytes(m) * static_cast<std::uint32_t>(m.glyphs.size());
    o.page = Round16(o.kerning + 4 + 4 * static_cast<std::uint32_t>(m.pairs.size()));
    o.palette = m.paletteType ? o.page + 16 + Round16(static_cast<std::uint32_t>(m.pixels.size())) : 0;
    return o;
}

std::vector<std::uint8_t> Serialise(const FontModel& m)
{
    const Offsets at = LayoutOf(m);
    std::vector<std::uint8_t> o;
    for (char c : {'F', 'n', 't', 'F'})
        Put8(o, static_cast<std::uint8_t>(c));
    // The size is known only once the palette has been padded, so four bytes are held here and
    // filled in at the end.
    Put32(o, 0); // total size, set below
    Put16(o, 0);
    Put16(o, static_cast<std::uint32_t>(m.glyphs.size()));
    Put32(o, m.flags);
    Put16(o, 0);
    Put8(o, static_cast<std::uint8_t>(m.ascent));
    Put8(o, static_cast<std::uint8_t>(m.descent));
    Put32(o, at.glyphs);
    Put32(o, at.kerning);
    Put32(o, at.page);
    o.resize(kHeaderBytes, 0);
    for (const FontGlyphModel& g : m.glyphs)
    {
        Put16(o, g.code);
        Put8(o, g.width);
        Put8(o, g.height);
        Put16(o, g.left);
        Put16(o, g.top);
        // The two record sizes keep the advance in different places: 12-byte records hold it in
        // this byte, while 16-byte records put 0 here and append a 16-bit advance after the index
        // of the first pair.
        Put8(o, static_cast<std::uint8_t>(m.PerGlyphKerning() ? 0 : g.advance));
        Put8(o, static_cast<std::uint8_t>(g.xOffset));
        Put8(o, static_cast<std::uint8_t>(g.yOffset));
        Put8(o, g.pairCount);
        if (m.PerGlyphKerning())
        {
            Put16(o, g.firstPair);
            Put16(o, static_cast<std::uint16_t>(g.advance));
        }
    }
    Put32(o, static_cast<std::uint32_t>(m.pairs.size()));
    for (const FontPairModel& p : m.pairs)
    {
        Put16(o, p.preceding);
        Put8(o, static_cast<std::uint8_t>(p.adjustment));
        Put8(o, m.PerGlyphKerning() ? 0 : p.code);
    }
    // Pads from the end of the pairs to the 16-byte boundary already written in the header. The
    // offset is never below the current size, so this only adds zeros.
    o.resize(at.page, 0);
    const std::uint32_t pixelBytes = Round16(static_cast<std::uint32_t>(m.pixels.size()));
    Put8(o, m.pageType);
    // Distance from the start of the page chunk to the palette chunk, not from the start of the
    // file; 0 means that no palette follows.
    Put24(o, m.paletteType ? 16 + pixelBytes : 0);
    Put16(o, m.pageWidth);
    Put16(o, m.pageHeight);
    Put32(o, 0);
    Put32(o, 0);
    o.insert(o.end(), m.pixels.begin(), m.pixels.end());
    o.resize(at.page + 16 + pixelBytes, 0);
    if (m.paletteType)
    {
        // Palette type 0x24 has 3-byte entries and the others are taken as 4 bytes, so 1024
        // palette bytes of type 0x2A are written as 256 entries.
        const std::uint32_t entryBytes = m.paletteType == 0x24 ? 3 : 4;
        Put8(o, m.paletteType);
        Put24(o, 0);
        Put16(o, static_cast<std::uint32_t>(m.palette.size() / entryBytes));
        Put16(o, 1);
        Put32(o, 0);
        Put32(o, 0);
        o.insert(o.end(), m.palette.begin(), m.palette.end());
        o.resize(Round16(static_cast<std::uint32_t>(o.size())), 0);
    }
    Set32(o, 4, static_cast<std::uint32_t>(o.size()));
    return o;
}

bool ParseCodes(const std::string& text, std::vector<std::uint32_t>& codes)
{
    codes.clear();
    std::size_t i = 0;
    // Reads one decimal or 0x number at i and leaves i on the first character that is not a digit
    // of it. It fails when no digit follows, so both "0x" and an empty place after a comma or dash
    // are refused.
    auto number = [&](std::uint32_t& v)
    {
        const std::size_t start = i;
        int base = 10;
        if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
        {
            base = 16;
            i += 2;
        }
        const std::size_t digits = i;
        std::uint64_t n = 0;
        while (i < text.size())
        {
            const char c = text[i];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                break;
            n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
            // Checked after each digit, so a long run of digits cannot overflow n. The limit also
            // lets the range loop below end, as its counter can always pass hi.
            if (n > 0xFFFF)
                return false;
            ++i;
        }
        v = static_cast<std::uint32_t>(n);
        return i > digits && i > start;
    };
    while (i < text.size())
    {
        std::uint32_t lo = 0, hi = 0;
        if (!number(lo))
            return false;
        hi = lo;
        if (i < text.size() && text[i] == '-')
        {
            ++i;
            if (!number(hi) || hi < lo)
                return false;
        }
        for (std::uint32_t c = lo; c <= hi; ++c)
            codes.push_back(c);
        if (i < text.size())
        {
            if (text[i] != ',')
                return false;
            ++i;
            // A comma must be followed by another item, so "65," is refused.
            if (i == text.size())
                return false;
        }
    }
    // Overlapping items merge: "65-67,66" gives 65, 66, 67. Empty text reaches this point with no
    // codes and returns false.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return !codes.empty();
}

namespace
{

// Each code's glyph rendered at the face's size, with its glyph index; codes the face has no glyph
// for are left out. False for a glyph larger than 255 pixels.
bool RenderGlyphs(FT_Face face, const std::vector<std::uint32_t>& codes, int ascent,
                  std::vector<Rendered>& glyphs, std::vector<FT_UInt>& indices, std::string& error)
{
    for (std::uint32_t code : codes)
    {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            continue;
        // The face has a single glyph slot that the next load overwrites, so the metrics and
        // pixels are copied out before the loop goes on.
        const FT_GlyphSlot s = face->glyph;
        const FT_Bitmap& b = s->bitmap;
        if (b.width > 255 || b.rows > 255)
        {
            error = "glyph " + std::to_string(code) + " is larger than 255 pixels";
            return false;
        }
        Rendered r;
        r.glyph.code = static_cast<std::uint16_t>(code);
        r.glyph.width = static_cast<std::uint8_t>(b.width);
        r.glyph.height = static_cast<std::uint8_t>(b.rows);
        // FreeType advances are in 64ths of a pixel; adding 32 rounds to the nearest pixel, so 480
        // (7.5 pixels) gives 8.
        r.glyph.advance = static_cast<std::int16_t>((s->advance.x + 32) >> 6);
        r.glyph.xOffset = static_cast<std::int8_t>(s->bitmap_left);
        // bitmap_top counts up from the baseline, while the stored offset counts down from the
        // ascent line: an ascent of 12 and a top of 9 give 3.
        r.glyph.yOffset = static_cast<std::int8_t>(ascent - s->bitmap_top);
        r.coverage.resize(static_cast<std::size_t>(b.width) * b.rows);
        // Rows are stepped by pitch, which can be wider than the bitmap or negative. The signed
        // cast keeps a negative pitch from wrapping in unsigned arithmetic.
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x)
                r.coverage[y * b.width + x] = b.buffer[static_cast<std::ptrdiff_t>(y) * b.pitch + x];
        glyphs.push_back(std::move(r));
        // Pushed together with the glyph, so that both lists share positions; KerningPairs looks
        // up indices by glyph position.
        indices.push_back(index);
    }
    return true;
}

// Each glyph's kerning pairs with the glyphs before it, from the font's kerning table when it has one.
std::vector<std::vector<FontPairModel>> KerningPairs(FT_Face face, const std::vector<Rendered>& glyphs,
                                                     const std::vector<FT_UInt>& indices)
{
    std::vector<std::vector<FontPairModel>> kern(glyphs.size());
    if (FT_HAS_KERNING(face))
        for (std::size_t c = 0; c < glyphs.size(); ++c)
            for (std::size_t p = 0; p < glyphs.size(); ++p)
            {
                FT_Vector k{};
                // FreeType takes the left glyph first and wants glyph indices, not character
                // codes. The pair is filed under the right-hand glyph c, and adjustments that come
                // to 0 whole pixels are dropped.
                if (FT_Get_Kerning(face, indices[p], indices[c], FT_KERNING_DEFAULT, &k) == 0 &&
                    (k.x >> 6) != 0)
                {
                    const long adj = k.x >> 6;
                    kern[c].push_back({glyphs[p].glyph.code,
                                       static_cast<std::int8_t>(std::clamp(adj, -128L, 127L)),
                                       static_cast<std::uint8_t>(glyphs[c].glyph.code)});
                }
            }
    return kern;
}

// Shelves the glyphs, tallest first, on the smallest page (by area) of a width from 128 to the
// largest side; false when no page holds them.
bool PlaceGlyphs(std::vector<Rendered>& glyphs, std::uint32_t& bestW, std::uint32_t& bestH)
{
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps glyphs of equal height in code order, so the same input gives the same
    // page.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b)
                     { return glyphs[a].glyph.height > glyphs[b].glyph.height; });
    bestW = bestH = 0;
    for (std::uint32_t w = 128; w <= kMaxSide; w *= 2)
    {
        const std::uint32_t used = Shelve(glyphs, order, w, false);
        if (used > kMaxSide)
            continue;
        const std::uint32_t h = std::max<std::uint32_t>(NextPow2(std::max<std::uint32_t>(used, 1)), 1);
        // The strict comparison keeps the narrower page on a tie: 128 x 256 is not replaced by 256
        // x 128.
        if (!bestW || std::uint64_t{w} * h < std::uint64_t{bestW} * bestH)
        {
            bestW = w;
            bestH = h;
        }
    }
    if (!bestW)
        return false;
    // The trial runs stored no positions. Repeating the chosen width with the same order gives the
    // same shelves, so the glyphs fit the height already picked.
    Shelve(glyphs, order, bestW, true);
    return true;
}

// The glyphs' coverage onto the page, 8 bits a pixel or 4 (the left pixel of a byte in its low
// nibble, as the device reads 4-bit pages).
void DrawPage(const std::vector<Rendered>& glyphs, bool four, std::uint32_t pageWidth,
              std::vector<std::uint8_t>& pixels)
{
    for (const Rendered& r : glyphs)
        for (unsigned y = 0; y < r.glyph.height; ++y)
            for (unsigned x = 0; x < r.glyph.width; ++x)
            {
                const std::uint32_t px = r.glyph.left + x, py = r.glyph.top + y;
                const std::uint8_t c = r.coverage[y * r.glyph.width + x];
                if (four)
                {
                    // The left pixel of a byte in its low nibble, as the device reads 4-bit pages.
                    const std::uint8_t n = static_cast<std::uint8_t>((c * 15 + 127) / 255);
                    // The page width is an even power of two, so each row starts on a whole byte.
                    // The coverage is rounded to 0..15 (128 gives 8), and the other nibble is kept
                    // because it may hold a neighbour's pixel.
                    std::uint8_t& byte = pixels[(py * pageWidth + px) / 2];
                    byte = static_cast<std::uint8_t>(px & 1 ? (byte & 0x0F) | (n << 4) : (byte & 0xF0) | n);
                }
                else
                    pixels[py * pageWidth + px] = c;
            }
}

} // namespace

bool Render(const FontRenderOptions& opt, FontModel& out, std::string& error)
{
    std::vector<std::uint32_t> codes = opt.codes;
    if (codes.empty())
        for (std::uint32_t c = 32; c <= 126; ++c)
            codes.push_back(c);
    // Sorted, duplicate-free codes give one record per code, in ascending order, whatever order
    // the caller used.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
    {
        error = "FreeType did not start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, opt.ttf.c_str(), 0, &face))
    {
        FT_Done_FreeType(lib);
        error = opt.ttf + ": not a font FreeType reads";
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(opt.px));
    // Both metrics are in 64ths and are rounded up to whole pixels, so 720 (11.25) gives 12. The
    // descender is negative below the baseline and is negated to store a positive depth.
    const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);

    std::vector<Rendered> glyphs;
    std::vector<FT_UInt> indices;
    if (!RenderGlyphs(face, codes, ascent, glyphs, indices, error))
    {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        return false;
    }

    // Kerning pairs among the codes, from the font's kerning table when it has one.
    const std::vector<std::vector<FontPairModel>> kern = KerningPairs(face, glyphs, indices);
    // Kerning was the last use of the face. From here on only the copied glyph data is needed, so
    // later failures have nothing to release.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (glyphs.empty())
    {
        error = "none of the codes has a glyph in " + opt.ttf;
        return false;
    }

    std::uint32_t bestW = 0, bestH = 0;
    if (!PlaceGlyphs(glyphs, bestW, bestH))
    {
        error = "the glyphs do not fit a page of 16384 x 16384";
        return false;
    }

    // Each failure returns before this point, so the caller's model is left untouched unless
    // rendering succeeds.
    out = FontModel{};
    out.ascent = static_cast<std::int8_t>(ascent);
    out.descent = static_cast<std::int8_t>(descent);
    // This bit alone selects the record size when serialising; a recordBytes other than 16 gives
    // 12-byte records.
    out.flags = opt.recordBytes == 16 ? 1u << 18 : 0;
    out.pageWidth = static_cast<std::uint16_t>(bestW);
    out.pageHeight = static_cast<std::uint16_t>(bestH);
    const bool four = opt.pageBits == 4;
    out.pageType = four ? 0x79 : 0x7B;
    out.pixels.assign(four ? bestW * bestH / 2 : bestW * bestH, 0);
    DrawPage(glyphs, four, bestW, out.pixels);
    // An 8-bit page always gets a palette, a 4-bit page only on request. The ramp option counts
    // only when there is no palette. For 16 entries, i * 17 spreads alpha over the full range: 5
    // gives 85 and 15 gives 255.
    if (!four || opt.palette4)
    {
        // Entry i: white with alpha i (scaled to 0..255 for 16 entries), 32-bit BGRA.
        out.paletteType = 0x2A;
        const int entries = four ? 16 : 256;
        for (int i = 0; i < entries; ++i)
            for (std::uint8_t b : {std::uint8_t{255}, std::uint8_t{255}, std::uint8_t{255},
                                   static_cast<std::uint8_t>(four ? i * 17 : i)})
                out.palette.push_back(b);
    }
    else if (opt.ramp == 1)
        out.flags |= 1u << 1;
    else if (opt.ramp == 2)
        out.flags |= 1u << 2;

    for (std::size_t i = 0; i < glyphs.size(); ++i)
    {
        FontGlyphModel g = glyphs[i].glyph;
        // The record's pair count is one byte, so pairs past the 255th are left out, and the same
        // n limits the copy below to keep count and list in step.
        const std::size_t n = std::min<std::size_t>(kern[i].size(), 255);
        g.pairCount = static_cast<std::uint8_t>(n);
        // Taken before this glyph's pairs are appended, so it points at the first of them: glyphs
        // with 2 and then 3 pairs start at 0 and 2.
        g.firstPair = static_cast<std::uint16_t>(std::min<std::size_t>(out.pairs.size(), 0xFFFF));
        out.pairs.insert(out.pairs.end(), kern[i].begin(), kern[i].begin() + static_cast<std::ptrdiff_t>(n));
        out.glyphs.push_back(g);
    }
    return true;
}

} // namespace FontWriter
