// The front end's main menu (category "FE_Common_Misc"): its layer module built from MainMenu.lyr,
// the textures its sprites draw and the font its texts are set in.
#include "DataSet.h"
#include "MainMenuSource.h"
#include "datawriters/FontWriter.h"
#include "datawriters/LayerSource.h"
#include "datawriters/PackageWriter.h"
#include "datawriters/ShapeWriter.h"

namespace
{

// A 32 x 32 A8R8G8B8 image whose rows run from top to bottom between two grey levels; the sprites
// give it its colour.
std::vector<std::uint8_t> GreyFile(std::uint8_t top, std::uint8_t bottom)
{
    ShapeRgbaImage im;
    im.width = 32;
    im.height = 32;
    for (std::uint32_t y = 0; y < 32; ++y)
    {
        const auto v =
            static_cast<std::uint8_t>(top + (static_cast<int>(bottom) - top) * static_cast<int>(y) / 31);
        for (std::uint32_t x = 0; x < 32; ++x)
            im.rgba.insert(im.rgba.end(), {v, v, v, 255});
    }
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
}

} // namespace

std::vector<PackageTreeFile> MenuDataFiles(std::string& error)
{
    const LayerModule menu = BuildLayerModule(kMainMenuSource);
    if (!menu.error.empty())
    {
        error = "MainMenu.lyr:" + std::to_string(menu.errorLine) + ": " + menu.error;
        return {};
    }
    // "fe_font": DejaVu Sans at 20 px, codes 32 to 126.
    FontRenderOptions o;
    o.ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    o.px = 20;
    FontModel font;
    if (!FontWriter::Render(o, font, error))
        return {};
    return {{"MainMenu.vso", menu.bytes},
            {"mm_back.fsh", GreyFile(255, 255)},
            {"mm_entry.fsh", GreyFile(255, 255)},
            {"mm_title.fsh", GreyFile(255, 160)},
            {"fe_font.ffn", FontWriter::Serialise(font)}};
}
