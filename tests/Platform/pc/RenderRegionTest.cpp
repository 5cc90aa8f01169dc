// Render regions: creation by name, coordinate spaces, acquisition, the target pool, activation
// and the refusals of bad handles, bad sizes and failed targets.
#include "Platform/pc/SceneFixture.h"

#include <cmath>

using namespace host;

namespace
{

// Adds nothing to SceneTest; it only gives these tests a suite name of their own.
class RenderRegions_ : public SceneTest
{
};

} // namespace

TEST_F(RenderRegions_, NamesFindTheirSlotWithoutRegardToCase)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    const int a = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, 0x06, 0, 48, 0, 0);
    RenderTarget* first = RenderRegionManager::Region(a)->target;
    EXPECT_EQ(RenderRegionManager::FindRegion("FullScreen"), a);
    // Within one frame a target stays claimed, so the second call cannot have the first target
    // back although the slot is the same. CreatedThisFrame counts calls and not slots, hence 2.
    const int again = RenderRegionManager::CreateRegion("FULLSCREEN", 0, 0, 64, 64, 0x06, 0, 48, 0, 0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(RenderRegionManager::Region(a)->width, 64) << "the second call overwrites the geometry";
    EXPECT_NE(RenderRegionManager::Region(a)->target, first) << "and takes another target";
    EXPECT_EQ(RenderRegionManager::Region(a)->backgroundColour, 0xFFFFFFFFu);
    EXPECT_EQ(RenderRegionManager::CreatedThisFrame(), 2);
    Scene::End();
}

TEST_F(RenderRegions_, CoordinateSpacesAndProjections)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    const int parent = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 800, 600, 0x36, 0, 48, 512, 512);
    const RenderRegion* p = RenderRegionManager::Region(parent);
    // The scale is the region's size over its coordinate space: 800 / 512 = 1.5625 and 600 / 512 =
    // 1.171875.
    EXPECT_FLOAT_EQ(p->scaleX, 1.5625f);
    EXPECT_FLOAT_EQ(p->scaleY, 1.171875f);
    const int child =
        RenderRegionManager::CreateRegion("top_split", 10, 20, 800, 300, 0x01, 6, 48, 0, 0, parent);
    const RenderRegion* c = RenderRegionManager::Region(child);
    // Called with a space of 0 x 0, the child gets one chosen for it: 512 x 256 for its 800 x 300,
    // so its x scale is again 800 / 512.
    EXPECT_EQ(c->targetWidth, 512);
    EXPECT_EQ(c->targetHeight, 256);
    EXPECT_FLOAT_EQ(c->scaleX, 1.5625f);
    EXPECT_EQ(c->target, p->target) << "a child shares its parent's target";
    EXPECT_EQ(c->x, 10);
    EXPECT_EQ(c->parent, p);
    // The pixel projection maps the coordinate space onto -1..1 with y down, z to z/2 + 1/2.
    const Matrix44& px = *RenderRegionManager::PixelProjection(parent);
    // The corner (512, 512) is the right and lower edge of the space, hence 1 and -1; z = 1 gives
    // 1/2 + 1/2 = 1.
    float in[3] = {512.0f, 512.0f, 1.0f};
    float out[4] = {};
    Scene::TransformPointAndVector(out, nullptr, px, in, nullptr);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], -1.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    Matrix44 got;
    RenderRegionManager::SetRegionPerspective(parent, &got, 60.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    Matrix44 want;
    // Built by hand with 60 degrees in radians and the far plane already at 9000. The region must
    // also keep the matrix that it hands out, which Projection reads back.
    Matrix44_SetPerspectiveFovLH(want, 60.0f * 0.0174533f, 4.0f / 3.0f, 1.0f, 9000.0f);
    EXPECT_FLOAT_EQ(got.m[2][2], want.m[2][2]) << "a far of 1000 is raised to 9000";
    EXPECT_FLOAT_EQ(RenderRegionManager::Projection(parent)->m[3][2], want.m[3][2]);
    Scene::End();
}

TEST_F(RenderRegions_, PooledTargetsAreClaimedOncePerFrameAndReused)
{
    Start();
    RenderTarget* seen[2] = {};
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_TRUE(Scene::Begin());
        // Two regions of equal size and flags in one frame cannot share a target, so the pool
        // grows to two. The next frame starts with both unclaimed, and the same order of calls
        // finds the same two again.
        const int a = RenderRegionManager::CreateRegion("a", 0, 0, 64, 64, 0x46, 6, 48, 0, 0);
        const int b = RenderRegionManager::CreateRegion("b", 0, 0, 64, 64, 0x46, 6, 48, 0, 0);
        RenderTarget* ta = RenderRegionManager::Region(a)->target;
        RenderTarget* tb = RenderRegionManager::Region(b)->target;
        EXPECT_NE(ta, tb);
        if (frame == 0)
        {
            seen[0] = ta;
            seen[1] = tb;
            EXPECT_EQ(Count("createDepthStencilSurface ds"), 2) << "texture targets have their own depth";
        }
        else
        {
            EXPECT_EQ(ta, seen[0]);
            EXPECT_EQ(tb, seen[1]);
        }
        Scene::End();
    }
    // The depth surfaces made with the pooled targets must go together with them.
    RenderRegionManager::ReleaseRegionTargets();
    EXPECT_EQ(RenderRegionManager::Pool(), nullptr);
    EXPECT_TRUE(gfx->liveDepthSurfaces.empty());
}

TEST_F(RenderRegions_, AcquisitionKeepsASlotAcrossFrames)
{
    Start();
    // Each acquire adds a reference, also under another spelling, so two releases are needed; only
    // the last one returns true and frees the name. No scene is open here: acquisition does not
    // need Scene::Begin.
    const int h = RenderRegionManager::AcquireRegion("groper");
    ASSERT_GE(h, 0);
    EXPECT_EQ(RenderRegionManager::AcquireRegion("GROPER"), h);
    EXPECT_FALSE(RenderRegionManager::ReleaseRegion(h));
    EXPECT_EQ(RenderRegionManager::FindRegion("groper"), h) << "one reference left";
    EXPECT_TRUE(RenderRegionManager::ReleaseRegion(h));
    EXPECT_EQ(RenderRegionManager::FindRegion("groper"), -1);
    EXPECT_FALSE(RenderRegionManager::ReleaseRegion(h));
    EXPECT_FALSE(RenderRegionManager::ReleaseRegion(-1));
}

TEST_F(RenderRegions_, RefusalsChangeNothing)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    DebugPrintCapture messages;
    const std::string longName(65, 'x');
    // Fills slots 0 to 5, after which none is free. The rows below that name r0 would overwrite a
    // live region if a check came too late, so its width and flags are looked at after each row.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(RenderRegionManager::CreateRegion(("r" + std::to_string(i)).c_str(), 0, 0, 8, 8, 0x10, 0,
                                                    48, 0, 0),
                  i);
    struct Bad
    {
        const char* what;
        const char* name;
        int w;
        std::uint32_t flags;
        int tw;
        int parent;
        const char* message;
    };
    const Bad kBad[] = {
        {"a seventh region", "r6", 8, 0x10, 0, -1,
         "RenderRegionManager::AllocateRegionHandle - FATAL out of regions\n"},
        {"zero width", "r0", 0, 0x10, 0, -1, nullptr},
        {"no name", nullptr, 8, 0x10, 0, -1, nullptr},
        {"a name of 65 characters", longName.c_str(), 8, 0x10, 0, -1, nullptr},
        {"an explicit space of 0", "r0", 8, 0x30, 0, -1, "coordinate space 0 x 8 refused"},
        {"a parent not in use", "r0", 8, 0x01, 0, 5 + 1, "is not in use"},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        messages.clear();
        EXPECT_EQ(RenderRegionManager::CreateRegion(c.name, 0, 0, c.w, 8, c.flags, 0, 48, c.tw, 8, c.parent),
                  -1);
        if (c.message)
        {
            EXPECT_EQ(messages.count(c.message), 1);
        }
        EXPECT_EQ(RenderRegionManager::Region(0)->width, 8);
        // The flags are the low 20 bits of the field; the mask cuts off what lies above.
        EXPECT_EQ(RenderRegionManager::Region(0)->flagsAndCount & 0xFFFFF, 0x10u);
    }
    EXPECT_EQ(RenderRegionManager::InUseMask(), 0x3Fu);
    // Bad handles print and change nothing; the projections still fill out.
    for (int h : {-1, 6, 1000})
    {
        SCOPED_TRACE(h);
        messages.clear();
        const int current = RenderRegionManager::CurrentRegion();
        RenderRegionManager::SetActiveRenderRegion(h);
        RenderRegionManager::ActivateRegion(h);
        Matrix44 out{};
        // The matrix is filled in even for a bad handle: 2 / 2 = 1 for the ortho width, and 90
        // degrees gives 1 / tan(45) = 1. With the two activations above, that makes four messages.
        EXPECT_EQ(RenderRegionManager::SetRegionOrtho(h, &out, 2.0f, 2.0f, 1.0f, 0, 0, 0), &out);
        EXPECT_FLOAT_EQ(out.m[0][0], 1.0f);
        EXPECT_EQ(RenderRegionManager::SetRegionPerspective(h, &out, 90.0f, 1.0f, 1.0f, 100.0f), &out);
        EXPECT_NEAR(out.m[1][1], 1.0f, 1e-5f);
        EXPECT_EQ(messages.count("bad region handle"), 4);
        EXPECT_EQ(RenderRegionManager::CurrentRegion(), current);
        EXPECT_FALSE(RenderRegionManager::ReleaseRegion(h));
    }
    Scene::End();
    ASSERT_TRUE(Scene::Begin());
    messages.clear();
    RenderRegionManager::SetActiveRenderRegion(0);
    EXPECT_TRUE(messages.has(
        "RenderRegionManager::SetActiveRenderRegion - attempt to activate region that is not in use\n"))
        << "a region of the last frame is not in use in this one";
    Scene::End();
}

TEST_F(RenderRegions_, ATargetTheDeviceCannotMakeRefusesTheRegion)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    DebugPrintCapture messages;
    // Counted from what was already created, so the next texture is the one that fails. Nothing
    // may remain of the attempt: no slot in use and no target in the pool.
    gfx->profile().failTextureAt = gfx->textureCreates + 1;
    EXPECT_EQ(RenderRegionManager::CreateRegion("rt", 0, 0, 64, 64, 0x46, 6, 48, 0, 0), -1);
    EXPECT_EQ(messages.count("cannot make a 64 x 64 target"), 1);
    EXPECT_EQ(RenderRegionManager::InUseMask(), 0u);
    EXPECT_EQ(RenderRegionManager::Pool(), nullptr);
    // Now the texture succeeds and its depth surface fails, and the half-made target must not get
    // into the pool.
    gfx->profile().failCreateAt = gfx->creates + 1; // the depth surface
    EXPECT_EQ(RenderRegionManager::CreateRegion("rt", 0, 0, 64, 64, 0x46, 6, 48, 0, 0), -1);
    EXPECT_EQ(RenderRegionManager::Pool(), nullptr);
    // Both failures are spent, and handle 0 shows that they used up no slot.
    EXPECT_EQ(RenderRegionManager::CreateRegion("rt", 0, 0, 64, 64, 0x46, 6, 48, 0, 0), 0);
    Scene::End();
}

TEST_F(RenderRegions_, ActivationSetsTargetViewportAndIdentities)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    const int rt = RenderRegionManager::CreateRegion("rt", 0, 0, 64, 32, 0x46, 6, 48, 0, 0);
    const int full = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, 0x16, 0, 48, 0, 0);
    const int child = RenderRegionManager::CreateRegion("child", 8, 16, 32, 32, 0x01, 6, 48, 0, 0, full);
    gfx->clearLog();
    RenderRegionManager::ActivateRegion(rt);
    EXPECT_EQ(dev->currentTarget(), RenderRegionManager::Region(rt)->target->surface);
    EXPECT_EQ(dev->currentDepth(), RenderRegionManager::Region(rt)->target->depthSurface);
    RenderRegionManager::ActivateRegion(child);
    // The device may report the back buffer as null or by its pointer; both count, since the child
    // draws to the target of `full`.
    EXPECT_TRUE(dev->currentTarget() == nullptr || dev->currentTarget() == PCScreen::BackBuffer())
        << "the back buffer";
    EXPECT_EQ(dev->viewport().x, 8u);
    EXPECT_EQ(dev->viewport().y, 16u);
    EXPECT_EQ(dev->viewport().width, 32u);
    EXPECT_EQ(RenderRegionManager::CurrentRegion(), child);
    // The child has already bound the target it shares with `full`, so going on to `full` must
    // leave this number as it is.
    const int targets = Count("setRenderTarget");
    RenderRegionManager::ActivateRegion(full);
    EXPECT_EQ(Count("setRenderTarget"), targets) << "the same target is not set again";
    Scene::End();
}
