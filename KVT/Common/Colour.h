// Packed colours of the renderer: (A << 24) | (B << 16) | (G << 8) | R, red in the low byte.
// The float form stores 1.0 as 128, so 2.0 and above saturate at 255.
//
// Float channels are clamped in floating point before conversion: values beyond the integer range
// saturate (1e10 gives 255) and NaN gives 0.
#pragma once

#include <cstdint>

// One channel: f × 128 truncated toward zero, clamped to 0..255; NaN gives 0.
std::uint32_t Colour_FloatToChannel(float f);

// The four channels packed; each as Colour_FloatToChannel.
std::uint32_t PackColour(float r, float g, float b, float a);

// The same, written to out.
inline void PackColour(std::uint32_t& out, float r, float g, float b, float a)
{
    out = PackColour(r, g, b, a);
}

// The top byte of *colour becomes Colour_FloatToChannel(f); the other bytes stay.
void Colour_SetAlphaFromFloat(std::uint32_t* colour, float f);

// A packed colour (red low, alpha 0..128 high) as the device's ARGB: alpha doubled and clamped to
// 255 in the high byte, then red, green, blue.
std::uint32_t ConvertColourToArgb(std::uint32_t packed);
// Per channel a + (b - a) · t in floating point, clamped to 0..255 before truncation (NaN gives 0).
std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float t);
