// Textures, palettes and the state block of the null graphics back end.
#include "Host/GfxStates.h"
#include "Host/Null/NullGfx.h"
#include "support/GfxProfileBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

using namespace host;

struct NullDevice
{
    explicit NullDevice(NullGfxProfile profile) : gfx(std::move(profile))
    {
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = kFormatA8R8G8B8;
        params.windowed = true;
        gfx.createDevice(0, GfxDeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, params, &device);
    }
    ~NullDevice()
    {
        if (device)
            device->release();
    }
    NullGfx gfx;
    GfxPresentParams params;
    GfxDevice* device = nullptr;
};

bool HasLine(const NullGfx& gfx, const std::string& line)
{
    for (const std::string& l : gfx.log())
        if (l == line)
            return true;
    return false;
}

} // namespace

TEST(GfxNullTexture, EachFormatReadsBackWhatALockWrote)
{
    struct Case
    {
        std::uint32_t format;
        std::uint32_t rowBytes; // of an 8-pixel-wide level
        std::uint32_t rows;     // of an 8-pixel-high level
    };
    const Case kCases[] = {
        {kFormatA8R8G8B8, 32, 8}, {kFormatX8R8G8B8, 32, 8}, {kFormatR8G8B8, 24, 8}, {kFormatA1R5G5B5, 16, 8},
        {kFormatX1R5G5B5, 16, 8}, {kFormatR5G6B5, 16, 8},   {kFormatA8, 8, 8},      {kFormatDxt1, 16, 2},
        {kFormatDxt3, 32, 2},     {kFormatDxt5, 32, 2},
    };
    for (const char* profile : {"standard", "padded-pitch"})
    {
        NullDevice d(GfxProfileBuilder::Named(profile));
        ASSERT_NE(d.device, nullptr);
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(testing::Message() << profile << " format " << c.format);
            ASSERT_EQ(d.gfx.checkDeviceFormat(0, GfxDeviceType::Hal, kFormatX8R8G8B8, 0,
                                              GfxResourceType::Texture, c.format),
                      kGfxOk);
            GfxTexture* t = nullptr;
            ASSERT_EQ(d.device->createTexture(8, 8, 2, 0, c.format, kPoolManaged, &t), kGfxOk);
            GfxLockedRect lr;
            ASSERT_EQ(t->lockRect(0, lr, 0), kGfxOk);
            const std::uint32_t pad = std::strcmp(profile, "padded-pitch") == 0 ? (c.rows == 2 ? 8 : 12) : 0;
            EXPECT_EQ(static_cast<std::uint32_t>(lr.pitch), c.rowBytes + pad);
            auto* bits = static_cast<std::uint8_t*>(lr.bits);
            for (std::uint32_t y = 0; y < c.rows; ++y)
            {
                for (std::uint32_t x = 0; x < c.rowBytes; ++x)
                {
                    EXPECT_EQ(bits[y * lr.pitch + x], 0) << "a new level reads as zeros";
                    bits[y * lr.pitch + x] = static_cast<std::uint8_t>(y * 31 + x);
                }
            }
            ASSERT_EQ(t->unlockRect(0), kGfxOk);
            ASSERT_EQ(t->lockRect(0, lr, kLockReadOnly), kGfxOk);
            bits = static_cast<std::uint8_t*>(lr.bits);
            for (std::uint32_t y = 0; y < c.rows; ++y)
                for (std::uint32_t x = 0; x < c.rowBytes; ++x)
                    ASSERT_EQ(bits[y * lr.pitch + x], static_cast<std::uint8_t>(y * 31 + x));
            t->unlockRect(0);
            std::vector<std::uint8_t> tight;
            ASSERT_TRUE(NullGfx::readLevel(t, 0, tight));
            EXPECT_EQ(tight.size(), c.rowBytes * c.rows);
            EXPECT_EQ(tight[c.rowBytes], static_cast<std::uint8_t>(31));
            GfxSurfaceDesc desc;
            ASSERT_EQ(t->levelDesc(1, desc), kGfxOk);
            EXPECT_EQ(desc.width, 4u);
            EXPECT_EQ(t->release(), 0u);
        }
        EXPECT_EQ(d.gfx.checkDeviceFormat(0, GfxDeviceType::Hal, kFormatX8R8G8B8, 0, GfxResourceType::Texture,
                                          kFormatP8),
                  kGfxFail);
    }
}

TEST(GfxNullTexture, LogsReferencesAndFailures)
{
    NullDevice d(GfxProfileBuilder()
                     .Adapter(1, 1)
                     .TextureFormats({kFormatA8R8G8B8})
                     .FailTexture(2, kGfxOutOfMemory)
                     .FailLockLevel(1)
                     .Build());
    GfxTexture* a = nullptr;
    ASSERT_EQ(d.device->createTexture(64, 64, 3, 0, kFormatA8R8G8B8, kPoolManaged, &a), kGfxOk);
    GfxTexture* b = nullptr;
    EXPECT_EQ(d.device->createTexture(64, 64, 1, 0, kFormatA8R8G8B8, kPoolManaged, &b), kGfxOutOfMemory);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(d.device->createTexture(64, 64, 1, 0, kFormatR5G6B5, kPoolManaged, &b), kGfxInvalidCall);
    EXPECT_EQ(d.device->createTexture(64, 64, 8, 0, kFormatA8R8G8B8, kPoolManaged, &b), kGfxInvalidCall)
        << "more levels than the chain has";
    EXPECT_EQ(d.device->createTexture(0, 64, 1, 0, kFormatA8R8G8B8, kPoolManaged, &b), kGfxInvalidCall);
    GfxLockedRect lr;
    EXPECT_EQ(a->lockRect(1, lr, 0), kGfxInvalidCall);
    EXPECT_EQ(a->lockRect(0, lr, 0), kGfxOk);
    EXPECT_EQ(a->lockRect(0, lr, 0), kGfxInvalidCall) << "a level locks once";
    a->unlockRect(0);
    d.device->setTexture(0, a);
    d.device->setTexture(1, nullptr);
    d.device->setRenderState(kRsAlphaBlendEnable, 1);
    d.device->setTextureStageState(0, kTssAddressU, kTaddressClamp);
    EXPECT_EQ(d.gfx.device()->renderState(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(d.gfx.device()->stageState(0, kTssAddressU), kTaddressClamp);
    GfxPaletteEntry pal[kGfxPaletteEntries] = {};
    pal[3] = {1, 2, 3, 4};
    d.device->setPaletteEntries(5, pal);
    d.device->setCurrentTexturePalette(5);
    ASSERT_NE(d.gfx.device()->palette(5), nullptr);
    EXPECT_EQ((*d.gfx.device()->palette(5))[3].b, 3);
    EXPECT_EQ(d.gfx.device()->palette(6), nullptr);

    const std::vector<std::string> leaks = d.gfx.leaks();
    EXPECT_NE(std::find(leaks.begin(), leaks.end(), "texture tex1 refs 1"), leaks.end());
    EXPECT_EQ(a->release(), 0u);
    EXPECT_EQ(d.gfx.device()->boundTexture(0), nullptr) << "a released texture is unbound";
    for (const char* line :
         {"createTexture tex1 64x64 levels 3 usage 0 fmt 21 pool 1", "createTexture failed 0x8007000E",
          "createTexture failed 0x8876086C", "lockRect tex1 1 flags 0x0", "setTexture 0 tex1",
          "setTexture 1 none", "setRenderState 27 1", "setTextureStageState 0 13 3", "setPaletteEntries 5",
          "setCurrentTexturePalette 5", "release tex1 0"})
        EXPECT_TRUE(HasLine(d.gfx, line)) << line;
}

TEST(GfxNullTexture, RenderTargetTextureBlocksTheResetAndTakesTheClear)
{
    NullDevice d(GfxProfileBuilder::Standard());
    GfxTexture* rt = nullptr;
    EXPECT_EQ(d.device->createTexture(16, 16, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolManaged, &rt),
              kGfxInvalidCall)
        << "render targets live in the DEFAULT pool";
    ASSERT_EQ(d.device->createTexture(16, 16, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, &rt),
              kGfxOk);
    GfxLockedRect lr;
    EXPECT_EQ(rt->lockRect(0, lr, 0), kGfxInvalidCall);
    GfxTexture* managed = nullptr;
    ASSERT_EQ(d.device->createTexture(4, 4, 1, 0, kFormatA8R8G8B8, kPoolManaged, &managed), kGfxOk);
    ASSERT_EQ(managed->lockRect(0, lr, 0), kGfxOk);
    std::memset(lr.bits, 0x5A, 4);
    managed->unlockRect(0);

    GfxSurface* level = nullptr;
    ASSERT_EQ(rt->getSurfaceLevel(0, &level), kGfxOk);
    ASSERT_EQ(d.device->setRenderTarget(level, nullptr), kGfxOk);
    d.device->clear(kClearTarget, 0xFF112233u, 1.0f, 0);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(NullGfx::readLevel(rt, 0, bytes));
    EXPECT_EQ(bytes[0], 0x33);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 2], 0x11);

    EXPECT_EQ(d.device->reset(d.params), kGfxFail);
    level->release();
    EXPECT_EQ(d.device->reset(d.params), kGfxFail) << "the texture itself is still held";
    EXPECT_EQ(rt->release(), 0u);
    EXPECT_EQ(d.device->reset(d.params), kGfxOk);
    ASSERT_TRUE(NullGfx::readLevel(managed, 0, bytes));
    EXPECT_EQ(bytes[0], 0x5A) << "a managed texture keeps its contents over a reset";
    managed->release();
    EXPECT_TRUE(HasLine(d.gfx, "setRenderTarget tex1 nodepth"));
}
