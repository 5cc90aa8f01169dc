// Null graphics back end for tests, built from a profile: adapters with their ids, HAL flag, caps,
// raw mode lists and desktop mode; the answers of the format checks; injected failures; a script
// of cooperative-level answers; and a front buffer the test paints.
//
// Every call is logged as one line; textures are named tex1, tex2, ... in creation order. A reset
// is refused while a reference to the back buffer or the depth surface, or to a DEFAULT-pool
// texture or a level of one, is held outside the device; leaks() lists the references still held.
// Texture levels are kept in memory (zeros until written); render and stage states and palettes
// are kept in the device's state block.
// The drawing level keeps its whole state for tests to read back (transforms, material, lights,
// viewport, stream and indices, buffer contents, shader constants, each shader's declaration and
// program id, the gamma ramp) and draws nothing. Buffers are named vb1, ib1, ..., depth surfaces
// ds1, ... in creation order. A reset is also refused while a DEFAULT-pool buffer or a depth
// surface lives. The n-th buffer lock, the n-th creation (of a buffer, shader or depth surface)
// and the n-th draw can be made to fail.
#pragma once

#include "Host/Gfx.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace host
{

struct NullGfxAdapter
{
    GfxAdapterIdentifier identifier;
    bool hal = true;
    GfxCaps caps;
    std::vector<GfxDisplayMode> modes; // as enumerated: duplicates and small modes allowed
    GfxDisplayMode desktop{1024, 768, 60, kFormatX8R8G8B8};
    int monitor = 0;
    // Texture formats checkDeviceFormat and createTexture accept.
    std::vector<std::uint32_t> textureFormats;
};

struct NullGfxProfile
{
    std::vector<NullGfxAdapter> adapters;
    // Back-buffer formats the full-screen device-type check refuses.
    std::vector<std::uint32_t> refusedFormats;
    // Depth formats that match any target.
    std::vector<std::uint32_t> depthFormats{kFormatD16, kFormatD24S8, kFormatD24X8, kFormatD32};
    // Creation fails for back buffers wider than this (0: never).
    std::uint32_t failCreateAboveWidth = 0;
    bool failCreate = false;
    bool failHardwareVertexProcessing = false;
    // Resets that fail before one succeeds.
    int resetFailures = 0;
    // Cooperative-level answers before the device is ready; a NotReset answer stays until a reset
    // succeeds.
    std::vector<GfxResult> lossScript;
    // Desktop-sized A8R8G8B8 front buffer, row 0 at the top; empty means black.
    std::vector<std::uint32_t> frontBuffer;
    bool failImageSurface = false;
    // The n-th createTexture call (1 = the first; 0: none) fails with failTextureCode.
    int failTextureAt = 0;
    GfxResult failTextureCode = kGfxOutOfVideoMemory;
    // Locks of this level fail (-1: none).
    int failLockLevel = -1;
    // Bytes added to each locked row of uncompressed and of DXT levels.
    int pitchPadding = 0;
    int dxtPitchPadding = 0;
    // The n-th buffer lock, creation of a buffer, shader or depth surface, and draw fail (1 = the
    // first; 0: none), each with kGfxInvalidCall (creations with failCreateCode).
    int failBufferLockAt = 0;
    int failCreateAt = 0;
    GfxResult failCreateCode = kGfxOutOfVideoMemory;
    int failDrawAt = 0;
};

class NullGfx;
class NullGfxTexture;
class NullGfxDevice;
class NullGfxDepthSurface;

// A vertex or index buffer of the null device: its bytes in memory.
template <class Base> class NullGfxBufferOf final : public Base
{
public:
    NullGfxBufferOf(NullGfx& gfx, std::string name, GfxBufferDesc desc);

    const std::string& name() const { return m_name; }
    std::uint32_t refs() const { return m_refs; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    bool locked() const { return m_locked; }
    // Locks taken so far, and the flags of the last one.
    int lockCount() const { return m_lockCount; }
    std::uint32_t lastLockFlags() const { return m_lastFlags; }

    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override;
    GfxBufferDesc desc() const override { return m_desc; }
    GfxResult lock(std::uint32_t offset, std::uint32_t size, void** out, std::uint32_t flags) override;
    GfxResult unlock() override;

private:
    ~NullGfxBufferOf() override;
    NullGfx& m_gfx;
    std::string m_name;
    GfxBufferDesc m_desc;
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_refs = 1;
    bool m_locked = false;
    int m_lockCount = 0;
    std::uint32_t m_lastFlags = 0;
};
using NullGfxVertexBuffer = NullGfxBufferOf<GfxVertexBuffer>;
using NullGfxIndexBuffer = NullGfxBufferOf<GfxIndexBuffer>;

// A vertex shader the null device made: its declaration tokens (up to the end token) and program.
struct NullGfxShader
{
    std::vector<std::uint32_t> declaration;
    int program = -1;
    std::uint32_t usage = 0;
};

class NullGfx final : public Gfx
{
public:
    explicit NullGfx(NullGfxProfile profile);
    ~NullGfx() override;

    NullGfxProfile& profile() { return m_profile; }
    const std::vector<std::string>& log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    void setLogging(bool on) { m_logging = on; }
    // Whether calls are logged; lines are only formatted then.
    bool logging() const { return m_logging; }
    // References still held: the device, its surfaces beyond its own, image surfaces.
    std::vector<std::string> leaks() const;
    NullGfxDevice* device() const { return m_device; }
    // The stored level, rows tight; false for a level the texture does not have.
    static bool readLevel(GfxTexture* texture, std::uint32_t level, std::vector<std::uint8_t>& out);

    std::uint32_t adapterCount() override;
    GfxResult adapterIdentifier(std::uint32_t adapter, GfxAdapterIdentifier& out) override;
    GfxResult deviceCaps(std::uint32_t adapter, GfxDeviceType type, GfxCaps& out) override;
    std::uint32_t adapterModeCount(std::uint32_t adapter) override;
    GfxResult enumAdapterModes(std::uint32_t adapter, std::uint32_t mode, GfxDisplayMode& out) override;
    GfxResult adapterDisplayMode(std::uint32_t adapter, GfxDisplayMode& out) override;
    int adapterMonitor(std::uint32_t adapter) override;
    GfxResult checkDeviceType(std::uint32_t adapter, GfxDeviceType type, std::uint32_t displayFormat,
                              std::uint32_t backBufferFormat, bool windowed) override;
    GfxResult checkDepthStencilMatch(std::uint32_t adapter, GfxDeviceType type, std::uint32_t displayFormat,
                                     std::uint32_t targetFormat, std::uint32_t depthFormat) override;
    GfxResult checkDeviceFormat(std::uint32_t adapter, GfxDeviceType type, std::uint32_t displayFormat,
                                std::uint32_t usage, GfxResourceType resource, std::uint32_t format) override;
    GfxResult createDevice(std::uint32_t adapter, GfxDeviceType type, Window* focus, std::uint32_t behaviour,
                           GfxPresentParams& params, GfxDevice** out) override;
    void forceDeviceLoss() override;

    // Used by the device and its surfaces.
    void note(const std::string& line);
    void deviceGone() { m_device = nullptr; }
    int liveImageSurfaces = 0;
    std::vector<NullGfxTexture*> liveTextures;
    int textureSerial = 0;
    int textureCreates = 0;
    std::vector<NullGfxVertexBuffer*> liveVertexBuffers;
    std::vector<NullGfxIndexBuffer*> liveIndexBuffers;
    std::vector<NullGfxDepthSurface*> liveDepthSurfaces;
    int bufferSerial[2] = {};
    int depthSerial = 0;
    // Counted for the injected failures.
    int bufferLocks = 0;
    int creates = 0;
    int draws = 0;
    // A buffer that goes away unbinds itself.
    void bufferGone(const GfxBuffer* buffer);

private:
    NullGfxProfile m_profile;
    std::vector<std::string> m_log;
    NullGfxDevice* m_device = nullptr;
    bool m_logging = true;
};

class NullGfxSurface;

class NullGfxDevice final : public GfxDevice
{
public:
    NullGfxDevice(NullGfx& gfx, std::uint32_t adapter, const GfxPresentParams& params);

    std::uint32_t refs() const { return m_refs; }
    std::uint32_t backBufferRefs() const;
    std::uint32_t depthRefs() const;
    int presents() const { return m_presents; }
    int scenesBegun() const { return m_scenes; }
    std::uint32_t lastClearColour() const { return m_lastClear; }
    const GfxPresentParams& params() const { return m_params; }
    void forceLoss();

    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override;
    GfxResult testCooperativeLevel() override;
    GfxResult reset(GfxPresentParams& params) override;
    GfxResult beginScene() override;
    GfxResult endScene() override;
    GfxResult present() override;
    GfxResult clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) override;
    GfxResult getBackBuffer(GfxSurface** out) override;
    GfxResult getDepthStencilSurface(GfxSurface** out) override;
    GfxResult setRenderTarget(GfxSurface* target, GfxSurface* depth) override;
    GfxResult createImageSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                 GfxSurface** out) override;
    GfxResult getFrontBuffer(GfxSurface* dest) override;
    GfxResult createTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, std::uint32_t format, std::uint32_t pool,
                            GfxTexture** out) override;
    GfxResult setTexture(std::uint32_t stage, GfxTexture* texture) override;
    GfxResult setPaletteEntries(std::uint32_t slot, const GfxPaletteEntry* entries) override;
    GfxResult setCurrentTexturePalette(std::uint32_t slot) override;
    GfxResult setRenderState(std::uint32_t state, std::uint32_t value) override;
    GfxResult setTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) override;
    GfxResult setTransform(std::uint32_t state, const GfxMatrix& matrix) override;
    GfxResult setMaterial(const GfxMaterial& material) override;
    GfxResult setLight(std::uint32_t index, const GfxLight& light) override;
    GfxResult lightEnable(std::uint32_t index, bool enable) override;
    GfxResult setViewport(const GfxViewport& viewport) override;
    GfxResult createVertexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t fvf,
                                 std::uint32_t pool, GfxVertexBuffer** out) override;
    GfxResult createIndexBuffer(std::uint32_t size, std::uint32_t usage, std::uint32_t format,
                                std::uint32_t pool, GfxIndexBuffer** out) override;
    GfxResult setStreamSource(std::uint32_t stream, GfxVertexBuffer* buffer, std::uint32_t stride) override;
    GfxResult setIndices(GfxIndexBuffer* buffer, std::uint32_t baseVertexIndex) override;
    GfxResult createVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                 std::uint32_t* handle, std::uint32_t usage) override;
    GfxResult deleteVertexShader(std::uint32_t handle) override;
    GfxResult setVertexShader(std::uint32_t handleOrFvf) override;
    GfxResult setVertexShaderConstant(std::uint32_t first, const void* data, std::uint32_t count) override;
    GfxResult drawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t count) override;
    GfxResult drawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                   std::uint32_t startIndex, std::uint32_t count) override;
    GfxResult createDepthStencilSurface(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                        std::uint32_t multiSample, GfxSurface** out) override;
    GfxResult copyRects(GfxSurface* source, const GfxRect* rects, std::uint32_t count, GfxSurface* dest,
                        const GfxPoint* points) override;
    GfxResult setGammaRamp(std::uint32_t flags, const GfxGammaRamp& ramp) override;
    GfxResult getGammaRamp(GfxGammaRamp& out) override;

    // The drawing state. Transforms not set read as the identity.
    GfxMatrix transform(std::uint32_t state) const;
    const GfxMaterial& material() const { return m_material; }
    const GfxLight& light(std::uint32_t index) const { return m_lights[index < kGfxMaxLights ? index : 0]; }
    bool lightEnabled(std::uint32_t index) const { return index < kGfxMaxLights && m_lightOn[index]; }
    const GfxViewport& viewport() const { return m_viewport; }
    GfxVertexBuffer* streamSource() const { return m_stream; }
    std::uint32_t streamStride() const { return m_stride; }
    GfxIndexBuffer* indices() const { return m_indices; }
    std::uint32_t baseVertexIndex() const { return m_baseVertex; }
    // The shader handle or format last set; 0 after a refusal.
    std::uint32_t vertexShader() const { return m_shader; }
    // Register r (four floats as bits), r below kGfxShaderConstants.
    const std::uint32_t* constant(std::uint32_t r) const
    {
        return m_constants[r < kGfxShaderConstants ? r : 0];
    }
    // The shader of a handle; null for an unknown one.
    const NullGfxShader* shader(std::uint32_t handle) const;
    std::size_t shaderCount() const { return m_shaders.size(); }
    const GfxGammaRamp& gammaRamp() const { return m_gamma; }
    std::uint32_t gammaFlags() const { return m_gammaFlags; }
    // Draws accepted since the device was made.
    int drawCount() const { return m_draws; }
    GfxSurface* currentTarget() const { return m_target; }
    GfxSurface* currentDepth() const { return m_currentDepth; }

    // The state block: unset states read 0.
    std::uint32_t renderState(std::uint32_t state) const;
    std::uint32_t stageState(std::uint32_t stage, std::uint32_t state) const;
    GfxTexture* boundTexture(std::uint32_t stage) const;
    std::uint32_t currentPalette() const { return m_currentPalette; }
    // The entries last sent to a slot; null when none were.
    const std::array<GfxPaletteEntry, kGfxPaletteEntries>* palette(std::uint32_t slot) const;
    // Called by a texture that goes away.
    void textureGone(NullGfxTexture* texture);

private:
    ~NullGfxDevice() override;
    void makeSurfaces();
    void dropSurfaces();
    bool failCreation(const char* what);
    GfxResult checkDraw(const char* line, std::uint32_t type, std::uint64_t first, std::uint32_t vertices,
                        bool indexed, std::uint32_t startIndex, std::uint32_t count);
    bool isTarget(const GfxSurface* s, std::uint32_t& format, std::string& name) const;
    const GfxSurface* backBufferSurface() const;

    NullGfx& m_gfx;
    std::uint32_t m_adapter;
    GfxPresentParams m_params;
    std::uint32_t m_refs = 1;
    NullGfxSurface* m_backBuffer = nullptr;
    NullGfxSurface* m_depth = nullptr;
    std::size_t m_lossIndex = 0;
    bool m_needReset = false;
    bool m_inScene = false;
    int m_presents = 0;
    int m_scenes = 0;
    std::uint32_t m_lastClear = 0;
    GfxSurface* m_target = nullptr; // null: the back buffer
    std::map<std::uint32_t, std::uint32_t> m_renderStates;
    std::map<std::uint32_t, std::uint32_t> m_stageStates[kGfxTextureStages];
    GfxTexture* m_bound[kGfxTextureStages] = {};
    std::map<std::uint32_t, std::array<GfxPaletteEntry, kGfxPaletteEntries>> m_palettes;
    std::uint32_t m_currentPalette = 0xFFFFu;
    std::map<std::uint32_t, GfxMatrix> m_transforms;
    GfxMaterial m_material;
    GfxLight m_lights[kGfxMaxLights];
    bool m_lightOn[kGfxMaxLights] = {};
    GfxViewport m_viewport;
    GfxVertexBuffer* m_stream = nullptr;
    std::uint32_t m_stride = 0;
    GfxIndexBuffer* m_indices = nullptr;
    std::uint32_t m_baseVertex = 0;
    std::uint32_t m_shader = 0;
    std::map<std::uint32_t, NullGfxShader> m_shaders;
    std::uint32_t m_shaderSerial = 0;
    std::uint32_t m_constants[kGfxShaderConstants][4] = {};
    GfxGammaRamp m_gamma;
    std::uint32_t m_gammaFlags = 0;
    int m_draws = 0;
    GfxSurface* m_currentDepth = nullptr;
    friend class NullGfx;
    friend class NullGfxDepthSurface;
};

// A depth-stencil surface made by createDepthStencilSurface.
class NullGfxDepthSurface final : public GfxSurface
{
public:
    NullGfxDepthSurface(NullGfx& gfx, std::string name, GfxSurfaceDesc desc);
    const std::string& name() const { return m_name; }
    std::uint32_t refs() const { return m_refs; }
    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override;
    GfxSurfaceDesc desc() const override { return m_desc; }
    GfxResult lockRect(GfxLockedRect&) override { return kGfxFail; }
    GfxResult unlockRect() override { return kGfxFail; }

private:
    ~NullGfxDepthSurface() override;
    NullGfx& m_gfx;
    std::string m_name;
    GfxSurfaceDesc m_desc;
    std::uint32_t m_refs = 1;
};

// A texture of the null device: its levels in memory, rows at the profile's padded pitch.
class NullGfxTexture final : public GfxTexture
{
public:
    NullGfxTexture(NullGfx& gfx, NullGfxDevice* device, int serial, std::uint32_t width, std::uint32_t height,
                   std::uint32_t levels, std::uint32_t usage, std::uint32_t format, std::uint32_t pool);

    const std::string& name() const { return m_name; }
    std::uint32_t refs() const { return m_refs; }
    std::uint32_t pool() const { return m_pool; }
    std::uint32_t format() const { return m_format; }
    std::uint32_t usage() const { return m_usage; }
    // Level bytes at the padded pitch; rowBytes is the tight row.
    std::vector<std::uint8_t>& levelBytes(std::uint32_t level) { return m_levels[level].bytes; }
    std::uint32_t pitch(std::uint32_t level) const { return m_levels[level].pitch; }
    std::uint32_t rowBytes(std::uint32_t level) const { return m_levels[level].rowBytes; }
    std::uint32_t rows(std::uint32_t level) const { return m_levels[level].rows; }
    bool ownsSurface(const GfxSurface* s) const;
    void deviceGone() { m_device = nullptr; }

    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override;
    std::uint32_t levelCount() const override { return static_cast<std::uint32_t>(m_levels.size()); }
    GfxResult levelDesc(std::uint32_t level, GfxSurfaceDesc& out) const override;
    GfxResult lockRect(std::uint32_t level, GfxLockedRect& out, std::uint32_t flags) override;
    GfxResult unlockRect(std::uint32_t level) override;
    GfxResult getSurfaceLevel(std::uint32_t level, GfxSurface** out) override;

private:
    ~NullGfxTexture() override;
    struct Level
    {
        GfxSurfaceDesc desc;
        std::uint32_t rowBytes = 0;
        std::uint32_t pitch = 0;
        std::uint32_t rows = 0;
        std::vector<std::uint8_t> bytes;
        bool locked = false;
        GfxSurface* surface = nullptr;
    };
    NullGfx& m_gfx;
    NullGfxDevice* m_device;
    std::string m_name;
    std::uint32_t m_format;
    std::uint32_t m_pool;
    std::uint32_t m_usage;
    std::uint32_t m_refs = 1;
    std::vector<Level> m_levels;
};

} // namespace host
