// SDL2 + OpenGL graphics back end at the device level.
//
// An adapter is an SDL display; it has a hardware device when a compatibility context with clip
// control (GL 4.5 or ARB_clip_control) can be made, software rasterisers included. The frame is
// drawn into an off-screen back buffer whose row 0 is the top row (clip control puts the origin
// at the upper left, depth 0..1); present blits it upright to the window and keeps a front copy
// that screenshots read. Loss is emulated: while a full-screen window is unfocused or minimised
// the cooperative-level test answers lost, and after refocus not-reset until a reset succeeds.
#pragma once

#include "Host/Gfx.h"

#include <memory>
#include <string>
#include <vector>

namespace host
{

class SdlGfx final : public Gfx
{
public:
    SdlGfx();
    ~SdlGfx() override;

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
    GfxResult checkDeviceFormat(std::uint32_t adapter, GfxDeviceType type, std::uint32_t displayFormat,
                                std::uint32_t usage, GfxResourceType resource, std::uint32_t format) override;
    void forceDeviceLoss() override;

    // A level as sampling sees it, A8R8G8B8 words row by row (DXT as the driver decodes it).
    static bool readLevel(GfxTexture* texture, std::uint32_t level, std::vector<std::uint32_t>& out);

    // Test hooks, A8R8G8B8 words with row 0 at the top: the current target as drawn so far, and
    // the window's framebuffer as last presented (through the gamma ramp).
    static bool readTarget(GfxDevice* device, std::vector<std::uint32_t>& out, int& width, int& height);
    static bool readWindow(GfxDevice* device, std::vector<std::uint32_t>& out, int& width, int& height);

    // Benchmark hook: count indexed draws of two triangles with whatever the last draw left bound,
    // no state changed, then waits for the driver (count 0: only waits).
    static void bareDraws(GfxDevice* device, std::uint32_t count);

    // Used by the device when it goes away.
    void deviceGone() { m_device = nullptr; }

private:
    bool probe();
    bool video();

    struct Probe;
    std::unique_ptr<Probe> m_probe;
    bool m_video = false;
    bool m_videoTried = false;
    GfxDevice* m_device = nullptr;
    bool m_forceLoss = false;
    friend class SdlGfxDevice;
};

} // namespace host
