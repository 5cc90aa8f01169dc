// Small fonts built by hand with the font writer: glyphs of known sizes and advances on a page of
// a chosen type, so tests can predict every quad and measure. Header-only.
#pragma once

#include "datawriters/FontWriter.h"

#include <cstdint>
#include <vector>

namespace FontFixtures
{

// Glyph k of the list sits at (8k mod page width, ...) with width 5, height 7, advance 6, x offset
// 1, y offset 2; "s" advances 4 (the space advance). Codes: a b c d s @ and 0x100.
inline FontModel Small(std::uint8_t pageType = 0x7B, std::uint16_t width = 100, std::uint16_t height = 60,
                       bool perGlyph = false)
{
    FontModel m;
    m.flags = perGlyph ? 1u << 18 : 0;
    m.ascent = 9;
    m.descent = 3;
    const std::uint16_t codes[] = {'@', 'a', 'b', 'c', 'd', 's', 0x100};
    for (std::uint16_t i = 0; i < 7; ++i)
    {
        FontGlyphModel g;
        g.code = codes[i];
        g.width = 5;
        g.height = 7;
        g.left = static_cast<std::uint16_t>((8 * i) % 96);
        g.top = static_cast<std::uint16_t>(8 * ((8 * i) / 96));
        g.advance = codes[i] == 's' ? 4 : 6;
        g.xOffset = 1;
        g.yOffset = 2;
        m.glyphs.push_back(g);
    }
    m.pageType = pageType;
    m.pageWidth = width;
    m.pageHeight = height;
    std::uint32_t bits = 8;
    if (pageType == 0x79)
        bits = 4;
    else if (pageType == 0x78 || pageType == 0x7E)
        bits = 16;
    else if (pageType == 0x7D)
        bits = 32;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * bits / 8;
    m.pixels.resize(bytes);
    // Each row's bytes hold the row number, so a copy at the wrong pitch shows.
    const std::size_t row = static_cast<std::size_t>(width) * bits / 8;
    for (std::size_t i = 0; i < bytes; ++i)
        m.pixels[i] = static_cast<std::uint8_t>(i / row + 1);
    if (bits == 8)
    {
        m.paletteType = 0x2A;
        for (int i = 0; i < 256; ++i)
            for (std::uint8_t b :
                 {std::uint8_t{255}, std::uint8_t{255}, std::uint8_t{255}, static_cast<std::uint8_t>(i)})
                m.palette.push_back(b);
    }
    return m;
}

// Kerning: "a" before "b" moves "b" by -2; "c" before "b" by +1.
inline FontModel Kerned(bool perGlyph)
{
    FontModel m = Small(0x7B, 100, 60, perGlyph);
    m.pairs = {{'a', -2, 'b'}, {'c', 1, 'b'}};
    for (FontGlyphModel& g : m.glyphs)
        if (g.code == 'b')
        {
            g.pairCount = 2;
            g.firstPair = 0;
        }
    return m;
}

inline std::vector<std::uint8_t> Bytes(const FontModel& m)
{
    return FontWriter::Serialise(m);
}

} // namespace FontFixtures
