// The default data set's look of riders, balls and power-ups: Stadium/MatchCom/fx/ (category
// "fx") with the characters' shadow and reflection decals, the balls' glow textures, the spark
// "flare2", the boost sphere and the highlight textures, and match.GOT with a goal burst and a card
// at the pitch's centre; root/BALLS/ (category "balls", the loadset's ROOT\\BALLS) with the
// small ball's body, skeleton and animations.
#include "DataSet.h"

#include "datawriters/AnimSetWriter.h"
#include "datawriters/DynGeomWriter.h"
#include "datawriters/ModelWriter.h"
#include "datawriters/RiderAnimSets.h"
#include "datawriters/ShapeWriter.h"
#include "datawriters/SkeletonWriter.h"
#include "datawriters/StaticModelWriter.h"

#include <algorithm>
#include <cmath>

namespace
{

// One row of kDiscs; the name has no extension, which RiderFxDataWrite adds.
struct Disc
{
    const char* name;
    std::uint8_t r, g, b;
    // A higher value fades sooner: halfway out, 1 gives an alpha of 127, 1.5 gives 90 and 2 gives
    // 63.
    float hardness; // alpha = (1 - d)^hardness
};

// A 32 x 32 disc of one colour whose alpha falls from the centre to 0 at the edge.
std::string DiscFile(const Disc& d)
{
    ShapeRgbaImage im;
    im.width = 32;
    im.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // Measured from the image's middle to the pixel's centre, in units of half the width.
            // The middle lies between four pixels, so d is at least 0.044 and the alpha stays
            // below 255: 243 at most for a hardness of 1.
            const float dx = (static_cast<float>(x) + 0.5f - 16.0f) / 16.0f;
            const float dy = (static_cast<float>(y) + 0.5f - 16.0f) / 16.0f;
            // The corners are farther than 1 from the middle. Without the clamp, std::pow would
            // get a negative base, which has no real result for an exponent of 1.5.
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            im.rgba.insert(im.rgba.end(),
                           {d.r, d.g, d.b, static_cast<std::uint8_t>(std::pow(a, d.hardness) * 255.0f)});
        }
    const std::vector<std::uint8_t> b = ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
    return std::string(b.begin(), b.end());
}

// Each row becomes one texture file. Two of the names, lobbet_caught and glintet_normal, are also
// used by the materials in MatchGeometry, so they have to be renamed in both places.
const Disc kDiscs[] = {
    {"FX_Player_Shadow", 0, 0, 0, 1.0f},
    {"FX_Player_Reflection", 200, 210, 255, 1.5f},
    {"lobbet_normal", 255, 240, 220, 2.0f},
    {"lobbet_thrown", 255, 200, 160, 2.0f},
    {"lobbet_caught", 255, 255, 200, 2.0f},
    {"lobbet_held", 255, 220, 120, 1.5f},
    {"ramball_normal", 200, 200, 220, 2.0f},
    {"ramball_attacking", 255, 120, 120, 1.5f},
    {"glintet_normal", 255, 230, 90, 1.5f},
    {"glintet_caught", 255, 255, 160, 1.0f},
    {"flare2", 255, 255, 255, 2.0f},
    {"BOOST_SPHERE", 120, 200, 255, 1.0f},
    {"playerhighlight_active", 255, 255, 255, 1.0f},
    {"playerhighlight_active_lobbet", 255, 140, 100, 1.0f},
    {"playerhighlight_active_shoot", 255, 220, 80, 1.0f},
    {"playerhighlight_other", 160, 160, 160, 1.0f},
    {"playerhighlight_other_lobbet", 160, 110, 90, 1.0f},
    {"playerhighlight_other_shoot", 160, 140, 70, 1.0f},
    {"keeperhighlight_active", 120, 255, 120, 1.0f},
    {"keeperhighlight_other", 90, 160, 90, 1.0f},
};

// A burst sphere at the pitch's centre when a goal is scored, and a card facing the camera above
// it for as long as the effects run.
std::string MatchGeometry()
{
    using L = std::vector<std::pair<std::string, std::string>>;
    // The first list pairs a material with a texture name, and each shape's MATERIAL entry repeats
    // a name from that list. All values are passed as text, the numbers too.
    return DynGeomWriter::Write({{"GOAL_GLOW", "lobbet_caught"}, {"CARD_GLOW", "glintet_normal"}},
                                {{"GOAL_BURST", L{{"SHAPE", "SPHERE"},
                                                  {"TESS", "16"},
                                                  {"FLAG_BURST", "1"},
                                                  {"TIME_MID", "0.25"},
                                                  {"TIME_LIFE", "1.5"},
                                                  {"WIDTH_START", "0.5"},
                                                  {"WIDTH_MID", "6"},
                                                  {"WIDTH_END", "10"},
                                                  {"COLOUR_START", "1 1 1 1"},
                                                  {"COLOUR_MID", "1 0.8 0.3 0.8"},
                                                  {"COLOUR_END", "1 0.5 0.1 0"},
                                                  {"MATERIAL", "GOAL_GLOW"},
                                                  {"LOCATOR_PARENT", "WORLD"},
                                                  {"LOCATOR_NODE", "CENTRE"},
                                                  {"TRIGGER_PARENT", "GLOBAL"},
                                                  {"TRIGGER_NODE", "GOAL_SCORED"}}},
                                 {"CENTRE_CARD", L{{"SHAPE", "RECT"},
                                                   {"FLAG_CAMERA_FACE", "1"},
                                                   {"WIDTH_START", "1.5"},
                                                   {"HEIGHT_START", "1.5"},
                                                   {"POS_BASE", "0 6 0"},
                                                   {"COLOUR_START", "1 1 1 0.6"},
                                                   {"MATERIAL", "CARD_GLOW"},
                                                   {"LOCATOR_PARENT", "WORLD"},
                                                   {"LOCATOR_NODE", "CENTRE"},
                                                   {"TRIGGER_PARENT", "GLOBAL"},
                                                   {"TRIGGER_NODE", "ALWAYS_ON"}}}});
}

// A ball: a latitude-longitude sphere of the radius (8 bands of 12 quads, one strip each) in one
// material whose texture is a plain colour of the same name.
bool BallModel(float radius, const char* material, std::vector<std::uint8_t>* out, std::string* why)
{
    // Each band is a strip of 13 pairs of vertices, 26 in all, so the ball has 8 * 26 = 208. More
    // bands or segments must keep the total within what a 16-bit index can reach.
    constexpr int kBands = 8, kSegments = 12;
    constexpr float kPi = 3.14159265f;
    StaticModelDesc d;
    d.vertexSets.resize(1);
    std::vector<StaticVertex>& set = d.vertexSets[0];
    StaticLodDesc lod;
    for (int b = 0; b < kBands; ++b)
    {
        StaticPrimitiveDesc p;
        // Runs one step past the last segment: the thirteenth pair lies where the first does but
        // has u = 1, so the texture closes without running backwards across the last quad.
        for (int s = 0; s <= kSegments; ++s)
            for (int edge = 0; edge < 2; ++edge)
            {
                // The angle from the top pole, 0 there and pi at the bottom. `edge` picks the
                // band's upper or lower rim, and alternating them gives the zigzag order of a
                // strip. At the poles one rim shrinks to a point, so half of that band's triangles
                // have no area.
                const float lat = kPi * static_cast<float>(b + edge) / kBands;
                const float lon = 2.0f * kPi * static_cast<float>(s) / kSegments;
                StaticVertex v;
                // A unit vector from the centre. As the sphere sits at the origin, it is both the
                // normal and, times the radius, the position.
                v.nx = std::sin(lat) * std::cos(lon);
                v.ny = std::cos(lat);
                v.nz = std::sin(lat) * std::sin(lon);
                v.x = v.nx * radius;
                v.y = v.ny * radius;
                v.z = v.nz * radius;
                v.u = static_cast<float>(s) / kSegments;
                v.v = static_cast<float>(b + edge) / kBands;
                // Must come before the push, while the set's size is still the index of the vertex
                // about to be added. Neighbouring bands repeat their shared rim instead of sharing
                // vertices.
                p.indices.push_back(static_cast<std::uint16_t>(set.size()));
                set.push_back(v);
            }
        lod.primitives.push_back(p);
    }
    // One group with one level of detail, which holds all eight strips.
    d.groups.push_back(StaticGroupDesc{{lod}});
    // The material carries the texture's name, so it has to match the .fsh file that
    // RiderFxDataWrite puts beside the model.
    d.materials.push_back(StaticMaterialDesc{material, 1.0f, 0, 1, 0});
    return StaticModelWrite(d, out, nullptr, why);
}

// A 4 x 4 texture of one opaque colour.
std::string PlainFile(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    ShapeRgbaImage im;
    im.width = 4;
    im.height = 4;
    // Sixteen pixels for 4 x 4; the count has to follow the width and height above.
    for (int i = 0; i < 16; ++i)
        im.rgba.insert(im.rgba.end(), {r, g, b, 255});
    const std::vector<std::uint8_t> bytes = ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Writes the fx folder first, then builds all the ball files in memory, and writes the second
// folder only when every one of them has succeeded. A failure there leaves the fx folder in place.
bool RiderFxDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error)
{
    std::vector<DataSetFile> fx;
    for (const Disc& d : kDiscs)
        fx.push_back({std::string(d.name) + ".fsh", DiscFile(d)});
    fx.push_back({"match.GOT", MatchGeometry()});
    if (!DataSetWriteFolder(outDir / "Stadium" / "MatchCom" / "fx", fx, pack, error))
        return false;
    std::vector<std::uint8_t> skeleton, body, set, lobbet, ramball;
    std::string why;
    // One skeleton serves both the .SKL file and the body made from it, so the bones of the two
    // agree.
    const SkeletonDesc glintet = GlintetSkeleton();
    // The chain stops at the first writer that fails, so `why` holds that writer's message. The
    // two balls differ only in radius and material.
    if (!SkeletonWrite(glintet, &skeleton, &why) ||
        !ModelWrite(ModelFromSkeleton(glintet), &body, nullptr, &why) ||
        !AnimSetWrite(GlintetAnimSet(), &set, &why) || !BallModel(0.3f, "lobbet_skin", &lobbet, &why) ||
        !BallModel(0.35f, "ramball_skin", &ramball, &why))
    {
        error = "root/BALLS: " + why;
        return false;
    }
    // The writers return byte vectors while the file list takes strings; the copy goes by length,
    // so zero bytes are kept.
    auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    // The two _skin textures are named after the materials given to BallModel above; renaming one
    // means renaming the other.
    return DataSetWriteFolder(outDir / "root" / "BALLS",
                              {{"lobbet.FPM", text(lobbet)},
                               {"lobbet_skin.fsh", PlainFile(150, 60, 40)},
                               {"ramball.FPM", text(ramball)},
                               {"ramball_skin.fsh", PlainFile(60, 60, 70)},
                               {"glintet.FPM", text(body)},
                               {"GlintetAnims.SKL", text(skeleton)},
                               {"GlintetAnims.FAS", text(set)}},
                              pack, error);
}
