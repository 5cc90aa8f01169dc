// The boot screen's fades on the null device: the levels presented, the textures each kind of
// image makes, the sources it must not draw from, and everything given back after OnBootDone.
#include "Platform/pc/PlatformFixture.h"

#include "GameSystem/BootScreen.h"
#include "Host/GfxStates.h"
#include "Platform/BuiltinData.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "datawriters/LoadImageWriter.h"
#include "datawriters/ShapeWriter.h"
#include "support/DebugPrintCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Gives each test a created device on the standard graphics profile and an empty record, so that
// the levels and textures read back come from that test's own fades.
class BootScreenTest : public PlatformTest
{
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        Host(GfxProfileBuilder::Standard());
        ASSERT_EQ(PCScreen::CreateDevice(), host::kGfxOk);
        BootScreen::ClearRecord();
    }
    void TearDown() override
    {
        // The source points into shape_, which dies with the fixture, so it is withdrawn before
        // the rest is torn down.
        BootScreen::SetSource(nullptr, 0, nullptr);
        PlatformTest::TearDown();
    }
    void Source(const std::vector<std::uint8_t>& shape, bool heap = true)
    {
        // SetSource gets a bare pointer and size, so the bytes are copied into a member that
        // outlives the caller's temporary and stays valid through Boot(). Passing heap as false
        // hands over a null heap.
        shape_ = shape;
        BootScreen::SetSource(shape_.data(), static_cast<std::uint32_t>(shape_.size()),
                              heap ? HeapManager::GetHeap(HEAP_SCENE) : nullptr);
    }
    // The whole boot: both hooks, as the platform's start-up calls them.
    void Boot()
    {
        BootScreen::OnGraphicsReady();
        BootScreen::OnBootDone();
    }
    static std::vector<int> Levels()
    {
        std::vector<int> v;
        for (int l = 0; l <= 124; l += 4)
            v.push_back(l);
        // The peak of 128 comes once, as the first level on the way down, because the rising loop
        // stops at 124.
        for (int l = 128; l >= 0; l -= 4)
            v.push_back(l);
        return v;
    }
    static std::vector<std::uint8_t> Dxt(std::uint8_t type)
    {
        ShapeRgbaImage im;
        im.width = im.height = 512;
        // Four bytes per pixel, all 200: the tests look at texture counts and sizes, so a flat
        // image is enough.
        im.rgba.assign(512 * 512 * 4, 200);
        return ShapeWriter::Serialise(ShapeWriter::SingleImage(type, im, 0));
    }
    std::vector<std::uint8_t> shape_;
};

} // namespace

TEST_F(BootScreenTest, BuiltinImageFadesAsEightStripsAndEverythingGoesBack)
{
    const std::span<const std::uint8_t> boot = BuiltinBootImage();
    Source({boot.begin(), boot.end()});
    // Both baselines are taken after Source() and before Boot(), so a difference at the end
    // belongs to the boot itself.
    const std::uint32_t before = HeapManager::GetHeap(HEAP_SCENE)->GetStats().used;
    const std::size_t textures = gfx->liveTextures.size();
    Boot();
    const BootScreen::Record& r = BootScreen::LastRecord();
    EXPECT_EQ(r.levels, Levels()); // 32 frames at 0 ... 124, then 33 at 128 ... 0
    EXPECT_EQ(r.textures, 8);
    EXPECT_EQ(r.textureWidth, 512);
    // Eight strips of 64 rows make up the 512 rows of the picture.
    EXPECT_EQ(r.textureHeight, 64);
    EXPECT_FALSE(EngineTextureManager::Initialised());
    EXPECT_FALSE(EngineMaterialManager::Initialised());
    EXPECT_FALSE(Scene::Initialised());
    EXPECT_EQ(gfx->liveTextures.size(), textures);
    EXPECT_EQ(HeapManager::GetHeap(HEAP_SCENE)->GetStats().used, before);
}

TEST_F(BootScreenTest, StripsAreDrawnWithoutCulling)
{
    const std::span<const std::uint8_t> boot = BuiltinBootImage();
    Source({boot.begin(), boot.end()});
    Boot();
    // The cull mode each draw runs with, from the states set before it (the device starts at CCW).
    std::uint32_t cull = host::kCullCcw;
    int draws = 0;
    // The trailing space ends the state's number, so a state whose number merely begins with the
    // same digits does not match. What follows the prefix is the value that stoul reads.
    const std::string cullState = "setRenderState " + std::to_string(host::kRsCullMode) + " ";
    for (const std::string& l : gfx->log())
        if (l.rfind(cullState, 0) == 0)
            cull = static_cast<std::uint32_t>(std::stoul(l.substr(cullState.size())));
        else if (l.rfind("drawIndexedPrimitive ", 0) == 0 || l.rfind("drawPrimitive ", 0) == 0)
        {
            ++draws;
            EXPECT_EQ(cull, host::kCullNone) << l;
        }
    // Without a draw in the log the loop above would check nothing and still pass.
    EXPECT_GT(draws, 0);
}

TEST_F(BootScreenTest, DxtImagesAreOneTexture)
{
    // DXT3 (format 14) and DXT1 (format 12): both fades use the image itself.
    for (std::uint8_t type : {std::uint8_t{0x61}, std::uint8_t{0x60}})
    {
        SCOPED_TRACE(type);
        // SetUp() clears the record once per test, but this loop boots twice, so it clears again
        // for the second format.
        BootScreen::ClearRecord();
        Source(Dxt(type));
        Boot();
        EXPECT_EQ(BootScreen::LastRecord().levels.size(), 65u);
        EXPECT_EQ(BootScreen::LastRecord().textures, 1);
        EXPECT_EQ(BootScreen::LastRecord().textureHeight, 512);
    }
}

// Sources the fades must not draw from run their 65 frames without a picture.
TEST_F(BootScreenTest, BadSourcesRunWithoutAPicture)
{
    std::vector<std::uint8_t> shortDxt = Dxt(0x61);
    ShapeModel cut = ShapeWriter::SingleImage(0x61, {512, 512, std::vector<std::uint8_t>(512 * 512 * 4)}, 0);
    // DXT3 takes 16 bytes per 4 x 4 block, so 512 x 512 needs 128 * 128 * 16 = 262144 bytes; 4096
    // are left.
    cut.entries[0].chunks[0].payload.resize(4096);
    std::vector<std::uint8_t> coded;
    std::string error;
    ASSERT_TRUE(LoadImageWriter::Encode(LoadImageWriter::BootPicture(), {}, coded, error));
    std::vector<std::uint8_t> cutCoded(coded.begin(), coded.begin() + 500);
    // The size is stored low byte first in three bytes: 70000, or 0x011170, would be written as
    // 0x70, 0x11, 0x01.
    cutCoded[4] = static_cast<std::uint8_t>(coded.size()); // the header still claims the whole size
    cutCoded[5] = static_cast<std::uint8_t>(coded.size() >> 8);
    cutCoded[6] = static_cast<std::uint8_t>(coded.size() >> 16);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> shape;
        bool heap;
    };
    const Case cases[] = {
        {"a shape that does not parse", {'S', 'H', 'P', 'S', 0, 0}, true},
        {"DXT data shorter than 512 x 512", ShapeWriter::Serialise(cut), true},
        {"coded data shorter than its size", LoadImageWriter::ImageShape(cutCoded, 512, 512), true},
        {"no decode buffer", LoadImageWriter::BootShape(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BootScreen::ClearRecord();
        Source(c.shape, c.heap);
        const std::size_t textures = gfx->liveTextures.size();
        Boot();
        // The fade keeps its full run of levels without a picture, so a bad source changes what is
        // shown and not how many frames the boot takes.
        EXPECT_EQ(BootScreen::LastRecord().levels, Levels());
        EXPECT_EQ(BootScreen::LastRecord().textures, 0);
        EXPECT_EQ(gfx->liveTextures.size(), textures);
    }
}

TEST_F(BootScreenTest, ClosingUnstartedManagersSaysSo)
{
    // The capture has to be in place before OnBootDone(), which is where both messages are
    // printed.
    DebugPrintCapture log;
    Source(LoadImageWriter::BootShape());
    BootScreen::OnBootDone(); // no OnGraphicsReady: nothing was started
    EXPECT_TRUE(log.has("EngineMaterialManager::Close() called before Init() !\n"));
    EXPECT_TRUE(log.has("EngineTextureManager::Close() called before Init() !\n"));
    EXPECT_TRUE(BootScreen::LastRecord().levels.empty()); // no scene: every level skipped
}
