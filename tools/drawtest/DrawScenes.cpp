#include "DrawScenes.h"

#include "Common/LightSet.h"
#include "Common/Matrix44.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace drawtest
{

namespace
{

constexpr const char* kSource = "tools\\drawtest\\DrawScenes";
constexpr float kSize = static_cast<float>(kSceneSize);

// Vertex formats of the scenes (engine bits). Texture coordinates are always present: the
// vertex-program path knows formats of position, colour and normal only with them.
constexpr std::uint32_t kColoured = kEnginePosition | kEngineColour | kEngineTexCoords;
constexpr std::uint32_t kPlain = kEnginePosition | kEngineTexCoords;
constexpr std::uint32_t kLitFormat = kEnginePosition | kEngineNormal | kEngineColour | kEngineTexCoords;

constexpr std::uint32_t kDiffuseHalf = 0xFF808080u; // 128 is 1.0 through the stage's doubling
constexpr std::uint32_t kRed = 0xFF800000u;
constexpr std::uint32_t kGreen = 0xFF008000u;
constexpr std::uint32_t kBlue = 0xFF000080u;

// Region flags: back buffer, explicit space, colour and depth cleared, child, pool separation.
constexpr std::uint32_t kRegionChild = 0x01;
constexpr std::uint32_t kRegionFullscreen = 0x16;
constexpr std::uint32_t kRegionFullscreenSpace = 0x36;
constexpr std::uint32_t kRegionTexture = 0x46;
constexpr std::uint16_t kRegionAux = 48;

// Material word 4 bit 12: each pixel drawn at most once while the stencil holds 0 there.
constexpr std::uint32_t kMaterialStencil = 1u << 12;

// A packed colour: red in the low byte, alpha 0..128 in the high one.
constexpr std::uint32_t Packed(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return (a << 24) | (b << 16) | (g << 8) | r;
}

struct Rect
{
    float x0, y0, x1, y1;
};

Rect Cell(int c, int r, int width = 1, int height = 1)
{
    return {32.0f * c, 32.0f * r, 32.0f * (c + width), 32.0f * (r + height)};
}

// One axis-aligned quad. Its triangles run clockwise on screen (the side CULL_CCW keeps) unless
// ccw is set.
struct QuadDesc
{
    Rect rect;
    std::uint32_t colour = kDiffuseHalf;
    float z = 0.0f;
    Rect uv = {0.0f, 0.0f, 1.0f, 1.0f};
    bool ccw = false;
    float normal[3] = {0.0f, 0.0f, -1.0f};
};

EngineVertex Vertex(float x, float y, float u, float v, const QuadDesc& q)
{
    EngineVertex e{};
    e.x = x;
    e.y = y;
    e.z = q.z;
    e.u = u;
    e.v = v;
    e.colour = q.colour;
    e.nx = q.normal[0];
    e.ny = q.normal[1];
    e.nz = q.normal[2];
    return e;
}

// The quads in one primitive of the engine format, through the builder.
Primitive* Quads(std::uint32_t format, std::initializer_list<QuadDesc> quads)
{
    PrimitiveBuilder builder;
    Scene::BeginPrimitive(builder, format);
    for (const QuadDesc& q : quads)
    {
        const Rect& r = q.rect;
        const Rect& t = q.uv;
        const EngineVertex tl = Vertex(r.x0, r.y0, t.x0, t.y0, q);
        const EngineVertex tr = Vertex(r.x1, r.y0, t.x1, t.y0, q);
        const EngineVertex br = Vertex(r.x1, r.y1, t.x1, t.y1, q);
        const EngineVertex bl = Vertex(r.x0, r.y1, t.x0, t.y1, q);
        // The quad's triangles are (a0, a3, a1) and (a1, a3, a2).
        const EngineVertex cw[4] = {tl, bl, br, tr};
        const EngineVertex ccw[4] = {tl, tr, br, bl};
        Scene::DrawQuad(q.ccw ? ccw : cw, builder);
    }
    Scene::CommitVertices();
    return builder.primitive;
}

// What a scene registers, released in reverse when it goes.
struct Assets
{
    ~Assets()
    {
        for (MaterialHandle& m : materials)
            EngineMaterialManager::UnRegister_Material(&m);
        for (TextureHandle& t : textures)
            EngineTextureManager::UnRegister_Texture(&t);
    }

    // A texture of ARGB words, rows top first, kept alive with the scene (a reload reads them).
    TextureHandle Texture(const std::string& name, int width, int height, std::vector<std::uint32_t> argb)
    {
        pixels.push_back(std::move(argb));
        const std::vector<std::uint32_t>& p = pixels.back();
        TextureHandle t = EngineTextureMem(("drawtest_" + name).c_str(), width, height, p.data(),
                                           static_cast<std::uint32_t>(p.size() * 4), 0, 0);
        textures.push_back(t);
        return t;
    }

    // A material of its own (user value = its index), blend mode `mode`, point filtering unless
    // `filter` says otherwise; untextured for a null texture (the all-white no-texture).
    MaterialHandle Material(TextureHandle texture, int layer, int mode, int filter = 0)
    {
        const bool untextured = texture == nullptr;
        const MaterialHandle m = EngineMaterialManager::Register_Material(
            untextured ? EngineTextureManager::NoTexture() : texture, layer,
            static_cast<std::uint32_t>(materials.size()), kSource, __LINE__);
        materials.push_back(m);
        EngineMaterialManager::Set_BlendMode(m, mode);
        EngineMaterialManager::Set_FilterMode(m, filter);
        if (untextured)
            EngineMaterialManager::Set_UseTexture(m, false);
        return m;
    }

    EngineMaterial* Record(MaterialHandle m) { return EngineMaterialManager::Get(m); }

    std::vector<MaterialHandle> materials;
    std::vector<TextureHandle> textures;
    std::vector<std::vector<std::uint32_t>> pixels;
};

std::vector<std::uint32_t> Solid(int width, int height, std::uint32_t argb)
{
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb);
}

std::vector<std::uint32_t> Checker(int n)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out.push_back((x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u);
    return out;
}

int CreateFullscreen(std::uint32_t flags = kRegionFullscreen, int space = 0)
{
    const int region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, kSceneSize, kSceneSize, flags, 0,
                                                         kRegionAux, space, space);
    RenderRegionManager::SetActiveRenderRegion(region);
    return region;
}

void Screen(MaterialHandle m, Primitive* p, std::uint32_t flags = 0)
{
    Scene::AddDrawRecordScreen(m, p, flags);
}

void ScreenColoured(MaterialHandle m, Primitive* p, std::uint32_t packed, std::uint32_t flags = 0)
{
    Scene::AddDrawRecordColour(m, p, Scene::IdentityMatrix(), packed, flags | kRecordScreenSpace);
}

// A 3D record under the region's default projection: x and y in pixels, depth = z.
void World(MaterialHandle m, Primitive* p, std::uint32_t flags = 0)
{
    Scene::AddDrawRecord(m, p, Scene::IdentityMatrix(), flags);
}

// The scenes: each registers what it needs once, then submits its frame.
class TableScene : public DrawScene
{
public:
    // The pooled targets go before the scene's textures, as at the renderer's shutdown.
    ~TableScene() override { RenderRegionManager::ReleaseRegionTargets(); }
    bool DrawFrame() override
    {
        if (!Scene::Begin())
            return false;
        Submit();
        Scene::End();
        return true;
    }

protected:
    virtual void Submit() = 0;
    Assets a;
};

class ClearScene final : public TableScene
{
    void Submit() override { CreateFullscreen(); }
};

// Texel (200, 100, 50) under vertex colours 0xFF808080 and 0xFF404040, without a vertex colour,
// and as a coloured record.
class ModulateScene final : public TableScene
{
public:
    ModulateScene() { m = a.Material(a.Texture("modulate", 8, 8, Solid(8, 8, 0xFFC86432u)), 0, 1); }

private:
    void Submit() override
    {
        CreateFullscreen();
        Screen(m, Quads(kColoured, {{Cell(0, 0), 0xFF808080u}, {Cell(1, 0), 0xFF404040u}}));
        Screen(m, Quads(kPlain, {{Cell(2, 0)}}));
        ScreenColoured(m, Quads(kPlain, {{Cell(3, 0)}}), Packed(0x80, 0x40, 0x20, 0x80));
    }
    MaterialHandle m;
};

// White texels of alpha 191 (x 0-15) and 192 (x 16-31), alpha test GREATEREQUAL 192.
class AlphaTestScene final : public TableScene
{
public:
    AlphaTestScene()
    {
        std::vector<std::uint32_t> texels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                texels.push_back((x < 16 ? 191u : 192u) << 24 | 0xFFFFFFu);
        m = a.Material(a.Texture("alphatest", 32, 32, texels), 0, 1);
        EngineMaterialManager::Set_AlphaTest(m, true);
        EngineMaterialManager::Set_AlphaFunc(m, 5);
        if (EngineMaterial* r = a.Record(m))
            r->word3 = (r->word3 & ~0xFF0u) | (192u << 4);
    }

private:
    void Submit() override
    {
        CreateFullscreen();
        Screen(m, Quads(kColoured, {{Cell(0, 0)}}));
    }
    MaterialHandle m;
};

// (200, 100, 50) at alpha 64 over (100, 150, 200) through blend modes.
class BlendScene final : public TableScene
{
public:
    BlendScene()
    {
        background = a.Material(nullptr, 0, 1);
        for (int mode : kModes)
            modes.push_back(a.Material(nullptr, 1, mode));
    }

private:
    static constexpr int kModes[10] = {2, 3, 7, 9, 12, 15, 19, 20, 4, 5};
    void Submit() override
    {
        CreateFullscreen();
        const std::uint32_t source = Packed(100, 50, 25, 32);
        ScreenColoured(background, Quads(kPlain, {{{0, 0, kSize, kSize}}}), Packed(50, 75, 100, 0x80));
        for (int i = 0; i < 8; ++i)
            ScreenColoured(modes[i], Quads(kPlain, {{Cell(i % 4, i / 4)}}), source);
        ScreenColoured(modes[8], Quads(kPlain, {{Cell(0, 2)}}), source);
        ScreenColoured(modes[9], Quads(kPlain, {{Cell(0, 2)}}), source);
    }
    MaterialHandle background;
    std::vector<MaterialHandle> modes;
};

// Clockwise and counter-clockwise quads, then both again with culling off.
class CullScene final : public TableScene
{
public:
    CullScene() { m = a.Material(nullptr, 0, 1); }

private:
    void Submit() override
    {
        CreateFullscreen();
        QuadDesc cw{Cell(0, 0)}, ccw{Cell(1, 0)};
        ccw.ccw = true;
        Screen(m, Quads(kColoured, {cw, ccw}));
        cw.rect = Cell(2, 0);
        ccw.rect = Cell(3, 0);
        Screen(m, Quads(kColoured, {cw, ccw}), kRecordNoCull);
    }
    MaterialHandle m;
};

// Depth = z: overlapping quads near first, a colourless fill hiding a later quad, a quad drawn
// with the depth compare ALWAYS.
class DepthScene final : public TableScene
{
public:
    DepthScene()
    {
        nearQuads = a.Material(nullptr, 0, 1);
        fill = a.Material(nullptr, 0, 19);
        hidden = a.Material(nullptr, 1, 1);
        always = a.Material(nullptr, 2, 1);
        EngineMaterialManager::Set_ZTest(always, false);
    }

private:
    void Submit() override
    {
        CreateFullscreen();
        World(nearQuads, Quads(kColoured, {{{0, 0, 48, 32}, kRed, 0.25f}, {{16, 0, 64, 32}, kGreen, 0.75f}}));
        World(fill, Quads(kColoured, {{Cell(0, 1, 2, 1), kDiffuseHalf, 0.1f}}));
        World(hidden, Quads(kColoured, {{Cell(0, 1, 2, 1), kDiffuseHalf, 0.5f}}));
        World(always, Quads(kColoured, {{Cell(1, 1), kBlue, 0.9f}}));
    }
    MaterialHandle nearQuads, fill, hidden, always;
};

// Two overlapping alpha-blended quads with the stencil mode (the overlap drawn once), two without.
class StencilScene final : public TableScene
{
public:
    StencilScene()
    {
        once = a.Material(nullptr, 0, 2);
        twice = a.Material(nullptr, 0, 2);
        if (EngineMaterial* r = a.Record(once))
            r->word4 |= kMaterialStencil;
    }

private:
    void Submit() override
    {
        CreateFullscreen();
        const std::uint32_t grey = 0x80808080u;
        Screen(once, Quads(kColoured, {{{0, 0, 48, 32}, grey}, {{16, 0, 64, 32}, grey}}));
        Screen(twice, Quads(kColoured, {{{0, 32, 48, 64}, grey}, {{16, 32, 64, 64}, grey}}));
    }
    MaterialHandle once, twice;
};

// Lit white quads facing the light, at 60 degrees and away; one light of 0.6, ambient 0.2.
class LightScene final : public TableScene
{
public:
    LightScene() { m = a.Material(nullptr, 0, 1); }

private:
    void Submit() override
    {
        CreateFullscreen();
        LightSet lights{};
        for (int k = 0; k < 3; ++k)
        {
            lights.colour[0][k] = 0.6f;
            lights.ambient[k] = 0.2f;
        }
        lights.colour[0][3] = 1.0f;
        lights.ambient[3] = 1.0f;
        lights.direction[0][2] = -1.0f; // toward the viewer
        const Matrix44* matrix = Scene::PushMatrixAndLights(Matrix44_Identity(), lights);
        const float s60 = std::sin(60.0f * 3.14159265f / 180.0f);
        QuadDesc facing{Cell(0, 0), 0xFFFFFFFFu, 0.5f}, slanted{Cell(1, 0), 0xFFFFFFFFu, 0.5f},
            away{Cell(2, 0), 0xFFFFFFFFu, 0.5f};
        slanted.normal[0] = s60;
        slanted.normal[2] = -0.5f;
        away.normal[2] = 1.0f;
        Scene::AddDrawRecordFlag4(m, Quads(kLitFormat, {facing, slanted, away}), matrix, 0);
    }
    MaterialHandle m;
};

// A 4 x 4 checker at 8 pixels a texel, its u moved by 0.25 through the texture matrix.
class TexMatrixScene final : public TableScene
{
public:
    TexMatrixScene()
    {
        m = a.Material(a.Texture("texmatrix", 4, 4, Checker(4)), 0, 1);
        EngineMaterialManager::Set_TextureWrap(m, 3);
    }

private:
    void Submit() override
    {
        CreateFullscreen();
        Matrix44 shift = Matrix44_Identity();
        shift.m[2][0] = 0.25f; // (u, v, 1, 0) · M moves u by row 2
        const Matrix44* tex = Scene::PushMatrix(shift);
        Scene::AddDrawRecordTexMatrix(m, Quads(kColoured, {{Cell(0, 0)}}), Scene::IdentityMatrix(), tex,
                                      kRecordScreenSpace);
    }
    MaterialHandle m;
};

// Edges on and off pixel centres: an 8 x 8 checker 1:1 through bilinear filtering, and three
// small white quads.
class HalfPixelScene final : public TableScene
{
public:
    HalfPixelScene()
    {
        checker = a.Material(a.Texture("halfpixel", 8, 8, Checker(8)), 0, 1, 1);
        white = a.Material(nullptr, 0, 1);
    }

private:
    void Submit() override
    {
        CreateFullscreen();
        Screen(checker, Quads(kColoured, {{{-0.5f, -0.5f, 7.5f, 7.5f}}}));
        Screen(white, Quads(kColoured,
                            {{{40, 8, 41, 9}}, {{48.25f, 8.25f, 49.25f, 9.25f}}, {{0, 32, 31.5f, 63.5f}}}));
    }
    MaterialHandle checker, white;
};

// Child regions of a 512 x 512 space, each drawing a quad of its own coordinates.
class RegionsScene final : public TableScene
{
public:
    RegionsScene() { m = a.Material(nullptr, 0, 1); }

private:
    void Submit() override
    {
        const int full = CreateFullscreen(kRegionFullscreenSpace, 512);
        const int top = RenderRegionManager::CreateRegion("top_split", 0, 0, kSceneSize, 63, kRegionChild, 6,
                                                          kRegionAux, 0, 0, full);
        const int bottom = RenderRegionManager::CreateRegion("bot_split", 0, 65, kSceneSize, 63, kRegionChild,
                                                             6, kRegionAux, 0, 0, full);
        RenderRegionManager::SetActiveRenderRegion(top);
        Screen(m, Quads(kColoured, {{{0, 0, 256, 126}, kRed}}));
        RenderRegionManager::SetActiveRenderRegion(bottom);
        Screen(m, Quads(kColoured, {{{0, 0, 256, 126}, kGreen}}));
        RenderRegionManager::SetActiveRenderRegion(full);
    }
    MaterialHandle m;
};

// A 64 x 64 texture region drawn red and green, then shown over the whole picture.
class RenderTargetScene final : public TableScene
{
public:
    RenderTargetScene()
    {
        colours = a.Material(nullptr, 0, 1);
        view = a.Texture("rendertarget", 64, 64, Solid(64, 64, 0xFF000000u));
        shown = a.Material(view, 1, 1);
    }

private:
    void Submit() override
    {
        const int full = CreateFullscreen();
        const int rt =
            RenderRegionManager::CreateRegion("rt", 0, 0, 64, 64, kRegionTexture, 6, kRegionAux, 0, 0);
        EngineTextureManager::AttachRegionTarget(view, rt, 0);
        RenderRegionManager::SetActiveRenderRegion(rt);
        Screen(colours, Quads(kColoured, {{{0, 0, 32, 64}, kRed}, {{32, 0, 64, 64}, kGreen}}));
        RenderRegionManager::SetActiveRenderRegion(full);
        Screen(shown, Quads(kColoured, {{{0, 0, kSize, kSize}}}));
    }
    TextureHandle view;
    MaterialHandle colours, shown;
};

// A skinned source (stride 36, bone byte at 32) of two quads in cell (0, 0) on two bones; a blend
// shape on the same buffer's third quad (first vertex 8) moved 32 pixels right; a billboard.
class MeshScene final : public TableScene
{
public:
    MeshScene()
    {
        skinnedMaterial = a.Material(nullptr, 0, 1);
        morphedMaterial = a.Material(nullptr, 0, 1);
        billboardMaterial = a.Material(nullptr, 0, 1);
        // Quads A and B fill cell (0, 0) on bone entries 0 and 1; the third fills cell (0, 2) and
        // takes palette matrix 0 by its last byte.
        const Rect rects[3] = {Cell(0, 0), Cell(0, 0), Cell(0, 2)};
        for (int q = 0; q < 3; ++q)
        {
            const Rect& r = rects[q];
            const float corners[4][2] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}};
            for (const auto& c : corners)
            {
                std::uint8_t v[kStride] = {};
                const float f[8] = {c[0], c[1], 0.5f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
                std::memcpy(v, f, sizeof f);
                v[32] = static_cast<std::uint8_t>(q == 1 ? 1 : 0);
                vertices.insert(vertices.end(), v, v + kStride);
            }
            const std::uint16_t b = static_cast<std::uint16_t>(4 * q);
            // Clockwise on screen: (TL, TR, BL) and (BL, TR, BR).
            for (std::uint16_t i : {b, static_cast<std::uint16_t>(b + 3), static_cast<std::uint16_t>(b + 1),
                                    static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 3),
                                    static_cast<std::uint16_t>(b + 2)})
            {
                indices.push_back(static_cast<std::uint8_t>(i));
                indices.push_back(static_cast<std::uint8_t>(i >> 8));
            }
        }
        skinned = Source(0, 8, 0, 12);
        morphed = Source(8, 4, 12, 6);
        Matrix44_SetTranslation(bones[0], 32, 0, 0);
        Matrix44_SetTranslation(bones[1], 0, 32, 0);
        // Target: one group from the third quad's first vertex (the base lies 48 bytes before it),
        // four triples 36 bytes apart, each moving x by 32.
        target.push_back((48u) | (kStride << 20) | (4u << 26));
        for (int i = 0; i < 4; ++i)
        {
            const float d[3] = {32.0f, 0.0f, 0.0f};
            std::uint32_t w[3];
            std::memcpy(w, d, sizeof w);
            target.insert(target.end(), w, w + 3);
        }
    }

private:
    static constexpr std::uint32_t kStride = 36;

    Primitive Source(std::uint32_t firstVertex, std::uint16_t vertexCount, std::uint16_t firstIndex,
                     std::uint16_t indexCount) const
    {
        Primitive p;
        p.vertexBuffer = kLoadedDataBuffer;
        p.indexBuffer = kLoadedDataBuffer;
        p.vertexData = vertices;
        p.indexData = indices;
        p.firstVertex = firstVertex;
        p.vertexCount = vertexCount;
        p.firstIndex = firstIndex;
        p.indexCount = indexCount;
        p.primitiveCount = static_cast<std::uint16_t>(indexCount / 3);
        p.stride = kStride;
        p.type = kPrimitiveTriangleList;
        return p;
    }

    void Submit() override
    {
        CreateFullscreen();
        const Matrix44* identity = Scene::IdentityMatrix();
        const std::uint8_t boneList[3] = {2, 0, 1};
        Scene::AddMeshColoured(skinnedMaterial, identity, bones, 2, &skinned, boneList,
                               Packed(0x60, 0x30, 0x10, 0x80), 0);
        if (Scene::BeginBlendShape(&morphed, true, true))
            Scene::AddBlendShapeTarget(target.data(), static_cast<std::uint32_t>(target.size() * 4), 1.0f);
        const Matrix44 still = Matrix44_Identity();
        Scene::AddMeshColoured(morphedMaterial, identity, &still, 1, Scene::EndBlendShape(), nullptr,
                               Packed(0x10, 0x30, 0x60, 0x80), 0);
        BillboardPoint point{112.0f, 16.0f, 0.5f, 0, Packed(0x40, 0x80, 0x20, 0x80), 0.0f, 16.0f, 0};
        World(billboardMaterial, Scene::DrawBillboards(*identity, 1, &point), kRecordNoCull);
    }

    std::vector<std::uint8_t> vertices, indices;
    std::vector<std::uint32_t> target;
    Primitive skinned, morphed;
    Matrix44 bones[2];
    MaterialHandle skinnedMaterial, morphedMaterial, billboardMaterial;
};

template <typename T> std::unique_ptr<DrawScene> Make()
{
    return std::make_unique<T>();
}

struct SceneEntry
{
    const char* name;
    std::unique_ptr<DrawScene> (*make)();
};

const SceneEntry kScenes[] = {
    {"clear", Make<ClearScene>},         {"modulate", Make<ModulateScene>},
    {"alphatest", Make<AlphaTestScene>}, {"blend", Make<BlendScene>},
    {"cull", Make<CullScene>},           {"depth", Make<DepthScene>},
    {"stencil", Make<StencilScene>},     {"light", Make<LightScene>},
    {"texmatrix", Make<TexMatrixScene>}, {"halfpixel", Make<HalfPixelScene>},
    {"regions", Make<RegionsScene>},     {"rendertarget", Make<RenderTargetScene>},
    {"mesh", Make<MeshScene>},
};

const char* const kNames[] = {"clear",   "modulate",     "alphatest", "blend",     "cull",
                              "depth",   "stencil",      "light",     "texmatrix", "halfpixel",
                              "regions", "rendertarget", "mesh"};
static_assert(std::size(kNames) == std::size(kScenes));

} // namespace

std::span<const char* const> SceneNames()
{
    return kNames;
}

bool IsScene(std::string_view name)
{
    return std::any_of(std::begin(kScenes), std::end(kScenes),
                       [&](const SceneEntry& e) { return name == e.name; });
}

std::unique_ptr<DrawScene> MakeScene(std::string_view name)
{
    for (const SceneEntry& e : kScenes)
        if (name == e.name)
            return e.make();
    return nullptr;
}

ShapeScene::ShapeScene(EngineTexture* texture, int width, int height) : m_width(width), m_height(height)
{
    m_material = EngineMaterialManager::Register_Material(texture, 0, 0, kSource, __LINE__);
    EngineMaterialManager::Set_BlendMode(m_material, 1);
    EngineMaterialManager::Set_FilterMode(m_material, 0);
    EngineMaterialManager::Set_TextureWrap(m_material, 0);
}

ShapeScene::~ShapeScene()
{
    EngineMaterialManager::UnRegister_Material(&m_material);
}

bool ShapeScene::DrawFrame()
{
    if (!Scene::Begin())
        return false;
    const int region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, m_width, m_height,
                                                         kRegionFullscreen, 0, kRegionAux, 0, 0);
    RenderRegionManager::SetActiveRenderRegion(region);
    const float w = static_cast<float>(m_width);
    const float h = static_cast<float>(m_height);
    Screen(m_material, Quads(kColoured, {{{-0.5f, -0.5f, w - 0.5f, h - 0.5f}}}));
    Scene::End();
    return true;
}

} // namespace drawtest
