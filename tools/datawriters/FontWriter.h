// FontWriter: ".ffn" bitmap fonts, as a model serialised deterministically, and fonts rendered from
// a TrueType file with FreeType and shelf-packed into one glyph page.
//
// Layout written: the 128-byte header, the glyph table at 128, the kerning table (u32 count, 4-byte
// pairs) after it, then the page's image chunk on a 16-byte boundary and, for an indexed page with
// a palette, the palette chunk right after the pixels. Glyphs are written in the model's order (the
// renderer sorts them by code); tests edit single fields of the bytes for malformed fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontGlyphModel
{
    std::uint16_t code = 0;
    std::uint8_t width = 0, height = 0;
    std::uint16_t left = 0, top = 0; // in the page
    std::int16_t advance = 0;
    std::int8_t xOffset = 0, yOffset = 0;
    std::uint8_t pairCount = 0;
    std::uint16_t firstPair = 0; // 16-byte records
};

// A kerning pair: with 12-byte records {preceding, adjustment, glyph code}; with 16-byte records the
// glyph is implied by the glyph's own list and the last byte is 0.
struct FontPairModel
{
    std::uint16_t preceding = 0;
    std::int8_t adjustment = 0;
    std::uint8_t code = 0;
};

struct FontModel
{
    std::uint32_t flags = 0; // bit 18: 16-byte records; bits 1, 2: ramp styles
    std::int8_t ascent = 0;
    std::int8_t descent = 0;
    std::vector<FontGlyphModel> glyphs;
    std::vector<FontPairModel> pairs;
    std::uint8_t pageType = 0x7B;
    std::uint16_t pageWidth = 0, pageHeight = 0;
    std::vector<std::uint8_t> pixels;  // level 0 in the page type's layout
    std::uint8_t paletteType = 0;      // 0: no palette chunk
    std::vector<std::uint8_t> palette; // entry bytes of the palette chunk

    bool PerGlyphKerning() const { return (flags & (1u << 18)) != 0; }
};

struct FontRenderOptions
{
    std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    int px = 12;
    std::vector<std::uint32_t> codes; // Latin-1 codes; empty: 32..126
    int recordBytes = 12;             // 12 or 16
    int pageBits = 8;                 // 8 (type 0x7B with a 0x2A palette) or 4 (type 0x79)
    bool palette4 = false;            // a 4-bit page with a 16-entry palette chunk
    int ramp = 0;                     // 0, 1 or 2: flag bit 1 or 2 for a page without palette
};

namespace FontWriter
{

std::vector<std::uint8_t> Serialise(const FontModel& model);
// Renders the codes with FreeType; false with a reason when the font cannot be read or the glyphs
// do not fit a page of 16384 x 16384.
bool Render(const FontRenderOptions& options, FontModel& out, std::string& error);
// Parses a code list such as "32-126,0xA3"; false when it is malformed.
bool ParseCodes(const std::string& text, std::vector<std::uint32_t>& codes);

// Byte offsets of a serialised model's parts, for tests that edit single fields.
struct Offsets
{
    std::uint32_t glyphs, kerning, page, palette; // palette 0 when none
};
Offsets LayoutOf(const FontModel& model);

} // namespace FontWriter
