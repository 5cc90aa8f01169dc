// The default data set's stadium: Stadium/Bren_Sum/gfx with the stadium model (a pitch of 200 x 120
// in two levels of detail and four stands), the crowd box, the sky dome, the pick-up, the light,
// effects and flag scripts and their textures; Stadium/HoopNorm/gfx with the hoop ring; and the
// flare, goal, target and hoop textures with goalfx.cli for Stadium/Bren_Sum/fx. Every model is
// written by StaticModelWriter from the descriptions below; every texture by ShapeWriter.
#include "DataSet.h"
#include "datawriters/ShapeWriter.h"
#include "datawriters/StaticModelWriter.h"

#include <algorithm>
#include <cmath>

namespace
{

// Float copy of pi, so the angle arithmetic for the sky and the hoop stays in single precision
// like the vertices it feeds.
constexpr float kPi = 3.14159265f;
// Every generated primitive is drawn from both sides (primitive flag 0x20).
constexpr std::uint16_t kTwoSided = 0x20;

struct Rgb
{
    std::uint8_t r, g, b;
};

// Copies the bytes unchanged, embedded zeros included, because DataSetFile takes its contents as a
// string even for binary models and textures.
std::string Text(const std::vector<std::uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

// Ends each line with CR LF, the last one too; an empty list gives an empty string.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

std::string Shape(const ShapeRgbaImage& im)
{
    return Text(ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0)));
}

// Sets the size but leaves rgba empty with room reserved. The caller must append exactly w * h
// pixels of four bytes, row by row from row 0. Widening w first keeps the product from being
// computed in 32 bits where size_t is wider.
ShapeRgbaImage Image(std::uint32_t w, std::uint32_t h)
{
    ShapeRgbaImage im;
    im.width = w;
    im.height = h;
    im.rgba.reserve(std::size_t{w} * h * 4);
    return im;
}

std::string Flat(Rgb c, std::uint8_t alpha = 255)
{
    ShapeRgbaImage im = Image(8, 8);
    // 64 is the 8 x 8 of the image above; the two must change together.
    for (int i = 0; i < 64; ++i)
        im.rgba.insert(im.rgba.end(), {c.r, c.g, c.b, alpha});
    return Shape(im);
}

// The pitch's checker of 8 x 8 squares, 8 texels each.
std::string Checker(Rgb a, Rgb b)
{
    ShapeRgbaImage im = Image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // The parity of the square's column plus its row picks the colour: texel (8, 0) is in
            // square 1 + 0, odd, so b; texel (8, 8) is in square 1 + 1, even, so a again.
            const Rgb c = ((x / 8) + (y / 8)) % 2 ? b : a;
            im.rgba.insert(im.rgba.end(), {c.r, c.g, c.b, 255});
        }
    return Shape(im);
}

// A vertical gradient: top at row 0, bottom at the last row.
std::string Gradient(Rgb top, Rgb bottom)
{
    ShapeRgbaImage im = Image(4, 64);
    for (int y = 0; y < 64; ++y)
    {
        // Dividing by 63, the last row's index, and not by the height lets t reach exactly 1, so
        // the bottom row has the pure bottom colour.
        const float t = static_cast<float>(y) / 63.0f;
        // b - a is computed as int, so a channel may also fall from top to bottom. From 90 to 200
        // at row 21, t is 1/3 and the result is 126.67, rounded to 127.
        const auto mix = [&](std::uint8_t a, std::uint8_t b)
        { return static_cast<std::uint8_t>(std::lround(a + (b - a) * t)); };
        for (int x = 0; x < 4; ++x)
            im.rgba.insert(im.rgba.end(),
                           {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255});
    }
    return Shape(im);
}

// A soft disc, or a ring when inner > 0: alpha falls off towards the edges.
std::string Disc(Rgb c, float inner = 0.0f)
{
    ShapeRgbaImage im = Image(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // Distances are taken from texel centres and scaled so that 1 is the middle of an
            // edge. Columns 15 and 16 give -0.03125 and 0.03125, which keeps the disc symmetric;
            // no texel lies exactly on the centre.
            const float dx = (static_cast<float>(x) + 0.5f - 16.0f) / 16.0f;
            const float dy = (static_cast<float>(y) + 0.5f - 16.0f) / 16.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            float a = 1.0f - d;
            // Alpha peaks at distance inner and reaches 0 at distance 1 and, going inwards, at 2 *
            // inner - 1. For inner = 0.8 the ring spans 0.6 to 1. inner must stay below 1, or the
            // divisor becomes zero or negative.
            if (inner > 0.0f)
                a = 1.0f - std::fabs(d - inner) / (1.0f - inner);
            // In the corners d is about 1.37 and a is negative; converting a negative product to
            // an unsigned byte would be undefined, so the clamp has to come before the cast.
            a = std::clamp(a, 0.0f, 1.0f);
            im.rgba.insert(im.rgba.end(), {c.r, c.g, c.b, static_cast<std::uint8_t>(a * 255.0f)});
        }
    return Shape(im);
}

// Starts a model that has materials only. Primitives refer to these by position in the list, so
// the order given here fixes the numbers passed to Grid and Box.
StaticModelDesc Materials(std::vector<StaticMaterialDesc> materials)
{
    StaticModelDesc d;
    d.materials = std::move(materials);
    return d;
}

// A horizontal grid of n x n quads over [x0, x1] x [z0, z1] at height y, texture 0..1 over it,
// normals up, one strip.
StaticPrimitiveDesc Grid(StaticModelDesc& d, int n, float x0, float x1, float z0, float z1, float y,
                         std::uint16_t material)
{
    // Each grid gets its own vertex set, and the primitive stores that set's index. An index stays
    // valid when later calls make the vertexSets vector reallocate; a pointer or reference would
    // not.
    d.vertexSets.emplace_back();
    StaticPrimitiveDesc p;
    p.vertexSet = static_cast<int>(d.vertexSets.size()) - 1;
    p.material = material;
    p.flags = kTwoSided;
    const auto at = [&](int i, int j)
    {
        // Grid line i of n becomes a fraction that serves both as texture coordinate and as
        // position: with n = 8 and x from -100 to 100, i = 2 gives u = 0.25 and x = -50. n must be
        // at least 1.
        const float u = static_cast<float>(i) / static_cast<float>(n);
        const float v = static_cast<float>(j) / static_cast<float>(n);
        return StaticVertex{x0 + (x1 - x0) * u, y, z0 + (z1 - z0) * v, 0, 1, 0, u, v};
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            StaticAddQuadStrip(d.vertexSets.back(), p.indices, at(i, j), at(i + 1, j), at(i, j + 1),
                               at(i + 1, j + 1));
    return p;
}

// Adds a vertex set to the model for this box alone and returns the primitive that indexes it. The
// caller still has to put the primitive into a level of detail of the same model.
StaticPrimitiveDesc Box(StaticModelDesc& d, const float lo[3], const float hi[3], std::uint16_t material)
{
    d.vertexSets.emplace_back();
    StaticPrimitiveDesc p;
    p.vertexSet = static_cast<int>(d.vertexSets.size()) - 1;
    p.material = material;
    p.flags = kTwoSided;
    StaticAddBox(d.vertexSets.back(), p.indices, lo, hi);
    return p;
}

std::vector<std::uint8_t> Write(const StaticModelDesc& d)
{
    std::vector<std::uint8_t> out;
    std::string error;
    StaticModelWrite(d, &out, nullptr, &error);
    return out;
}

// The four stands around the pitch, as boxes.
constexpr float kStands[4][6] = {{-110, 0, 70, 110, 25, 90},
                                 {-110, 0, -90, 110, 25, -70},
                                 {110, 0, -70, 130, 25, 70},
                                 {-130, 0, -70, -110, 25, 70}};

std::vector<std::uint8_t> StadiumModel()
{
    // Material 0 is the pitch and 1 the stands, matching the last argument of the Grid and Box
    // calls below.
    StaticModelDesc d = Materials({{"pitch", 1.0f, 0, 1, 0}, {"stand", 1.0f, 0, 1, 0}});
    StaticGroupDesc pitch;
    // The first level has 64 quads, the second a single quad over the same rectangle with the same
    // 0..1 texture range, so the checker keeps its place when the level changes.
    pitch.lods.push_back(StaticLodDesc{{Grid(d, 8, -100, 100, -60, 60, 0, 0)}});
    pitch.lods.push_back(StaticLodDesc{{Grid(d, 1, -100, 100, -60, 60, 0, 0)}});
    d.groups.push_back(pitch);
    StaticGroupDesc stands;
    stands.lods.emplace_back();
    // A row of kStands is the low corner followed by the high one, so s + 3 points at the high
    // corner. The first row runs from (-110, 0, 70) to (110, 25, 90).
    for (const auto& s : kStands)
        stands.lods[0].primitives.push_back(Box(d, s, s + 3, 1));
    d.groups.push_back(stands);
    return Write(d);
}

// One box 40 wide, 12 high and 8 deep that stands on y = 0, centred in x, with one long side on z
// = 0.
std::vector<std::uint8_t> CrowdBoxModel()
{
    StaticModelDesc d = Materials({{"stand", 1.0f, 0, 1, 0}});
    const float lo[3] = {-20, 0, 0}, hi[3] = {20, 12, 8};
    d.groups.push_back(StaticGroupDesc{{StaticLodDesc{{Box(d, lo, hi, 0)}}}});
    return Write(d);
}

// A cube of side 1 centred on its origin. Its material is the hoop's, which is why the stadium
// folder gets a hoop.fsh too.
std::vector<std::uint8_t> PickUpModel()
{
    StaticModelDesc d = Materials({{"hoop", 1.0f, 0, 1, 0}});
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
    d.groups.push_back(StaticGroupDesc{{StaticLodDesc{{Box(d, lo, hi, 0)}}}});
    return Write(d);
}

// The sky: the upper half of a sphere of radius 900 and a band just below the horizon, v from 0 at
// the top to 1 at the horizon, so the gradient texture runs from its top colour to its horizon one.
std::vector<std::uint8_t> SkyModel()
{
    StaticModelDesc d = Materials({{"sky", 1.0f, 0, 1, 0}});
    d.vertexSets.emplace_back();
    StaticPrimitiveDesc p;
    p.flags = kTwoSided;
    constexpr int kAround = 24, kRings = 9;
    constexpr float kRadius = 900.0f;
    const auto at = [&](int i, int j)
    {
        // j from 0 (the top) to kRings (the horizon), one ring more 10 degrees below it.
        const float elevation = kPi / 2.0f * (1.0f - static_cast<float>(j) / kRings);
        // Column 24 lands on the same place as column 0 but carries u = 1 instead of 0, so the
        // last quad does not run the texture backwards across the seam.
        const float azimuth = 2.0f * kPi * static_cast<float>(i) / kAround;
        // The cosine is the ring's share of the radius. It is practically zero at j = 0, so the
        // topmost quads shrink to triangles meeting at the zenith.
        const float c = std::cos(elevation);
        // The ring below the horizon would get v = 10/9; held at 1, it repeats the horizon colour
        // instead of reading past the texture's end.
        const float v = std::min(1.0f, static_cast<float>(j) / kRings);
        return StaticVertex{kRadius * c * std::cos(azimuth),
                            kRadius * std::sin(elevation),
                            kRadius * c * std::sin(azimuth),
                            0,
                            -1,
                            0,
                            static_cast<float>(i) / kAround,
                            v};
    };
    // The inclusive bound adds the band below the horizon: with j = 9, at(i, j + 1) uses ring 10
    // at -10 degrees, about 156 below y = 0. That makes 10 bands of 24 quads.
    for (int j = 0; j <= kRings; ++j)
        for (int i = 0; i < kAround; ++i)
            StaticAddQuadStrip(d.vertexSets.back(), p.indices, at(i, j), at(i + 1, j), at(i, j + 1),
                               at(i + 1, j + 1));
    d.groups.push_back(StaticGroupDesc{{StaticLodDesc{{p}}}});
    return Write(d);
}

// The hoop: a ring of 24 segments in the local y-z plane, radius 2, tube 0.15.
std::vector<std::uint8_t> HoopModel()
{
    StaticModelDesc d = Materials({{"hoop", 1.0f, 0, 1, 0}});
    d.vertexSets.emplace_back();
    StaticPrimitiveDesc p;
    p.flags = kTwoSided;
    constexpr int kSegments = 24, kSides = 8;
    constexpr float kRadius = 2.0f, kTube = 0.15f;
    const auto at = [&](int s, int k)
    {
        const float a = 2.0f * kPi * static_cast<float>(s) / kSegments;
        const float b = 2.0f * kPi * static_cast<float>(k) / kSides;
        // Angle a runs round the ring and b round the tube. The normal is a unit vector, so a
        // vertex is the ring's centre line plus kTube times the normal: at a = b = 0 it is (0,
        // 2.15, 0), the outermost point.
        const float ny = std::cos(b) * std::cos(a), nz = std::cos(b) * std::sin(a), nx = std::sin(b);
        return StaticVertex{
            kTube * nx, kRadius * std::cos(a) + kTube * ny, kRadius * std::sin(a) + kTube * nz, nx, ny,
            nz,         static_cast<float>(s) / kSegments,  static_cast<float>(k) / kSides};
    };
    for (int s = 0; s < kSegments; ++s)
        for (int k = 0; k < kSides; ++k)
            StaticAddQuadStrip(d.vertexSets.back(), p.indices, at(s, k), at(s + 1, k), at(s, k + 1),
                               at(s + 1, k + 1));
    d.groups.push_back(StaticGroupDesc{{StaticLodDesc{{p}}}});
    return Write(d);
}

std::vector<std::string> WavyFlagLines()
{
    std::vector<std::string> l = {
        "# The stadium's flags: pennants on the north stand, banners on the south one",
        "WavyFlags.NumFlags 8"};
    // The count must agree with NumFlags above. Flags 0 to 3 are pennants and 4 to 7 banners, each
    // four placed at x = -60, -20, 20 and 60.
    for (int i = 0; i < 8; ++i)
    {
        const bool banner = i >= 4;
        const int x = -60 + 40 * (i % 4);
        const std::string n = std::to_string(i);
        l.push_back("WavyFlags.FlagType " + n + (banner ? " banner" : " pennant"));
        // By kStands, the pennants sit 5 above the roof of the stand at positive z, in the middle
        // of its depth; the banners are on the pitch side of the opposite stand, 1 below its top.
        l.push_back("WavyFlags.Pos " + n + " " + std::to_string(x) + (banner ? " 24 -70" : " 30 80"));
        l.push_back("WavyFlags.Rot " + n + (banner ? " 180" : " 0"));
        l.push_back("WavyFlags.Size " + n + (banner ? " 8 5" : " 6 3"));
        l.push_back("WavyFlags.Texture " + n + (banner ? " generic_banner" : " team1_flag"));
        l.push_back("WavyFlags.LightTransfer " + n + " 0.5");
    }
    return l;
}

std::vector<std::string> GoalFxLines()
{
    std::vector<std::string> l = {"# The goal effect's tuning", "GoalRender.Size 1.0",
                                  "GoalRender.Duration 4.0", "GoalRender.RotSpeed 2.0"};
    // Each key string already holds its value, so an entry becomes, for example,
    // "GoalRender.ring.StartTime 0.1". The three layers get the same eight settings.
    for (const char* layer : {"ring", "flare", "sphere"})
        for (const char* key : {"StartTime 0.1", "MidTime 0.5", "EndTime 0.7", "FadeInTime 0.2",
                                "FadeOutTime 0.8", "SizeStart 1.0", "SizeMid 1.0", "SizeEnd 1.0"})
            l.push_back(std::string("GoalRender.") + layer + "." + key);
    return l;
}

} // namespace

// Only builds names and contents in memory; writing them is left to the caller.
std::vector<DataSetFile> StadiumDataFxFiles()
{
    const Rgb white{255, 255, 255};
    return {
        {"sun.fsh", Disc({255, 250, 220})},
        {"flare1.fsh", Disc({255, 220, 160}, 0.7f)},
        {"flare2.fsh", Disc({200, 220, 255})},
        {"flare4.fsh", Disc({255, 255, 200}, 0.5f)},
        {"GOAL_RING.fsh", Disc({255, 220, 80}, 0.8f)},
        {"GOAL_FLARE.fsh", Disc(white)},
        {"GOAL_PLASMA.fsh", Checker({120, 60, 200}, {220, 120, 255})},
        {"FX_target_normal.fsh", Disc({80, 160, 255}, 0.8f)},
        {"FX_target_success.fsh", Disc({80, 255, 120}, 0.8f)},
        {"FX_target_lockedon.fsh", Disc({255, 200, 40}, 0.8f)},
        {"FX_target_failed.fsh", Disc({255, 60, 60}, 0.8f)},
        {"FX_target_timer.fsh", Disc(white, 0.9f)},
        {"FX_target_expander.fsh", Disc(white, 0.85f)},
        {"hoop_normal.fsh", Flat({220, 180, 40})},
        {"hoop_target.fsh", Flat({255, 230, 120})},
        {"hoop_goal.fsh", Flat({255, 255, 255})},
        {"goalfx.cli", Lines(GoalFxLines())},
    };
}

// Gathers each folder's files in memory and then passes them to DataSetWriteFolder. The hoop
// folder is attempted only after the stadium folder succeeded, so a failure can leave the first
// folder written without the second.
bool StadiumDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error)
{
    std::vector<DataSetFile> gfx;
    const auto add = [&](const char* name, std::string text) {
        gfx.push_back(DataSetFile{name, std::move(text)});
    };
    add("stadium.FPM", Text(StadiumModel()));
    add("crowdbox.FPM", Text(CrowdBoxModel()));
    add("sky.FPM", Text(SkyModel()));
    add("pick-up.FPM", Text(PickUpModel()));
    add("pitch.fsh", Checker({40, 140, 40}, {50, 160, 50}));
    add("stand.fsh", Flat({120, 120, 130}));
    add("sky.fsh", Gradient({90, 140, 220}, {200, 220, 240}));
    add("hoop.fsh", Flat({220, 180, 40}));
    add("flag.fsh", Flat({200, 40, 40}));
    add("banner.fsh", Flat({40, 60, 200}));
    add("Ard_Banner.fsh", Flat({230, 200, 60}));
    add("lights.cli", Lines({"# The stadium's lights", "Lights.Ambient.Colour 0.2 0.2 0.2",
                             "Lights.Sun.Colour 1 1 1", "Lights.Sun.Dir 0.3 0.8 -0.5",
                             "Lights.Fill.Colour 0.4 0.4 0.45", "Lights.Fill.Dir -0.5 0.3 0.6",
                             "Lights.Kick.Colour 0.2 0.2 0.25", "Lights.Kick.Dir 0 -0.5 1"}));
    add("gfx.cli", Lines({"# The stadium's effects", "LensFlareRender.Height 1"}));
    add("wavyflags.cli", Lines(WavyFlagLines()));
    if (!DataSetWriteFolder(outDir / "Stadium" / "Bren_Sum" / "gfx", gfx, pack, error))
        return false;
    std::vector<DataSetFile> hoop;
    hoop.push_back(DataSetFile{"singlehoop.FPM", Text(HoopModel())});
    hoop.push_back(DataSetFile{"hoop.fsh", Flat({220, 180, 40})});
    return DataSetWriteFolder(outDir / "Stadium" / "HoopNorm" / "gfx", hoop, pack, error);
}
