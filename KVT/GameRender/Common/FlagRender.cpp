/*
 * Animates and draws two-sided cloth flags, pennants and banners, from a table that console
 * commands fill. Subscribe and Reload empty the table and request its script; the flag count must
 * be raised before a command can change a flag by index. Update then marks the table ready, and
 * Render culls each flag, picks its detail level, has BuildSurface make the mesh, lights both
 * sides and queues two strips. The mesh arrays are shared by all flags, so one flag has to be
 * submitted before the next is built. Each record holds references to its texture and material,
 * which ReleaseFlag gives back.
 */
#include "GameRender/Common/FlagRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Common/AABox.h"
#include "Common/NameHash.h"
#include "Common/RenderMath.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/RenderMath.h"
#include "GameRender/Common/StadiumLights.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\FlagRender";
constexpr float kTwoPi = 6.28318f;
constexpr float kDegrees = 0.017453f;
constexpr float kLodPennant = 0.004f;
constexpr float kLodBanner = 0.02f;
// Compared in Render with the difference between two squared light sums, not with a plain
// brightness.
constexpr float kTransferThreshold = 0.75f;
constexpr std::uint32_t kBannerSwitchField = 0x8817337Du;
constexpr std::uint32_t kFlagFormat = kEnginePosition | kEngineNormal | kEngineTexCoords;
constexpr std::uint32_t kRecordFlags = 0x1FC00;
char g_emptyContext[1] = {0};

// The work arrays every flag is built in, in turn.
Vec3 g_positions[2 * FlagRender::kColumns];
// Banners need the most room here: two normals for each pair of neighbouring columns, 2 * (columns
// - 1) in all. Pennants use one for each pair.
Vec3 g_triangles[2 * FlagRender::kColumns];
Vec3 g_normals[2 * FlagRender::kColumns];
// Holds the front strip of 2 * kColumns vertices and the back strip of the same number, plus the
// repeated vertex that starts the back strip.
EngineVertex g_vertices[4 * FlagRender::kColumns + 1];

// A value that is neither a float nor an int counts as 0.
float Number(const CLIValue& v)
{
    return v.tag == CLI_TAG_FLOAT ? v.f : v.tag == CLI_TAG_INT ? static_cast<float>(v.i) : 0.0f;
}

// An index argument: an int as given, a float truncated after clamping (NaN 0).
int Index(const CLIValue& v)
{
    if (v.tag == CLI_TAG_INT)
        return v.i;
    const float f = Number(v);
    if (!(f == f))
        return 0;
    // Converting an out-of-range float to int is undefined, so both ends are clamped first. As a
    // float, 2147483647 rounds up to 2147483648, which is why the upper test is >= and not >.
    return f >= 2147483647.0f ? 2147483647 : f <= -2147483648.0f ? -2147483647 - 1 : static_cast<int>(f);
}

// Gives an empty string and never null, so the result can go straight to the string functions in
// SetFlagType and SetFlagTexture.
const char* Text(const CLIValue& v)
{
    return v.tag == CLI_TAG_TEXT && v.text ? v.text : "";
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    Vec3 out;
    Vec3_Cross(out, a, b);
    return out;
}

Vec3 Add(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

// Whether name starts with prefix (without regard to case) and is longer than it.
bool Prefixed(const char* name, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    // A name equal to the bare prefix does not match, as nothing would be left for the file name:
    // "team1_" stays whole, while "team1_banner" matches.
    return std::strlen(name) > n && strncasecmp(name, prefix, n) == 0;
}

void PrintWave(const char* head, const WaveParams& w)
{
    ConsoleOutput::Printf(
        "%s\nTime scale1 %f,\nTime scale2 %f,\nFrequency1 %f,\nFrequency2 %f,\nAmplitude1 %f,\n"
        "Amplitude2 %f\n\n",
        head, static_cast<double>(w.timescale1), static_cast<double>(w.timescale2),
        static_cast<double>(w.frequency1), static_cast<double>(w.frequency2),
        static_cast<double>(w.amplitude1), static_cast<double>(w.amplitude2));
}

// The material was registered with the texture, so it goes first. Clearing both fields makes a
// second call on the same record do nothing.
void ReleaseFlag(FlagRecord& f)
{
    if (f.material > 0)
        EngineMaterialManager::UnRegister_Material(&f.material);
    if (f.texture)
        EngineTextureManager::UnRegister_Texture(&f.texture);
    f.material = 0;
    f.texture = nullptr;
}

} // namespace

FlagRender& FlagRender::Get()
{
    static FlagRender flags;
    return flags;
}

void FlagRender::Init(IMemory* heap)
{
    m_heap = heap;
    m_count = 0;
    m_prepared = 0;
    m_enabled = 1;
    // The managers are new: what the records held went with the old ones.
    for (FlagRecord& f : m_flags)
        f = FlagRecord{};
    RegisterCommands();
}

// The flags' textures and materials go back before the managers close.
void FlagRender::Shutdown()
{
    ClearTable();
    m_count = 0;
    m_prepared = 0;
    // The script file is released only if a request was submitted; clearing the mark keeps a
    // second Shutdown from releasing it again.
    if (m_script.submitted)
    {
        ResourceManager::ReleaseFile(&m_script);
        m_script.submitted = 0;
    }
}

// Walks the whole table and not just the first m_count records, because a record beyond a lowered
// count can still hold a texture and a material.
void FlagRender::ClearTable()
{
    // The references each flag holds go before its record does, so a remount leaks nothing.
    for (FlagRecord& f : m_flags)
    {
        ReleaseFlag(f);
        f = FlagRecord{};
    }
}

void FlagRender::Subscribe()
{
    ResourceManager::SetCategory("stadium");
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ClearTable();
    ResourceManager::SubmitRequest(&m_script, "stadium", "wavyflags.cli");
}

// Setting the count to 0 is enough to stop drawing. The records keep their textures and materials
// until ClearTable runs.
void FlagRender::Unsubscribe()
{
    m_count = 0;
    m_prepared = 0;
}

// With the count at 0 nothing is drawn until a command raises it again. m_prepared is left alone,
// so if it was already set, drawing resumes without waiting for another Update.
void FlagRender::Reload()
{
    m_count = 0;
    ClearTable();
    ResourceManager::SubmitRequest(&m_script, "stadium", "wavyflags.cli");
}

// Render draws nothing until an Update has seen a count other than 0. Here m_prepared is only
// tested for being 0 or not.
void FlagRender::Update(RenderViewSet*, const std::uint64_t*)
{
    if (m_count != 0 && !m_prepared)
        m_prepared = 2 * kColumns;
}

// False means just that the index is outside the current count. An unknown type name leaves the
// type as it was and still returns true.
bool FlagRender::SetFlagType(int index, const char* name)
{
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_count)
        return false;
    if (strcasecmp(name, "pennant") == 0)
        m_flags[index].type = 0;
    else if (strcasecmp(name, "banner") == 0)
        m_flags[index].type = 1;
    return true;
}

// Picks the category and file from the name's prefix and the match type, then replaces the flag's
// texture and material. False means the index is outside the current count, and nothing has then
// been changed.
bool FlagRender::SetFlagTexture(int index, const char* name)
{
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_count)
        return false;
    std::uint8_t matchType = 0, bannerSwitch = 0;
    GameRender::Get().DataStoreByte(Crc32_Key("MatchType"), matchType);
    GameRender::Get().DataStoreByte(kBannerSwitchField, bannerSwitch);
    const char* category = "stadium";
    const char* file = name;
    const struct
    {
        const char* prefix;
        const char* category;
    } kPrefixes[3] = {{"team1_", "team1"}, {"team2_", "team2"}, {"generic_", "stadium"}};
    // The prefix is cut from the file name in every case, but it chooses the category only when
    // MatchType is not 0. So "team1_banner" becomes "banner" in "team1" for a non-zero match type,
    // and "banner" in "stadium" for 0.
    for (const auto& p : kPrefixes)
        if (Prefixed(name, p.prefix))
        {
            file = name + std::strlen(p.prefix);
            if (matchType != 0)
                category = p.category;
            break;
        }
    // Tested on the name without its prefix, so "team1_banner" and "generic_banner" are both
    // replaced when the two fields are 0.
    if (matchType == 0 && bannerSwitch == 0 && strcasecmp(file, "banner") == 0)
        file = "Ard_Banner";
    FlagRecord& f = m_flags[index];
    // The old references have to go before the fields are overwritten below; after that their
    // handles would be lost.
    ReleaseFlag(f);
    ResourceManager::SetCategory(category);
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    f.texture = EngineTextureManager::Register_Texture(file, 0xC0000);
    // The texture was registered under its own category; the material goes under "fx", which is
    // still the current category when this method returns.
    ResourceManager::SetCategory("fx");
    f.material = EngineMaterialManager::Register_Material(f.texture, 10, 0, kSource, __LINE__);
    EngineMaterialManager::Set_BlendMode(f.material, 3);
    EngineMaterialManager::Set_AlphaTest(f.material, true);
    if (EngineMaterial* m = EngineMaterialManager::Get(f.material))
        m->word4 |= 4u;
    EngineMaterialManager::Set_ZTest(f.material, true);
    EngineMaterialManager::Set_Flag200(f.material, true);
    return true;
}

// Fills the shared arrays with one flag's surface at time t, in seconds, and returns its number of
// columns. The front strip has 2 * columns vertices and the back strip one more. Both pointers
// lead into g_vertices and hold good only until the next call. The level must leave at least two
// columns, as the code divides by columns - 1.
int FlagRender::BuildSurface(const FlagRecord& flag, int level, float t, const EngineVertex*& front,
                             const EngineVertex*& back)
{
    // Each level halves the columns, so level 2 has a quarter of the full number.
    const int columns = kColumns >> level;
    const bool banner = flag.type == 1;
    const WaveParams& w = banner ? m_banner : m_pennant;
    const float w1 = kTwoPi * w.frequency1, w2 = kTwoPi * w.frequency2;
    // The phases fall as time passes, so a positive time scale moves the waves towards positive x.
    // With a time scale of 2, p1 is -6 after 3 seconds and a crest has moved 6 units.
    float p1 = -t * w.timescale1, p2 = -t * w.timescale2;
    // Adding the flag's place to the phase keeps flags at different places from waving in step.
    const float g = flag.position.x + flag.position.z;
    // The columns span the full length, first and last included: a length of 10 over 6 columns
    // puts them 2 apart.
    const float d = flag.length / static_cast<float>(columns - 1);
    if (banner)
    {
        // The cosine tells how far the wind is turned from the banner. Beyond 90 degrees both
        // waves run backwards; between about 84.3 and 90 degrees only the first does, so the two
        // run against each other. At 87 degrees delta is about 0.05, which is the second case.
        const float delta = std::cos((m_windAngle - flag.rotation.y) * kDegrees);
        if (delta < 0.0f)
            p1 = -p1, p2 = -p2;
        else if (delta < 0.1f)
            p1 = -p1;
    }
    for (int k = 0; k < columns; ++k)
    {
        Vec3& top = g_positions[2 * k];
        Vec3& bottom = g_positions[2 * k + 1];
        if (!banner)
        {
            const float x = static_cast<float>(k) * d;
            const float wave =
                w.amplitude1 * std::sin((x + g + p1) * w1) + w.amplitude2 * std::sin((x + g + p2) * w2);
            // The wave grows with x, from nothing at the fixed edge to its full size at the free
            // end: halfway along, a wave of 0.4 gives z 0.2. The test avoids dividing by a zero
            // length.
            const float z = flag.length != 0.0f ? wave * x / flag.length : 0.0f;
            top = Vec3{x, flag.height * 0.5f, z, 0.0f};
            bottom = Vec3{x, -flag.height * 0.5f, z, 0.0f};
        }
        else
        {
            // A banner is centred on x, so a length of 10 runs from -5 to 5. Its top edge stays at
            // z 0 and just the bottom edge swings.
            const float x = static_cast<float>(k) * d - flag.length * 0.5f;
            const float z =
                w.amplitude1 * std::sin((x + g + p1) * w1) + w.amplitude2 * std::sin((x + g + p2) * w2);
            top = Vec3{x, 0.0f, 0.0f, 0.0f};
            bottom = Vec3{x, -flag.height, z, 0.0f};
        }
    }
    // Triangle normals: N1 of each column pair, and for banners N2, listed N1_0, N2_0, N1_1, ...
    const int pairs = columns - 1;
    for (int k = 0; k < pairs; ++k)
    {
        const Vec3& tk = g_positions[2 * k];
        const Vec3& bk = g_positions[2 * k + 1];
        const Vec3& tn = g_positions[2 * k + 2];
        const Vec3& bn = g_positions[2 * k + 3];
        // The order of the edges decides which side is the front. For a flat flag this normal
        // points along negative z, which Render relies on when it sums the light on each side.
        const Vec3 n1 = Cross(Sub(tk, bk), Sub(tn, bk));
        // A pennant's top and bottom share one z in each column, so the four corners lie in a
        // plane and one normal will do. A banner's bottom moves alone and twists the quad, so its
        // two triangles differ.
        if (banner)
        {
            g_triangles[2 * k] = n1;
            g_triangles[2 * k + 1] = Cross(Sub(bn, tn), Sub(bk, tn));
        }
        else
            g_triangles[k] = n1;
    }
    const int vertices = 2 * columns;
    for (int v = 0; v < vertices; ++v)
    {
        Vec3 n;
        if (!banner)
        {
            const int k = v / 2;
            // The end columns touch one pair and take its normal; the others add the normals on
            // both sides. Vertex 5 is in column 2 and adds entries 1 and 2. The sums use
            // unnormalised cross products, so larger triangles weigh more.
            n = k == 0             ? g_triangles[0]
                : k == columns - 1 ? g_triangles[pairs - 1]
                                   : Add(g_triangles[k - 1], g_triangles[k]);
        }
        else
            n = v < 2               ? g_triangles[v]
                : v >= vertices - 2 ? g_triangles[v - 2]
                                    : Add(g_triangles[v - 2], g_triangles[v]);
        g_normals[v] = Vec3_NormaliseInPlace(n);
    }
    EngineVertex* f = g_vertices;
    EngineVertex* b = g_vertices + vertices;
    for (int v = 0; v < vertices; ++v)
    {
        EngineVertex& e = f[v];
        e = EngineVertex{};
        e.x = g_positions[v].x;
        e.y = g_positions[v].y;
        e.z = g_positions[v].z;
        e.nx = g_normals[v].x;
        e.ny = g_normals[v].y;
        e.nz = g_normals[v].z;
        const int k = v / 2;
        // The integer division rounds u down to a multiple of 1/4096: column 1 of 4 gives 4096 / 3
        // = 1365, so u is about 0.3333. The last column gives exactly 1.
        e.u = static_cast<float>(k * 4096 / (columns - 1)) / 4096.0f;
        e.v = (v & 1) ? 1.0f : 0.0f;
        // The back side has the same points with the normals turned round, stored one place later
        // to leave room for the repeated first vertex.
        EngineVertex& r = b[v + 1];
        r = e;
        r.nx = -e.nx;
        r.ny = -e.ny;
        r.nz = -e.nz;
    }
    // Triangles in a strip alternate their winding, so one extra vertex at the start swaps it for
    // all that follow. The same points then face the other way; the first triangle has no area.
    b[0] = b[1];
    front = f;
    back = b;
    return columns;
}

// Needs a valid timeMs once there are flags to draw. A culled flag is skipped before any mesh is
// built for it.
void FlagRender::Render(RenderView* view, const std::uint64_t* timeMs)
{
    if (!m_enabled || m_count == 0 || !m_prepared)
        return;
    // The scaling is done in double and narrowed last, because a large millisecond count would
    // already lose digits as a float.
    const float t = static_cast<float>(static_cast<double>(*timeMs) * 0.001);
    const Matrix44& viewProjection = CurrentViewProjection();
    for (std::uint32_t i = 0; i < m_count; ++i)
    {
        const FlagRecord& flag = m_flags[i];
        Matrix44 world;
        Matrix44_SetRotationY(world, -(flag.rotation.y * kDegrees));
        world.m[3][0] = flag.position.x;
        world.m[3][1] = flag.position.y;
        world.m[3][2] = flag.position.z;
        const float a = m_pennant.amplitude1 + m_pennant.amplitude2;
        AABox box;
        // The boxes follow the axes used in BuildSurface: a banner is centred on x and hangs down
        // from y 0, while a pennant starts at x 0 and is centred on y. A change to one has to be
        // made in the other.
        if (flag.type == 1)
            box = AABox{Vec4{-flag.length * 0.5f, -flag.height, -a, 0}, Vec4{flag.length * 0.5f, 0.0f, a, 0}};
        else
            box = AABox{Vec4{0.0f, -flag.height * 0.5f, -a, 0}, Vec4{flag.length, flag.height * 0.5f, a, 0}};
        Matrix44 culling;
        // With the flag's world matrix included, the box can be tested in the flag's own space.
        Matrix44_Multiply(world, viewProjection, culling);
        SetCullingMatrix(culling);
        std::uint32_t clip = 0;
        if (!BoxVisible(box, clip))
            continue;
        const Vec4 c = AABox_Centre(box);
        const Vec4 centre = Matrix44_TransformPoint(world, c.x, c.y, c.z);
        // Half the sum of length and height serves as the flag's size: 6 by 4 counts as 5.
        const int level =
            static_cast<int>(SelectLodIndex(view->camera, kLevels, centre, (flag.length + flag.height) * 0.5f,
                                            flag.type == 1 ? kLodBanner : kLodPennant));
        const EngineVertex* front = nullptr;
        const EngineVertex* back = nullptr;
        const int columns = BuildSurface(flag, level, t, front, back);

        LightSet frontLights{};
        StadiumLights::SetLightsForDraw(world, box, StadiumLights::Get(), frontLights);
        LightSet backLights = frontLights;
        float fl[3] = {}, bl[3] = {};
        // Treats the flag as a flat plate whose front faces negative z. A light with z -0.8 and
        // red 1 adds 0.8 to the front's red and nothing to the back's.
        for (int l = 0; l < 3; ++l)
        {
            const float z = frontLights.direction[l][2];
            for (int ch = 0; ch < 3; ++ch)
            {
                fl[ch] += (-z > 0.0f ? -z : 0.0f) * frontLights.colour[l][ch];
                bl[ch] += (z > 0.0f ? z : 0.0f) * frontLights.colour[l][ch];
            }
        }
        const float f2 = fl[0] * fl[0] + fl[1] * fl[1] + fl[2] * fl[2];
        const float b2 = bl[0] * bl[0] + bl[1] * bl[1] + bl[2] * bl[2];
        // When one side is clearly brighter, part of its light is added to the other side's
        // ambient, as if it shone through the cloth. With a front sum of (1, 0, 0) and a dark back
        // the difference is 1, above 0.75, so the back gains lightTransfer in red.
        if (std::fabs(f2 - b2) > kTransferThreshold)
            for (int ch = 0; ch < 3; ++ch)
            {
                if (f2 < b2)
                    frontLights.ambient[ch] += flag.lightTransfer * bl[ch];
                else
                    backLights.ambient[ch] += flag.lightTransfer * fl[ch];
            }

        Matrix44 modelView;
        Matrix44_Multiply(world, view->view, modelView);
        const Matrix44* frontBlock = Scene::PushMatrixAndLights(modelView, frontLights);
        const Matrix44* backBlock = Scene::PushMatrixAndLights(modelView, backLights);
        // A missing block ends the pass for all the remaining flags, not just for this one.
        if (!frontBlock || !backBlock)
            return;
        // Of the bits that the visibility test sets in clip, just this one is passed on to the
        // draw record.
        const std::uint32_t flags = (clip & 16u) | kRecordFlags;
        const struct
        {
            const EngineVertex* vertices;
            int count;
            const Matrix44* block;
        } strips[2] = {{front, 2 * columns, frontBlock}, {back, 2 * columns + 1, backBlock}};
        // Both strips are handed over here, before the next flag overwrites g_vertices.
        for (const auto& s : strips)
        {
            PrimitiveBuilder builder;
            Scene::BeginPrimitive(builder, kFlagFormat);
            Scene::DrawStrip(builder, s.count, s.vertices, 0);
            Scene::CommitVertices();
            if (builder.primitive)
                Scene::AddDrawRecordFlag4(flag.material, builder.primitive, s.block, flags);
        }
    }
}

// Returns true, after printing a message, for an index outside the current count, so callers go on
// only when it is false.
bool FlagRender::IndexError(int index) const
{
    if (index >= 0 && static_cast<std::uint32_t>(index) < m_count)
        return false;
    ConsoleOutput::Printf("Flag index %d out of range! Make NumFlags bigger!\n", index);
    return true;
}

// Takes a bool as it is and a number as on when it is not 0. Without exactly one value it prints
// the current setting.
void FlagRender::EnableCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    if (count == 1)
        f.m_enabled = values[0].tag == CLI_TAG_BOOL ? values[0].b : (Number(values[0]) != 0.0f ? 1 : 0);
    else
        ConsoleOutput::Printf("WavyFlags.Enable = %d\n", f.m_enabled);
}

void FlagRender::NumFlagsCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    if (count == 1)
    {
        const int n = Index(values[0]);
        // Clamped to the size of the table, so loops up to m_count stay inside it. Lowering the
        // count leaves the records as they are, and raising it again brings them back.
        f.m_count = n < 0           ? 0u
                    : n > kMaxFlags ? static_cast<std::uint32_t>(kMaxFlags)
                                    : static_cast<std::uint32_t>(n);
    }
    else
        ConsoleOutput::Printf("WavyFlags.NumFlags = %u\n", f.m_count);
}

// The flag a one-argument print shows: a zero record for an index outside the table.
static const FlagRecord& Shown(const FlagRender& f, int index)
{
    static const FlagRecord none;
    // The limit is the table size and not the current count, so a record beyond the count can
    // still be printed without an error.
    return index >= 0 && index < FlagRender::kMaxFlags ? f.Flag(index) : none;
}

void FlagRender::PosCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    // A call without values must not read values[0], so the index is then 0.
    const int index = count >= 1 ? Index(values[0]) : 0;
    if (count == 4)
    {
        if (!f.IndexError(index))
            f.m_flags[index].position = Vec4{Number(values[1]), Number(values[2]), Number(values[3]), 0.0f};
    }
    else if (count == 1)
    {
        const Vec4& p = Shown(f, index).position;
        ConsoleOutput::Printf("WavyFlags.Pos = %f, %f, %f\n", static_cast<double>(p.x),
                              static_cast<double>(p.y), static_cast<double>(p.z));
    }
}

// Two values set the turn about y, in degrees, and zero the other two angles; one value prints the
// flag's rotation.
void FlagRender::RotCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    const int index = count >= 1 ? Index(values[0]) : 0;
    if (count == 2)
    {
        if (!f.IndexError(index))
            f.m_flags[index].rotation = Vec4{0.0f, Number(values[1]), 0.0f, 0.0f};
    }
    else if (count == 1)
    {
        const Vec4& r = Shown(f, index).rotation;
        ConsoleOutput::Printf("WavyFlags.Rot = %f, %f, %f\n", static_cast<double>(r.x),
                              static_cast<double>(r.y), static_cast<double>(r.z));
    }
}

void FlagRender::TextureCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    const int index = count >= 1 ? Index(values[0]) : 0;
    if (count == 2)
    {
        // SetFlagTexture fails just for a bad index, so IndexError is called here only to print
        // its message.
        if (!f.SetFlagTexture(index, Text(values[1])))
            f.IndexError(index);
    }
    else if (count == 1)
    {
        const FlagRecord& r = Shown(f, index);
        if (r.texture && r.texture->name)
            ConsoleOutput::Printf("WavyFlags.Texture = %s\n", r.texture->name);
    }
}

// The number of values picks the form: two set the length and height of all counted flags, three
// set one flag, one prints a flag, and anything else lists them all. "6 4" is therefore a size for
// all flags, not flag 6 with length 4.
void FlagRender::SizeCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    if (count == 2)
    {
        for (std::uint32_t i = 0; i < f.m_count; ++i)
        {
            f.m_flags[i].length = Number(values[0]);
            f.m_flags[i].height = Number(values[1]);
        }
    }
    else if (count == 3)
    {
        const int index = Index(values[0]);
        if (!f.IndexError(index))
        {
            f.m_flags[index].length = Number(values[1]);
            f.m_flags[index].height = Number(values[2]);
        }
    }
    else if (count == 1)
    {
        const int index = Index(values[0]);
        const FlagRecord& r = Shown(f, index);
        ConsoleOutput::Printf("WavyFlags.Size %d = %f, %f\n", index, static_cast<double>(r.length),
                              static_cast<double>(r.height));
    }
    else
    {
        ConsoleOutput::Printf("WavyFlags.Size: \n");
        for (std::uint32_t i = 0; i < f.m_count; ++i)
            ConsoleOutput::Printf("%u: %f, %f\n", i, static_cast<double>(f.m_flags[i].length),
                                  static_cast<double>(f.m_flags[i].height));
    }
}

// Serves both wind commands: the number given at registration picks the banner waves when it is
// not 0 and the pennant waves otherwise. All six values are needed to change them; any other count
// prints them.
void FlagRender::WindParamsCommand(std::uintptr_t banner, int count, CLIValue* values)
{
    WaveParams& w = banner ? Get().m_banner : Get().m_pennant;
    if (count == 6)
        w = WaveParams{Number(values[0]), Number(values[1]), Number(values[2]),
                       Number(values[3]), Number(values[4]), Number(values[5])};
    else
        PrintWave(banner ? "WavyFlags.WindParamsBanner: " : "WavyFlags.WindParams: ", w);
}

void FlagRender::WindDirCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    if (count == 1)
    {
        f.m_windAngle = Number(values[0]);
        // Overwrites the rotation of all counted flags, so a flag that should face another way
        // needs its Rot command after this one. Flags counted in later keep the rotation they
        // have.
        for (std::uint32_t i = 0; i < f.m_count; ++i)
            f.m_flags[i].rotation = Vec4{0.0f, f.m_windAngle, 0.0f, 0.0f};
    }
    else
        ConsoleOutput::Printf("WavyFlags.WindDir = %f\n", static_cast<double>(f.m_windAngle));
}

void FlagRender::FlagTypeCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    const int index = count >= 1 ? Index(values[0]) : 0;
    if (count == 2)
    {
        if (!f.SetFlagType(index, Text(values[1])))
            f.IndexError(index);
    }
    else if (count == 1)
        ConsoleOutput::Printf("WavyFlags.FlagType = %u\n", Shown(f, index).type);
}

// One value sets all counted flags here, where most of the other indexed commands would print a
// flag; two values set a single flag.
void FlagRender::LightTransferCommand(std::uintptr_t, int count, CLIValue* values)
{
    FlagRender& f = Get();
    if (count == 2)
    {
        const int index = Index(values[0]);
        if (!f.IndexError(index))
            f.m_flags[index].lightTransfer = Number(values[1]);
    }
    else if (count == 1)
    {
        for (std::uint32_t i = 0; i < f.m_count; ++i)
            f.m_flags[i].lightTransfer = Number(values[0]);
    }
    else
    {
        ConsoleOutput::Printf("WavyFlags.LightTransfer: \n");
        for (std::uint32_t i = 0; i < f.m_count; ++i)
            ConsoleOutput::Printf("%u: %f\n", i, static_cast<double>(f.m_flags[i].lightTransfer));
    }
}

void FlagRender::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("WavyFlags", 0, nullptr);
    struct Argument
    {
        const char* name;
        std::uint32_t type;
    };
    // Adds one command node under the root, then its arguments in the order listed, which is the
    // order the handlers read them in.
    const auto command =
        [&](const char* name, std::uintptr_t data, CLICommandFn fn, std::initializer_list<Argument> arguments)
    {
        CLINode* node = r.AddNode(root, name, data, fn);
        for (const Argument& a : arguments)
            r.AddArgument(node, a.name, a.type, true);
    };
    constexpr std::uint32_t I = CLI_PARAM_INT, F = CLI_PARAM_FLOAT, S = CLI_PARAM_STRING, B = CLI_PARAM_BOOL;
    command("Enable", 0, &EnableCommand, {{"OnOff", B}});
    command("NumFlags", 0, &NumFlagsCommand, {{"Number", I}});
    command("Pos", 0, &PosCommand, {{"FlagNum", I}, {"X", F}, {"Y", F}, {"Z", F}});
    command("Rot", 0, &RotCommand, {{"FlagNum", I}, {"Y", F}});
    command("Texture", 0, &TextureCommand, {{"FlagNum", I}, {"TextureName", S}});
    // FlagNum is a float here and in LightTransfer because the shorter forms put a length or a
    // transfer amount first; Index turns it into a whole number when it is a flag.
    command("Size", 0, &SizeCommand, {{"FlagNum", F}, {"Length", F}, {"Height", F}});
    // Named so that its array lives until the end of this function and both wind commands can read
    // it.
    const std::initializer_list<Argument> wave = {{"Timescale1", F}, {"Timescale2", F}, {"Frequency1", F},
                                                  {"Frequency2", F}, {"Amplitude1", F}, {"Amplitude2", F}};
    command("WindParams", 0, &WindParamsCommand, wave);
    // The 1 reaches WindParamsCommand as its banner argument.
    command("WindParamsBanner", 1, &WindParamsCommand, wave);
    command("WindDir", 0, &WindDirCommand, {{"WindAngle", F}});
    command("FlagType", 0, &FlagTypeCommand, {{"FlagNum", I}, {"Type", S}});
    command("LightTransfer", 0, &LightTransferCommand, {{"FlagNum", F}, {"Transfer", F}});
}
