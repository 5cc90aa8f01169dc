// Null graphics back end for tests, built from a profile: adapters with their ids, HAL flag, caps,
// raw mode lists and desktop mode; the answers of the format checks; injected failures; a script
// of cooperative-level answers; and a front buffer the test paints.
//
// Every call is logged as one line. A reset is refused while a reference to the back buffer or
// the depth surface is held outside the device; leaks() lists the references still held.
#pragma once

#include "Host/Gfx.h"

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
};

class NullGfxDevice;

class NullGfx final : public Gfx
{
public:
    explicit NullGfx(NullGfxProfile profile);
    ~NullGfx() override;

    NullGfxProfile& profile() { return m_profile; }
    const std::vector<std::string>& log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    void setLogging(bool on) { m_logging = on; }
    // References still held: the device, its surfaces beyond its own, image surfaces.
    std::vector<std::string> leaks() const;
    NullGfxDevice* device() const { return m_device; }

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
    GfxResult createDevice(std::uint32_t adapter, GfxDeviceType type, Window* focus, std::uint32_t behaviour,
                           GfxPresentParams& params, GfxDevice** out) override;
    void forceDeviceLoss() override;

    // Used by the device and its surfaces.
    void note(const std::string& line);
    void deviceGone() { m_device = nullptr; }
    int liveImageSurfaces = 0;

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

private:
    ~NullGfxDevice() override;
    void makeSurfaces();
    void dropSurfaces();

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
};

} // namespace host
