/*
 * Shadows the device's render states, stage states, textures and vertex shader constants so that a
 * value the device already has is not sent again. Set calls compare with the shadow, record the
 * new value and forward it; Store calls change only the shadow, and Apply calls push shadow values
 * to the device without comparing. A reset depends on that split: it stores the defaults first and
 * then applies them, because the shadow can no longer be trusted to match the device. The
 * filtering holds only while state changes go through this cache, since a direct device call would
 * leave the shadow stale.
 */
#include "Platform/pc/PCStateCache.h"

#include "Host/GfxStates.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene_local.h"

#include <bit>
#include <cstring>

using namespace host;

namespace
{

PCStateCaches g_caches;
// Replaces g_caches in StateCache() only. Caches(), CachedRenderState(), the resets and the
// constant upload keep using g_caches while an override is set.
PCStateCache* g_override = nullptr;

// Render state values travel as 32-bit integers, so float states are passed as their bit pattern,
// not converted: 1.0f becomes 0x3F800000, not 1.
constexpr std::uint32_t FloatBits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

// The order in which the stage states of one stage are sent.
constexpr std::uint32_t kStageSendOrder[] = {
    kTssAddressU,
    kTssAddressV,
    kTssAddressW,
    kTssMagFilter,
    kTssMinFilter,
    kTssMipFilter,
    kTssMipMapLodBias,
    kTssMaxMipLevel,
    kTssMaxAnisotropy,
    kTssColorOp,
    kTssColorArg0,
    kTssColorArg1,
    kTssColorArg2,
    kTssAlphaOp,
    kTssAlphaArg0,
    kTssAlphaArg1,
    kTssAlphaArg2,
    kTssResultArg,
    kTssTextureTransformFlags,
    kTssBumpEnvMat00,
    kTssBumpEnvMat01,
    kTssBumpEnvMat11,
    kTssBumpEnvMat10,
    kTssBumpEnvLScale,
    kTssBumpEnvLOffset,
    kTssTexCoordIndex,
    kTssBorderColor,
};

// One table row. SetDefaultRenderStates stores both fields, while ApplyRenderStates uses a row
// only for its state number and sends whatever value the cache holds by then.
struct StateValue
{
    std::uint32_t state;
    std::uint32_t value;
};

// The default render states in the order they are sent.
constexpr StateValue kDefaultRenderStates[] = {
    {kRsZFunc, kCmpLessEqual},
    {kRsAlphaFunc, kCmpAlways},
    {kRsAlphaBlendEnable, 0},
    {kRsAlphaTestEnable, 0},
    {kRsAlphaRef, 0},
    {kRsSrcBlend, kBlendOne},
    {kRsDestBlend, kBlendZero},
    {kRsZWriteEnable, 1},
    {kRsDitherEnable, 1},
    {kRsShadeMode, kShadeGouraud},
    {kRsColorWriteEnable, 0xF},
    {kRsStencilZFail, kStencilOpKeep},
    {kRsStencilPass, kStencilOpKeep},
    {kRsStencilFunc, kCmpAlways},
    {kRsStencilRef, 0},
    {kRsStencilMask, 0xFFFFFFFFu},
    {kRsStencilWriteMask, 0xFFFFFFFFu},
    {kRsBlendOp, kBlendOpAdd},
    {kRsFogEnable, 0},
    {kRsFogTableMode, kFogNone},
    {kRsFogStart, FloatBits(0.0f)},
    {kRsFogEnd, FloatBits(0.0f)},
    {kRsFogDensity, FloatBits(1.0f)},
    {kRsRangeFogEnable, 0},
    {kRsWrap0, 0},
    {kRsWrap1, 0},
    {kRsWrap2, 0},
    {kRsWrap3, 0},
    {kRsLighting, 1},
    {kRsSpecularEnable, 0},
    {kRsLocalViewer, 1},
    {kRsColorVertex, 1},
    {kRsSpecularMaterialSource, kMcsColor2},
    {kRsDiffuseMaterialSource, kMcsColor1},
    {kRsAmbientMaterialSource, kMcsColor1},
    {kRsEmissiveMaterialSource, kMcsMaterial},
    {kRsAmbient, 0x00101010u},
    {kRsPointSize, FloatBits(1.0f)},
    {kRsPointSizeMin, FloatBits(1.0f)},
    {kRsPointSpriteEnable, 0},
    {kRsPointScaleEnable, 0},
    {kRsPointScaleA, FloatBits(1.0f)},
    {kRsPointScaleB, FloatBits(0.0f)},
    {kRsPointScaleC, FloatBits(0.0f)},
    {kRsPointSizeMax, FloatBits(0.0f)},
    {kRsPatchEdgeStyle, kPatchEdgeDiscrete},
    {kRsPatchSegments, FloatBits(0.0f)},
    {kRsVertexBlend, kVertexBlendDisable},
    {kRsFogColor, 0},
    {kRsFillMode, kFillSolid},
    {kRsNormalizeNormals, 0},
    {kRsZEnable, kZbTrue},
    {kRsStencilEnable, 0},
    {kRsStencilFail, kStencilOpKeep},
    {kRsCullMode, kCullCcw},
    {kRsTextureFactor, 0xFFFFFFFFu},
    {kRsZBias, 0},
    {kRsEdgeAntialias, 0},
    {kRsMultiSampleAntialias, 1},
    {kRsMultiSampleMask, 0xFFFFFFFFu},
};

// Render states set in the cache only: the device keeps its own defaults for them.
constexpr StateValue kCacheOnlyRenderStates[] = {
    {kRsLinePattern, 0},
    {kRsLastPixel, 1},
    {kRsWrap4, 0},
    {kRsWrap5, 0},
    {kRsWrap6, 0},
    {kRsWrap7, 0},
    {kRsClipping, 1},
    {kRsFogVertexMode, kFogNone},
    {kRsClipPlaneEnable, 0},
    {kRsSoftwareVertexProcessing, 0},
    {kRsDebugMonitorToken, 0},
    {kRsIndexedVertexBlendEnable, 0},
    {kRsTweenFactor, FloatBits(0.0f)},
};

} // namespace

// Without a device the cache is left untouched too, so the same call made once a device exists is
// not mistaken for a repeat.
void PCStateCaches::SetRenderState(std::uint32_t state, std::uint32_t value)
{
    GfxDevice* d = PCScreen::Device();
    if (!d)
        return;
    // States beyond the table have no slot to compare with, so they are forwarded on every call,
    // repeats included. RenderState() reports 0 for them.
    if (state >= kRenderStates)
    {
        d->setRenderState(state, value);
        return;
    }
    if (m_render[state] == value)
        return;
    m_render[state] = value;
    d->setRenderState(state, value);
}

// Unlike SetRenderState, an out-of-range stage or state is dropped here and never reaches the
// device.
void PCStateCaches::SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    GfxDevice* d = PCScreen::Device();
    if (!d || stage >= kGfxTextureStages || state >= kStageStates)
        return;
    if (m_stage[stage][state] == value)
        return;
    m_stage[stage][state] = value;
    d->setTextureStageState(stage, state, value);
}

// Repeats are recognised by pointer alone. The cache stores the bare pointer and takes no
// reference itself; null is an ordinary value that unbinds the stage.
void PCStateCaches::SetTexture(std::uint32_t stage, GfxTexture* texture)
{
    GfxDevice* d = PCScreen::Device();
    if (!d || stage >= kGfxTextureStages || m_textures[stage] == texture)
        return;
    m_textures[stage] = texture;
    d->setTexture(stage, texture);
}

GfxTexture* PCStateCaches::Texture(std::uint32_t stage) const
{
    return stage < kGfxTextureStages ? m_textures[stage] : nullptr;
}

// Sends all stages, null ones included, so a stage the cache holds as empty is also emptied on the
// device.
void PCStateCaches::ApplyTextures()
{
    if (GfxDevice* d = PCScreen::Device())
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
            d->setTexture(s, m_textures[s]);
}

// Sends the cached values without comparing, which brings a device whose states differ from the
// cache back in line. A stage state missing from kStageSendOrder would be cached but not restored
// here.
void PCStateCaches::ApplyTextureStageStates()
{
    GfxDevice* d = PCScreen::Device();
    if (!d)
        return;
    for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
        for (std::uint32_t state : kStageSendOrder)
            d->setTextureStageState(s, state, m_stage[s][state]);
}

// Walks only kDefaultRenderStates. States in kCacheOnlyRenderStates are not resent, even if
// SetRenderState has changed them since the defaults were stored.
void PCStateCaches::ApplyRenderStates()
{
    GfxDevice* d = PCScreen::Device();
    if (!d)
        return;
    for (const StateValue& sv : kDefaultRenderStates)
        d->setRenderState(sv.state, m_render[sv.state]);
}

// An out-of-range state gives 0, which a caller cannot tell from a stored 0.
std::uint32_t PCStateCaches::RenderState(std::uint32_t state) const
{
    return state < kRenderStates ? m_render[state] : 0;
}

std::uint32_t PCStateCaches::StageState(std::uint32_t stage, std::uint32_t state) const
{
    return stage < kGfxTextureStages && state < kStageStates ? m_stage[stage][state] : 0;
}

// Changes the cache without telling the device. Until an Apply call follows, SetRenderState with
// this same value is skipped as a repeat, so use it only together with an Apply or for a value the
// device already has.
void PCStateCaches::StoreRenderState(std::uint32_t state, std::uint32_t value)
{
    if (state < kRenderStates)
        m_render[state] = value;
}

void PCStateCaches::StoreStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    if (stage < kGfxTextureStages && state < kStageStates)
        m_stage[stage][state] = value;
}

// Touches the cache only: no texture is unbound on the device and no constant is sent.
void PCStateCaches::ClearTexturesAndConstants()
{
    std::memset(m_constants, 0, sizeof m_constants);
    for (GfxTexture*& t : m_textures)
        t = nullptr;
}

namespace PCScreen
{

PCStateCache* StateCache()
{
    return g_override ? g_override : &g_caches;
}

// Null brings back the built-in cache. Only the pointer is kept, so the object must outlive its
// use as override.
void SetStateCache(PCStateCache* cache)
{
    g_override = cache;
}

PCStateCaches& Caches()
{
    return g_caches;
}

std::uint32_t CachedRenderState(std::uint32_t state)
{
    return g_caches.RenderState(state);
}

// Fills the cache only; ApplyTextureStageStates must follow for the device to see it. Stage 0
// multiplies texture colour by the current colour, which at the first stage is the diffuse colour,
// and takes alpha from diffuse alone; the later stages are disabled. The states set here are the
// same ones kStageSendOrder lists, so a new state belongs in both places.
void SetDefaultTextureStageStates()
{
    for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
    {
        auto set = [s](std::uint32_t state, std::uint32_t value)
        { g_caches.StoreStageState(s, state, value); };
        set(kTssColorOp, s == 0 ? kTopModulate : kTopDisable);
        set(kTssColorArg1, kTaTexture);
        set(kTssColorArg2, kTaCurrent);
        set(kTssColorArg0, kTaCurrent);
        set(kTssAlphaOp, s == 0 ? kTopSelectArg1 : kTopDisable);
        set(kTssAlphaArg1, kTaDiffuse);
        set(kTssAlphaArg2, kTaCurrent);
        set(kTssAlphaArg0, kTaCurrent);
        set(kTssResultArg, kTaCurrent);
        // These are float states, but 0.0f has all bits clear, so a plain 0 serves without
        // FloatBits.
        for (std::uint32_t b : {kTssBumpEnvMat00, kTssBumpEnvMat01, kTssBumpEnvMat10, kTssBumpEnvMat11,
                                kTssBumpEnvLScale, kTssBumpEnvLOffset})
            set(b, 0);
        set(kTssTexCoordIndex, s);
        set(kTssAddressU, kTaddressWrap);
        set(kTssAddressV, kTaddressWrap);
        set(kTssAddressW, kTaddressWrap);
        set(kTssBorderColor, 0);
        set(kTssMagFilter, kTexfPoint);
        set(kTssMinFilter, kTexfPoint);
        set(kTssMipFilter, kTexfNone);
        set(kTssMipMapLodBias, 0);
        set(kTssMaxMipLevel, 0);
        set(kTssMaxAnisotropy, 1);
        set(kTssTextureTransformFlags, kTtffDisable);
    }
}

// Stores both tables in the cache and sends nothing. The cache-only values must match what the
// device starts with, because a later SetRenderState to the same value is filtered out.
void SetDefaultRenderStates()
{
    for (const StateValue& sv : kDefaultRenderStates)
        g_caches.StoreRenderState(sv.state, sv.value);
    for (const StateValue& sv : kCacheOnlyRenderStates)
        g_caches.StoreRenderState(sv.state, sv.value);
}

// Each Apply must come after its defaults are stored, or the old cached values would be sent.
// Going through SetRenderState instead would skip defaults the cache already held, even if the
// device had lost them.
void ResetStateCaches()
{
    g_caches.ClearTexturesAndConstants();
    SetDefaultTextureStageStates();
    g_caches.ApplyTextureStageStates();
    SetDefaultRenderStates();
    g_caches.ApplyRenderStates();
}

// Uploads count registers of four 32-bit values, 16 bytes each, leaving out the leading ones that
// are unchanged.
GfxResult SetVertexShaderConstants(int first, const void* vectors, int count)
{
    // Comparing count with the room left after first avoids the overflow that first + count could
    // cause. With 96 registers, first 90 and count 10 is refused because only 6 remain. A count of
    // 0 passes, even with null vectors.
    if (first < 0 || count < 0 || first > static_cast<int>(PCStateCaches::kConstants) ||
        count > static_cast<int>(PCStateCaches::kConstants) - first || (count > 0 && !vectors))
    {
        DebugPrint("PCScreen::SetVertexShaderConstants: registers %d to %d are outside 0 to 95\n", first,
                   first + count - 1);
        return kGfxInvalidCall;
    }
    GfxDevice* d = Device();
    if (!d)
        return kGfxOk;
    std::uint32_t(&cache)[PCStateCaches::kConstants][4] = g_caches.Constants();
    const auto* in = static_cast<const std::uint8_t*>(vectors);
    int from = 0;
    // Only the unchanged front is trimmed; after the first difference the whole tail goes out in
    // one call, equal registers included. For first 10 and count 4 with registers 10 and 11
    // unchanged, from stops at 2 and registers 12 and 13 are sent. The comparison is bitwise, so
    // 0.0f and -0.0f count as different.
    while (from < count && std::memcmp(cache[first + from], in + 16 * from, 16) == 0)
        ++from;
    // Also the way out for a count of 0, so the device is not called with an empty range.
    if (from == count)
        return kGfxOk;
    const int n = count - from;
    std::memcpy(cache[first + from], in + 16 * from, 16 * static_cast<std::size_t>(n));
    return d->setVertexShaderConstant(static_cast<std::uint32_t>(first + from), in + 16 * from,
                                      static_cast<std::uint32_t>(n));
}

GfxResult SetVertexShaderByIndex(std::uint32_t index)
{
    GfxDevice* d = Device();
    if (!d)
        return kGfxFail;
    // The unsigned comparison also catches a negative index converted by the caller, which becomes
    // a very large number.
    if (index >= static_cast<std::uint32_t>(SceneLocal::ShaderRegistryCount()))
        return d->setVertexShader(0xFFFFFFFFu);
    const std::uint32_t handle = Scene::VertexShaderHandle(static_cast<int>(index));
    // A handle of 0 means the registry has none for this entry, and the index itself is then
    // passed to the device as the shader value.
    return d->setVertexShader(handle ? handle : index);
}

} // namespace PCScreen
