/*
 * Owns the graphics device and what depends on its size: the back buffer, the depth surface, an
 * optional texture the frame is drawn into, and the dynamic buffer for screen quads. CreateDevice
 * lists the adapters, settles the formats with the settings, places the window and fills one
 * shared state record that the accessors read. A frame runs from BeginScene, which also recovers a
 * lost device, to EndScene, which copies the frame texture and presents. Each device reset needs
 * ReleaseDeviceResources before it and RestoreDeviceResources after it. Release gives everything
 * back and clears the record.
 */
#include "Platform/pc/PCScreen.h"

#include "CLI/ConsoleOutput.h"
#include "Host/Files.h"
#include "Host/Window.h"
#include "Memory/HeapManager.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/PadManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCStateCache.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"
#include "Host/GfxStates.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace host;

namespace
{

constexpr const char* kSource = "Platform\\pc\\screen";

// backBuffer, depth, capture, quadBuffer and frameTexture each own a reference that has to be
// released. currentTarget and currentDepth are borrowed pointers that record what is bound, and
// are not released here.
struct ScreenState
{
    IMemory* allocator = nullptr;
    // Also set when the host reports no adapters, so that an empty result is remembered.
    bool enumerated = false;
    std::uint32_t adapterCount = 0;
    PCScreenAdapter* adapters = nullptr;
    GfxDevice* device = nullptr;
    // Position in the adapter's filtered and sorted mode list, not the host's own mode number.
    int modeIndex = 0;
    GfxPresentParams params;
    std::uint32_t depthFormat = kFormatUnknown;
    // The device's back buffer, or level 0 of frameTexture while that texture exists.
    GfxSurface* backBuffer = nullptr;
    GfxSurface* depth = nullptr;
    GfxSurface* currentTarget = nullptr;
    GfxSurface* currentDepth = nullptr;
    // Zero with hardware vertex processing, else the software processing flag that vertex buffers
    // must be created with.
    std::uint32_t bufferUsage = 0;
    bool lost = false;
    // Scenes begun and not yet ended; EndScene does nothing at zero, so an end after a failed
    // begin is harmless.
    std::uint32_t sceneCount = 0;
    GfxSurface* capture = nullptr;
    // The desktop's size when the capture surface was made, used to clip later screenshots.
    std::uint32_t captureWidth = 0;
    std::uint32_t captureHeight = 0;
    GfxVertexBuffer* quadBuffer = nullptr;
    GfxTexture* frameTexture = nullptr;
    int vbs = 0;
    int dp = 0;
    int dip = 0;
};

ScreenState g;

IMemory* Memory()
{
    // The adapter tables are allocated and freed through this, so the allocator must not change
    // between EnumerateAdapters and Release.
    if (g.allocator)
        return g.allocator;
    return HeapManager::GetHeap(HEAP_SYSTEM);
}

int FormatBits(std::uint32_t format)
{
    switch (format)
    {
        case kFormatX8R8G8B8:
        case kFormatA8R8G8B8:
            return 32;
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
        case kFormatR5G6B5:
            return 16;
        default:
            return 0;
    }
}

bool Is32(std::uint32_t f)
{
    return f == kFormatX8R8G8B8 || f == kFormatA8R8G8B8;
}

// The first of three depth formats that matches, else the fallback.
std::uint32_t PickDepth(std::uint32_t adapter, std::uint32_t display, std::uint32_t target,
                        const std::uint32_t (&candidates)[3], std::uint32_t fallback)
{
    Gfx* gfx = PCPlatform::HostGfx();
    for (std::uint32_t d : candidates)
        if (gfx->checkDepthStencilMatch(adapter, GfxDeviceType::Hal, display, target, d) == kGfxOk)
            return d;
    // Returned without a check, so the caller gets a format even when none of the candidates
    // matches; device creation then decides.
    return fallback;
}

// In order of preference: the first match is taken, so the order of the entries matters.
constexpr std::uint32_t kDepth32[3] = {kFormatD24X8, kFormatD24S8, kFormatD32};
constexpr std::uint32_t kDepth16[3] = {kFormatD16, kFormatD24X8, kFormatD24S8};

// Screen rectangle origin of the adapter's monitor; 0, 0 when it cannot be read.
void MonitorOrigin(std::uint32_t adapter, int& x, int& y)
{
    x = 0;
    y = 0;
    Window* w = PCPlatform::HostWindow();
    WindowRect r;
    if (w && w->monitorRect(PCPlatform::HostGfx()->adapterMonitor(adapter), r))
    {
        x = r.left;
        y = r.top;
    }
}

void PlaceWindow(std::uint32_t adapter, bool fullScreen, int width, int height, std::uint32_t refresh)
{
    Window* w = PCPlatform::HostWindow();
    if (!w)
        return;
    int x = 0;
    int y = 0;
    // Monitors share one desktop space: on a second monitor that begins at 1920, 0 the window has
    // to be placed there and not at 0, 0.
    MonitorOrigin(adapter, x, y);
    if (fullScreen)
        w->showFullScreen(x, y, width, height, refresh);
    else
        w->showWindowed(x, y, width, height);
}

void ReleaseSurface(GfxSurface*& s)
{
    if (s)
        s->release();
    s = nullptr;
}

bool TextureFitsScreen()
{
    const GfxCaps* caps = GetAdapterCaps();
    if (!caps)
        return false;
    // Screen sizes such as 800 x 600 are not powers of two. The conditional capability is enough
    // because the frame texture has a single level and is read with clamped addressing.
    return (caps->textureCaps & kTextureCapsNonPow2Conditional) || !(caps->textureCaps & kTextureCapsPow2);
}

// The frame is drawn into a texture of the screen's size when the settings and the caps allow
// it; the end of the frame copies it to the device's back buffer.
void CreateFrameTexture()
{
    const ScreenSettings& s = PCDisplay::Screen();
    // An existing frame texture is left as it is, so the call may be repeated.
    if (g.frameTexture || !g.device || !s.canRenderToTexture || !s.renderToTexture || !TextureFitsScreen())
        return;
    GfxTexture* t = nullptr;
    if (g.device->createTexture(g.params.backBufferWidth, g.params.backBufferHeight, 1, kUsageRenderTarget,
                                g.params.backBufferFormat, kPoolDefault, &t) != kGfxOk ||
        !t)
        return;
    GfxSurface* level = nullptr;
    if (t->getSurfaceLevel(0, &level) != kGfxOk || !level)
    {
        t->release();
        return;
    }
    // The texture's level takes the place of the device's back buffer, so the old reference is
    // dropped first. The device's own buffer can still be had through getBackBuffer.
    if (g.backBuffer)
        g.backBuffer->release();
    g.backBuffer = level;
    g.frameTexture = t;
    GfxSurface* depth = nullptr;
    // The depth surface already bound is kept; only the colour target changes.
    if (g.device->getDepthStencilSurface(&depth) != kGfxOk)
        depth = nullptr;
    g.device->setRenderTarget(level, depth);
    g.currentTarget = level;
    g.currentDepth = depth;
    // currentDepth is a borrowed pointer, so the reference from the query is given back.
    if (depth)
        depth->release();
}

// Makes the device's own back buffer the target (without depth) and releases the frame texture.
void ReleaseFrameTexture()
{
    if (!g.frameTexture)
        return;
    // Stages that still hold the texture are emptied first, else the cache would keep a pointer to
    // a released texture.
    PCStateCache* cache = PCScreen::StateCache();
    for (std::uint32_t st = 0; st < kGfxTextureStages; ++st)
        if (cache->Texture(st) == g.frameTexture)
            cache->SetTexture(st, nullptr);
    GfxSurface* bb = nullptr;
    if (g.device && g.device->getBackBuffer(&bb) == kGfxOk && bb)
    {
        // The device must stop drawing into the texture before it is released.
        g.device->setRenderTarget(bb, nullptr);
        bb->release();
    }
    // The level held in backBuffer is not released here: both callers, ReleaseDeviceResources and
    // Release, do that afterwards.
    g.currentTarget = nullptr;
    g.currentDepth = nullptr;
    g.frameTexture->release();
    g.frameTexture = nullptr;
}

void ReleaseQuadBuffer()
{
    if (g.quadBuffer)
        g.quadBuffer->release();
    g.quadBuffer = nullptr;
}

// The screen quad goes through our pre-transformed program when the scene draws with programs.
bool QuadUsesProgram()
{
    return SceneLocal::S().usePrograms && SceneLocal::g_fixedShaders[SceneLocal::kPretransformedShader] != 0;
}

// The frame texture drawn over the device's back buffer, every pixel onto its own.
void CopyFrameTexture()
{
    GfxSurface* bb = nullptr;
    if (g.device->getBackBuffer(&bb) != kGfxOk || !bb)
        return;
    // The texture cannot be read while it is the render target, so the target changes to the
    // device's buffer. No depth surface is needed for a flat copy.
    if (g.currentTarget != bb || g.currentDepth)
    {
        g.device->setRenderTarget(bb, nullptr);
        g.currentTarget = bb;
        g.currentDepth = nullptr;
    }
    const float width = static_cast<float>(g.params.backBufferWidth);
    const float height = static_cast<float>(g.params.backBufferHeight);
    GfxViewport vp;
    vp.width = g.params.backBufferWidth;
    vp.height = g.params.backBufferHeight;
    g.device->setViewport(vp);
    PCStateCache* c = PCScreen::StateCache();
    // These go through the cache and not straight to the device, so that the cache still knows the
    // real state when the next scene is drawn.
    c->SetRenderState(kRsZEnable, 0);
    c->SetRenderState(kRsZWriteEnable, 0);
    c->SetTexture(0, g.frameTexture);
    // Each pixel takes exactly one texel, so filtering could only blur the picture.
    c->SetTextureStageState(0, kTssMinFilter, kTexfPoint);
    c->SetTextureStageState(0, kTssMagFilter, kTexfPoint);
    c->SetTextureStageState(0, kTssAddressU, kTaddressClamp);
    c->SetTextureStageState(0, kTssAddressV, kTaddressClamp);
    c->SetTextureStageState(0, kTssTextureTransformFlags, kTtffDisable);
    c->SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    c->SetTextureStageState(0, kTssColorArg1, kTaTexture);
    c->SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
    c->SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
    c->SetRenderState(kRsCullMode, kCullNone);
    c->SetRenderState(kRsAlphaBlendEnable, 0);
    c->SetRenderState(kRsAlphaTestEnable, 0);
    c->SetRenderState(kRsFogEnable, 0);
    c->SetRenderState(kRsStencilEnable, 0);
    c->SetRenderState(kRsColorWriteEnable, 0xF);
    c->SetRenderState(kRsLighting, 0);
    // At a width of 640, u runs from 0.5 / 640 to 639.5 / 640 over 639.5 pixels. Pixel 639 then
    // reads at texel position 639.0004, still inside the last texel.
    const float du = 0.5f / width;
    const float dv = 0.5f / height;
    // Positions 0 to width - 0.5 (and height - 0.5) with coordinates inset by half a texel put
    // every pixel centre inside its own texel. The program path takes the same positions in clip
    // space: with corners at -1 and 1 the right and bottom halves would read their left and
    // upper neighbours.
    const bool programs = QuadUsesProgram();
    const float left = programs ? -1.0f : 0.0f;
    // Both forms end at the same place: for 640 pixels, 1 - 1/640 in clip space maps to (2 -
    // 1/640) * 320 = 639.5.
    const float right = programs ? 1.0f - 1.0f / width : width - 0.5f;
    const float top = programs ? 1.0f : 0.0f;
    const float bottom = programs ? -1.0f + 1.0f / height : height - 0.5f;
    // Left-bottom, right-bottom, left-top, right-top.
    const float corners[4][4] = {{left, bottom, du, 1.0f - dv},
                                 {right, bottom, 1.0f - du, 1.0f - dv},
                                 {left, top, du, dv},
                                 {right, top, 1.0f - du, dv}};
    float v[4 * 7];
    const std::uint32_t white = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
    {
        float* o = v + 7 * i;
        o[0] = corners[i][0];
        o[1] = corners[i][1];
        o[2] = 0.0f;
        o[3] = 1.0f;
        // The colour is copied as bits into a float slot; a conversion would change the value.
        std::memcpy(&o[4], &white, 4);
        o[5] = corners[i][2];
        o[6] = corners[i][3];
    }
    // The flags stand for position, colour and texture coordinates, 4 + 1 + 2 floats, which
    // matches the seven per vertex written above.
    PCScreen::DrawQuadStrip(1 | 4 | 8, v, 4);
    bb->release();
}

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    // Low byte first, as the TGA header wants it: 640 is 0x280 and becomes 0x80, 0x02.
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

} // namespace

namespace PCScreen
{

void SetAllocator(IMemory* allocator)
{
    g.allocator = allocator;
}

// Runs once until Release or Reset. No adapters, or no memory heap, counts as success with an
// empty table, and CreateDevice then fails in ChooseAdapter. An adapter without a hardware device
// keeps its entry, so table indices stay equal to the host's adapter numbers.
GfxResult EnumerateAdapters()
{
    if (g.enumerated)
        return kGfxOk;
    Gfx* gfx = PCPlatform::HostGfx();
    if (!gfx)
        return kGfxFail;
    IMemory* mem = Memory();
    const std::uint32_t count = gfx->adapterCount();
    if (count == 0 || !mem)
    {
        g.enumerated = true;
        g.adapterCount = 0;
        return kGfxOk;
    }
    void* table = mem->Alloc(count * static_cast<std::uint32_t>(sizeof(PCScreenAdapter)), kSource, 232);
    if (!table)
        return kGfxFail;
    g.adapters = static_cast<PCScreenAdapter*>(table);
    // The allocator returns raw memory, so each entry is constructed in place before it is used.
    for (std::uint32_t i = 0; i < count; ++i)
        new (&g.adapters[i]) PCScreenAdapter();
    g.adapterCount = count;
    g.enumerated = true;
    for (std::uint32_t a = 0; a < count; ++a)
    {
        PCScreenAdapter& ad = g.adapters[a];
        gfx->adapterIdentifier(a, ad.identifier);
        if (gfx->deviceCaps(a, GfxDeviceType::Hal, ad.caps) != kGfxOk ||
            ad.caps.deviceType != GfxDeviceType::Hal)
        {
            ad.caps = GfxCaps{};
            continue;
        }
        const std::uint32_t raw = gfx->adapterModeCount(a);
        if (raw == 0)
            continue;
        // Sized for the host's full count; the filter below can only leave modes out, so the list
        // cannot overrun.
        ad.modes = static_cast<GfxDisplayMode*>(
            mem->Alloc(raw * static_cast<std::uint32_t>(sizeof(GfxDisplayMode)), kSource, 256));
        if (!ad.modes)
            continue;
        for (std::uint32_t m = 0; m < raw; ++m)
        {
            GfxDisplayMode mode;
            // Modes below 512 x 384 are left out: 640 x 480 stays, 320 x 240 does not.
            if (gfx->enumAdapterModes(a, m, mode) != kGfxOk || mode.width < 512 || mode.height < 384)
                continue;
            bool seen = false;
            // The refresh rate is not compared, so of 800 x 600 at 60 and at 75 in one format only
            // the first reported is kept.
            for (std::uint32_t k = 0; k < ad.modeCount && !seen; ++k)
                seen = ad.modes[k].width == mode.width && ad.modes[k].height == mode.height &&
                       ad.modes[k].format == mode.format;
            if (!seen)
                ad.modes[ad.modeCount++] = mode;
        }
        // Format descending (16-bit formats first), then width, then height ascending.
        for (std::uint32_t i = 1; i < ad.modeCount; ++i)
            for (std::uint32_t j = i; j > 0; --j)
            {
                const GfxDisplayMode& x = ad.modes[j - 1];
                const GfxDisplayMode& y = ad.modes[j];
                // One step of an insertion sort: the new mode moves down while its neighbour
                // belongs after it. Since duplicates are gone, no two modes compare equal.
                const bool after = x.format < y.format || (x.format == y.format && x.width > y.width) ||
                                   (x.format == y.format && x.width == y.width && x.height > y.height);
                if (!after)
                    break;
                const GfxDisplayMode t = ad.modes[j - 1];
                ad.modes[j - 1] = ad.modes[j];
                ad.modes[j] = t;
            }
    }
    return kGfxOk;
}

void PrintDisplayModes()
{
    char line[kPrintLine];
    auto emit = [&line]()
    {
        // Passed as an argument, because a percent sign in the adapter's description would
        // otherwise be read as a format.
        ConsoleOutput::Printf("%s", line);
        std::fputs(line, stderr);
    };
    for (std::uint32_t a = 0; a < g.adapterCount; ++a)
    {
        const PCScreenAdapter& ad = g.adapters[a];
        std::snprintf(line, sizeof line, "Adapter #%d : %.100s\n", static_cast<int>(a),
                      ad.identifier.description);
        emit();
        std::snprintf(line, sizeof line, " Mode count : %d\n", static_cast<int>(ad.modeCount));
        emit();
        for (std::uint32_t m = 0; m < ad.modeCount; ++m)
        {
            std::snprintf(line, sizeof line, " %d : %d x %d x %d\n", static_cast<int>(m),
                          static_cast<int>(ad.modes[m].width), static_cast<int>(ad.modes[m].height),
                          FormatBits(ad.modes[m].format));
            emit();
        }
    }
}

// The configured adapter when its index is valid, else the first with a hardware device, else 0.
// The 0 is also returned for an empty table, so callers have to compare it with the adapter count
// before indexing.
int CurrentAdapter()
{
    const int configured = PCDisplay::Screen().adapter;
    if (configured >= 0 && static_cast<std::uint32_t>(configured) < g.adapterCount)
        return configured;
    for (std::uint32_t a = 0; a < g.adapterCount; ++a)
        if (g.adapters[a].caps.deviceType == GfxDeviceType::Hal)
            return static_cast<int>(a);
    return 0;
}

// Searches the current adapter's list and returns an index into it, or -1. A depth of 32 accepts
// either 32-bit format, 16 accepts R5G6B5 and X1R5G5B5, and other depths match nothing.
int FindDisplayMode(int width, int height, int depth)
{
    const int a = CurrentAdapter();
    if (static_cast<std::uint32_t>(a) >= g.adapterCount)
        return -1;
    const PCScreenAdapter& ad = g.adapters[a];
    for (std::uint32_t m = 0; m < ad.modeCount; ++m)
    {
        const GfxDisplayMode& mode = ad.modes[m];
        if (static_cast<int>(mode.width) != width || static_cast<int>(mode.height) != height)
            continue;
        if ((depth == 32 && Is32(mode.format)) ||
            (depth == 16 && (mode.format == kFormatR5G6B5 || mode.format == kFormatX1R5G5B5)))
            return static_cast<int>(m);
    }
    return -1;
}

namespace
{

// The formats and size device creation settles on.
struct DeviceFormats
{
    std::uint32_t display = kFormatUnknown;
    std::uint32_t back = kFormatUnknown;
    std::uint32_t depth = kFormatUnknown;
    std::uint32_t refresh = 0;
    int modeWidth = 0;
    int modeHeight = 0;
};

// The configured adapter when it has a hardware device, else the first that has one (stored
// as the configured one); false with the message when there is none.
bool ChooseAdapter(ScreenSettings& s)
{
    bool haveAdapter = s.adapter >= 0 && static_cast<std::uint32_t>(s.adapter) < g.adapterCount &&
                       g.adapters[s.adapter].caps.deviceType == GfxDeviceType::Hal;
    for (std::uint32_t a = 0; a < g.adapterCount && !haveAdapter; ++a)
        if (g.adapters[a].caps.deviceType == GfxDeviceType::Hal)
        {
            // Written back to the settings so that CurrentAdapter, and with it FindDisplayMode,
            // picks the same adapter from here on.
            s.adapter = static_cast<int>(a);
            haveAdapter = true;
        }
    if (!haveAdapter)
        DebugPrint("Couldn't find a hardware D3D device\n");
    return haveAdapter;
}

// Windowed: the desktop's depth decides. Full screen: the configured mode, else 640 x 480 at
// that depth, else at 16 bits; false when no mode is found.
bool ChooseFormats(ScreenSettings& s, std::uint32_t adapter, const GfxDisplayMode& desktop, bool windowed,
                   DeviceFormats& f)
{
    f.modeWidth = s.width;
    f.modeHeight = s.height;
    if (windowed)
    {
        // A window shares the desktop's display format, so the colour depth follows it and the
        // configured one is overwritten.
        if (desktop.format == kFormatR8G8B8 || Is32(desktop.format))
        {
            s.bitDepth = 32;
            f.back = kFormatA8R8G8B8;
            f.depth = kFormatD24S8;
        }
        else
        {
            s.bitDepth = 16;
            f.back = kFormatR5G6B5;
            f.depth = kFormatD16;
        }
        f.display = desktop.format;
        return true;
    }
    if (s.bitDepth == 0)
        s.bitDepth = 32;
    // The index is valid for this adapter's list because ChooseAdapter has already stored the
    // adapter in the settings that FindDisplayMode reads.
    int mode = FindDisplayMode(s.width, s.height, s.bitDepth);
    if (mode < 0)
    {
        std::fputs("Couldn't find display mode\nDefaulting to 640x480\n", stderr);
        mode = FindDisplayMode(640, 480, s.bitDepth);
        // For a missing 1280 x 720 at 32 bits the tries are 640 x 480 at 32, then 640 x 480 at 16.
        // The stored depth changes only when the last one is found, since the format choice below
        // depends on it.
        if (mode < 0 && s.bitDepth == 32)
        {
            mode = FindDisplayMode(640, 480, 16);
            if (mode >= 0)
                s.bitDepth = 16;
        }
    }
    if (mode < 0)
        return false;
    g.modeIndex = mode;
    const GfxDisplayMode& m = g.adapters[adapter].modes[mode];
    f.display = m.format;
    f.refresh = m.refreshRate;
    f.modeWidth = static_cast<int>(m.width);
    f.modeHeight = static_cast<int>(m.height);
    if (s.bitDepth == 32)
    {
        // The display format has no alpha, so the back buffer takes the matching format that has
        // it.
        f.back = m.format == kFormatX8R8G8B8 ? kFormatA8R8G8B8 : m.format;
        f.depth = PickDepth(adapter, f.display, f.back, kDepth32, kFormatD16);
    }
    else
    {
        f.back = m.format;
        f.depth = PickDepth(adapter, f.display, f.back, kDepth16, kFormatD32);
    }
    return true;
}

// The device-type check, falling back to the other colour depth once; false with the message
// when the fallback fails too.
bool CheckFormats(ScreenSettings& s, std::uint32_t adapter, DeviceFormats& f)
{
    Gfx* gfx = PCPlatform::HostGfx();
    if (gfx->checkDeviceType(adapter, GfxDeviceType::Hal, f.display, f.back, false) == kGfxOk)
        return true;
    // The settings' depth changes along with the formats, so later code sees the depth really in
    // use.
    if (s.bitDepth == 32)
    {
        f.display = kFormatR5G6B5;
        f.back = kFormatR5G6B5;
        s.bitDepth = 16;
        f.depth = PickDepth(adapter, f.display, f.back, kDepth16, kFormatD32);
    }
    else
    {
        f.display = kFormatX8R8G8B8;
        f.back = kFormatA8R8G8B8;
        s.bitDepth = 32;
        // PickDepth takes exactly three candidates; the repeated entry only fills the last place.
        const std::uint32_t two[3] = {kFormatD24S8, kFormatD32, kFormatD32};
        f.depth = PickDepth(adapter, f.display, f.back, two, kFormatD16);
    }
    if (gfx->checkDeviceType(adapter, GfxDeviceType::Hal, f.display, f.back, false) == kGfxOk)
        return true;
    DebugPrint("Couldn't Find a compatible display mode\n");
    return false;
}

// The presentation parameters, and the window placed for them.
void SetUpPresentation(const ScreenSettings& s, std::uint32_t adapter, bool windowed, const DeviceFormats& f)
{
    GfxPresentParams& pp = g.params;
    pp.backBufferCount = 1;
    pp.multiSample = 0;
    pp.swapEffect = kSwapDiscard;
    pp.deviceWindow = PCPlatform::HostWindow();
    // The device makes the depth surface itself; CreateDevice fetches it later with
    // getDepthStencilSurface.
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = f.depth;
    pp.backBufferFormat = f.back;
    if (!windowed)
    {
        pp.backBufferWidth = static_cast<std::uint32_t>(f.modeWidth);
        pp.backBufferHeight = static_cast<std::uint32_t>(f.modeHeight);
        pp.windowed = false;
        pp.presentInterval = kPresentIntervalImmediate;
        PlaceWindow(adapter, true, s.width, s.height, f.refresh);
    }
    else
    {
        pp.backBufferWidth = static_cast<std::uint32_t>(s.width);
        pp.backBufferHeight = static_cast<std::uint32_t>(s.height);
        pp.windowed = true;
        pp.presentInterval = kPresentIntervalDefault;
        PlaceWindow(adapter, false, s.width, s.height, 0);
    }
}

// HardwareVP and Shaders as the adapter's capabilities allow them.
void ChooseVertexProcessing(ScreenSettings& s, const PCScreenAdapter& ad)
{
    // Comes first because both branches below read the result.
    if (!(ad.caps.devCaps & kDevCapsHwTransformAndLight))
        s.hardwareVP = 0;
    const std::uint32_t vs = ad.caps.vertexShaderVersion;
    const std::uint32_t ps = ad.caps.pixelShaderVersion;
    const bool vsOk = GfxShaderMajor(vs) >= 1 && GfxShaderMinor(vs) >= 1;
    // With shaders forced, hardware processing is given up to keep them. Otherwise the shaders are
    // given up unless hardware processing, the vertex shader version and a pixel shader are all
    // there.
    if (s.forceShaders)
    {
        if (s.shaders && s.hardwareVP && !vsOk)
            s.hardwareVP = 0;
    }
    else if (!(s.hardwareVP && vsOk && GfxShaderMajor(ps) > 0))
        s.shaders = 0;
}

// The device with the chosen vertex processing, else with software processing (HardwareVP
// then goes off); null when both fail.
GfxDevice* MakeDevice(ScreenSettings& s, std::uint32_t adapter)
{
    Gfx* gfx = PCPlatform::HostGfx();
    GfxDevice* device = nullptr;
    GfxResult r = gfx->createDevice(
        adapter, GfxDeviceType::Hal, PCPlatform::HostWindow(),
        s.hardwareVP ? kCreateHardwareVertexProcessing : kCreateSoftwareVertexProcessing, g.params, &device);
    // The setting goes off only when the software device really exists, because the buffer usage
    // is derived from it afterwards.
    if (r != kGfxOk)
    {
        r = gfx->createDevice(adapter, GfxDeviceType::Hal, PCPlatform::HostWindow(),
                              kCreateSoftwareVertexProcessing, g.params, &device);
        if (r != kGfxOk)
            return nullptr;
        s.hardwareVP = 0;
    }
    return device;
}

// The device's back buffer becomes the back buffer and the current target; its size is the
// settings' and the presentation parameters'.
void TakeBackBuffer(ScreenSettings& s)
{
    GfxPresentParams& pp = g.params;
    // The reference from the query stays in g.backBuffer. When the query fails, the requested size
    // is kept.
    if (g.device->getBackBuffer(&g.backBuffer) == kGfxOk)
    {
        const GfxSurfaceDesc d = g.backBuffer->desc();
        pp.backBufferWidth = d.width;
        pp.backBufferHeight = d.height;
    }
    s.width = static_cast<std::int32_t>(pp.backBufferWidth);
    s.height = static_cast<std::int32_t>(pp.backBufferHeight);
    g.currentTarget = g.backBuffer;
}

} // namespace

// May be called again after a failure, as RetryDevice does with a new size. A failed try leaves no
// device, but adapter, colour depth and vertex processing in the settings may already have been
// adjusted.
GfxResult CreateDevice()
{
    ScreenSettings& s = PCDisplay::Screen();
    Gfx* gfx = PCPlatform::HostGfx();
    // Taken from the configured size, before a mode is chosen.
    s.aspect = static_cast<float>(s.width) / static_cast<float>(s.height);
    GfxDisplayMode desktop;
    if (!gfx || gfx->adapterDisplayMode(0, desktop) != kGfxOk)
        return kGfxFail;
    if (EnumerateAdapters() != kGfxOk || !ChooseAdapter(s))
        return kGfxFail;
    const std::uint32_t adapter = static_cast<std::uint32_t>(s.adapter);
    const bool windowed = s.fullScreen != 1;
    DeviceFormats formats;
    if (!ChooseFormats(s, adapter, desktop, windowed, formats))
        return kGfxFail;
    // Starts from defaults so that nothing from an earlier try remains.
    g.params = GfxPresentParams{};
    if (!CheckFormats(s, adapter, formats))
        return kGfxFail;
    g.depthFormat = formats.depth;
    SetUpPresentation(s, adapter, windowed, formats);
    ChooseVertexProcessing(s, g.adapters[adapter]);
    GfxDevice* device = MakeDevice(s, adapter);
    if (!device)
        return kGfxFail;
    g.device = device;
    // Has to follow MakeDevice, which may have turned hardware processing off.
    g.bufferUsage = s.hardwareVP ? 0 : kUsageSoftwareProcessing;

    // A new device starts with default states, so cached values from before would no longer be
    // true.
    ResetStateCaches();
    TakeBackBuffer(s);
    // Both buffers black.
    for (int i = 0; i < 2; ++i)
    {
        device->clear(kClearTarget, 0xFF000000u, 1.0f, 0);
        device->present();
    }
    // Needs the size and the back buffer taken above, and replaces that back buffer with its own
    // level. The depth surface made by the device stays bound, so the query below still finds it.
    CreateFrameTexture();
    device->getDepthStencilSurface(&g.depth);
    g.currentDepth = g.depth;
    // Clears the target bound now, which is the frame texture when there is one.
    device->clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000u, 1.0f, 0);
    if (s.gamma > 0.0f)
    {
        PCDisplay::ApplyGammaRamp(0.1f);
        PCDisplay::ApplyGammaRamp(s.gamma);
    }
    CreateQuadBuffer();
    SetDefaultMaterial();
    return kGfxOk;
}

int DisplayModeIndex()
{
    return g.modeIndex;
}

// Works in full screen only, with an index into the current adapter's mode list. Returns the
// index, or -1 when the request is refused or the reset fails; after a failed reset the old size
// and presentation parameters are put back and the device is reset once more.
int SetDisplayMode(int modeIndex)
{
    ScreenSettings& s = PCDisplay::Screen();
    const int a = CurrentAdapter();
    if (!g.device || s.fullScreen == 0 || static_cast<std::uint32_t>(a) >= g.adapterCount || modeIndex < 0 ||
        static_cast<std::uint32_t>(modeIndex) >= g.adapters[a].modeCount)
        return -1;
    Gfx* gfx = PCPlatform::HostGfx();
    const std::uint32_t adapter = static_cast<std::uint32_t>(a);
    const int previous = g.modeIndex;
    // Copied before anything changes, since the way back depends on it.
    const GfxPresentParams kept = g.params;
    const std::int32_t keptWidth = s.width;
    const std::int32_t keptHeight = s.height;
    g.modeIndex = modeIndex;
    const GfxDisplayMode& m = g.adapters[a].modes[modeIndex];
    std::uint32_t back = m.format;
    std::uint32_t depth = kFormatUnknown;
    if (Is32(m.format))
    {
        s.bitDepth = 32;
        back = m.format == kFormatX8R8G8B8 ? kFormatA8R8G8B8 : m.format;
        // A failed check does not end the switch: a fixed depth format is taken and the reset
        // decides.
        depth = gfx->checkDeviceType(adapter, GfxDeviceType::Hal, m.format, back, false) == kGfxOk
                    ? PickDepth(adapter, m.format, back, kDepth32, kFormatD16)
                    : kFormatD24X8;
    }
    else
    {
        s.bitDepth = 16;
        depth = gfx->checkDeviceType(adapter, GfxDeviceType::Hal, m.format, back, false) == kGfxOk
                    ? PickDepth(adapter, m.format, back, kDepth16, kFormatD32)
                    : kFormatD16;
    }
    g.params.windowed = false;
    g.params.backBufferWidth = m.width;
    g.params.backBufferHeight = m.height;
    s.width = static_cast<std::int32_t>(m.width);
    s.height = static_cast<std::int32_t>(m.height);
    g.params.backBufferCount = 1;
    g.params.swapEffect = kSwapFlip;
    g.params.backBufferFormat = back;
    g.params.autoDepthStencilFormat = depth;
    g.params.presentInterval = kPresentIntervalImmediate;
    PlaceWindow(adapter, true, s.width, s.height, m.refreshRate);
    // A reset fails while resources of the default pool still exist, so they go first.
    ReleaseDeviceResources();
    if (g.device->reset(g.params) == kGfxOk && RestoreDeviceResources() == kGfxOk)
        return modeIndex;
    g.params = kept;
    s.width = keptWidth;
    s.height = keptHeight;
    PlaceWindow(adapter, !kept.windowed, s.width, s.height, 0);
    // The first restore may have made some resources before the failure. Releasing twice does no
    // harm, as released pointers are set to null.
    ReleaseDeviceResources();
    if (g.device->reset(g.params) == kGfxOk)
        RestoreDeviceResources();
    g.modeIndex = previous;
    return -1;
}

bool BeginScene()
{
    if (!g.device)
        return false;
    // There are three outcomes: ready; lost but ready to be reset, which is done here; or still
    // lost, where the frame is skipped and the next call tries again.
    const GfxResult r = g.device->testCooperativeLevel();
    if (r != kGfxOk)
    {
        // Set before the reset is tried, so that PumpMessages slows the loop down for as long as
        // recovery fails.
        g.lost = true;
        if (r != kGfxDeviceNotReset)
            return false;
        ReleaseDeviceResources();
        if (g.device->reset(g.params) != kGfxOk)
            return false;
        RestoreDeviceResources();
    }
    // Also clears the mark that WndProc set when a full-screen window was left.
    g.lost = false;
    g.device->beginScene();
    ++g.sceneCount;
    return true;
}

void EndScene()
{
    if (g.sceneCount == 0 || !g.device)
        return;
    --g.sceneCount;
    // The copy is a draw call, so it has to come before the scene ends.
    if (g.frameTexture)
        CopyFrameTexture();
    g.device->endScene();
    g.device->present();
    // The key configuration's messages end no line: the frame's counters start their own.
    if (PadManager::TakeKeyConfigMessage())
        std::putchar('\n');
    std::printf("VBs: %d, DP: %d, DIP: %d\n", g.vbs, g.dp, g.dip);
}

// Drops what would block a device reset and may be called repeatedly. The capture surface is not
// touched here and goes in Release.
void ReleaseDeviceResources()
{
    ReleaseQuadBuffer();
    RenderRegionManager::ReleaseRegionTargets();
    g.currentTarget = nullptr;
    g.currentDepth = nullptr;
    // Before the back buffer is released, because this moves the device's target off the texture
    // whose level backBuffer may hold.
    ReleaseFrameTexture();
    if (g.backBuffer)
    {
        const std::uint32_t left = g.backBuffer->release();
        DebugPrint("bb screen ref = %d\n", static_cast<int>(left));
        g.backBuffer = nullptr;
    }
    ReleaseSurface(g.depth);
    // The pools belong to the scene and may not be set up yet when the device is reset early.
    if (SceneLocal::BufferTablesReady())
        Scene::ReleaseDynamicPools();
}

GfxResult RestoreDeviceResources()
{
    if (!g.device)
        return kGfxFail;
    if (PCDisplay::Screen().shaders)
        Scene::RecreateVertexShaders();
    if (!g.quadBuffer)
        CreateQuadBuffer();
    if (SceneLocal::BufferTablesReady())
    {
        // The scene's notes on what is bound no longer hold after a reset; clearing them makes the
        // next draw bind its buffers and format again.
        SceneLocal::S().currentVertexBuffer = nullptr;
        SceneLocal::S().currentIndexBuffer = nullptr;
        SceneLocal::S().currentFormat = SceneLocal::kStaleFormat;
    }
    // Fetched before CreateFrameTexture, which replaces it when the frame goes through a texture.
    if (!g.backBuffer && g.device->getBackBuffer(&g.backBuffer) != kGfxOk)
        g.backBuffer = nullptr;
    g.currentTarget = g.backBuffer;
    CreateFrameTexture();
    if (!g.depth && g.device->getDepthStencilSurface(&g.depth) != kGfxOk)
        g.depth = nullptr;
    g.currentDepth = g.depth;
    // Both do nothing while their manager is stopped.
    EngineTextureManager::ReloadAll();
    EngineMaterialManager::ResetStateCache();
    const ScreenSettings& s = PCDisplay::Screen();
    if (s.gamma > 0.0f)
    {
        PCDisplay::ApplyGammaRamp(0.1f);
        PCDisplay::ApplyGammaRamp(s.gamma);
    }
    return kGfxOk;
}

// Writes an uncompressed 32-bit TGA of the game's area of the screen. False with a message when
// the frame cannot be read, the area is empty or the file cannot be written; missing devices or a
// null name return false silently.
bool SaveScreenshot(const char* fileName)
{
    Gfx* gfx = PCPlatform::HostGfx();
    if (!gfx || !g.device || !fileName)
        return false;
    // Made at the first screenshot and kept for later ones. It has the desktop's size because the
    // front buffer is read as the whole desktop, even for a windowed game.
    if (!g.capture)
    {
        GfxDisplayMode desktop;
        if (gfx->adapterDisplayMode(0, desktop) != kGfxOk ||
            g.device->createImageSurface(desktop.width, desktop.height, kFormatA8R8G8B8, &g.capture) !=
                kGfxOk)
        {
            g.capture = nullptr;
            std::fprintf(stderr, "PCScreen::SaveScreenshot: no capture surface for \"%s\"\n", fileName);
            return false;
        }
        g.captureWidth = desktop.width;
        g.captureHeight = desktop.height;
    }
    GfxLockedRect locked;
    // From here on the surface is locked, and each way out below has to unlock it.
    if (g.device->getFrontBuffer(g.capture) != kGfxOk || g.capture->lockRect(locked) != kGfxOk)
    {
        std::fprintf(stderr, "PCScreen::SaveScreenshot: cannot read the frame for \"%s\"\n", fileName);
        return false;
    }
    // The area: the client rectangle at its screen position, or the configured size at 0, 0,
    // clipped to the capture surface.
    const ScreenSettings& s = PCDisplay::Screen();
    WindowRect area{0, 0, s.width, s.height};
    if (g.params.windowed)
    {
        Window* w = PCPlatform::HostWindow();
        // An unreadable client area becomes an empty one, which ends in the message below.
        if (!w || !w->clientRect(area))
            area = {0, 0, 0, 0};
    }
    // A window from -100 to 700 on a 1024-wide desktop gives 0 to 700, so the picture is 700 wide.
    const int left = area.left < 0 ? 0 : area.left;
    const int top = area.top < 0 ? 0 : area.top;
    const int right =
        area.right > static_cast<int>(g.captureWidth) ? static_cast<int>(g.captureWidth) : area.right;
    const int bottom =
        area.bottom > static_cast<int>(g.captureHeight) ? static_cast<int>(g.captureHeight) : area.bottom;
    if (right <= left || bottom <= top)
    {
        g.capture->unlockRect();
        std::fprintf(stderr, "PCScreen::SaveScreenshot: nothing of the frame to write to \"%s\"\n", fileName);
        return false;
    }
    const int w = right - left;
    const int h = bottom - top;
    // 18 header bytes and 4 per pixel: 640 x 480 takes 18 + 1,228,800 = 1,228,818 bytes. The zero
    // fill covers the header fields not set below.
    std::vector<std::uint8_t> out(18 + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    // Type 2 is uncompressed true colour; width and height follow at bytes 12 and 14, the bits per
    // pixel at 16.
    out[2] = 2;
    PutU16(out, 12, static_cast<std::uint32_t>(w));
    PutU16(out, 14, static_cast<std::uint32_t>(h));
    out[16] = 32;
    std::size_t at = 18;
    const auto* base = static_cast<const std::uint8_t*>(locked.bits);
    // The zero descriptor byte means that the origin is at the bottom left, so the last row is
    // written first.
    for (int y = bottom - 1; y >= top; --y)
    {
        const std::uint8_t* row = base + static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.pitch);
        for (int x = left; x < right; ++x)
        {
            const std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
            std::uint32_t v = 0;
            std::memcpy(&v, px, 4);
            // The low byte of A8R8G8B8 is blue, which gives the order blue, green, red, alpha that
            // TGA uses.
            out[at++] = static_cast<std::uint8_t>(v & 0xFF);
            out[at++] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            out[at++] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
            out[at++] = static_cast<std::uint8_t>((v >> 24) & 0xFF);
        }
    }
    g.capture->unlockRect();
    const std::string path = FilesResolve(fileName, true);
    if (path.empty() || !FilesAtomicReplace(path, out.data(), out.size()))
    {
        std::fprintf(stderr, "PCScreen::SaveScreenshot: cannot write \"%s\"\n", fileName);
        return false;
    }
    return true;
}

// The device goes last, after the surfaces and buffers made from it, so its remaining count shows
// references still held elsewhere.
void Release()
{
    ReleaseSurface(g.capture);
    ReleaseQuadBuffer();
    ReleaseFrameTexture();
    IMemory* mem = Memory();
    // The mode lists go before the table, which holds the pointers to them.
    for (std::uint32_t a = 0; a < g.adapterCount; ++a)
        if (g.adapters[a].modes && mem)
            mem->Free(g.adapters[a].modes, kSource, 137);
    ReleaseSurface(g.backBuffer);
    ReleaseSurface(g.depth);
    if (g.adapters && mem)
        mem->Free(g.adapters, kSource, 164);
    g.adapters = nullptr;
    g.adapterCount = 0;
    if (g.device)
    {
        const std::uint32_t left = g.device->release();
        if (left)
            DebugPrint("Device refs %d\n", static_cast<int>(left));
    }
    // Forgets the allocator too, so SetAllocator is needed again before a new start if the system
    // heap is not wanted.
    Reset();
}

void CreateQuadBuffer()
{
    // Does nothing when the buffer exists. When creation fails the pointer stays null and
    // DrawQuadStrip draws nothing.
    if (!g.device || g.quadBuffer)
        return;
    GfxVertexBuffer* vb = nullptr;
    if (g.device->createVertexBuffer(kQuadBufferBytes, kUsageDynamic | kUsageWriteOnly | g.bufferUsage, 0,
                                     kPoolDefault, &vb) == kGfxOk)
        g.quadBuffer = vb;
}

void SetDefaultMaterial()
{
    if (!g.device)
        return;
    GfxMaterial m;
    m.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m.specular = {0.2f, 0.2f, 0.19f, 0.0f};
    m.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    m.power = 8.0f;
    g.device->setMaterial(m);
}

// Draws a triangle strip from packed floats. Layout bit 1 means four floats of position, 4 one
// slot of colour bits and 8 two texture coordinates, in that order; a missing part gets its
// default, which is the origin, white or 0, 0. Fewer than three vertices, or more than the buffer
// holds, are ignored.
void DrawQuadStrip(std::uint32_t layout, const float* vertices, int count)
{
    if (!g.device || !g.quadBuffer || !vertices || count < 3 ||
        count > static_cast<int>(kQuadBufferBytes / kQuadVertexBytes))
        return;
    void* p = nullptr;
    // Discarding the old contents gives fresh memory, so the lock need not wait for an earlier
    // quad still being drawn.
    if (g.quadBuffer->lock(0, 0, &p, kLockDiscard) != kGfxOk || !p)
        return;
    auto* out = static_cast<std::uint8_t*>(p);
    const float* in = vertices;
    for (int i = 0; i < count; ++i)
    {
        float pos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::uint32_t colour = 0xFFFFFFFFu;
        float uv[2] = {0.0f, 0.0f};
        if (layout & 1)
        {
            std::memcpy(pos, in, sizeof pos);
            in += 4;
        }
        if (layout & 4)
        {
            std::memcpy(&colour, in, 4);
            in += 1;
        }
        if (layout & 8)
        {
            std::memcpy(uv, in, sizeof uv);
            in += 2;
        }
        // The output layout is fixed whatever the input has: 16 bytes of position, 4 of colour and
        // 8 of coordinates.
        std::uint8_t* o = out + static_cast<std::size_t>(i) * kQuadVertexBytes;
        std::memcpy(o, pos, 16);
        std::memcpy(o + 16, &colour, 4);
        std::memcpy(o + 20, uv, 8);
    }
    g.quadBuffer->unlock();
    g.device->setStreamSource(0, g.quadBuffer, kQuadVertexBytes);
    // The caller must have chosen its coordinates by the same test: clip space for the program,
    // screen pixels for the fixed format.
    if (QuadUsesProgram())
        SetVertexShaderByIndex(
            static_cast<std::uint32_t>(SceneLocal::g_fixedShaders[SceneLocal::kPretransformedShader]));
    else
        g.device->setVertexShader(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
    SceneLocal::State& scene = SceneLocal::S();
    // The quad changed the format and the stream behind the scene's back; the stale mark makes the
    // next scene draw set its own format.
    scene.currentFormat = SceneLocal::kStaleFormat;
    scene.currentVertexBuffer = g.quadBuffer;
    // A strip of n vertices holds n - 2 triangles, so the four of a quad give two.
    g.device->drawPrimitive(kPtTriangleStrip, 0, static_cast<std::uint32_t>(count - 2));
}

GfxSurface* CurrentTarget()
{
    return g.currentTarget;
}

GfxSurface* CurrentDepth()
{
    return g.currentDepth;
}

void SetCurrentTarget(GfxSurface* target, GfxSurface* depth)
{
    // Only records the pair: nothing is bound on the device and no reference is taken, so the
    // caller does both.
    g.currentTarget = target;
    g.currentDepth = depth;
}

GfxSurface* DepthSurface()
{
    return g.depth;
}

GfxTexture* FrameTexture()
{
    return g.frameTexture;
}

GfxVertexBuffer* QuadBuffer()
{
    return g.quadBuffer;
}

GfxDevice* Device()
{
    return g.device;
}
bool DeviceLost()
{
    return g.lost;
}
void SetDeviceLost(bool lost)
{
    // Holds until the next BeginScene that reaches the device, which sets it from the device's
    // real state.
    g.lost = lost;
}
std::uint32_t AdapterCount()
{
    return g.adapterCount;
}
const PCScreenAdapter* Adapters()
{
    // The table is freed by Release, so the pointer must not be kept beyond it.
    return g.adapters;
}
std::uint32_t BufferUsage()
{
    return g.bufferUsage;
}
int ModeIndex()
{
    return g.modeIndex;
}
const GfxPresentParams& PresentParams()
{
    return g.params;
}
GfxSurface* BackBuffer()
{
    // While a frame texture exists this is its level 0 and not the buffer that is presented.
    return g.backBuffer;
}
bool HasFrameTexture()
{
    return g.frameTexture != nullptr;
}
std::uint32_t SceneCount()
{
    return g.sceneCount;
}

void SetDrawCounts(int vbs, int dp, int dip)
{
    g.vbs = vbs;
    g.dp = dp;
    g.dip = dip;
}

void Reset()
{
    // Forgets the pointers without releasing them, so Release does its work first and then calls
    // this.
    g = ScreenState{};
}

} // namespace PCScreen

// Points into the adapter table, so it is valid until Release. Null before the adapters are listed
// or when there are none, which callers such as TextureFitsScreen have to check.
const GfxCaps* GetAdapterCaps()
{
    if (g.adapterCount == 0)
        return nullptr;
    return &g.adapters[PCScreen::CurrentAdapter()].caps;
}
