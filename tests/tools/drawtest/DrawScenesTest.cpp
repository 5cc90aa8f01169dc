// The conformance scenes on the null device: each draws its frame through the queue with no
// message from the renderer or the managers, and queues the draws it describes.
#include "DrawDevice.h"
#include "DrawScenes.h"
#include "Host/Null/NullGfx.h"
#include "Platform/pc/PCPlatform.h"
#include "support/DebugPrintCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace
{

// Opens the device on one of the four paths: bit 0 of pass the vertex programs, bit 1 the frame
// texture; on the null back end or on GL.
bool OpenOnPath(drawtest::DrawDevice& device, int pass, bool null, std::string& error)
{
    drawtest::DeviceOptions options;
    options.null = null;
    options.shaders = pass & 1;
    options.renderToTexture = pass & 2;
    return device.Open(options, error);
}

int Count(const std::vector<std::string>& log, const char* prefix)
{
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(DrawScenes, EveryScenePlaysOnTheNullDevice)
{
    // Indexed draws each scene's records make (one per record); the render-target scene's refresh
    // adds a strip of its own.
    const struct
    {
        const char* scene;
        int indexedDraws;
    } kScenes[] = {
        {"clear", 0},   {"modulate", 3},     {"alphatest", 1}, {"blend", 11},    {"cull", 2},
        {"depth", 4},   {"stencil", 2},      {"light", 1},     {"texmatrix", 1}, {"halfpixel", 2},
        {"regions", 2}, {"rendertarget", 2}, {"mesh", 3},
    };
    ASSERT_EQ(drawtest::SceneNames().size(), std::size(kScenes));
    for (int pass = 0; pass < 4; ++pass)
        for (std::size_t i = 0; i < std::size(kScenes); ++i)
        {
            const char* name = kScenes[i].scene;
            SCOPED_TRACE(std::string(name) + (pass & 1 ? " shaders" : "") + (pass & 2 ? " rtt" : ""));
            EXPECT_STREQ(drawtest::SceneNames()[i], name);
            DebugPrintCapture messages;
            drawtest::DrawDevice device;
            std::string error;
            ASSERT_TRUE(OpenOnPath(device, pass, true, error)) << error;
            auto* gfx = static_cast<host::NullGfx*>(PCPlatform::HostGfx());
            gfx->setLogging(true);
            std::unique_ptr<drawtest::DrawScene> scene = drawtest::MakeScene(name);
            ASSERT_NE(scene, nullptr);
            EXPECT_TRUE(scene->DrawFrame());
            scene.reset();
            EXPECT_EQ(Count(gfx->log(), "drawIndexedPrimitive "), kScenes[i].indexedDraws);
            EXPECT_EQ(messages.lines(), std::vector<std::string>{});
        }
    EXPECT_EQ(drawtest::MakeScene("nosuch"), nullptr);
    EXPECT_FALSE(drawtest::IsScene("nosuch"));
}

// A loss forced between two frames of the render-target scene: the next frame finds the device
// lost, the one after runs release, reset and restore and draws as the first did, on every path.
// The null device refuses a reset while a DEFAULT resource is alive, so its reset line shows that
// none was.
TEST(DrawScenes, ADeviceLossBetweenTwoFramesIsRepaired)
{
    // The draws and target changes, with the serial numbers of re-created resources ("tex7",
    // "ds2") left out.
    const auto draws = [](const std::vector<std::string>& log)
    {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.rfind("draw", 0) == 0 || l.rfind("setRenderTarget ", 0) == 0)
            {
                std::string kept;
                for (char c : l)
                    if (!(c >= '0' && c <= '9' && !kept.empty() &&
                          (kept.back() == 'x' || kept.back() == 's')))
                        kept += c;
                out.push_back(l.rfind("draw", 0) == 0 ? l : kept);
            }
        return out;
    };
    for (int pass = 0; pass < 4; ++pass)
    {
        SCOPED_TRACE(std::string(pass & 1 ? "shaders" : "fixed") + (pass & 2 ? " rtt" : ""));
        drawtest::DrawDevice device;
        std::string error;
        ASSERT_TRUE(OpenOnPath(device, pass, true, error)) << error;
        auto* gfx = static_cast<host::NullGfx*>(PCPlatform::HostGfx());
        std::unique_ptr<drawtest::DrawScene> scene = drawtest::MakeScene("rendertarget");
        ASSERT_TRUE(scene->DrawFrame());
        gfx->setLogging(true);
        ASSERT_TRUE(scene->DrawFrame());
        const std::vector<std::string> before = draws(gfx->log());
        gfx->forceDeviceLoss();
        gfx->clearLog();
        EXPECT_FALSE(scene->DrawFrame()) << "the lost device draws nothing";
        EXPECT_EQ(draws(gfx->log()), std::vector<std::string>{});
        ASSERT_TRUE(scene->DrawFrame());
        std::vector<std::string> resets;
        for (const std::string& l : gfx->log())
            if (l.rfind("reset", 0) == 0)
                resets.push_back(l);
        EXPECT_EQ(resets, std::vector<std::string>{"reset 128x128 fmt 21 windowed"});
        // The frame after the reset draws what the one before it drew.
        gfx->clearLog();
        ASSERT_TRUE(scene->DrawFrame());
        EXPECT_EQ(draws(gfx->log()), before);
    }
}

// The same on GL: the picture after the repair is the picture before the loss.
TEST(DrawScenes, ADeviceLossLeavesTheSamePictureOnGL)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvt-drawloss-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto read = [](const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (int pass = 0; pass < 4; ++pass)
    {
        SCOPED_TRACE(std::string(pass & 1 ? "shaders" : "fixed") + (pass & 2 ? " rtt" : ""));
        drawtest::DrawDevice device;
        std::string error;
        if (!OpenOnPath(device, pass, false, error))
        {
            std::filesystem::remove_all(dir);
            GTEST_SKIP() << "no GL device: " << error;
        }
        std::unique_ptr<drawtest::DrawScene> scene = drawtest::MakeScene("rendertarget");
        ASSERT_TRUE(scene->DrawFrame());
        ASSERT_TRUE(device.WriteFrame((dir / "before.png").string(), error)) << error;
        PCPlatform::HostGfx()->forceDeviceLoss();
        EXPECT_FALSE(scene->DrawFrame());
        ASSERT_TRUE(scene->DrawFrame());
        ASSERT_TRUE(device.WriteFrame((dir / "after.png").string(), error)) << error;
        const std::string before = read(dir / "before.png");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read(dir / "after.png"), before);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
