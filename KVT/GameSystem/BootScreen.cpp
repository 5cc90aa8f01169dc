/*
 * Draws a 512 x 512 picture over the whole back buffer in a run of grey levels. SetSource stores
 * the picture and heap in file-scope variables; each fade then builds textures and materials from
 * them, draws and presents one frame per level, and releases everything before returning. A source
 * that yields no textures still runs every frame. The scene layer and both managers must be up
 * before a fade starts, which OnGraphicsReady sees to, and they stay up until OnBootDone has run
 * the last one.
 */
#include "GameSystem/BootScreen.h"

#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"
#include "Platform/MacroblockDecoder.h"
#include "Platform/MaterialManager.h"
#include "Platform/ShapeFile.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cstdio>

namespace
{

constexpr char kSource[] = "GameSystem\\BootScreen";
constexpr int kSide = 512;
constexpr int kStrips = 8;
constexpr int kStripRows = kSide / kStrips;
constexpr std::uint32_t kPitch = kSide * 4;
constexpr std::uint32_t kDecodeBytes = kPitch * kSide; // 1,048,576
constexpr int kLayer = 75;

// Borrowed: nothing here copies or frees the image, so it must stay readable while a fade is
// building its textures.
const void* g_image = nullptr;
std::uint32_t g_imageSize = 0;
IMemory* g_heap = nullptr;
BootScreen::Record g_record;

// What one fade owns. The first count entries of both arrays are filled, in matching pairs; buffer
// is non-null on the decoded path alone.
struct FadeResources
{
    TextureHandle textures[kStrips] = {};
    MaterialHandle materials[kStrips] = {};
    int count = 0;
    std::uint8_t* buffer = nullptr;
};

bool DirectFormat(std::uint16_t format)
{
    return format == 12 || format == 14;
}

// Alpha blending is off, so the darkening comes from the vertex colour that Frame sets and not
// from transparency.
MaterialHandle FadeMaterial(TextureHandle texture)
{
    const MaterialHandle m = EngineMaterialManager::Register_Material(texture, kLayer, 0, kSource, __LINE__);
    EngineMaterialManager::Set_AlphaBlend(m, false);
    EngineMaterialManager::Set_BlendMode(m, 1);
    EngineMaterialManager::Set_ZTest(m, true);
    EngineMaterialManager::Set_ZFunc(m, 1);
    EngineMaterialManager::Set_ColourWriteMask(m, 0);
    // Clamped addressing: the strips join without a seam under bilinear filtering.
    EngineMaterialManager::Set_TextureWrap(m, 0);
    return m;
}

// An invalid handle is dropped, which keeps the arrays packed and lets Frame and Release walk
// count entries without testing them.
void Add(FadeResources& r, TextureHandle t)
{
    if (!TextureHandleValid(t))
        return;
    r.textures[r.count] = t;
    r.materials[r.count] = FadeMaterial(t);
    ++r.count;
}

// The textures of the current source; none when it does not parse, is too short for what the
// fade reads, or the decode buffer cannot be had.
FadeResources Create()
{
    FadeResources r;
    cSHAPEDescriptor d;
    if (!g_image || !cSHAPE::Load(g_image, g_imageSize, d) || d.images == 0 || !d.image[0].levels[0])
        return r;
    ResourceManager::SetCategory("hud");
    const std::uint8_t* header = d.Header(0);
    const std::uint16_t format = cSHAPE::GetDeviceFormat(header);
    const std::uint8_t* pixels = d.image[0].levels[0];
    const std::uint32_t bytes = d.image[0].levelBytes[0];
    if (DirectFormat(format))
    {
        // The size is checked before registration because the texture call gets a bare pointer and
        // no byte count.
        if (bytes < PCScreen::LevelSize(kSide, format, kSide, 0))
            return r;
        Add(r, EngineTextureManager::Register_RenderTargetTexture("LoadingScreenTex", pixels, kSide, kSide,
                                                                  format, 0));
    }
    else
    {
        if (!g_heap)
            return r;
        // The buffer is stored in r at once, so when decoding fails the early return still carries
        // it to Release, with count at 0.
        r.buffer = static_cast<std::uint8_t*>(g_heap->Alloc(kDecodeBytes, kSource, __LINE__));
        if (!r.buffer)
            return r;
        if (!MacroblockDecoder::DecodeFrame(r.buffer, kDecodeBytes, pixels, bytes, kSide, kSide, 0, kPitch))
            return r;
        for (int k = 0; k < kStrips; ++k)
        {
            char name[32];
            std::snprintf(name, sizeof name, "LoadingScreenTex%d", k);
            // Strip k starts 2048 * 64 * k bytes in: strip 3 at 393,216, and strip 7 at 917,504,
            // ending exactly at kDecodeBytes.
            Add(r, EngineTextureManager::Register_RenderTargetTexture(
                       name, r.buffer + static_cast<std::size_t>(kPitch) * kStripRows * k, kSide, kStripRows,
                       6, 0));
        }
    }
    // A high-water mark: a later fade with fewer textures leaves the recorded count and size as
    // they are.
    if (r.count > g_record.textures)
    {
        g_record.textures = r.count;
        g_record.textureWidth = kSide;
        g_record.textureHeight = r.count == 1 ? kSide : kStripRows;
    }
    return r;
}

void Release(FadeResources& r)
{
    // Each material goes before the texture it was made from, and the decode buffer goes after all
    // the textures that were registered over it.
    for (int i = 0; i < r.count; ++i)
    {
        EngineMaterialManager::UnRegister_Material(&r.materials[i]);
        EngineTextureManager::UnRegister_Texture(&r.textures[i]);
    }
    r.count = 0;
    // The block returns to whatever g_heap holds now, so SetSource must not change the heap
    // between Create and Release.
    if (r.buffer)
        g_heap->Free(r.buffer, kSource, __LINE__);
    r.buffer = nullptr;
}

void Frame(const FadeResources& r, int level)
{
    if (!Scene::Begin())
        return; // the device is lost: this level is skipped
    const host::GfxPresentParams& pp = PCScreen::PresentParams();
    const float w = static_cast<float>(pp.backBufferWidth), h = static_cast<float>(pp.backBufferHeight);
    const int region =
        RenderRegionManager::CreateRegion("fullscreen", 0, 0, static_cast<int>(pp.backBufferWidth),
                                          static_cast<int>(pp.backBufferHeight), 0x16, 0, 48, 0, 0);
    if (region >= 0)
        RenderRegionManager::SetActiveRenderRegion(region);
    const std::uint32_t grey = static_cast<std::uint32_t>(level);
    // Opaque grey with the level in all three channels: level 64 gives 0xFF404040.
    const std::uint32_t colour = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
    for (int i = 0; i < r.count; ++i)
    {
        // Neighbouring strips compute their shared edge from the same expression, so no gap opens.
        // With a height of 1080 and eight strips, strip 3 runs from 405 to 540 and strip 4 starts
        // at 540.
        const float y0 = h * static_cast<float>(i) / static_cast<float>(r.count);
        const float y1 = h * static_cast<float>(i + 1) / static_cast<float>(r.count);
        EngineVertex v[4] = {};
        const float xs[4] = {0.0f, w, 0.0f, w};
        const float ys[4] = {y0, y0, y1, y1};
        // Corner order is top left, top right, bottom left, bottom right: odd k is the right side,
        // k of 2 or more the bottom.
        for (int k = 0; k < 4; ++k)
        {
            v[k].x = xs[k];
            v[k].y = ys[k];
            v[k].u = (k & 1) ? 1.0f : 0.0f;
            v[k].v = k >= 2 ? 1.0f : 0.0f;
            v[k].colour = colour;
        }
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition | kEngineColour | kEngineTexCoords);
        Scene::DrawStrip(b, 4, v, 0);
        Scene::CommitVertices();
        // Screen strips are never culled: their winding is only an artefact of the corner order.
        Scene::AddDrawRecordScreen(r.materials[i], b.primitive, kRecordNoCull);
    }
    Scene::End();
    // Reached after a completed frame; a level skipped by the early return is neither recorded nor
    // followed by a pump.
    g_record.levels.push_back(level);
    PCPlatform::PumpMessages(PCPlatform::Get());
}

} // namespace

namespace BootScreen
{

void SetSource(const void* image, std::uint32_t size, IMemory* heap)
{
    g_image = image;
    g_imageSize = size;
    g_heap = heap;
}

void FadeIn()
{
    FadeResources r = Create();
    for (int level = 0; level <= 124; level += 4)
        Frame(r, level);
    Release(r);
}

// Starts at 128, one step above the fade-in's last level. The textures are built anew, so a source
// set between the two fades is the one shown.
void FadeOut()
{
    FadeResources r = Create();
    for (int level = 128; level >= 0; level -= 4)
        Frame(r, level);
    Release(r);
}

void OnGraphicsReady()
{
    IMemory* scene = HeapManager::GetHeap(HEAP_SCENE);
    Scene::Init(scene);
    EngineTextureManager::Init(scene);
    EngineMaterialManager::Init(scene);
    FadeIn();
}

void OnBootDone()
{
    // Must come first: its textures and materials have to be unregistered while the managers are
    // still open.
    FadeOut();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    if (Scene::Initialised())
        Scene::Shutdown();
    RenderRegionManager::ReleaseRegionTargets();
}

const Record& LastRecord()
{
    return g_record;
}

void ClearRecord()
{
    g_record = Record{};
}

} // namespace BootScreen
