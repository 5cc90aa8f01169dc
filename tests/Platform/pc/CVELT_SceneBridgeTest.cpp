// The front-end bridge: snapshots of the kit's lists, matching by id, blending at the render
// time, light maps into the renderer's slots, puppet poses, and the kit's counts and indices
// clamped or checked.
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/CVELT_SceneBridge.h"

#include "EventSystem/Router.h"
#include "Memory/HeapManager.h"
#include "support/DrawListBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Fixture that plays the kit on one side and the renderer's subscribers on the other: Publish()
// raises a list, SyncAt() runs one render step, and the events the bridge sends back are collected
// in lists and poses.
class SceneBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeapManager::Get().Init());
        // The router takes its memory from the system heap, so the heap has to be up before it,
        // and TearDown() closes the two in the opposite order.
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        Router::RegisterEventType<CVELT_DrawListEvent>();
        bridge.Reset();
        velt.Reset();
        bridge.SetClock(&clock);
        bridge.Init();
        bridge.Subscribe();
        Router::Subscribe<CVELT_InterpolatedDrawListEvent>(this, &SceneBridge::OnList);
        Router::Subscribe<CVELT_PuppetPoseEvent>(this, &SceneBridge::OnPose);
    }
    void TearDown() override
    {
        bridge.Unsubscribe();
        // The bridge is a singleton that outlives the fixture, so it must let go of the clock,
        // which is a member here.
        bridge.SetClock(nullptr);
        bridge.Reset();
        velt.Reset();
        Router::Shutdown();
        HeapManager::Get().Shutdown();
    }

    // The kit publishes a list at game time ms.
    void Publish(const DrawListBuilder& b, std::uint64_t ms)
    {
        // The bridge stamps the snapshot with this time while the event is being raised, so the
        // clock has to be set first.
        clock.snapshotMs = ms;
        Router::Raise(CVELT_DrawListEvent{b.get()});
    }
    // A render step at ms.
    const CVELT_DrawList* SyncAt(std::uint64_t ms)
    {
        clock.renderMs = ms;
        // Cleared so that a step that publishes nothing returns null instead of the list of an
        // earlier step. What is returned is the pointer from the event, not a copy; read it before
        // the next step.
        lists.clear();
        poses.clear();
        bridge.Sync();
        return lists.empty() ? nullptr : lists.back();
    }
    void OnList(CVELT_InterpolatedDrawListEvent* e) { lists.push_back(e->list); }
    void OnPose(CVELT_PuppetPoseEvent* e) { poses.push_back(*e); }

    CVELT_SceneBridge& bridge = CVELT_SceneBridge::Get();
    CVELT_RenderComponent& velt = CVELT_RenderComponent::Get();
    BridgeClock clock;
    std::vector<const CVELT_DrawList*> lists;
    std::vector<CVELT_PuppetPoseEvent> poses;
};

} // namespace

TEST_F(SceneBridge, NothingIsPublishedBeforeTheFirstListWhichIsThenTakenUnblended)
{
    EXPECT_EQ(SyncAt(10), nullptr);
    DrawListBuilder a;
    CVELT_DrawSprite& s = a.Sprite(7, 100.0f, 50.0f, 16.0f, 8.0f, 3);
    // Published positions are relative to the layer: 100 - 20 = 80 and 50 - 10 = 40.
    s.layer.x = 20;
    s.layer.y = 10;
    s.colour[1] = 0.25f;
    Publish(a, 42);
    EXPECT_EQ(bridge.Header(bridge.Current()).timeMs, 42u);
    // Only the newer snapshot is valid: t = 1 at any render time.
    const CVELT_DrawList* out = SyncAt(0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->spriteCount, 1);
    EXPECT_EQ(out->sprites[0].x, 80.0f);
    EXPECT_EQ(out->sprites[0].y, 40.0f);
    EXPECT_EQ(out->sprites[0].colour[1], 0.25f);
    EXPECT_EQ(out->sprites[0].material, 3);
    // A new run starts empty: the old list is not published again.
    bridge.Shutdown();
    bridge.Init();
    EXPECT_EQ(SyncAt(10), nullptr);
}

// The snapshots lie 42 ms apart and the render time 21 ms after the first, so t is 0.5. Sprite 2
// exists in the older list alone and disappears; sprite 3 exists in the newer alone and is taken
// as it is.
TEST_F(SceneBridge, MatchedRecordsBlendAtTheRenderTimeAndTakeTheRestFromTheNewer)
{
    DrawListBuilder a;
    CVELT_DrawSprite& sa = a.Sprite(1, 0.0f, 0.0f, 10.0f, 10.0f, 5);
    sa.layer.x = 10; // the older record's own layer origin is subtracted
    sa.flags = 0x4000;
    a.Sprite(2, 300.0f, 300.0f, 1.0f, 1.0f);
    CVELT_DrawText& ta = a.Text(9, 0.0f, 0.0f, u"abc");
    ta.colour[0] = 0.0f;
    CVELT_DrawText& fa = a.Text(10, 0.0f, 0.0f, u"x");
    fa.colour[0] = 0.0f;
    DrawListBuilder b;
    CVELT_DrawSprite& sb = b.Sprite(1, 100.0f, 40.0f, 30.0f, 10.0f, 6);
    sb.colour[3] = 0.0f;
    sb.flags = 0x8000;
    b.Sprite(3, 64.0f, 32.0f, 1.0f, 1.0f); // new this tick
    b.Text(9, 100.0f, 20.0f, u"abc");
    CVELT_DrawText& fb = b.Text(10, 100.0f, 20.0f, u"x");
    fb.flags = kTextFixedPosition;
    Publish(a, 100);
    Publish(b, 142);
    const CVELT_DrawList* out = SyncAt(121);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->spriteCount, 2);
    const CVELT_DrawSprite& s = out->sprites[0];
    EXPECT_FLOAT_EQ(s.x, 45.0f); // halfway from -10 to 100
    EXPECT_FLOAT_EQ(s.y, 20.0f);
    EXPECT_FLOAT_EQ(s.width, 20.0f);
    EXPECT_FLOAT_EQ(s.colour[3], 0.5f);
    EXPECT_EQ(s.material, 6);
    EXPECT_EQ(s.flags, 0x8000u);
    EXPECT_EQ(out->sprites[1].id, 3u);
    EXPECT_EQ(out->sprites[1].x, 64.0f);
    // A text blends its position; with 0x10 it jumps, while its colour still blends.
    EXPECT_FLOAT_EQ(out->texts[0].x, 50.0f);
    EXPECT_FLOAT_EQ(out->texts[1].x, 100.0f);
    EXPECT_FLOAT_EQ(out->texts[1].y, 20.0f);
    EXPECT_FLOAT_EQ(out->texts[1].colour[0], 0.5f);
}

// At t = 0.25 the ambient goes from 0.2 to 0.3 and the direction from 0 to -0.25. The w of 7 in
// the older list shows that the fourth component is set to 1 and not blended.
TEST_F(SceneBridge, LightSetBlendsItsSevenVectorsWithWOne)
{
    DrawListBuilder a, b;
    a.list().lights.ambient[0] = 0.2f;
    b.list().lights.ambient[0] = 0.6f;
    b.list().lights.direction[2][2] = -1.0f;
    a.list().lights.colour[0][3] = 7.0f;
    Publish(a, 0);
    Publish(b, 100);
    const CVELT_DrawList* out = SyncAt(25);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(out->lights.ambient[0], 0.3f);
    EXPECT_FLOAT_EQ(out->lights.direction[2][2], -0.25f);
    EXPECT_EQ(out->lights.colour[0][3], 1.0f);
    EXPECT_EQ(out->lights.direction[1][3], 1.0f);
}

// Frame A of the older list is 0, B 200 (factor 0.5: 100); the newer's A is 50, B 150 (factor
// 0.5: 100) but byte 0 of it is 250 in both frames: the average ignores t.
TEST_F(SceneBridge, LightMapsAverageBothListsWhateverTheBlendFactor)
{
    DrawListBuilder a;
    CVELT_DrawLightMap& ma = a.LightMap(4, 2, 2, [](int f, int) { return std::uint8_t(f ? 200 : 0); });
    ma.frameB = 1;
    ma.factor = 0.5f;
    DrawListBuilder b;
    // Frames 0 and 2 of three are blended, so frame 1 takes no part. Byte 0 is 251 in all of them;
    // the other bytes blend 50 and 150 to 100.
    CVELT_DrawLightMap& mb = b.LightMap(
        4, 2, 3, [](int f, int byte) { return std::uint8_t(byte == 0 ? 251 : (f == 2 ? 150 : 50)); });
    mb.frameA = 0;
    mb.frameB = 2;
    mb.factor = 0.5f;
    Publish(a, 0);
    Publish(b, 100);
    for (const std::uint64_t render : {20u, 80u})
    {
        SCOPED_TRACE(render);
        // Emptied so that the second pass cannot succeed on what the first one wrote.
        velt.LightMapSlot(2) = CVELT_LightMapSlot{};
        ASSERT_NE(SyncAt(render), nullptr);
        const CVELT_LightMapSlot& slot = velt.LightMapSlot(2);
        EXPECT_TRUE(slot.filled);
        EXPECT_EQ(slot.id, 4u);
        EXPECT_EQ(slot.map[1], 100);
        EXPECT_EQ(slot.map[0], 175); // (100 + 251) / 2, truncated once
    }
    // Without a match, frame A of the newer list is copied.
    DrawListBuilder c;
    // Map 5 is missing from the list before, so no average is taken; the bytes are their own
    // index, and byte 77 reads 77.
    c.LightMap(5, 3, 1, [](int, int byte) { return std::uint8_t(byte); });
    Publish(c, 200);
    ASSERT_NE(SyncAt(150), nullptr);
    EXPECT_EQ(velt.LightMapSlot(3).id, 5u);
    EXPECT_EQ(velt.LightMapSlot(3).map[77], 77);
}

// The same list is published twice, so averaging leaves the value as it is and the clamp shows
// directly: 255 * 1e30 becomes 255, its negative 0, and NaN 0. Converting such floats to a byte
// without the clamp is undefined in C++.
TEST_F(SceneBridge, LightMapValuesAreClampedBeforeTruncation)
{
    struct Case
    {
        const char* what;
        float factor;
        std::uint8_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case kCases[] = {{"NaN factor", nan, 0}, {"huge factor", 1e30f, 255}, {"negative", -1e30f, 0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Drops the snapshots of the case before. The subscription survives, since Publish() goes
        // on working without another Subscribe().
        bridge.Reset();
        DrawListBuilder a;
        CVELT_DrawLightMap& m = a.LightMap(1, 0, 2, [](int f, int) { return std::uint8_t(f ? 255 : 0); });
        m.frameB = 1;
        m.factor = c.factor;
        Publish(a, 0);
        Publish(a, 10);
        ASSERT_NE(SyncAt(5), nullptr);
        EXPECT_EQ(velt.LightMapSlot(0).map[0], c.want);
    }
}

TEST_F(SceneBridge, KitCountsAndIndicesAreClampedOrChecked)
{
    // A slot keeps its map when the list names a slot above 7 or a frame past its block.
    velt.LightMapSlot(1).map[0] = 9;
    // Marker values: a map that is wrongly written would put 200 and id 44 here.
    velt.LightMapSlot(1).id = 33;
    velt.LightMapSlot(1).filled = true;
    struct Case
    {
        const char* what;
        std::uint32_t slot;
        std::uint32_t frameB;
    };
    // The block has two frames, so index 2 is the first past its end. 0x7FFFFFFF is large enough
    // that multiplying it by the map size would overflow 32 bits, which a check made after the
    // multiplication could miss.
    const Case kSkipped[] = {
        {"slot 8", 8, 0}, {"frame B past the block", 1, 2}, {"frame B far past", 1, 0x7FFFFFFF}};
    for (const Case& c : kSkipped)
    {
        SCOPED_TRACE(c.what);
        bridge.Reset();
        DrawListBuilder a;
        CVELT_DrawLightMap& m = a.LightMap(44, c.slot, 2, [](int, int) { return std::uint8_t(200); });
        m.frameB = c.frameB;
        Publish(a, 0);
        ASSERT_NE(SyncAt(0), nullptr);
        EXPECT_EQ(velt.LightMapSlot(1).map[0], 9);
        EXPECT_EQ(velt.LightMapSlot(1).id, 33u);
    }
    // Counts of -1 and 65 are taken as 0 and 64.
    bridge.Reset();
    DrawListBuilder b;
    for (int i = 0; i < CVELT_DrawList::kSprites; ++i)
        b.Sprite(static_cast<std::uint32_t>(i), 1.0f, 1.0f, 1.0f, 1.0f);
    // The counts are overwritten by hand once the sprites are in: 1000 puppets must come out as 16
    // and 2 cameras as 1.
    b.list().spriteCount = 65;
    b.list().textCount = -1;
    b.list().puppetCount = 1000;
    b.list().cameraCount = 2;
    Publish(b, 0);
    Publish(b, 10);
    const CVELT_DrawList* out = SyncAt(5);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->spriteCount, 64);
    EXPECT_EQ(out->textCount, 0);
    EXPECT_EQ(out->puppetCount, 16);
    EXPECT_EQ(out->cameraCount, 1);
    EXPECT_EQ(poses.size(), 16u);
}

TEST_F(SceneBridge, OrientationsSlerpAndPosedPuppetsGetTheirMatrix)
{
    CVELT_ModelInstance instance;
    int character = 0;
    CVELT_PuppetObject object{&instance, &character};
    // Slerp from no turn to half a turn reaches a quarter turn at t = 0.5, whose z and w are both
    // sqrt(0.5). A plain blend would give 0.5 and 0.5, a quaternion that is not of unit length.
    const float h = std::sqrt(0.5f);
    DrawListBuilder a, b;
    a.Puppet(1, &object, 0.0f, 0.0f, 0.0f);
    CVELT_DrawPuppet& pb = b.Puppet(1, &object, 10.0f, 0.0f, 0.0f);
    pb.orientation = Quat{0.0f, 0.0f, 1.0f, 0.0f}; // half a turn about z
    pb.pose = 1;
    // Without an object there is no character to name and no matrix to store, so the pose event
    // carries a null character and the bridged flag alone.
    b.Puppet(2, nullptr, 0.0f, 0.0f, 0.0f); // not posed, no object
    a.Model(3, nullptr, 0.0f, 0.0f, 0.0f);
    b.Model(3, nullptr, 0.0f, 4.0f, 0.0f).orientation = Quat{0.0f, 0.0f, 1.0f, 0.0f};
    a.Camera(8, 0.0f, 0.0f, -10.0f, 2);
    b.Camera(8, 0.0f, 0.0f, -20.0f, 2).orientation = Quat{0.0f, 0.0f, 1.0f, 0.0f};
    Publish(a, 0);
    Publish(b, 100);
    const CVELT_DrawList* out = SyncAt(50);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(out->puppets[0].x, 5.0f);
    EXPECT_NEAR(out->puppets[0].orientation.z, h, 1e-5f);
    EXPECT_NEAR(out->puppets[0].orientation.w, h, 1e-5f);
    EXPECT_NEAR(out->models[0].orientation.z, h, 1e-5f);
    EXPECT_FLOAT_EQ(out->models[0].y, 2.0f);
    EXPECT_NEAR(out->camera[0].orientation.z, h, 1e-5f);
    EXPECT_FLOAT_EQ(out->camera[0].z, -15.0f);
    // The slerped quarter turn about z, placed at (5, 0, 0).
    Matrix44 want;
    // The matrix is built from the published orientation with the same function, so the comparison
    // can be exact. Row 3 holds the position and is checked apart.
    Quat_ToMatrix44(want, out->puppets[0].orientation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(instance.world.m[r][c], want.m[r][c]);
    EXPECT_NEAR(std::fabs(instance.world.m[0][1]), 1.0f, 1e-5f);
    EXPECT_EQ(instance.world.m[3][0], 5.0f);
    EXPECT_EQ(instance.world.m[3][3], 1.0f);
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].character, &character);
    EXPECT_EQ(poses[0].flags, kPoseBridged | kPoseMatrixStored);
    EXPECT_EQ(poses[1].character, nullptr);
    EXPECT_EQ(poses[1].flags, kPoseBridged);
}

TEST_F(SceneBridge, CopiesKeepAnEmptyLayerListPointingToItself)
{
    DrawListBuilder a;
    int other = 0;
    // An empty layer list is a head that points to itself. A memberwise copy would keep pointing
    // into the source, so a copy must aim its own head at itself; a head that points elsewhere,
    // like the one to other, is copied as it is.
    CVELT_DrawList copy(a.list());
    EXPECT_EQ(copy.layerListHead, &copy.layerListHead);
    a.list().layerListHead = &other;
    copy = a.list();
    EXPECT_EQ(copy.layerListHead, &other);
    DrawListBuilder b;
    Publish(b, 0);
    const CVELT_DrawList* out = SyncAt(0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->layerListHead, &out->layerListHead);
    EXPECT_EQ(bridge.Snapshot(bridge.Current()).layerListHead,
              &bridge.Snapshot(bridge.Current()).layerListHead);
    EXPECT_EQ(out->camera[0].cameraId, 0xFFFFFFFFu);
}
