// The HUD's files of the default data set: small procedural images of the sizes its quads use, in
// "root/hud" (the folder of the loadset LOADSET_HUD, category "hud"), the small-ball trail for the
// team folders, and the seven font-set fonts, each in a folder named after its category.
#include "DataSet.h"

#include "datawriters/FontWriter.h"
#include "datawriters/ShapeWriter.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace
{

using Pixel = std::function<std::uint32_t(float u, float v)>; // 0xAARRGGBB at the pixel's centre

// Calls the pixel function once per pixel, row by row, and packs the result as the bytes of one
// .fsh file. The function sees pixel centres, so u and v stay strictly between 0 and 1: a width of
// 64 gives u from 0.0078 to 0.9922.
std::string Image(std::uint32_t width, std::uint32_t height, const Pixel& pixel)
{
    ShapeRgbaImage im;
    im.width = width;
    im.height = height;
    // The cast comes first so that the whole product is computed as std::size_t. With four bytes
    // per pixel reserved, the inserts below need no reallocation.
    im.rgba.reserve(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const std::uint32_t c = pixel((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                                          (static_cast<float>(y) + 0.5f) / static_cast<float>(height));
            // Alpha moves from the top byte to the last place, giving R, G, B, A in memory. The
            // casts drop the higher channels: 0xFFFFF0C0 becomes FF, F0, C0, FF.
            im.rgba.insert(im.rgba.end(),
                           {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                            static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
        }
    const std::vector<std::uint8_t> bytes = ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
    return std::string(bytes.begin(), bytes.end());
}

// Joins an opacity and a 0xRRGGBB colour. Clamping here lets the shapes below pass any falloff,
// negative or above 1, without the alpha wrapping round.
std::uint32_t Argb(float a, std::uint32_t rgb)
{
    const float c = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    // Adding 0.5 rounds to the nearest level, so 0.5 gives 128 and 1 gives 255. The mask keeps
    // high bits of rgb out of the alpha.
    return static_cast<std::uint32_t>(c * 255.0f + 0.5f) << 24 | (rgb & 0xFFFFFF);
}

// Distance from the centre, 0 there and 1 at the middle of an edge.
float Radius(float u, float v)
{
    // Each axis is stretched to -1..1 on its own, so a circle is round only on a square image. The
    // corners reach about 1.41.
    const float dx = u * 2.0f - 1.0f, dy = v * 2.0f - 1.0f;
    return std::sqrt(dx * dx + dy * dy);
}

// Has a hard edge: a radius of 0.5 fills half the image's width. The lambda captures by value
// because it outlives this call.
Pixel Disc(std::uint32_t rgb, float radius)
{
    return [=](float u, float v) { return Radius(u, v) <= radius ? Argb(1.0f, rgb) : 0u; };
}

// Opaque on the circle itself and fading linearly to nothing at `width` on either side, so `width`
// must not be 0. With radius 0.7 and width 0.12, a pixel at 0.76 gets an alpha of 0.5.
Pixel Ring(std::uint32_t rgb, float radius, float width)
{
    return [=](float u, float v) { return Argb(1.0f - std::fabs(Radius(u, v) - radius) / width, rgb); };
}

// Fades linearly from the centre; beyond radius 1, in the corners, the alpha would be negative and
// Argb clamps it to 0.
Pixel Glow(std::uint32_t rgb)
{
    return [=](float u, float v) { return Argb(1.0f - Radius(u, v), rgb); };
}

// A star of `points` points turned by `turn` of a point's angle.
Pixel Star(std::uint32_t rgb, int points, float turn, float size)
{
    return [=](float u, float v)
    {
        const float dx = u * 2.0f - 1.0f, dy = v * 2.0f - 1.0f;
        // The angle jumps by a full turn on the left side, but times a whole number of points that
        // is a multiple of 2 pi, so the cosine shows no seam there. A `turn` of 1 gives the same
        // picture as 0.
        const float a = std::atan2(dy, dx) * static_cast<float>(points) + turn * 6.2831853f;
        // The outline swings between a tenth of `size` in the notches and `size` at the tips: 0.09
        // to 0.9 for a size of 0.9.
        const float edge = size * (0.55f + 0.45f * std::cos(a));
        return Radius(u, v) <= edge ? Argb(1.0f, rgb) : 0u;
    };
}

// The seven segments of a digit (a top, b top right, c bottom right, d bottom, e bottom left,
// f top left, g middle) on a dark tile.
Pixel Digit(int d)
{
    // Indexed by the digit without a check, so d must be 0 to 9, as in the loop of HudTextures.
    static const char* const kSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                              "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
    const std::string on = kSegments[d];
    return [on](float u, float v)
    {
        const auto lit = [&](char s) { return on.find(s) != std::string::npos; };
        // The strips in u: h spans the three horizontal bars, left and right the upright ones.
        // They overlap a little at the corners, and top and bottom split the uprights at half
        // height.
        const bool h = u > 0.25f && u < 0.75f;
        const bool left = u > 0.18f && u<0.3f, right = u> 0.7f && u < 0.82f;
        const bool top = v > 0.1f && v<0.5f, bottom = v> 0.5f && v < 0.9f;
        // A pixel is lit when one of the digit's segments covers it. Digit 1 has "bc", so only the
        // right strip lights, from v 0.1 to 0.9.
        bool in = (lit('a') && h && v > 0.08f && v < 0.16f) || (lit('g') && h && v > 0.46f && v < 0.54f) ||
                  (lit('d') && h && v > 0.84f && v < 0.92f) || (lit('b') && right && top) ||
                  (lit('c') && right && bottom) || (lit('e') && left && bottom) || (lit('f') && left && top);
        // Unlit pixels are black with zero alpha, so what lies behind the digit can show through
        // when it is blended.
        return in ? 0xFFFFF0C0u : 0u;
    };
}

void Add(std::vector<DataSetFile>& files, const std::string& name, std::uint32_t w, std::uint32_t h,
         const Pixel& pixel)
{
    files.push_back({name + ".fsh", Image(w, h, pixel)});
}

// Pads the number to four digits: "burst" and 7 give "burst0007". The buffer holds 31 characters,
// and a longer result would be cut.
std::string Numbered(const char* stem, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", stem, i);
    return name;
}

std::vector<DataSetFile> HudTextures()
{
    std::vector<DataSetFile> f;
    // An opaque band from v 0.2 to 0.7: grey rims above 0.3 and below 0.6, and between them a
    // lighter blue in the left quarter.
    Add(f, "topbar", 256, 64,
        [](float u, float v)
        {
            const bool rim = v < 0.3f || v > 0.6f;
            return Argb(v > 0.2f && v < 0.7f ? 1.0f : 0.0f,
                        rim ? 0x808890u : (u < 0.25f ? 0x40C0FFu : 0x2060E0u));
        });
    // The comparison multiplies as 1 or 0, so the lowest quarter is fully transparent while the
    // rest fades from left to right.
    Add(f, "topbar_white_alpha", 128, 64,
        [](float u, float v) { return Argb((1.0f - u) * (v < 0.75f), 0xFFFFFF); });
    Add(f, "topbar_white_gradient", 128, 16,
        [](float, float v) { return Argb(1.0f - std::fabs(v - 0.5f), 0xFFFFFF); });
    Add(f, "glintet_glow", 128, 128, Glow(0xFFE080));
    Add(f, "KVT_GUI_GlintetLeft", 64, 64, Disc(0xFFD020, 0.5f));
    Add(f, "KVT_GUI_GlintetRight", 64, 64, Disc(0xFFD020, 0.5f));
    Add(f, "KVT_GUI_GlintetBar", 128, 128,
        [](float u, float) { return Argb(1.0f, u > 0.5f ? 0xFFE060u : 0xC0A020u); });
    // The ring's radius grows by 0.05 a frame, from 0.05 to 0.95.
    for (int i = 1; i <= 19; ++i)
        Add(f, Numbered("shockwave", i), 128, 128, Ring(0xC0E0FF, 0.05f * static_cast<float>(i), 0.08f));
    // The star grows from size 0.14 to 0.9 while turning a twentieth of a point per frame.
    for (int i = 1; i <= 20; ++i)
        Add(f, Numbered("burst", i), 64, 64,
            Star(0xFFC040, 8, 0.05f * static_cast<float>(i), 0.04f * i + 0.1f));
    for (int i = 1; i <= 20; ++i)
        Add(f, Numbered("flash", i), 64, 64, Ring(0xFFFFFF, 0.04f * static_cast<float>(i), 0.15f));
    for (int i = 1; i <= 18; ++i)
        Add(f, Numbered("plasma", i), 64, 64,
            [i](float u, float v)
            {
                const float r = Radius(u, v);
                // Eighteen steps of 0.35 make 6.3, close to 2 pi, so frame 1 follows frame 18
                // almost without a jump.
                const float swirl = 0.5f + 0.5f * std::sin(r * 12.0f - static_cast<float>(i) * 0.35f);
                return Argb(r < 0.8f ? 1.0f - r : 0.0f, swirl > 0.5f ? 0x60A0FFu : 0xB060FFu);
            });
    Add(f, "burst_central", 128, 128, Star(0xFFF0A0, 6, 0.0f, 0.9f));
    Add(f, "intro_burst", 32, 32, Glow(0xFFF0C0));
    Add(f, "challenge_button_empty", 64, 64, Ring(0xA0A0A0, 0.7f, 0.12f));
    Add(f, "challenge_button_red", 64, 64, Disc(0xE03020, 0.75f));
    Add(f, "challenge_button_yellow", 64, 64, Disc(0xF0D020, 0.75f));
    Add(f, "challenge_button_green", 64, 64, Disc(0x30C040, 0.75f));
    const struct
    {
        const char* name;
        std::uint32_t rgb;
    } buttons[] = {{"dodge_button_active", 0x40C0FF},       {"ramball_button_active", 0xFF6040},
                   {"specialmove_button_active", 0xFFD040}, {"specialteammove_buton_active", 0xC060FF},
                   {"sto_buttons_empty1", 0x406070},        {"sto_buttons_empty", 0x704030},
                   {"sto_buttons_empty2", 0x706020},        {"l2r2_button_empty3", 0x503060}};
    for (const auto& b : buttons)
        Add(f, b.name, 64, 64, Disc(b.rgb, 0.8f));
    for (int d = 0; d <= 9; ++d)
    {
        char name[40];
        std::snprintf(name, sizeof name, "KVT_GUI_Numerals%d_execversion", d);
        Add(f, name, 32, 32, Digit(d));
    }
    Add(f, "seeker_bar_glow", 64, 64, Glow(0x80FFC0));
    Add(f, "seeker_bar_sparkle", 32, 32, Star(0xFFFFFF, 4, 0.0f, 0.9f));
    // The turn ends at a full point, which looks like no turn at all, so the sequence repeats in
    // even steps.
    for (int i = 1; i <= 15; ++i)
        Add(f, Numbered("star", i), 64, 64, Star(0xFFE040, 5, static_cast<float>(i) / 15.0f, 0.9f));
    Add(f, "seeker_power_indicator", 32, 512,
        [](float u, float v)
        { return Argb(u > 0.2f && u < 0.8f ? 1.0f : 0.0f, v < 0.03f ? 0xFFFFFFu : 0x40E080u); });
    Add(f, "teamshield1", 64, 64, Disc(0xD03030, 0.85f));
    Add(f, "teamshield2", 64, 64, Disc(0x3050D0, 0.85f));
    return f;
}

struct FontSetFile
{
    const char* category;
    const char* font;
    bool latin; // the Latin-1 letters too
};

const FontSetFile kFonts[] = {
    {"JapanFonts", "DFGKakuPop-W530i_ds", false},
    {"KoreanFonts", "AsiaMMGD-M30i_ds", false},
    {"LatinFonts", "TiepoloBlkITCTT30i_ds", true},
    {"PolCzechFonts", "SabonCEMT30i_ds", true},
    {"SimChinaFonts", "M30i_ds", false},
    {"ThaiFonts", "BrowalliaNew30i_ds", false},
    {"TraChinaFonts", "ARHeiti2ExtraB530i_ds", false},
};

} // namespace

// The same picture as the GlintetBar of HudTextures, with its colours written out again; change
// both to keep them alike. TeamFolder adds it to each team's folder.
std::vector<DataSetFile> HudDataTeamFiles()
{
    std::vector<DataSetFile> f;
    Add(f, "KVT_GUI_GlintetBar", 128, 128,
        [](float u, float) { return Argb(1.0f, u > 0.5f ? 0xFFE060u : 0xC0A020u); });
    return f;
}

// Stops at the first failure and leaves the folders already written in place.
bool HudDataWrite(const fs::path& outDir, bool pack, std::string& error)
{
    const fs::path hud = outDir / "root" / "hud";
    std::vector<DataSetFile> files = HudTextures();
    if (!DataSetWriteFolder(hud, files, pack, error))
        return false;
    for (const FontSetFile& s : kFonts)
    {
        // Made afresh for each font, so the codes set for a Latin row do not carry over to the
        // next one.
        FontRenderOptions o;
        o.ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        o.px = 30;
        // Codes 127 to 159 are left out because they are control characters. Rows without the flag
        // keep the default codes of FontRenderOptions.
        if (s.latin)
            FontWriter::ParseCodes("32-126,160-255", o.codes);
        FontModel model;
        if (!FontWriter::Render(o, model, error))
            return false;
        const std::vector<std::uint8_t> bytes = FontWriter::Serialise(model);
        // Category and file name come from the table, while the glyphs of all seven fonts come
        // from the one typeface above.
        if (!DataSetWriteFolder(outDir / "root" / "hudfonts" / s.category,
                                {{std::string(s.font) + ".ffn", std::string(bytes.begin(), bytes.end())}},
                                pack, error))
            return false;
    }
    return true;
}
