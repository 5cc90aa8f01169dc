// The default data set's particle effects: the stadium's static locators and a template file
// with a fountain, a goal burst at the hoops, a boost trail bound to every player and a weather
// drift around the camera, drawn with a soft spark texture; and the groper materials the renderers
// name (the players' highlight rings, the boost sphere, the balls' glow and trail, the hoops' glow)
// with a ring and a streak texture.
#include "DataSet.h"
#include "datawriters/EffectTemplateWriter.h"
#include "datawriters/GroperWriter.h"
#include "datawriters/ParticleLocatorWriter.h"
#include "datawriters/ParticleTemplateWriter.h"
#include "datawriters/ShapeWriter.h"

#include <algorithm>
#include <cmath>

namespace
{

// A 32 x 32 soft white disc: alpha falls from the centre to 0 at the edge.
std::vector<std::uint8_t> SparkFile()
{
    ShapeRgbaImage im;
    im.width = 32;
    im.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // Measures from the pixel's centre and scales the half width to 1: x 0 gives -0.96875,
            // x 15 gives -0.03125 and x 31 gives 0.96875, so the disc is symmetrical about the
            // middle of the image.
            const float dx = (static_cast<float>(x) + 0.5f - 16.0f) / 16.0f;
            const float dy = (static_cast<float>(y) + 0.5f - 16.0f) / 16.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // In the corners d reaches about 1.37, which would make the alpha negative before
            // squaring and positive again after it; the clamp keeps them clear.
            const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
            // Squaring makes the edge softer: halfway out, a is 0.5 and the alpha 63, not 127. The
            // four middle pixels get 232, as no pixel centre lies exactly at distance 0.
            im.rgba.insert(im.rgba.end(), {255, 255, 255, static_cast<std::uint8_t>(a * a * 255.0f)});
        }
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
}

// A 32 x 32 white ring: alpha peaks at three quarters of the radius.
std::vector<std::uint8_t> RingFile()
{
    ShapeRgbaImage im;
    im.width = 32;
    im.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const float dx = (static_cast<float>(x) + 0.5f - 16.0f) / 16.0f;
            const float dy = (static_cast<float>(y) + 0.5f - 16.0f) / 16.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // The factor 6 makes the alpha reach 0 one sixth of the radius to either side of 0.75,
            // so the ring spans about 0.58 to 0.92 and ends before the image border. At d 0.8 the
            // result is 0.7, stored as 178. The clamp is needed because the centre would give
            // about -3.5, which must not be converted to an unsigned byte.
            const float a = std::clamp(1.0f - std::fabs(d - 0.75f) * 6.0f, 0.0f, 1.0f);
            im.rgba.insert(im.rgba.end(), {255, 255, 255, static_cast<std::uint8_t>(a * 255.0f)});
        }
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
}

// A 64 x 8 streak: alpha rises along x and falls off towards the top and bottom rows.
std::vector<std::uint8_t> StreakFile()
{
    ShapeRgbaImage im;
    im.width = 64;
    im.height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // Dividing by 63, the last column, makes the alpha run from exactly 0 at the left to
            // its full value at the right.
            const float along = static_cast<float>(x) / 63.0f;
            // Rows 3 and 4 give 0.875 and rows 0 and 7 give 0.125, so the alpha in the last column
            // is 223 in the middle and 31 at the top and bottom. Both factors stay within 0 to 1,
            // so no clamp is needed.
            const float across = 1.0f - std::fabs((static_cast<float>(y) + 0.5f - 4.0f) / 4.0f);
            im.rgba.insert(im.rgba.end(),
                           {255, 240, 200, static_cast<std::uint8_t>(along * across * 255.0f)});
        }
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
}

// Puts raw bytes in a string, zero bytes included, because DataSetFile carries text;
// DataSetWriteFolder turns them back into bytes.
std::string Text(const std::vector<std::uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

// The records refer to each other by name: a DESCRIPTOR names its BEHAVIOUR and MATERIAL, a
// MATERIAL names its texture without the .fsh ending, and the locator CENTRE comes from
// FxDataLocators. A rename has to be made at both ends, since nothing here checks the links.
std::string FxDataTemplates()
{
    using L = std::vector<std::pair<std::string, std::string>>;
    // Each descriptor is placed after the behaviour and the material it names; new records should
    // keep to that order.
    return ParticleTemplateWriter::Write({
        {"MATERIAL", "FX_SPARK_ADD",
         L{{"TEXTURE", "fx_spark"}, {"BLEND_MODE", "SRCALPHA_ADD"}, {"Z_WRITE_ENABLE", "0"}}},
        {"MATERIAL", "FX_SPARK_BLEND",
         L{{"TEXTURE", "fx_spark"}, {"BLEND_MODE", "SRCALPHA"}, {"Z_WRITE_ENABLE", "0"}}},
        {"BEHAVIOUR", "FX_FOUNTAIN",
         L{{"EMISSION_RATE_BASE", "20"},
           {"EMISSION_RATE_CLAMP_MAX", "100"},
           {"LIFE_BASE", "1.5"},
           {"VEL_BASE", "-1 6 -1"},
           {"VEL_VARIANCE", "2 2 2"},
           {"ACC_BASE", "0 -2 0"},
           {"SIZE_BASE", "0.3"},
           {"ALPHA_FADEIN", "0.1"},
           {"ALPHA_FADEOUT", "0.6"}}},
        {"DESCRIPTOR", "FOUNTAIN",
         L{{"BEHAVIOUR", "FX_FOUNTAIN"},
           {"MATERIAL", "FX_SPARK_ADD"},
           {"RGBA", "80 160 255 128"},
           {"LOCATOR", "CENTRE"},
           {"TRIGGER", "ALWAYS_ON"},
           {"EMITTER_LIFE_INFINITE", ""}}},
        {"BEHAVIOUR", "FX_BURST",
         L{{"EMISSION_RATE_BASE", "60"},
           {"EMISSION_RATE_CLAMP_MAX", "100"},
           {"LIFE_BASE", "1"},
           {"VEL_BASE", "4 4 4"},
           {"DO_RADIAL", ""},
           {"RING_RADIUS", "1 1 1"},
           {"SIZE_BASE", "0.4"},
           {"SIZE_VEL_BASE", "-0.3"}}},
        {"DESCRIPTOR", "GOAL_BURST",
         L{{"BEHAVIOUR", "FX_BURST"},
           {"MATERIAL", "FX_SPARK_ADD"},
           {"RGBA", "255 200 60 128"},
           {"LOCATOR_PARENT", "HOOP"},
           {"LOCATOR", "BASE"},
           {"TRIGGER", "GOAL_SCORED"},
           {"DO_REPEAT", ""},
           {"REPEAT_TIME", "2"},
           {"EMITTER_LIFE_BASE", "0.5"}}},
        {"BEHAVIOUR", "FX_SPARKS",
         L{{"EMISSION_RATE_BASE", "30"},
           {"EMISSION_RATE_CLAMP_MAX", "100"},
           {"LIFE_BASE", "0.5"},
           {"VEL_VARIANCE", "1 1 1"},
           {"SIZE_BASE", "0.15"},
           {"DO_ROTATE", ""},
           {"ROT_VEL_BASE", "3"}}},
        {"DESCRIPTOR", "BOOST_SPARKS",
         L{{"BEHAVIOUR", "FX_SPARKS"},
           {"MATERIAL", "FX_SPARK_ADD"},
           {"LOCATOR_PARENT", "ACTOR"},
           {"LOCATOR", "ROOT"},
           {"TRIGGER_PARENT", "ACTOR"},
           {"TRIGGER", "BOOST"},
           {"DYNAMIC_PLACEMENT_FLAG", ""}}},
        {"BEHAVIOUR", "FX_DRIFT",
         L{{"EMISSION_RATE_BASE", "40"},
           {"EMISSION_RATE_CLAMP_MAX", "100"},
           {"LIFE_BASE", "4"},
           {"POS_BASE", "-20 0 -20"},
           {"POS_VARIANCE", "40 20 40"},
           {"VEL_BASE", "0.5 -1 0"},
           {"SIZE_BASE", "0.1"}}},
        {"DESCRIPTOR", "WEATHER",
         L{{"BEHAVIOUR", "FX_DRIFT"},
           {"MATERIAL", "FX_SPARK_BLEND"},
           {"RGBA", "200 200 220 96"},
           {"LOCATOR", "CENTRE"},
           {"TRIGGER", "ALWAYS_ON"},
           {"CELL_RENDER_FLAG", ""},
           {"CELL_SIZE", "20"}}},
    });
}

// Each material is a name with a list of stages, and each stage is a list of script lines. The MAP
// and ANIMMAP lines name the textures that FxDataWrite adds as fx_ring, fx_spark and fx_streak,
// and the material trail_spark is the one FxDataTrails draws with.
std::string FxDataGropers()
{
    using S = GroperStageModel;
    // The argument is the tail of the wave line, so the player's ring gets RGBGEN WAVE SIN 0.75
    // 0.25 0 1. The keeper's differs just in the third number, 0.5 in place of 0.
    const auto ring = [](const char* wave)
    {
        return S{{"MAP fx_ring", "BLENDFUNC ADD", "DEPTHWRITE", std::string("RGBGEN WAVE SIN ") + wave,
                  "TCMOD ROTATE 90"}};
    };
    // The four lobbet and shoot highlights share this stage, so a change here alters them all.
    const auto burst = [] {
        return S{{"ANIMMAP 8 fx_ring fx_spark fx_streak", "PINGPONG", "BLENDFUNC ADD", "DEPTHWRITE"}};
    };
    // Stages are written in list order. Only hoop_glow has two: its ZFILL stage comes before the
    // ring.
    return GroperWriter::Write({
        {"playerhighlight_active", {ring("0.75 0.25 0 1")}},
        {"playerhighlight_other",
         {{{"MAP fx_ring", "BLENDFUNC ADD", "DEPTHWRITE", "RGBGEN CONST 0.5 0.5 0.5"}}}},
        {"keeperhighlight_active", {ring("0.75 0.25 0.5 1")}},
        {"keeperhighlight_other",
         {{{"MAP fx_ring", "BLENDFUNC ADD", "DEPTHWRITE", "RGBGEN CONST 0.4 0.5 0.6"}}}},
        {"playerhighlight_active_lobbet", {burst()}},
        {"playerhighlight_active_shoot", {burst()}},
        {"playerhighlight_other_lobbet", {burst()}},
        {"playerhighlight_other_shoot", {burst()}},
        {"BOOST_SPHERE", {{{"MAP fx_spark", "SURFACE ENVMAP", "BLENDFUNC ADD", "DEPTHWRITE"}}}},
        {"trail_spark", {{{"MAP fx_streak", "BLENDFUNC ADD", "DEPTHWRITE", "TCMOD SCROLL 1 0 0.25 0"}}}},
        {"lobbet_glow", {{{"MAP fx_spark", "BLENDFUNC ADD", "DEPTHWRITE", "RGBGEN WAVE SIN 0.5 0.5 0 2"}}}},
        {"hoop_glow", {{{"ZFILL"}}, {{"MAP fx_ring", "BLENDFUNC ADD", "DEPTHWRITE", "TCMOD ROTATE 45"}}}},
        {"highlight", {{{"MAP fx_ring", "ALPHAFUNC GT0", "BLENDFUNC BLEND"}}}},
    });
}

std::string FxDataTrails()
{
    using L = std::vector<std::pair<std::string, std::string>>;
    // The ball's ribbons stand upright whichever way it spins: the cross-section turned to the
    // world's y axis, so that a flight in any level direction sweeps a band.
    const auto lobbet = [](const char* trigger, const char* width, const char* life)
    {
        // Both ball trails taper to 0.05 and differ in trigger, starting width and life: 0.4 and
        // 0.6 for the normal one, 0.9 and 1.2 for the super one. The 1.5708 in ROT_BASE is a
        // quarter turn in radians.
        return L{{"LOCATOR_PARENT", "WORLD"},
                 {"LOCATOR_NODE", "LOBBET_BASE"},
                 {"TRIGGER_PARENT", "GLOBAL"},
                 {"TRIGGER_NODE", trigger},
                 {"MATERIAL", "SPARK"},
                 {"ALPHA_FADEIN", "0.05"},
                 {"ALPHA_FADEOUT", "0.5"},
                 {"LIFE", life},
                 {"TILE", "0.25"},
                 {"RATE", "0.02"},
                 {"WIDTH_START", width},
                 {"WIDTH_END", "0.05"},
                 {"FLAG_ROT_IGNORE", "1"},
                 {"ROT_BASE", "0 0 1.5708"}};
    };
    // The first list ties the name SPARK, used by all three trails, to the groper material
    // trail_spark from FxDataGropers. Unlike the ball's trails, BOOST grows wider with age, from
    // 0.6 to 1.5.
    return EffectTemplateWriter::WriteTrails({{"SPARK", "trail_spark"}},
                                             {{"LOBBET_NORMAL", lobbet("LOBBET_NORMALTRAIL", "0.4", "0.6")},
                                              {"LOBBET_SUPER", lobbet("LOBBET_SUPERTRAIL", "0.9", "1.2")},
                                              {"BOOST",
                                               {{"LOCATOR_PARENT", "ACTOR"},
                                                {"LOCATOR_NODE", "ROOT"},
                                                {"TRIGGER_PARENT", "ACTOR"},
                                                {"TRIGGER_NODE", "BOOST"},
                                                {"MATERIAL", "SPARK"},
                                                {"ALPHA_FADEOUT", "0.3"},
                                                {"LIFE", "0.8"},
                                                {"VEL_THRESH", "2"},
                                                {"RATE", "0.03"},
                                                {"WIDTH_START", "0.6"},
                                                {"WIDTH_END", "1.5"},
                                                {"ROT_POS", "0 0.2 0"}}}});
}

std::string FxDataLights()
{
    // The light sits at the same HOOP and BASE pair as the GOAL_BURST particles, so the two
    // effects appear together in place. Colour and radius are largest at the middle key, with
    // radii 10, 40 and 20, and the colour ends at zero so that the light fades out.
    return EffectTemplateWriter::WriteLights({
        {"GOAL_LIGHT",
         {{"LOCATOR_PARENT", "HOOP"},
          {"LOCATOR_NODE", "BASE"},
          {"TRIGGER_PARENT", "HOOP"},
          {"TRIGGER_NODE", "GOAL"},
          {"DO_BURST", "1"},
          {"COLOUR_START", "1 0.9 0.5 0"},
          {"COLOUR_MID", "2 1.6 0.6 0"},
          {"COLOUR_END", "0 0 0 0"},
          {"RADIUS_START", "10"},
          {"RADIUS_MID", "40"},
          {"RADIUS_END", "20"},
          {"TIME_LIFE", "2"},
          {"TIME_MID", "0.4"},
          {"POS", "0 2 0"}}},
    });
}

std::vector<std::uint8_t> FxDataLocators()
{
    // CENTRE must keep its name, as the FOUNTAIN and WEATHER templates look for it. The corners go
    // round a rectangle at x -40 and 40, z -60 and 60, all at height 0.
    return ParticleLocatorWriter::Write(
        {ParticleLocatorWriter::At("CENTRE", 0, 0, 0), ParticleLocatorWriter::At("CORNER_0", -40, 0, -60),
         ParticleLocatorWriter::At("CORNER_1", 40, 0, -60), ParticleLocatorWriter::At("CORNER_2", 40, 0, 60),
         ParticleLocatorWriter::At("CORNER_3", -40, 0, 60)});
}

// Collects the whole folder before a single write, because with pack set each write replaces the
// package: a separate call for the stadium's files would lose the ones listed here.
bool FxDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error)
{
    const std::vector<std::uint8_t> pop = FxDataLocators();
    // The texture file names without .fsh are the names the templates and groper materials use.
    std::vector<DataSetFile> files = {
        {"stadium.POP", Text(pop)},        {"effects.POT", FxDataTemplates()},
        {"effects.GRO", FxDataGropers()},  {"effects.TRL", FxDataTrails()},
        {"effects.LOT", FxDataLights()},   {"fx_spark.fsh", Text(SparkFile())},
        {"fx_ring.fsh", Text(RingFile())}, {"fx_streak.fsh", Text(StreakFile())}};
    // The returned list is a temporary that lives until the loop ends, so its entries can be moved
    // out and not copied.
    for (DataSetFile& f : StadiumDataFxFiles())
        files.push_back(std::move(f));
    return DataSetWriteFolder(outDir / "Stadium" / "Bren_Sum" / "fx", files, pack, error);
}
