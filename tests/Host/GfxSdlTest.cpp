// The SDL2 + OpenGL back end on the offscreen driver: a cleared frame reaches the front copy at
// the window's position, upright, and loss is answered until a reset.
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Mesa keeps allocations of its own past the unloading of the driver; they are not ours.
#define KVT_GL_LEAKS_IGNORED_BEGIN() __lsan_disable()
#define KVT_GL_LEAKS_IGNORED_END() __lsan_enable()
#else
#define KVT_GL_LEAKS_IGNORED_BEGIN()
#define KVT_GL_LEAKS_IGNORED_END()
#endif

namespace
{

class SdlGfxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_GL_LEAKS_IGNORED_BEGIN();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        host::WindowCreateInfo info;
        info.className = "KVT";
        info.title = "test";
        info.width = 64;
        info.height = 48;
        if (!window.create(info))
            GTEST_SKIP() << "no SDL video";
        gfx = std::make_unique<host::SdlGfx>();
        host::GfxCaps caps;
        if (gfx->adapterCount() == 0 || gfx->deviceCaps(0, host::GfxDeviceType::Hal, caps) != host::kGfxOk)
            GTEST_SKIP() << "no GL context with clip control";
    }

    void TearDown() override
    {
        gfx.reset();
        window.destroy();
        KVT_GL_LEAKS_IGNORED_END();
    }

    host::SdlWindow window;
    std::unique_ptr<host::SdlGfx> gfx;
};

} // namespace

TEST_F(SdlGfxTest, ClearReachesTheFrontCopy)
{
    host::GfxDisplayMode desktop;
    ASSERT_EQ(gfx->adapterDisplayMode(0, desktop), host::kGfxOk);
    ASSERT_GE(desktop.width, 64u);
    window.showWindowed(0, 0, 64, 48);
    host::GfxPresentParams pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 48;
    pp.backBufferFormat = host::kFormatA8R8G8B8;
    pp.backBufferCount = 1;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = host::kFormatD24S8;
    host::GfxDevice* device = nullptr;
    ASSERT_EQ(gfx->createDevice(0, host::GfxDeviceType::Hal, &window, host::kCreateHardwareVertexProcessing,
                                pp, &device),
              host::kGfxOk);
    ASSERT_EQ(device->beginScene(), host::kGfxOk);
    device->clear(host::kClearTarget | host::kClearZBuffer | host::kClearStencil, 0xFF203050u, 1.0f, 0);
    device->endScene();
    device->present();

    host::GfxSurface* image = nullptr;
    ASSERT_EQ(device->createImageSurface(desktop.width, desktop.height, host::kFormatA8R8G8B8, &image),
              host::kGfxOk);
    ASSERT_EQ(device->getFrontBuffer(image), host::kGfxOk);
    host::GfxLockedRect locked;
    ASSERT_EQ(image->lockRect(locked), host::kGfxOk);
    host::WindowRect client;
    ASSERT_TRUE(window.clientRect(client));
    const auto* px = static_cast<const std::uint32_t*>(locked.bits);
    const int row = locked.pitch / 4;
    EXPECT_EQ(px[(client.top + 10) * row + client.left + 10], 0xFF203050u);
    if (client.left > 0)
    {
        EXPECT_EQ(px[(client.top + 10) * row + client.left - 1], 0xFF000000u);
    }
    image->unlockRect();
    image->release();

    gfx->forceDeviceLoss();
    EXPECT_EQ(device->testCooperativeLevel(), host::kGfxDeviceLost);
    EXPECT_EQ(device->testCooperativeLevel(), host::kGfxDeviceNotReset);
    host::GfxSurface* bb = nullptr;
    ASSERT_EQ(device->getBackBuffer(&bb), host::kGfxOk);
    EXPECT_EQ(device->reset(pp), host::kGfxFail) << "a held back buffer refuses the reset";
    bb->release();
    EXPECT_EQ(device->reset(pp), host::kGfxOk);
    EXPECT_EQ(device->testCooperativeLevel(), host::kGfxOk);
    EXPECT_EQ(device->release(), 0u);
}
