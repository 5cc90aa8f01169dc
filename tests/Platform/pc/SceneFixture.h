// The scene on the null back end: a windowed device from a profile, both managers and Scene::Init
// on the RENDER heap; everything taken down after.
#pragma once

#include "Platform/pc/PlatformFixture.h"

#include "Host/GfxStates.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCStateCache.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"
#include "support/DebugPrintCapture.h"

#include <algorithm>
#include <string>
#include <vector>

// Brings up a windowed 128 by 128 device on the null back end with the scene layer over it, and
// gives tests short ways to make regions, materials and quads. A test calls Start, which creates
// the device, the texture manager, the material manager and the scene in that order and then
// empties the call log. The helpers feed the scene, and Lines and Count read back what the device
// was asked to do. TearDown undoes the set-up in reverse.
class SceneTest : public PlatformTest
{
protected:
    void TearDown() override
    {
        // A test that never called Start, or whose Start stopped at a failed assertion, has no
        // scene to shut down.
        if (Scene::Initialised())
        {
            RenderRegionManager::ReleaseRegionTargets();
            Scene::Shutdown();
        }
        EngineMaterialManager::Close();
        EngineTextureManager::Close();
        PlatformTest::TearDown();
    }

    // shaders: the vertex-program path; frameTexture: the frame drawn through the frame texture.
    void Start(const host::NullGfxProfile& profile = GfxProfileBuilder::Standard(), bool shaders = false,
               bool frameTexture = false)
    {
        Host(profile);
        Screen().shaders = shaders ? 1 : 0;
        Screen().forceShaders = shaders ? 1 : 0;
        Screen().renderToTexture = frameTexture ? 1 : 0;
        Screen().width = 128;
        Screen().height = 128;
        ASSERT_EQ(PCScreen::CreateDevice(), host::kGfxOk);
        dev = gfx->device();
        ASSERT_TRUE(EngineTextureManager::Init(Heap()));
        EngineMaterialManager::Init(Heap());
        ASSERT_TRUE(Scene::Init(Heap()));
        // Set-up makes device calls of its own; without this they would be counted with those of
        // the test.
        gfx->clearLog();
    }
    static IMemory* Heap() { return HeapManager::GetHeap(HEAP_RENDER); }

    // "fullscreen" over the back buffer, cleared, made current.
    int FullScreen(std::uint32_t flags = 0x16)
    {
        const int h = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, flags, 0, 48, 512, 512);
        RenderRegionManager::SetActiveRenderRegion(h);
        return h;
    }
    MaterialHandle Material(int layer, std::uint32_t user = 0, int blend = 1)
    {
        // Registered on first use and then shared by the test's materials. A test that calls Start
        // a second time must set tex back to nullptr, since the old handle went with its manager.
        if (!tex)
            tex = EngineTextureManager::Register_DynamicTexture("scene", 1);
        const MaterialHandle m =
            EngineMaterialManager::Register_Material(tex, layer, user, __FILE__, __LINE__);
        EngineMaterialManager::Set_BlendMode(m, blend);
        return m;
    }
    // A quad of engine vertices, clockwise on screen (top-left, bottom-left, bottom-right,
    // top-right), built and committed.
    Primitive* Quad(float x0, float y0, float x1, float y1, std::uint32_t colour = 0xFF808080u,
                    std::uint32_t format = kEnginePosition | kEngineColour | kEngineTexCoords)
    {
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, format);
        EngineVertex v[4] = {};
        const float xs[4] = {x0, x0, x1, x1};
        const float ys[4] = {y0, y1, y1, y0};
        for (int i = 0; i < 4; ++i)
        {
            v[i].x = xs[i];
            v[i].y = ys[i];
            v[i].colour = colour;
            // Corners 0 to 3 get (0, 0), (0, 1), (1, 1) and (1, 0), following the positions round
            // the quad.
            v[i].u = i >= 2 ? 1.0f : 0.0f;
            v[i].v = i == 1 || i == 2 ? 1.0f : 0.0f;
        }
        Scene::DrawQuad(v, b);
        Scene::CommitVertices();
        return b.primitive;
    }
    // Searching backwards from position 0 can match only at the start of a line, so this is a
    // prefix test: "drawPrimitive" does not pick up "drawIndexedPrimitive".
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : gfx->log())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    int Count(const std::string& prefix) const { return static_cast<int>(Lines(prefix).size()); }

    host::NullGfxDevice* dev = nullptr;
    TextureHandle tex = nullptr;
};
