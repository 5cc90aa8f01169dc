// The graphics interface at the device level: adapters and their display modes, one device per
// run with its back buffer and depth surface, scene brackets, clears, present, loss and reset, and
// the front-buffer copy screenshots are taken from.
//
// Numbers the game stores or compares keep the values of the platform it was written for: the
// surface formats, the result codes, the capability bits and shader versions, the swap effects and
// presentation intervals. Surfaces and the device are reference counted; a reset is refused while
// a reference to the back buffer or the depth surface is held outside the device.
// Textures have levels locked whole; a DEFAULT-pool texture (render targets) cannot be locked and
// blocks a reset while referenced, a MANAGED one keeps its contents across a reset. Render and
// texture-stage states are numbered as in GfxStates.h.
// Back ends: Sdl/SdlGfx.h (SDL2 + OpenGL) and Null/NullGfx.h (profiles for tests).
#pragma once

#include <cstdint>

namespace host
{

class Window;

// Surface formats.
constexpr std::uint32_t kFormatUnknown = 0;
constexpr std::uint32_t kFormatR8G8B8 = 20;
constexpr std::uint32_t kFormatA8R8G8B8 = 21;
constexpr std::uint32_t kFormatX8R8G8B8 = 22;
constexpr std::uint32_t kFormatR5G6B5 = 23;
constexpr std::uint32_t kFormatX1R5G5B5 = 24;
constexpr std::uint32_t kFormatA1R5G5B5 = 25;
constexpr std::uint32_t kFormatA8 = 28;
constexpr std::uint32_t kFormatP8 = 41;
constexpr std::uint32_t GfxFourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}
constexpr std::uint32_t kFormatDxt1 = GfxFourCC('D', 'X', 'T', '1');
constexpr std::uint32_t kFormatDxt2 = GfxFourCC('D', 'X', 'T', '2');
constexpr std::uint32_t kFormatDxt3 = GfxFourCC('D', 'X', 'T', '3');
constexpr std::uint32_t kFormatDxt4 = GfxFourCC('D', 'X', 'T', '4');
constexpr std::uint32_t kFormatDxt5 = GfxFourCC('D', 'X', 'T', '5');
constexpr std::uint32_t kFormatD32 = 71;
constexpr std::uint32_t kFormatD24S8 = 75;
constexpr std::uint32_t kFormatD24X8 = 77;
constexpr std::uint32_t kFormatD16 = 80;

// Results.
using GfxResult = std::int32_t;
constexpr GfxResult kGfxOk = 0;
constexpr GfxResult kGfxFail = static_cast<GfxResult>(0x80004005u);
constexpr GfxResult kGfxDeviceLost = static_cast<GfxResult>(0x88760868u);
constexpr GfxResult kGfxDeviceNotReset = static_cast<GfxResult>(0x88760869u);
constexpr GfxResult kGfxOutOfMemory = static_cast<GfxResult>(0x8007000Eu);
constexpr GfxResult kGfxOutOfVideoMemory = static_cast<GfxResult>(0x8876017Cu);
constexpr GfxResult kGfxInvalidCall = static_cast<GfxResult>(0x8876086Cu);

// Memory pools, usages and lock flags of textures.
constexpr std::uint32_t kPoolDefault = 0;
constexpr std::uint32_t kPoolManaged = 1;
constexpr std::uint32_t kUsageRenderTarget = 1;
constexpr std::uint32_t kLockReadOnly = 0x10;

enum class GfxResourceType : std::uint32_t
{
    Surface = 1,
    Texture = 3
};

enum class GfxDeviceType : std::uint32_t
{
    Hal = 1,
    Ref = 2,
    Software = 3
};

// Capability bits.
constexpr std::uint32_t kDevCapsHwTransformAndLight = 0x00010000;
constexpr std::uint32_t kTextureCapsPow2 = 0x00000002;
constexpr std::uint32_t kTextureCapsNonPow2Conditional = 0x00000100;
constexpr std::uint32_t kPrimitiveMiscCapsColorWriteEnable = 0x80;

constexpr std::uint32_t GfxVertexShaderVersion(std::uint32_t major, std::uint32_t minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr std::uint32_t GfxPixelShaderVersion(std::uint32_t major, std::uint32_t minor)
{
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr std::uint32_t GfxShaderMajor(std::uint32_t version)
{
    return (version >> 8) & 0xFF;
}
constexpr std::uint32_t GfxShaderMinor(std::uint32_t version)
{
    return version & 0xFF;
}

// Device creation flags.
constexpr std::uint32_t kCreateSoftwareVertexProcessing = 0x20;
constexpr std::uint32_t kCreateHardwareVertexProcessing = 0x40;

// Swap effects and presentation intervals.
constexpr std::uint32_t kSwapDiscard = 1;
constexpr std::uint32_t kSwapFlip = 2;
constexpr std::uint32_t kPresentIntervalDefault = 0;
constexpr std::uint32_t kPresentIntervalImmediate = 0x80000000u;

// Clear flags.
constexpr std::uint32_t kClearTarget = 1;
constexpr std::uint32_t kClearZBuffer = 2;
constexpr std::uint32_t kClearStencil = 4;

struct GfxDisplayMode
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshRate = 0;
    std::uint32_t format = kFormatUnknown;
};

struct GfxAdapterIdentifier
{
    char driver[512] = {};
    char description[512] = {};
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
};

struct GfxCaps
{
    GfxDeviceType deviceType = GfxDeviceType::Ref;
    std::uint32_t devCaps = 0;
    std::uint32_t textureCaps = 0;
    std::uint32_t primitiveMiscCaps = 0;
    std::uint32_t vertexShaderVersion = 0;
    std::uint32_t pixelShaderVersion = 0;
};

struct GfxPresentParams
{
    std::uint32_t backBufferWidth = 0;
    std::uint32_t backBufferHeight = 0;
    std::uint32_t backBufferFormat = kFormatUnknown;
    std::uint32_t backBufferCount = 0;
    std::uint32_t multiSample = 0;
    std::uint32_t swapEffect = 0;
    Window* deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    std::uint32_t autoDepthStencilFormat = kFormatUnknown;
    std::uint32_t presentInterval = kPresentIntervalDefault;
};

struct GfxSurfaceDesc
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = kFormatUnknown;
};

struct GfxLockedRect
{
    int pitch = 0; // bytes per row
    void* bits = nullptr;
};

class GfxSurface
{
public:
    virtual std::uint32_t addRef() = 0;
    // Returns the references left; the surface is gone at 0.
    virtual std::uint32_t release() = 0;
    virtual GfxSurfaceDesc desc() const = 0;
    // Whole-surface lock for reading; image surfaces only.
    virtual GfxResult lockRect(GfxLockedRect& out) = 0;
    virtual GfxResult unlockRect() = 0;

protected:
    virtual ~GfxSurface() = default;
};

struct GfxPaletteEntry
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t flags = 0; // the entry's alpha
};
constexpr int kGfxPaletteEntries = 256;
constexpr std::uint32_t kGfxTextureStages = 4;

// Tight bytes of one row of a texture level (for DXT, of one row of blocks) and its rows (block
// rows for DXT); 0 row bytes for a format textures do not have.
std::uint32_t GfxLevelRowBytes(std::uint32_t format, std::uint32_t width);
std::uint32_t GfxLevelRows(std::uint32_t format, std::uint32_t height);
bool GfxIsDxt(std::uint32_t format);

// A texture with its mip levels; pitches are tight (for DXT, the bytes of one row of blocks).
class GfxTexture
{
public:
    virtual std::uint32_t addRef() = 0;
    // Returns the references left; the texture is gone at 0.
    virtual std::uint32_t release() = 0;
    virtual std::uint32_t levelCount() const = 0;
    virtual GfxResult levelDesc(std::uint32_t level, GfxSurfaceDesc& out) const = 0;
    // Whole-level lock; kLockReadOnly returns the stored bytes and uploads nothing at the unlock.
    virtual GfxResult lockRect(std::uint32_t level, GfxLockedRect& out, std::uint32_t flags) = 0;
    virtual GfxResult unlockRect(std::uint32_t level) = 0;
    // The level as a surface (adds a reference); level 0 of a render-target texture is a target.
    virtual GfxResult getSurfaceLevel(std::uint32_t level, GfxSurface** out) = 0;

protected:
    virtual ~GfxTexture() = default;
};

class GfxDevice
{
public:
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
    // Ok, kGfxDeviceLost or kGfxDeviceNotReset.
    virtual GfxResult testCooperativeLevel() = 0;
    virtual GfxResult reset(GfxPresentParams& params) = 0;
    virtual GfxResult beginScene() = 0;
    virtual GfxResult endScene() = 0;
    virtual GfxResult present() = 0;
    // colour is A8R8G8B8.
    virtual GfxResult clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) = 0;
    // The reference returned is the caller's to release.
    virtual GfxResult getBackBuffer(GfxSurface** out) = 0;
    virtual GfxResult getDepthStencilSurface(GfxSurface** out) = 0;
    // A null depth surface leaves depth off.
    virtual GfxResult setRenderTarget(GfxSurface* target, GfxSurface* depth) = 0;
    // A8R8G8B8 system-memory surface.
    virtual GfxResult createImageSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                         GfxSurface** out) = 0;
    // Copies the desktop-sized front buffer into an image surface of the desktop's size.
    virtual GfxResult getFrontBuffer(GfxSurface* dest) = 0;
    // Fails with kGfxOutOfMemory, kGfxOutOfVideoMemory or kGfxInvalidCall. levels 0 means the
    // whole chain down to 1 x 1.
    virtual GfxResult createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                    std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                                    GfxTexture** out) = 0;
    // stage 0-3; null unbinds. No reference is taken: a texture released while bound is unbound.
    virtual GfxResult setTexture(std::uint32_t stage, GfxTexture* texture) = 0;
    // entries holds kGfxPaletteEntries entries.
    virtual GfxResult setPaletteEntries(std::uint32_t slot, const GfxPaletteEntry* entries) = 0;
    virtual GfxResult setCurrentTexturePalette(std::uint32_t slot) = 0;
    virtual GfxResult setRenderState(std::uint32_t state, std::uint32_t value) = 0;
    virtual GfxResult setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) = 0;

protected:
    virtual ~GfxDevice() = default;
};

class Gfx
{
public:
    virtual ~Gfx() = default;

    virtual std::uint32_t adapterCount() = 0;
    virtual GfxResult adapterIdentifier(std::uint32_t adapter, GfxAdapterIdentifier& out) = 0;
    virtual GfxResult deviceCaps(std::uint32_t adapter, GfxDeviceType type, GfxCaps& out) = 0;
    virtual std::uint32_t adapterModeCount(std::uint32_t adapter) = 0;
    virtual GfxResult enumAdapterModes(std::uint32_t adapter, std::uint32_t mode, GfxDisplayMode& out) = 0;
    virtual GfxResult adapterDisplayMode(std::uint32_t adapter, GfxDisplayMode& out) = 0;
    // Display index whose monitor shows the adapter; -1 when unknown.
    virtual int adapterMonitor(std::uint32_t adapter) = 0;
    virtual GfxResult checkDeviceType(std::uint32_t adapter, GfxDeviceType type, std::uint32_t displayFormat,
                                      std::uint32_t backBufferFormat, bool windowed) = 0;
    virtual GfxResult checkDepthStencilMatch(std::uint32_t adapter, GfxDeviceType type,
                                             std::uint32_t displayFormat, std::uint32_t targetFormat,
                                             std::uint32_t depthFormat) = 0;
    // behaviour holds kCreateHardwareVertexProcessing or kCreateSoftwareVertexProcessing.
    virtual GfxResult createDevice(std::uint32_t adapter, GfxDeviceType type, Window* focus,
                                   std::uint32_t behaviour, GfxPresentParams& params, GfxDevice** out) = 0;
    // Ok when a texture of format (with usage) can be made on the adapter.
    virtual GfxResult checkDeviceFormat(std::uint32_t adapter, GfxDeviceType type,
                                        std::uint32_t displayFormat, std::uint32_t usage,
                                        GfxResourceType resource, std::uint32_t format) = 0;
    // Test hook: the device answers as lost until the loss is over and a reset succeeds.
    virtual void forceDeviceLoss() = 0;
};

} // namespace host
