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
// The drawing level is the fixed-function pipeline (transforms, material, lights, viewport,
// stage combiners), vertex and index buffers, vertex shaders of our own programs, draws, depth
// surfaces and rectangle copies, and the gamma ramp. Every DEFAULT-pool resource (buffers, depth
// surfaces, render-target textures) must be released before a reset; MANAGED ones survive it.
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

// Memory pools, usages and lock flags of textures and buffers.
constexpr std::uint32_t kPoolDefault = 0;
constexpr std::uint32_t kPoolManaged = 1;
constexpr std::uint32_t kUsageRenderTarget = 1;
constexpr std::uint32_t kUsageDepthStencil = 2;
constexpr std::uint32_t kUsageWriteOnly = 8;
constexpr std::uint32_t kUsageSoftwareProcessing = 0x10;
constexpr std::uint32_t kUsageDynamic = 0x200;
constexpr std::uint32_t kLockReadOnly = 0x10;
constexpr std::uint32_t kLockNoSysLock = 0x800;
constexpr std::uint32_t kLockNoOverwrite = 0x1000;
constexpr std::uint32_t kLockDiscard = 0x2000;

// Index formats.
constexpr std::uint32_t kFormatIndex16 = 101;
constexpr std::uint32_t kFormatIndex32 = 102;

enum class GfxResourceType : std::uint32_t
{
    Surface = 1,
    Texture = 3,
    VertexBuffer = 6,
    IndexBuffer = 7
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
constexpr std::uint32_t kCaps2CanCalibrateGamma = 0x00100000;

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
    std::uint32_t caps2 = 0;
    std::uint32_t maxActiveLights = 8;
    std::uint32_t maxVertexShaderConst = 96;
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

// Transform states.
constexpr std::uint32_t kTsView = 2;
constexpr std::uint32_t kTsProjection = 3;
constexpr std::uint32_t kTsTexture0 = 16;
constexpr std::uint32_t kTsTexture1 = 17;
constexpr std::uint32_t kTsTexture2 = 18;
constexpr std::uint32_t kTsTexture3 = 19;
constexpr std::uint32_t kTsWorld = 256;

// Primitive types.
constexpr std::uint32_t kPtPointList = 1;
constexpr std::uint32_t kPtLineList = 2;
constexpr std::uint32_t kPtLineStrip = 3;
constexpr std::uint32_t kPtTriangleList = 4;
constexpr std::uint32_t kPtTriangleStrip = 5;
constexpr std::uint32_t kPtTriangleFan = 6;

// Fixed-function vertex format bits. A format has one position kind and the parts below, packed
// in the order position, normal, diffuse, specular, texture sets; the size of texture set i sits
// in bits 16 + 2i (0: two floats, 1: three, 2: four, 3: one) and counts only for the sets present.
constexpr std::uint32_t kFvfXyz = 0x2;
constexpr std::uint32_t kFvfXyzRhw = 0x4;
constexpr std::uint32_t kFvfPositionMask = 0xE;
constexpr std::uint32_t kFvfNormal = 0x10;
constexpr std::uint32_t kFvfPSize = 0x20;
constexpr std::uint32_t kFvfDiffuse = 0x40;
constexpr std::uint32_t kFvfSpecular = 0x80;
constexpr std::uint32_t kFvfTexCountMask = 0xF00;
constexpr std::uint32_t kFvfTexCountShift = 8;
constexpr std::uint32_t kFvfTex1 = 0x100;
constexpr std::uint32_t kFvfMaxTexSets = 8;

// The layout of a fixed-function vertex format; valid is false for a format the fixed path
// does not draw (the engine's high bits above the sets present are ignored).
struct GfxFvfLayout
{
    bool valid = false;
    bool preTransformed = false;
    std::uint32_t size = 0; // bytes of one vertex
    int normal = -1;        // byte offsets, -1 when absent
    int diffuse = -1;
    int specular = -1;
    std::uint32_t texSets = 0;
    int texOffset[kFvfMaxTexSets] = {};
    std::uint32_t texComponents[kFvfMaxTexSets] = {};
};
GfxFvfLayout GfxFvfLayoutOf(std::uint32_t fvf);

// Vertices one draw of count primitives of a type reads (0 for an unknown type).
std::uint32_t GfxPrimitiveVertexCount(std::uint32_t type, std::uint32_t count);

// Vertex declaration tokens (stream 0, one register token per input, then the end token).
constexpr std::uint32_t kVsdtFloat1 = 0;
constexpr std::uint32_t kVsdtFloat2 = 1;
constexpr std::uint32_t kVsdtFloat3 = 2;
constexpr std::uint32_t kVsdtFloat4 = 3;
constexpr std::uint32_t kVsdtColour = 4; // B, G, R, A bytes, normalised
constexpr std::uint32_t kVsdtUByte4 = 5;
constexpr std::uint32_t kVsdtShort2 = 6; // signed, not normalised
constexpr std::uint32_t kVsdtShort4 = 7;
constexpr std::uint32_t kVsdEnd = 0xFFFFFFFFu;
constexpr std::uint32_t GfxVsdStream(std::uint32_t stream)
{
    return 0x20000000u | stream;
}
constexpr std::uint32_t GfxVsdReg(std::uint32_t reg, std::uint32_t type)
{
    return 0x40000000u | (type << 16) | reg;
}
// Input registers a declaration may name.
constexpr std::uint32_t kGfxVertexInputs = 16;

// A parsed declaration: the type of each input register, -1 where absent; valid is false for a
// declaration with any other token, a stream other than 0, a repeated register or no end.
struct GfxDeclaration
{
    bool valid = false;
    int type[kGfxVertexInputs] = {};
    std::uint32_t size = 0; // bytes of one vertex in stream 0
    int offset[kGfxVertexInputs] = {};
    std::uint32_t tokens = 0; // tokens up to and including the end token
};
GfxDeclaration GfxParseDeclaration(const std::uint32_t* tokens, std::uint32_t maxTokens = 64);

// Our vertex programs. Each is the function blob {kGfxProgramVersion, program id, kGfxProgramEnd}.
// Ids 0 to 37 are the variants: set x 19 + variant, set 0 for vertices with a colour and set 1 for
// vertices without; then the five fixed shaders.
constexpr std::uint32_t kGfxProgramVersion = 0xFFFE0101u;
constexpr std::uint32_t kGfxProgramEnd = 0x0000FFFFu;
constexpr std::uint32_t kGfxProgramVariants = 19;
constexpr std::uint32_t GfxProgramId(std::uint32_t set, std::uint32_t variant)
{
    return set * kGfxProgramVariants + variant;
}
constexpr std::uint32_t kGfxProgramColour = 38;         // transforms, passes the vertex colour
constexpr std::uint32_t kGfxProgramDeclaration0 = 39;   // as variant 0
constexpr std::uint32_t kGfxProgramPreTransformed = 40; // input 0 is clip space as it stands
constexpr std::uint32_t kGfxProgramPair = 41;           // {FLOAT3, SHORT2} as variant 0
constexpr std::uint32_t kGfxProgramPairTexMatrix = 42;  // the same with the texture matrix
constexpr std::uint32_t kGfxProgramCount = 43;
// The program id of a function blob, or -1 for a blob without the version token or with an
// unknown id.
int GfxParseProgram(const std::uint32_t* function);

// Vertex shader constant registers.
constexpr std::uint32_t kGfxShaderConstants = 96;

struct GfxMatrix
{
    float m[4][4] = {}; // row-vector convention: p' = p * m
};

struct GfxColourValue
{
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

struct GfxVector3
{
    float x = 0;
    float y = 0;
    float z = 0;
};

struct GfxMaterial
{
    GfxColourValue diffuse;
    GfxColourValue ambient;
    GfxColourValue specular;
    GfxColourValue emissive;
    float power = 0;
};

// Light types.
constexpr std::uint32_t kLightPoint = 1;
constexpr std::uint32_t kLightSpot = 2;
constexpr std::uint32_t kLightDirectional = 3;
constexpr std::uint32_t kGfxMaxLights = 8;

struct GfxLight
{
    std::uint32_t type = kLightDirectional;
    GfxColourValue diffuse;
    GfxColourValue specular;
    GfxColourValue ambient;
    GfxVector3 position;
    GfxVector3 direction;
    float range = 0;
    float falloff = 0;
    float attenuation0 = 0;
    float attenuation1 = 0;
    float attenuation2 = 0;
    float theta = 0;
    float phi = 0;
};

struct GfxViewport
{
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float minZ = 0;
    float maxZ = 1;
};

struct GfxRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct GfxPoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Gamma ramps: 256 entries per channel; an 8-bit value i shows as entry i >> 8.
constexpr std::uint32_t kSgrNoCalibration = 0;
constexpr std::uint32_t kSgrCalibrate = 1;
struct GfxGammaRamp
{
    std::uint16_t red[256] = {};
    std::uint16_t green[256] = {};
    std::uint16_t blue[256] = {};
};

struct GfxBufferDesc
{
    std::uint32_t size = 0;
    std::uint32_t usage = 0;
    std::uint32_t pool = kPoolDefault;
    std::uint32_t format = 0; // the fixed-function format of a vertex buffer, the index format
};

// A vertex or index buffer. A lock of size 0 takes the buffer from offset to its end; one lock
// at a time. DISCARD gives fresh storage (the previous contents are undefined to the caller),
// NOOVERWRITE promises not to touch what queued draws read, READONLY uploads nothing.
class GfxBuffer
{
public:
    virtual std::uint32_t addRef() = 0;
    // Returns the references left; the buffer is gone at 0.
    virtual std::uint32_t release() = 0;
    virtual GfxBufferDesc desc() const = 0;
    virtual GfxResult lock(std::uint32_t offset, std::uint32_t size, void** out, std::uint32_t flags) = 0;
    virtual GfxResult unlock() = 0;

protected:
    virtual ~GfxBuffer() = default;
};
class GfxVertexBuffer : public GfxBuffer
{
protected:
    ~GfxVertexBuffer() override = default;
};
class GfxIndexBuffer : public GfxBuffer
{
protected:
    ~GfxIndexBuffer() override = default;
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
    // Colour target: the back buffer (or null for it) or level 0 of a render-target texture;
    // depth: the device's depth surface, one made by createDepthStencilSurface of the target's
    // size, or null for none.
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

    // Fixed function. state is kTsView, kTsWorld, kTsProjection or kTsTexture0-3.
    virtual GfxResult setTransform(std::uint32_t state, const GfxMatrix& matrix) = 0;
    virtual GfxResult setMaterial(const GfxMaterial& material) = 0;
    // index below kGfxMaxLights.
    virtual GfxResult setLight(std::uint32_t index, const GfxLight& light) = 0;
    virtual GfxResult lightEnable(std::uint32_t index, bool enable) = 0;
    // Inside the current render target; draws and clears are limited to it.
    virtual GfxResult setViewport(const GfxViewport& viewport) = 0;

    // Buffers: kPoolDefault or kPoolManaged; a DEFAULT one blocks a reset while it lives. fvf is
    // 0 for buffers drawn with any format; index buffers take kFormatIndex16.
    virtual GfxResult createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                         std::uint32_t pool, GfxVertexBuffer** out) = 0;
    virtual GfxResult createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                        std::uint32_t pool, GfxIndexBuffer** out) = 0;
    // Stream 0 only; null unbinds. No reference is taken: a buffer released while bound is unbound.
    virtual GfxResult setStreamSource(std::uint32_t stream, GfxVertexBuffer* buffer,
                                      std::uint32_t stride) = 0;
    // Indexed draws add baseVertexIndex to every index.
    virtual GfxResult setIndices(GfxIndexBuffer* buffer, std::uint32_t baseVertexIndex) = 0;

    // Vertex shaders: a declaration (GfxVsdStream(0), register tokens, kVsdEnd) and one of our
    // programs. Handles are odd, so they never equal a fixed-function format (bit 0 clear);
    // *handle is 0 after a refusal.
    virtual GfxResult createVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                         std::uint32_t* handle, std::uint32_t usage) = 0;
    virtual GfxResult deleteVertexShader(std::uint32_t handle) = 0;
    // A shader handle or a fixed-function format. An unknown handle or an invalid format is
    // refused; no shader is current then, and draws fail until one is set.
    virtual GfxResult setVertexShader(std::uint32_t handleOrFvf) = 0;
    // count registers of four floats from first on; the run must stay within kGfxShaderConstants.
    virtual GfxResult setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count) = 0;

    // Draws from stream 0 with the current shader or format; a draw that would read outside its
    // buffers is refused.
    virtual GfxResult drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count) = 0;
    virtual GfxResult drawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex,
                                           std::uint32_t vertexCount, std::uint32_t startIndex,
                                           std::uint32_t count) = 0;

    // Targets. A depth-stencil surface in a depth format, for texture targets of its size; it is a
    // DEFAULT resource.
    virtual GfxResult createDepthStencilSurface(std::uint32_t width, std::uint32_t height,
                                                std::uint32_t format, std::uint32_t multiSample,
                                                GfxSurface** out) = 0;
    // Unscaled copy of rectangles between two render-target surfaces of one format (the back
    // buffer or texture levels); null rects copies the whole source to (0, 0) or to points.
    virtual GfxResult copyRects(GfxSurface* source, const GfxRect* rects, std::uint32_t count,
                                GfxSurface* dest, const GfxPoint* points) = 0;

    // Gamma: flags kSgrCalibrate or kSgrNoCalibration.
    virtual GfxResult setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp) = 0;
    virtual GfxResult getGammaRamp(GfxGammaRamp& out) = 0;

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
