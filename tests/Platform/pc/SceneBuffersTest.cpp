// Dynamic vertex and index pools, the static buffer tables, failed allocations and the release
// of device resources around a reset.
#include "Platform/pc/SceneFixture.h"

using namespace host;

namespace
{

class SceneBuffers : public SceneTest
{
protected:
    // Reserves n vertices of an engine format with m indices straight in the pools.
    Primitive* Reserve(std::uint32_t engine, std::uint32_t n, std::uint32_t m, bool* ok = nullptr)
    {
        // Builds a primitive without the fixture's Quad, so a test picks the engine format and the
        // exact counts. The result is in `ok`; the primitive is returned even when the reservation
        // fails, so a test can look at what was left in it.
        Primitive* p = Scene::AllocPrimitive();
        std::uint16_t base = 0;
        const bool r = Scene::ReserveVertices(1, &base, p, n, m, m ? 0 : 1, engine);
        if (ok)
            *ok = r;
        // The caller writes what it reserved, which moves the pools' write positions on.
        if (r)
        {
            // The size uses the stride that the reservation put in the primitive, for example 4
            // vertices of 24 bytes make 96 zero bytes.
            const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * p->stride, 0);
            const std::vector<std::uint16_t> indices(m, 0);
            EXPECT_TRUE(Scene::WriteVertexBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
            if (m)
            {
                EXPECT_TRUE(Scene::WriteIndices(indices.data(), m));
            }
        }
        return p;
    }
};

} // namespace

TEST_F(SceneBuffers, StaticSlotsAreHandedOutLowestFirstAndReusedLastFreedFirst)
{
    Start();
    EXPECT_EQ(Scene::CreateVertexBuffer(64, false), 0);
    EXPECT_EQ(Scene::CreateVertexBuffer(64, false), 1);
    EXPECT_TRUE(Scene::ReleaseVertexBuffer(0));
    EXPECT_FALSE(Scene::ReleaseVertexBuffer(0)) << "already empty";
    // 0x10000 is 65,536, far past the 4096 slots of the table.
    EXPECT_FALSE(Scene::ReleaseVertexBuffer(0x10000));
    EXPECT_EQ(Scene::CreateVertexBuffer(64, false), 0);
    // Hands out 0 to 4093, starting at 0 although vertex slots 0 and 1 are taken: the index table
    // counts by itself. Two more calls then fill its 4096 slots.
    for (int i = 2; i < 4096; ++i)
        ASSERT_EQ(Scene::CreateIndexBuffer(16, false), i - 2);
    EXPECT_EQ(Scene::CreateIndexBuffer(16, false), 4094);
    EXPECT_EQ(Scene::CreateIndexBuffer(16, false), 4095);
    EXPECT_EQ(Scene::CreateIndexBuffer(16, false), -1) << "the 4097th";
    EXPECT_EQ(Lines("createVertexBuffer vb2 64 0 0 1").size(), 1u)
        << "managed, no usage (vb1 is the quad buffer)";
}

TEST_F(SceneBuffers, StridesPickTheirPoolClass)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    struct Case
    {
        std::uint32_t engine;
        std::uint32_t stride;
        std::uint32_t cls;
    };
    const Case kCases[] = {{kEnginePosition | kEngineColour, 16, 0},
                           {kEnginePosition | kEngineTexCoords, 20, 1},
                           {kEnginePosition | kEngineColour | kEngineTexCoords, 24, 2}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.stride);
        Primitive* p = Reserve(c.engine, 4, 6);
        EXPECT_EQ(p->stride, c.stride);
        // The handle keeps the pool class plus one in bits 16 and 17 and the pool's number from
        // bit 18 up, so class 2 in its first pool gives 3 << 16.
        EXPECT_EQ((p->vertexBuffer >> 16) & 3, c.cls + 1);
        EXPECT_EQ(p->vertexBuffer >> 18, 0u);
        // The same index handle is expected for all three strides: the vertex class has no part in
        // it.
        EXPECT_EQ(p->indexBuffer, 1u << 16);
    }
    // 16,384 vertices of 16 bytes fill a default class-0 pool; one more goes to a second pool.
    Primitive* full = Reserve(kEnginePosition | kEngineColour, 16384 - 4, 0);
    // The first case already wrote 4 vertices of class 0, so these 16,380 end exactly at 16,384
    // and still fit pool 0. This relies on Reserve writing what it reserves.
    EXPECT_EQ(full->vertexBuffer >> 18, 0u);
    EXPECT_EQ(full->firstVertex, 4u);
    EXPECT_EQ(Reserve(kEnginePosition | kEngineColour, 1, 0)->vertexBuffer >> 18, 1u);
    // A request above the default size makes a pool of exactly its size.
    Reserve(kEnginePosition | kEngineColour, 0x30000, 0);
    // 0x30000 is 196,608 vertices, and times 16 bytes that is 3,145,728.
    EXPECT_NE(Lines("createVertexBuffer").back().find(" 3145728 "), std::string::npos);
    Scene::End();
}

TEST_F(SceneBuffers, FailedAllocationsLeaveNothingToDraw)
{
    Start();
    const MaterialHandle m = Material(1);
    struct Case
    {
        const char* what;
        int failAt; // creations after the first frame's
        std::uint32_t indices;
    };
    const Case kCases[] = {{"no vertex pool", 1, 6}, {"no index pool", 2, 6}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts without pools. The next creation is then the vertex pool and the one
        // after it the index pool, so creates + 1 and creates + 2 choose which of them fails.
        Scene::ReleaseDynamicPools();
        gfx->profile().failCreateAt = gfx->creates + c.failAt;
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        DebugPrintCapture messages;
        bool ok = true;
        // 24-byte vertices have one pool class only.
        Primitive* p = Reserve(kEnginePosition | kEngineColour | kEngineTexCoords, 4, c.indices, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(p->primitiveCount, 0);
        EXPECT_EQ(Scene::VertexWrite(), nullptr);
        EXPECT_EQ(Scene::IndexWrite(), nullptr);
        const std::uint8_t bytes[16] = {};
        EXPECT_FALSE(Scene::WriteVertexBytes(bytes, 16));
        EXPECT_EQ(messages.count("the primitive is not drawn"), 1);
        p->primitiveCount = 2; // even a caller that sets its counts is not drawn
        Scene::AddDrawRecordScreen(m, p, 0);
        // The log is cleared just before End, so the count covers the queue's own draws.
        gfx->clearLog();
        Scene::End();
        EXPECT_EQ(Count("drawIndexedPrimitive"), 0);
        gfx->profile().failCreateAt = 0;
    }
}

TEST_F(SceneBuffers, AResetWaitsForTheDefaultResourcesToGo)
{
    Start(GfxProfileBuilder::Standard(), false, true);
    ASSERT_TRUE(PCScreen::HasFrameTexture());
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    RenderRegionManager::CreateRegion("rt", 0, 0, 64, 64, 0x46, 6, 48, 0, 0);
    Scene::AddDrawRecordScreen(Material(1), Quad(0, 0, 10, 10), 0);
    Scene::End();
    GfxPresentParams params = PCScreen::PresentParams();
    EXPECT_NE(dev->reset(params), kGfxOk) << "pools, the quad buffer, targets and the frame texture live";
    // The order is release, reset, restore: the first reset above is refused while default
    // resources live, and the restore needs the device that the second one brings back.
    PCScreen::ReleaseDeviceResources();
    params = PCScreen::PresentParams();
    EXPECT_EQ(dev->reset(params), kGfxOk);
    EXPECT_TRUE(gfx->liveVertexBuffers.empty());
    EXPECT_TRUE(gfx->liveDepthSurfaces.empty());
    ASSERT_EQ(PCScreen::RestoreDeviceResources(), kGfxOk);
    EXPECT_TRUE(PCScreen::HasFrameTexture());
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    gfx->clearLog();
    Scene::AddDrawRecordScreen(Material(1), Quad(0, 0, 10, 10), 0);
    // Quad reserves its vertices after the log was cleared, so the one creation counted is its
    // vertex pool; the restore's own creations came before.
    EXPECT_EQ(Count("createVertexBuffer"), 1) << "pools come back on demand";
    Scene::End();
    EXPECT_EQ(Count("drawIndexedPrimitive"), 1);
}
