#include "GameRender/Common/StadiumLights.h"

#include <cmath>

namespace
{

StadiumLightSet g_set{};
std::uint32_t g_generation = 1;

Vec4 LightLevel()
{
    Vec4 l = g_set.ambient;
    for (const StadiumLightSet::Entry& e : g_set.entries)
    {
        l.x += e.direction.y * e.colour.x;
        l.y += e.direction.y * e.colour.y;
        l.z += e.direction.y * e.colour.z;
    }
    return l;
}

// trunc(c · scale) within 0..255; NaN gives 0.
std::uint32_t Channel(std::uint32_t colour, int shift, float scale)
{
    const float v = static_cast<float>((colour >> shift) & 0xFFu) * scale;
    const std::uint32_t c = v >= 255.0f ? 255u : v > 0.0f ? static_cast<std::uint32_t>(v) : 0u;
    return c << shift;
}

std::uint32_t Scale(std::uint32_t colour, float r, float g, float b)
{
    return (colour & 0xFF000000u) | Channel(colour, 0, r) | Channel(colour, 8, g) | Channel(colour, 16, b);
}

} // namespace

void StadiumLights::SetStadiumLightSet(const StadiumLightSet& set)
{
    g_set = set;
    ++g_generation;
    if (g_generation == 0)
        g_generation = 1;
}

const StadiumLightSet& StadiumLights::Current()
{
    return g_set;
}

std::uint32_t StadiumLights::Generation()
{
    return g_generation;
}

std::uint32_t StadiumLights::LightColourUp(std::uint32_t colour)
{
    const Vec4 l = LightLevel();
    return Scale(colour, l.x, l.y, l.z);
}

std::uint32_t StadiumLights::LightColourUpGrey(std::uint32_t colour)
{
    const Vec4 l = LightLevel();
    const float m = std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
    return Scale(colour, m, m, m);
}

void StadiumLights::Reset()
{
    g_set = StadiumLightSet{};
    g_generation = 1;
}
