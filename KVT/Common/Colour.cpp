/*
 * Converts float colours to packed 32-bit ones and reworks packed ones byte by byte. Packing and
 * alpha replacement share the clamp in Colour_FloatToChannel; the ARGB conversion also swaps red
 * and blue, while blending treats all four bytes alike.
 */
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
    // 64 becomes 128, but 128 becomes 256, which the shift below would turn into alpha 0 without
    // the clamp.
    std::uint32_t a = ((packed >> 24) & 0xFF) * 2;
    if (a > 255)
        a = 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float t)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        // t is not limited, so the result can overshoot: 100 to 200 at t = 2 gives 300, stored as
        // 255.
        const float c = ca + (cb - ca) * t;
        std::uint32_t v = 0;
        if (c >= 255.0f)
            v = 255;
        else if (c > 0.0f) // negative and NaN give 0
            v = static_cast<std::uint32_t>(c);
        out |= v << shift;
    }
    return out;
}
