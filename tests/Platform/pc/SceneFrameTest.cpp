// One fixture frame through the whole draw road on the null back end, against its golden call
// log: two regions, three materials in two layers, screen-space, 3D, lit and coloured records,
// and one render-target texture used by two materials. KVT_UPDATE_GOLDEN=1 writes the log anew.
#include "Platform/pc/SceneFixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace host;

namespace
{

// Draws one fixed frame and checks the device calls it leads to. Materials registers a target
// texture and three materials, two of which sample that texture. Draw fills an off-screen region
// with the first material, attaches the region to the texture, and then draws the full-screen
// region that shows it. The tests compare the call log, count the copies from region to texture,
// and look at the links between pooled targets and textures.
class SceneFrame : public SceneTest
{
protected:
    struct Frame
    {
        MaterialHandle a, b, c;
        TextureHandle target;
    };
    Frame Materials()
    {
        Frame f{};
        f.target = EngineTextureManager::Register_DynamicTexture("rtt", 1);
        f.a = Material(0, 1);
        f.b = EngineMaterialManager::Register_Material(f.target, 1, 2, __FILE__, __LINE__);
        f.c = EngineMaterialManager::Register_Material(f.target, 1, 3, __FILE__, __LINE__);
        EngineMaterialManager::Set_BlendMode(f.b, 2);
        EngineMaterialManager::Set_BlendMode(f.c, 7);
        return f;
    }
    void Draw(const Frame& f, int kind = 0)
    {
        ASSERT_TRUE(Scene::Begin());
        const int rt = RenderRegionManager::CreateRegion("rt", 0, 0, 64, 64, 0x46, 6, 48, 0, 0);
        ASSERT_TRUE(EngineTextureManager::AttachRegionTarget(f.target, rt, 0));
        // Set after the target is attached and before the frame ends. 0 leaves the kind that
        // registration gave the texture.
        if (kind)
            f.target->kind = static_cast<std::uint8_t>(kind);
        RenderRegionManager::SetActiveRenderRegion(rt);
        Scene::AddDrawRecordColour(f.a, Quad(0, 0, 32, 64), Scene::IdentityMatrix(), 0x80000080u,
                                   kRecordScreenSpace);
        const int full = FullScreen();
        LightSet lights{};
        lights.ambient[0] = lights.ambient[1] = lights.ambient[2] = 0.4f;
        lights.colour[0][0] = lights.colour[0][1] = lights.colour[0][2] = 1.2f;
        lights.direction[0][2] = -1.0f;
        Matrix44 view = Matrix44_Identity();
        view.m[3][2] = 0.5f;
        Scene::AddDrawRecord(f.a, Quad(0, 0, 0.5f, 0.5f), Scene::PushMatrix(view), 0);
        Scene::AddDrawRecordFlag4(f.a, Quad(0, 0, 0.5f, 0.5f, 0xFF808080u, kEnginePosition | kEngineNormal),
                                  Scene::PushMatrixAndLights(view, lights), 0);
        Scene::AddDrawRecordScreen(f.b, Quad(0, 0, 128, 128), 0);
        Scene::AddDrawRecordScreen(f.c, Quad(64, 64, 128, 128), kRecordNoCull);
        // The off-screen region is created first in the frame, so the full-screen one must get
        // handle 1.
        ASSERT_EQ(full, 1);
        Scene::End();
    }
};

} // namespace

TEST_F(SceneFrame, MatchesItsGoldenCallLog)
{
    Start();
    const Frame f = Materials();
    Draw(f);
    // The first frame also creates what later frames reuse, so it is drawn only to warm up. The
    // golden log holds the second frame alone.
    gfx->clearLog();
    Draw(f);
    std::string got;
    for (const std::string& l : gfx->log())
        got += l + "\n";
    const std::filesystem::path golden =
        std::filesystem::path(KVT_TEST_SOURCE_DIR) / "Platform" / "pc" / "golden" / "scene_frame.log";
    // Skipping after the write keeps an update run from passing as a comparison. Both the write
    // here and the read below are binary, so line ends are compared byte for byte.
    if (std::getenv("KVT_UPDATE_GOLDEN"))
    {
        std::ofstream(golden, std::ios::binary) << got;
        GTEST_SKIP() << "written " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, want);
}

TEST_F(SceneFrame, ARenderTargetTextureIsRefreshedOncePerFrame)
{
    Start();
    const Frame f = Materials();
    Draw(f);
    EXPECT_NE(f.target->deviceTexture, nullptr) << "the texture shows a copy of the region";
    gfx->clearLog();
    Draw(f);
    // One copy quad for the texture of two materials.
    EXPECT_EQ(Count("drawPrimitive 5 0 2"), 1);
    // One per draw record: one in the off-screen region and four in the full-screen one.
    EXPECT_EQ(Count("drawIndexedPrimitive"), 5);
}

TEST_F(SceneFrame, ABlurredTargetAddsFourShiftedPasses)
{
    for (bool shaders : {false, true})
    {
        SCOPED_TRACE(shaders ? "programs" : "fixed");
        Start(GfxProfileBuilder::Standard(), shaders);
        const Frame f = Materials();
        Draw(f, 3);
        // The plain copy and the four shifted ones.
        EXPECT_EQ(Count("drawPrimitive 5 0 2"), 5);
        auto* quad = static_cast<NullGfxVertexBuffer*>(static_cast<GfxVertexBuffer*>(PCScreen::QuadBuffer()));
        ASSERT_NE(quad, nullptr);
        float x0 = 0;
        // The buffer holds the corners of the pass written last. The first vertex starts with x
        // and then y, so y is read from byte 4.
        std::memcpy(&x0, quad->bytes().data(), 4);
        const float shift = shaders ? -1.0f : 0.0f; // the last pass moves up, not across
        EXPECT_FLOAT_EQ(x0, shift);
        float y0 = 0;
        std::memcpy(&y0, quad->bytes().data() + 4, 4);
        EXPECT_FLOAT_EQ(y0, shaders ? 1.0f + 5.0f / 64.0f : -1.5f);
        // Each round needs a new device, so the fixture is taken down and set up by hand. The
        // closing SetUp leaves the state that the framework's own TearDown expects after the last
        // round.
        SceneTest::TearDown();
        PlatformTest::SetUp();
        tex = nullptr;
    }
}

TEST_F(SceneFrame, UnregisteringATextureAPooledTargetShowsLeavesNoLinkToIt)
{
    Start();
    Frame f = Materials();
    Draw(f);
    // Kept for comparing addresses only. After the texture is unregistered this pointer must not
    // be read through.
    const EngineTexture* gone = f.target;
    int showing = 0;
    for (RenderTarget* t = RenderRegionManager::Pool(); t; t = t->next)
        showing += t->shownBy == gone;
    ASSERT_EQ(showing, 1) << "the refresh left a pooled target showing through the texture";
    // The two materials that use the texture go first, so that nothing holds it when it is
    // unregistered. Material a uses another texture and can stay.
    EngineMaterialManager::UnRegister_Material(&f.b);
    EngineMaterialManager::UnRegister_Material(&f.c);
    ASSERT_TRUE(EngineTextureManager::UnRegister_Texture(&f.target));
    for (RenderTarget* t = RenderRegionManager::Pool(); t; t = t->next)
        EXPECT_NE(t->shownBy, gone);
    // Releasing the pool (as before a reset) must not write through a stale link.
    RenderRegionManager::ReleaseRegionTargets();
    EXPECT_EQ(RenderRegionManager::Pool(), nullptr);
}
