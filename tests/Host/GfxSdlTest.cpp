// The SDL2 + OpenGL back end on the offscreen driver: a cleared frame reaches the front copy at
// the window's position, upright, and loss is answered until a reset.
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

// The fixture opens a window on the offscreen driver and a graphics object beside it for each
// test. A test makes its device from both and must release it itself, because TearDown lets go of
// gfx and the window only.
class SdlGfxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_GL_LEAKS_IGNORED_BEGIN();
        // This must come before the window is created, because SDL looks at the variable when its
        // video part starts. The 1 replaces a value already set in the environment.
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
        // The caps are asked for only when there is an adapter 0 to ask. A skip here leaves out
        // the test body, but googletest still runs TearDown, so the macro pair stays balanced.
        if (gfx->adapterCount() == 0 || gfx->deviceCaps(0, host::GfxDeviceType::Hal, caps) != host::kGfxOk)
            GTEST_SKIP() << "no GL context with clip control";
    }

    void TearDown() override
    {
        // The graphics object goes before the window, since devices are created on that window.
        // Leak tracking is turned on again last, so that what the driver allocates during the
        // teardown is ignored as well.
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
    // The front copy has the size of the desktop and not of the window, so the mode read here
    // gives the size of the image surface below.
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
    // The colour is packed as A8R8G8B8: 0xFF203050 is alpha FF, red 20, green 30, blue 50. The
    // three flags clear the depth to 1.0 and the stencil to 0 in the same call, which needs the
    // D24S8 buffer asked for above.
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
    // The pitch counts bytes and px counts 32-bit pixels, so a pitch of 256 would be 64 pixels to
    // a row.
    const int row = locked.pitch / 4;
    EXPECT_EQ(px[(client.top + 10) * row + client.left + 10], 0xFF203050u);
    // The pixel to the left of the client area exists only when the window does not touch the
    // desktop's edge. With left at 0, the index would land at the end of the row above.
    if (client.left > 0)
    {
        EXPECT_EQ(px[(client.top + 10) * row + client.left - 1], 0xFF000000u);
    }
    image->unlockRect();
    image->release();

    gfx->forceDeviceLoss();
    // The first query after a loss answers lost, and the next one answers that a reset is due. The
    // order of these two lines therefore matters.
    EXPECT_EQ(device->testCooperativeLevel(), host::kGfxDeviceLost);
    EXPECT_EQ(device->testCooperativeLevel(), host::kGfxDeviceNotReset);
    host::GfxSurface* bb = nullptr;
    // The back buffer comes with a reference that the caller has to release. A reset refused
    // because of it does no lasting harm: the same call succeeds once the reference is gone.
    ASSERT_EQ(device->getBackBuffer(&bb), host::kGfxOk);
    EXPECT_EQ(device->reset(pp), host::kGfxFail) << "a held back buffer refuses the reset";
    bb->release();
    EXPECT_EQ(device->reset(pp), host::kGfxOk);
    EXPECT_EQ(device->testCooperativeLevel(), host::kGfxOk);
    // Release returns the references left, so 0 shows that nothing in the test still holds the
    // device.
    EXPECT_EQ(device->release(), 0u);
}

namespace
{

// Shows the 64 x 48 window and creates a device with a matching back buffer. The parameters are
// filled in through pp so that the caller can pass the same ones to reset later. The result code
// is dropped, so callers check the pointer for null, and they own the device they get.
host::GfxDevice* MakeDevice(host::SdlGfx& gfx, host::SdlWindow& window, host::GfxPresentParams& pp)
{
    window.showWindowed(0, 0, 64, 48);
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 48;
    pp.backBufferFormat = host::kFormatA8R8G8B8;
    pp.backBufferCount = 1;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = host::kFormatD24S8;
    host::GfxDevice* device = nullptr;
    gfx.createDevice(0, host::GfxDeviceType::Hal, &window, host::kCreateHardwareVertexProcessing, pp,
                     &device);
    return device;
}

// Writes one 4 x 4 level through a lock and returns what sampling reads back.
std::vector<std::uint32_t> RoundTrip(host::GfxDevice* device, std::uint32_t format, const std::uint8_t* bytes)
{
    host::GfxTexture* t = nullptr;
    std::vector<std::uint32_t> out;
    // An empty vector stands for a level that could not be created or locked. Callers catch it by
    // asserting 16 pixels.
    if (device->createTexture(4, 4, 1, 0, format, host::kPoolManaged, &t) != host::kGfxOk)
        return out;
    host::GfxLockedRect lr;
    if (t->lockRect(0, lr, 0) == host::kGfxOk)
    {
        // Rows are counted as they are stored, not as pixels. For DXT1 the whole 4 x 4 level is
        // one block of 8 bytes, and the caller passes no more than that.
        const std::uint32_t rowBytes = host::GfxLevelRowBytes(format, 4);
        // The copy goes row by row because the pitch of the locked level may be larger than the
        // bytes of a row.
        for (std::uint32_t y = 0; y < host::GfxLevelRows(format, 4); ++y)
            std::memcpy(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch, bytes + y * rowBytes, rowBytes);
        t->unlockRect(0);
        host::SdlGfx::readLevel(t, 0, out);
        t->lockRect(0, lr, host::kLockReadOnly);
        EXPECT_EQ(std::memcmp(lr.bits, bytes, rowBytes * host::GfxLevelRows(format, 4)), 0)
            << "a read-only lock returns the stored bytes";
        t->unlockRect(0);
    }
    t->release();
    return out;
}

} // namespace

TEST_F(SdlGfxTest, TexturesSampleAsTheirFormatsSay)
{
    host::GfxPresentParams pp;
    host::GfxDevice* device = MakeDevice(*gfx, window, pp);
    ASSERT_NE(device, nullptr);
    std::uint8_t bytes[64];
    // The 64 bytes fill the largest case, 16 pixels of 4 bytes. The first four are 0x0B, 0x30,
    // 0x55 and 0x7A, and later values wrap at 256.
    for (int i = 0; i < 64; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Every pixel of a 4 x 4 level, from the first pixel's bytes.
    struct Case
    {
        std::uint32_t format;
        std::uint32_t expected; // pixel 0 as A8R8G8B8
    };
    // Widening to 32 bits unsigned first keeps the shift by 24 out of the sign bit of an int.
    const auto b = [&bytes](int i) { return static_cast<std::uint32_t>(bytes[i]); };
    // Memory holds blue first, so the four bytes read as 0x7A55300B with alpha and as 0xFF55300B
    // where the format has none. A8 samples as white under its alpha, 0x0BFFFFFF.
    const Case kCases[] = {
        {host::kFormatA8R8G8B8, b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24},
        {host::kFormatX8R8G8B8, b(0) | b(1) << 8 | b(2) << 16 | 0xFF000000u},
        {host::kFormatR8G8B8, b(0) | b(1) << 8 | b(2) << 16 | 0xFF000000u},
        {host::kFormatA8, 0x00FFFFFFu | b(0) << 24},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.format);
        const std::vector<std::uint32_t> px = RoundTrip(device, c.format, bytes);
        ASSERT_EQ(px.size(), 16u);
        EXPECT_EQ(px[0], c.expected);
    }
    // 16-bit formats by the driver's widening: within 7 of the shifted value.
    const std::uint32_t v = b(0) | b(1) << 8;
    // Here v is 0x300B. As R5G6B5 it splits into 6, 0 and 11, which shift up to 48, 0 and 88; as
    // X1R5G5B5 the red is 12, giving 96.
    const struct
    {
        std::uint32_t format;
        int r, g, bl;
    } k16[] = {
        {host::kFormatR5G6B5, static_cast<int>((v >> 11) << 3), static_cast<int>(((v >> 5) & 63) << 2),
         static_cast<int>((v & 31) << 3)},
        {host::kFormatX1R5G5B5, static_cast<int>(((v >> 10) & 31) << 3),
         static_cast<int>(((v >> 5) & 31) << 3), static_cast<int>((v & 31) << 3)},
    };
    for (const auto& c : k16)
    {
        const std::vector<std::uint32_t> px = RoundTrip(device, c.format, bytes);
        ASSERT_EQ(px.size(), 16u);
        // The shift leaves the low three bits empty, while a driver may fill them: a full 31
        // shifts to 248 but widens to 255, hence the 7.
        EXPECT_NEAR(static_cast<int>((px[0] >> 16) & 0xFF), c.r, 7);
        EXPECT_NEAR(static_cast<int>((px[0] >> 8) & 0xFF), c.g, 7);
        EXPECT_NEAR(static_cast<int>(px[0] & 0xFF), c.bl, 7);
    }
    // A DXT1 block of one colour: c0 = c1 = pure red, indices 0.
    if (gfx->checkDeviceFormat(0, host::GfxDeviceType::Hal, host::kFormatX8R8G8B8, 0,
                               host::GfxResourceType::Texture, host::kFormatDxt1) == host::kGfxOk)
    {
        // Each colour is a little-endian R5G6B5 value, so 0x00, 0xF8 is 0xF800. Equal colours
        // select the mode in which index 3 is transparent, but index 0 still takes the first
        // colour at full alpha.
        const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
        const std::vector<std::uint32_t> px = RoundTrip(device, host::kFormatDxt1, block);
        ASSERT_EQ(px.size(), 16u);
        EXPECT_NEAR(static_cast<int>((px[15] >> 16) & 0xFF), 255, 8);
        EXPECT_EQ(px[15] >> 24, 0xFFu);
    }
    // A palettised texture format has to be refused.
    EXPECT_NE(gfx->checkDeviceFormat(0, host::GfxDeviceType::Hal, host::kFormatX8R8G8B8, 0,
                                     host::GfxResourceType::Texture, host::kFormatP8),
              host::kGfxOk);
    EXPECT_EQ(device->release(), 0u);
}

TEST_F(SdlGfxTest, RenderTargetTextureTakesTheClearAndBlocksTheReset)
{
    host::GfxPresentParams pp;
    host::GfxDevice* device = MakeDevice(*gfx, window, pp);
    ASSERT_NE(device, nullptr);
    host::GfxTexture* managed = nullptr;
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, host::kFormatA8R8G8B8, host::kPoolManaged, &managed),
              host::kGfxOk);
    host::GfxLockedRect lr;
    ASSERT_EQ(managed->lockRect(0, lr, 0), host::kGfxOk);
    // The 64 bytes are 16 pixels of 4 bytes, and with one repeated byte each pixel reads
    // 0x5A5A5A5A in any byte order.
    std::memset(lr.bits, 0x5A, 64);
    managed->unlockRect(0);
    host::GfxTexture* rt = nullptr;
    ASSERT_EQ(device->createTexture(16, 8, 1, host::kUsageRenderTarget, host::kFormatA8R8G8B8,
                                    host::kPoolDefault, &rt),
              host::kGfxOk);
    // A render target in the default pool cannot be locked, so the test reads its pixels with
    // readLevel instead.
    EXPECT_EQ(rt->lockRect(0, lr, 0), host::kGfxInvalidCall);
    host::GfxSurface* level = nullptr;
    ASSERT_EQ(rt->getSurfaceLevel(0, &level), host::kGfxOk);
    // The texture is bound without a depth buffer, and the clear below therefore names the colour
    // target alone.
    ASSERT_EQ(device->setRenderTarget(level, nullptr), host::kGfxOk);
    device->clear(host::kClearTarget, 0xFF405060u, 1.0f, 0);
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(host::SdlGfx::readLevel(rt, 0, px));
    // 16 x 8 gives 128 pixels, and checking the first and the last shows that the clear reached
    // both ends of the level.
    ASSERT_EQ(px.size(), 128u);
    EXPECT_EQ(px[0], 0xFF405060u);
    EXPECT_EQ(px[127], 0xFF405060u);
    host::GfxSurface* bb = nullptr;
    ASSERT_EQ(device->getBackBuffer(&bb), host::kGfxOk);
    // Putting the back buffer in place again unbinds the texture. With bb and level released too,
    // rt is the only thing left that can refuse the reset.
    device->setRenderTarget(bb, nullptr);
    bb->release();
    level->release();
    EXPECT_EQ(device->reset(pp), host::kGfxFail) << "a DEFAULT-pool texture is held";
    // A count of 0 shows that the device kept no reference to its former target.
    EXPECT_EQ(rt->release(), 0u);
    EXPECT_EQ(device->reset(pp), host::kGfxOk);
    ASSERT_TRUE(host::SdlGfx::readLevel(managed, 0, px));
    EXPECT_EQ(px[5], 0x5A5A5A5Au) << "a managed texture survives the reset";
    managed->release();
    EXPECT_EQ(device->release(), 0u);
}
