// TextLayout: a text object's characters broken into line records in its font.
//
// Control codes: 0 ends the text, 1 to 3 switch alignment runs, 8 changes the colour (four
// values follow), 9 is a tab, 10 a line feed, 11 embeds an object (its id follows), 32 a space
// that may break, 64 a space that does not (a glyph as the text's first character). Every operand
// is read only when it lies before the text's end, a line always takes at least one character, a
// layout keeps at most 16 colour spans, and line records come from the layer's heap and are freed
// at the next layout.
#pragma once

#include <cstdint>
#include <string_view>

struct FONT;
class CVELT_LayerObj_Text;

namespace TextLayout
{
constexpr int kMaxSpans = 16;
constexpr float kDefaultWrap = 512.0f;

// Lays text out into the object's lines; false when a line record could not be made (the lines
// made so far stay).
bool Run(CVELT_LayerObj_Text& object, const FONT& font, std::u16string_view text);
// The wrap width: the fixed width of the nearest ancestor with flag bit 16 or 17, else 512.
float WrapWidth(const CVELT_LayerObj_Text& object);
} // namespace TextLayout
