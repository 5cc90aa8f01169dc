#include "Common/Colour.h"

std::uint32_t Colour_FloatToChannel(float f)
{
    // Clamp before converting: a float outside the integer range has no defined truncation.
    const float v = f * 128.0f;
    if (!(v > 0.0f)) // negative, zero or NaN
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t PackColour(float r, float g, float b, float a)
{
    return (Colour_FloatToChannel(a) << 24) | (Colour_FloatToChannel(b) << 16) |
           (Colour_FloatToChannel(g) << 8) | Colour_FloatToChannel(r);
}

void Colour_SetAlphaFromFloat(std::uint32_t* colour, float f)
{
    if (colour == nullptr)
        return;
    *colour = (*colour & 0x00FFFFFFu) | (Colour_FloatToChannel(f) << 24);
}

std::uint32_t ConvertColourToArgb(std::uint32_t packed)
{
    const std::uint32_t r = packed & 0xFF;
    const std::uint32_t g = (packed >> 8) & 0xFF;
    const std::uint32_t b = (packed >> 16) & 0xFF;
    std::uint32_t a = ((packed >> 24) & 0xFF) * 2;
    if (a > 255)
        a = 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}
