/*
 * Blurs what lies out of focus by laying textured quads over the view at chosen depths. Render
 * refreshes a half-size texture for the view's region, lets ComputeLayers turn the camera's lens
 * values into distances and strengths, then queues three far and three near quads through
 * DrawLayer. The two materials made in Subscribe differ in their depth compare, which is what
 * separates far layers from near ones. Subscribe must have run before Render, as the quads use its
 * texture and materials.
 */
#include "GameRender/Common/DofRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Common/RenderMath.h"
#include "GameRender/Common/RenderMath.h"
#include "Platform/MaterialManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr float kFarReference = 1500000.0f; // 1500 m in millimetres
// Indexed by layer: layer 0, the one farthest from the focus, weighs twice as much as the two
// closer to it.
constexpr float kBaseStrength[3] = {128.0f, 64.0f, 64.0f};
// Below this a divisor is taken as zero: a focus distance equal to the focal length.
constexpr float kTiny = 1e-6f;

constexpr std::uint32_t kPowerOfTwo = 0x2;
constexpr std::uint32_t kConditionalNonPowerOfTwo = 0x100;

// Packs both coordinates into the four bytes starting at v.u, with u in the low half. Each must
// stay below 65536 or u would spill into t; 4096 and 4096 give 0x10001000.
void PutUv(EngineVertex& v, std::uint32_t u, std::uint32_t t)
{
    const std::uint32_t word = u | t << 16;
    std::memcpy(&v.u, &word, 4);
}

} // namespace

int DofRender::ScaledStrength(float strength, float on)
{
    const float v = strength * 2.0f * on;
    if (!(v > 0.0f))
        return 0;
    // Converting a float beyond the range of int is undefined, so large values and infinity stop
    // at 1000000. DrawLayer cuts anything above 255 anyway: a strength of 128 with the focus fully
    // on gives 256 and is drawn as 255.
    return v >= 1.0e6f ? 1000000 : static_cast<int>(v);
}

DofRender& DofRender::Get()
{
    static DofRender instance;
    return instance;
}

void DofRender::Init(IMemory* heap)
{
    m_heap = heap;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("DepthOfField", 0, nullptr);
    struct Variable
    {
        const char* name;
        void* storage;
        bool isFloat;
    };
    // isFloat must agree with the member's type, as it selects both the handler that uses the
    // untyped pointer and the argument type.
    const Variable variables[] = {{"Enable", &enable, false},
                                  {"Debug", &debug, false},
                                  {"FocusDist", &focusDist, true},
                                  {"FocusRange", &focusRange, true},
                                  {"FocusFactorOverride", &focusFactorOverride, true}};
    for (const Variable& v : variables)
    {
        CLINode* node = r.AddVariable(root, v.name, v.storage, v.isFloat ? CLIVarFloat : CLIVarInt);
        r.AddArgument(node, "Value", v.isFloat ? CLI_PARAM_FLOAT : CLI_PARAM_INT, true);
    }
}

void DofRender::Subscribe()
{
    // Both materials are registered on this texture, so it has to exist before the loop.
    m_texture = EngineTextureManager::Register_DynamicTexture("DOF", 1);
    struct Form
    {
        std::int16_t* material;
        std::uint32_t user;
        int depthCompare;
    };
    // Depth compare 3 LESS for the far layers, 5 GREATER for the near ones.
    const Form forms[] = {{&m_far, 0xABCD, 3}, {&m_near, 0xDBCA, 5}};
    for (const Form& f : forms)
    {
        *f.material = EngineMaterialManager::Register_Material(m_texture, kLayer, f.user,
                                                               "GameRender\\Common\\DofRender", __LINE__);
        EngineMaterialManager::Set_BlendMode(*f.material, 2);
        EngineMaterialManager::Set_ColourWriteMask(*f.material, 0);
        EngineMaterialManager::Set_ZFunc(*f.material, f.depthCompare);
        if (EngineMaterial* m = EngineMaterialManager::Get(*f.material))
            m->word4 &= ~0x4u;
    }
    m_registered = true;
}

void DofRender::Unsubscribe()
{
    // Makes a call without a preceding Subscribe, or a second call in a row, do nothing.
    if (!m_registered)
        return;
    // The materials go before the texture they were registered with; -1 marks a handle that holds
    // nothing.
    for (std::int16_t* m : {&m_far, &m_near})
        if (*m != -1)
            EngineMaterialManager::UnRegister_Material(m);
    m_far = m_near = -1;
    if (m_texture)
        EngineTextureManager::UnRegister_Texture(&m_texture);
    m_texture = nullptr;
    m_registered = false;
}

float DofRender::FarDistance(float s, float lens, float h)
{
    if (!(std::fabs(h - lens) >= kTiny))
        return -1.0f;
    // With s = 6000, lens = 5950 and h = 11900 this is 6000 * 11900 / 5950 / 1000 = 12 m. The
    // result grows without bound as h falls towards lens.
    return s * h / (h - lens) / 1000.0f;
}

DofLayers DofRender::ComputeLayers(const RenderCamera& camera) const
{
    DofLayers out;
    const float f = FocalLength(2.0f * camera.horizontalHalfAngle);
    // The focus is held to at least 0.5 m, which also keeps the division by focusA below away from
    // zero.
    const float focusA = camera.focusDistance > 0.5f ? camera.focusDistance : 0.5f;
    const float s = 1000.0f * focusA;
    // focusRange serves as the aperture number, and 0 asks for one derived from the focal length:
    // f = 35 gives 0.02 * 35 + 0.44 = 1.14. A nonzero override replaces either.
    float n = camera.focusRange != 0.0f ? camera.focusRange : 0.02f * f + 0.44f;
    if (focusFactorOverride != 0.0f)
        n = focusFactorOverride;
    const float c = n * f / (17.0f * focusA);
    const float nearMm = 1000.0f * (camera.nearDist > 1.0f ? camera.nearDist : 1.0f);
    const float lens = s - f;
    const float f2 = f * f;
    float bn = 1.0f, bf = 1.0f;
    // A focus at the focal length blurs without bound: both blurs take the value the min gives
    // an infinite one, and nothing is divided by the zero.
    if (std::fabs(lens * c) >= kTiny)
    {
        bn = std::fmin(1.0f, 2.0f * std::fabs((s / nearMm - 1.0f) * f2 / (lens * c)));
        bf = std::fmin(1.0f, 2.0f * std::fabs((s / kFarReference - 1.0f) * f2 / (lens * c)));
    }
    // t runs 1, 2/3, 1/3, so the layers step from the outer limit towards the focus. With the
    // focus at 6 m, the near plane at 1 m and both blurs below the cap of 1, the near layers fall
    // at 1, 1.38 and 2.25 m and the far ones at 1500, 17.9 and 8.98 m.
    for (int i = 0; i < 3; ++i)
    {
        const float t = 1.0f - static_cast<float>(i) / 3.0f;
        out.nearDistance[i] = out.farDistance[i] = -1.0f;
        // A blur of 0.03 or less leaves this side off: distance -1 and strength 0.
        if (bn > 0.03f)
        {
            const float h = f2 / (0.5f * t * bn * c);
            out.nearDistance[i] = s * h / (lens + h) / 1000.0f;
            out.nearStrength[i] = std::trunc(kBaseStrength[i] * bn);
        }
        if (bf > 0.03f)
        {
            out.farDistance[i] = FarDistance(s, lens, f2 / (0.5f * t * bf * c));
            // Strength is set only for a layer with a finite distance, so one that is off stays at
            // strength 0.
            if (out.farDistance[i] != -1.0f)
                out.farStrength[i] = std::trunc(kBaseStrength[i] * bf);
        }
    }
    return out;
}

void DofRender::DrawLayer(std::int16_t material, float distance, int strength)
{
    const Matrix44* p = RenderRegionManager::Projection(RenderRegionManager::CurrentRegion());
    const float px = p && p->m[0][0] != 0.0f ? p->m[0][0] : 1.0f;
    const float py = p && p->m[1][1] != 0.0f ? p->m[1][1] : 1.0f;
    // Projection multiplies x by m[0][0] and divides by the depth, so this half-width lands on the
    // view's edge at any distance: 10 / 2 = 5, and 5 * 2 / 10 = 1.
    const float x = distance / px;
    const float y = distance / py;
    // Strength goes into the top byte as alpha over a fixed mid grey; 200 gives 0xC8808080.
    const std::uint32_t colour =
        0x808080u | static_cast<std::uint32_t>(strength < 0 ? 0 : (strength > 255 ? 255 : strength)) << 24;
    EngineVertex v[4] = {};
    const float xs[4] = {-x, x, x, -x};
    const float ys[4] = {y, y, -y, -y};
    const std::uint32_t us[4] = {0, 4096, 4096, 0};
    const std::uint32_t vs[4] = {0, 0, 4096, 4096};
    for (int k = 0; k < 4; ++k)
    {
        v[k].x = xs[k];
        v[k].y = ys[k];
        v[k].z = distance;
        PutUv(v[k], us[k], vs[k]);
        SetVertexColour(&v[k], colour);
    }
    const Matrix44* identity = Scene::PushMatrix(Matrix44_Identity());
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEngineColour | kEnginePackedTexCoords);
    Scene::DrawQuadCorners(v[0], b, v[1], v[2], v[3]);
    Scene::CommitVertices();
    // If either the primitive or the matrix could not be had, the layer is left out.
    if (b.primitive && identity)
        Scene::AddDrawRecord(material, b.primitive, identity, kRecordFlags);
}

void DofRender::Render(RenderView* view, const std::uint64_t*)
{
    if (!view || !PCScreen::HasFrameTexture() || (view->flags & 1u) == 0)
        return;
    RenderCamera& camera = view->camera;
    // camera is a reference into the view, so the debug values stay there for whatever reads this
    // view later.
    if (debug != 0)
    {
        camera.depthOfFieldOn = 1.0f;
        camera.focusDistance = focusDist;
        camera.focusRange = focusRange;
    }
    if (camera.depthOfFieldOn == 0.0f)
        return;
    const RenderRegion* region = RenderRegionManager::Region(view->region);
    if (region && m_texture)
    {
        // Half the region in each direction, with a negative size counted as 0: 1280 by 720 gives
        // 640 by 360.
        std::uint32_t w = static_cast<std::uint32_t>(region->width > 0 ? region->width : 0) / 2;
        std::uint32_t h = static_cast<std::uint32_t>(region->height > 0 ? region->height : 0) / 2;
        const host::GfxCaps* caps = GetAdapterCaps();
        // An adapter that takes only power-of-two sizes, without the conditional exception, gets a
        // fixed 256 by 256 instead.
        if (caps && (caps->textureCaps & kPowerOfTwo) && !(caps->textureCaps & kConditionalNonPowerOfTwo))
            w = h = 256;
        EngineTextureManager::Set_TexturePixels(m_texture, view->region, w, h,
                                                PCDisplay::Screen().filterBlur ? 3 : 0, nullptr, 0);
    }
    const DofLayers layers = ComputeLayers(camera);
    // Far layers are queued first, starting with the most distant. A layer that is off is still
    // passed on, with distance -1 and alpha 0.
    for (int i = 0; i < 3; ++i)
        DrawLayer(m_far, layers.farDistance[i], ScaledStrength(layers.farStrength[i], camera.depthOfFieldOn));
    for (int i = 0; i < 3; ++i)
        DrawLayer(m_near, layers.nearDistance[i],
                  ScaledStrength(layers.nearStrength[i], camera.depthOfFieldOn));
}
