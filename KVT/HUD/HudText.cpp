/*
 * Keeps a line of text in a fixed buffer and prints it twice, shadow first, at a position put
 * through the matrix and then aligned by the measured size. The match hooks load and unload the
 * font.
 */
#include "HUD/HudText.h"

#include "HUD/HudDraw.h"
#include "HUD/HudFonts.h"

HudText::HudText(std::uint32_t mask, float px, float py) : HudElement(mask, px, py) {}

HudText::~HudText()
{
    HudUnloadFont();
}

void HudText::SetText(std::u16string_view t)
{
    const std::size_t n = t.size() < kUnits - 1 ? t.size() : kUnits - 1;
    for (std::size_t i = 0; i < n; ++i)
        text[i] = t[i];
    text[n] = 0;
}

void HudText::SetText(std::string_view t)
{
    const std::size_t n = t.size() < kUnits - 1 ? t.size() : kUnits - 1;
    // Without the unsigned cast a byte such as 0xE9 could sign-extend to 0xFFE9 instead of
    // widening to 0x00E9.
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<unsigned char>(t[i]);
    text[n] = 0;
}

void HudText::Subscribe()
{
    shadowOffsetX = 0;
    shadowOffsetY = 0;
    HudMarkFontUnloaded();
}

void HudText::Unsubscribe()
{
    HudUnloadFont();
}

void HudText::OnMatchStart()
{
    HudLoadFont(fontCode);
}

void HudText::OnMatchEnd()
{
    HudUnloadFont();
}

void HudText::Render(const RenderView*, const std::uint64_t*, const Matrix44& matrix)
{
    if (Empty())
        return;
    const float sx = matrix.m[0][0] * scale;
    const float sy = matrix.m[1][1] * scale;
    int w = 0, h = 0;
    HudMeasureString(text, sx, sy, w, h);
    const Vec4 p = Matrix44_TransformPoint(matrix, x, y, -1.0f);
    int px = HudTrunc(p.x);
    int py = HudTrunc(p.y);
    // The default align of 10 is 2 + 8, so both switches centre: a 100 by 20 text moves 50 left
    // and 10 up.
    switch (align & 3)
    {
        case 2:
            py -= h / 2;
            break;
        case 3:
            py -= h;
            break;
        default:
            break;
    }
    switch (align & 12)
    {
        case 8:
            px -= w / 2;
            break;
        case 12:
            px -= w;
            break;
        default:
            break;
    }
    px += shadowOffsetX;
    py += shadowOffsetY;
    HudPrintString(text, px + 1, py + 1, sx, sy, kShadowColour);
    HudPrintString(text, px, py, sx, sy, colour);
}
