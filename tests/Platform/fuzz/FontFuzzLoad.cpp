// Fuzz target: a font file through FONT::Load (without the managers, so only the parser and the
// layout run), then every glyph looked up, measured, kerned and drawn-walk measured with kerning on.
#include "Platform/Font.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    // A copy of exactly the input's size, so a read past it is a heap overflow.
    const std::vector<std::uint8_t> bytes(data, data + size);
    FONT font;
    if (!FONT::Load(&font, bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return 0;
    font.kerningEnabled = true;
    char text[257] = {};
    for (int i = 0; i < 256; ++i)
        text[i] = static_cast<char>(i == 0 ? 1 : i);
    int x = 0, y = 0, w = 0, h = 0;
    FONT::MeasureString(&font, text, &x, &y, &w, &h, -1);
    std::uint16_t wide[65] = {};
    for (std::uint32_t i = 0; i < font.layout.glyphCount && i < 64; ++i)
    {
        FontGlyph g;
        wide[i] = static_cast<std::uint16_t>(font.layout.glyphs[i * font.layout.recordSize] |
                                             (font.layout.glyphs[i * font.layout.recordSize + 1] << 8));
        FONT::FindGlyph(&font, wide[i], &g);
        FONT::GetKerning(&font, wide[i > 0 ? i - 1 : 0], wide[i]);
    }
    FONT::MeasureString16(&font, wide, &x, &y, &w, &h, 1.5f, 0.5f);
    FONT::Unload(&font);
    return 0;
}
