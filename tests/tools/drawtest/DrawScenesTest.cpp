// The conformance scenes on the null device: each draws its frame through the queue with no
// message from the renderer or the managers, and queues the draws it describes.
#include "DrawDevice.h"
#include "DrawScenes.h"
#include "Host/Null/NullGfx.h"
#include "Platform/pc/PCPlatform.h"
#include "support/DebugPrintCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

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
            drawtest::DeviceOptions options;
            options.null = true;
            options.shaders = pass & 1;
            options.renderToTexture = pass & 2;
            ASSERT_TRUE(device.Open(options, error)) << error;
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

} // namespace
