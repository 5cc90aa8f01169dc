// The bridge's blends: cameras, time, hoops and poses, their bounds and bad indices.
#include "GameRender/RenderFixture.h"

#include "GameRender/Common/RenderBridgeComponents.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "Memory/HeapManager.h"

#include <cmath>

namespace
{

const RenderCameraEvent& Camera0()
{
    // This is a reference into the bridge's own output, so a value read through it changes with
    // the next Frame.
    return CameraBridge::Get().Output(0);
}

// The counts go into the record as given, even beyond its arrays, so that the bridge has to bound
// them. Node i sits at (x, i, 0) and weight j is j / 100, which makes a misplaced element show up
// in the checks.
void RaisePose(std::uint32_t slot, std::uint32_t count, std::int32_t weights, float x)
{
    AnimPoseEvent e{};
    AnimPoseRecord& r = e.record;
    r.actorId = slot;
    r.nodeCount = count;
    r.weightCount = weights;
    // The whole array is filled whatever the count, so an output node past the count that still
    // reads 0 proves it was not copied.
    for (int i = 0; i < AnimPoseRecord::kMaxNodes; ++i)
    {
        r.nodes[i].position = Vec4{x, static_cast<float>(i), 0.0f, 0.0f};
        r.nodes[i].rotation = Quat{0, 0, 0, 1};
    }
    for (int j = 0; j < AnimPoseRecord::kMaxWeights; ++j)
        r.weights[j] = static_cast<float>(j) / 100.0f;
    r.box.min = Vec4{x, 0, 0, 0};
    r.box.max = Vec4{x + 1.0f, static_cast<float>(count), 1, 0};
    Router::Raise(e);
}

} // namespace

TEST_F(RenderTest, CameraBlendsBetweenTicksAndAcrossACut)
{
    StartRender();
    Frame(900);
    EXPECT_EQ(GameRender::Get().Camera(0), nullptr); // nothing published before a snapshot
    CameraView a = View(0.0f), b = View(42.0f);
    a.position.y = b.position.y = 0.0f;
    b.focusDistance = 5.0f;
    b.focusRange = 10.0f;
    // A view is stamped with the latest game tick, so Tick has to come before RaiseView. These two
    // are 42 ms apart and 42 units apart, which makes x equal to the milliseconds after 1000.
    Tick(1000);
    RaiseView(a);
    Tick(1042);
    RaiseView(b);
    struct At
    {
        std::uint64_t ms;
        float x;
    };
    // At 1021 the blend is halfway, 21. At 1063 it would be 1.5 but is held at the newer view, and
    // 990 is held at the older one.
    for (const At& at : {At{1021, 21.0f}, At{1063, 42.0f}, At{990, 0.0f}})
    {
        Frame(at.ms);
        EXPECT_FLOAT_EQ(Camera0().view.position.x, at.x) << at.ms;
        EXPECT_EQ(Camera0().view.focusDistance, 0.0f); // only the newer view is focused
        EXPECT_EQ(GameRender::Get().Camera(0), &Camera0());
    }
    CameraView cut = View(1000.0f);
    cut.position.y = 0.0f;
    cut.cut = 1;
    Tick(1084);
    RaiseView(cut);
    Frame(1063); // extrapolated along the two views before the cut
    // The 63 ms since the view at 1000 make t = 63 / 42 = 1.5, and 1.5 times 42 is 63. The cut's
    // own x of 1000 must not be mixed in.
    EXPECT_FLOAT_EQ(Camera0().view.position.x, 63.0f);
    EXPECT_EQ(Camera0().view.cut, 1);
    Frame(1105);
    // Here t would be 105 / 42 = 2.5; the cap of 2 gives 84.
    EXPECT_FLOAT_EQ(Camera0().view.position.x, 84.0f); // t capped at 2
    CameraView after = View(1000.0f);
    after.position.y = 0.0f;
    Tick(1126);
    RaiseView(after);
    Frame(1126);
    // The older view of the pair is now the cut itself, so both ends are at 1000 and ordinary
    // blending resumes with the cut flag down.
    EXPECT_FLOAT_EQ(Camera0().view.position.x, 1000.0f);
    EXPECT_EQ(Camera0().view.cut, 0);
    // Player index 2 is ignored.
    CameraView other = View(7.0f, 2);
    RaiseView(other);
    Frame(1126);
    EXPECT_FLOAT_EQ(Camera0().view.position.x, 1000.0f);
}

TEST_F(RenderTest, TimeHoopAndNoAllocationPerFrame)
{
    StartRender();
    Tick(2000);
    Router::Raise(GameTimeEvent{2000});
    Tick(2042);
    Router::Raise(GameTimeEvent{2042});
    Frame(2021);
    // Halfway between the ticks the game time is halfway too: 2000 + 21.
    EXPECT_EQ(TimeBridge::Get().Output().timeMs, 2021u);
    EXPECT_EQ(GameRender::Get().BridgeTime(), 2021u);
    // Game times 2000 and 2042 stamped 4 ms apart, at t exactly 0.75: 2000 + trunc(31.5).
    Tick(5000);
    Router::Raise(GameTimeEvent{2000});
    Tick(5004);
    Router::Raise(GameTimeEvent{2042});
    Frame(5003);
    EXPECT_EQ(TimeBridge::Get().Output().timeMs, 2031u);

    HoopEvent h;
    Matrix44 m = Matrix44_Identity();
    Matrix44_SetTranslation(m, 3.0f, 4.0f, 5.0f);
    // The translation is in row 3 of the matrix, and that is where the bridge must find the
    // position (3, 4, 5).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            h.transform[r][c] = m.m[r][c];
    h.index = 2;
    h.active = 1;
    Router::Raise(h);
    h.index = 6; // ignored
    Router::Raise(h);
    // The baseline is taken after the events have been raised, so the thousand frames that follow
    // must not add one allocation to either heap.
    const std::uint32_t allocs = HeapManager::GetHeap(HEAP_SYSTEM)->GetStats().allocCount +
                                 HeapManager::GetHeap(HEAP_RENDER)->GetStats().allocCount;
    for (std::uint64_t ms = 2100; ms < 3100; ++ms)
    {
        Frame(ms);
        const HoopRenderStateEvent& out = HoopBridge::Get().Output(2);
        ASSERT_EQ(out.position.x, 3.0f);
        ASSERT_EQ(out.position.y, 4.0f);
        ASSERT_EQ(out.position.z, 5.0f);
        ASSERT_EQ(out.visible, 1u);
    }
    EXPECT_EQ(HeapManager::GetHeap(HEAP_SYSTEM)->GetStats().allocCount +
                  HeapManager::GetHeap(HEAP_RENDER)->GetStats().allocCount,
              allocs);
}

TEST_F(RenderTest, PosesStayInsideTheirSlotsAndArrays)
{
    StartRender();
    Tick(1000);
    RaisePose(7, 12, 3, 2.0f);
    Tick(1042);
    RaisePose(7, 12, 3, 4.0f);
    // Halfway between the two poses x is (2 + 4) / 2 = 3. The box is not blended but joined: from
    // 2, the older minimum, to 4 + 1 = 5, the newer maximum.
    Frame(1021);
    const PoseRenderStateEvent& out = PoseBridge::Get().Output(7);
    EXPECT_EQ(out.nodeCount, 12u);
    EXPECT_FLOAT_EQ(out.nodes[11].position.x, 3.0f);
    EXPECT_FLOAT_EQ(out.nodes[11].position.y, 11.0f);
    EXPECT_EQ(out.nodes[12].position.x, 0.0f); // past the count: untouched
    EXPECT_FLOAT_EQ(out.box.min.x, 2.0f);      // both boxes inside the bounds
    EXPECT_FLOAT_EQ(out.box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(out.weights[2], 0.02f);
    // Counts past the arrays and below 0 are clamped; a slot of 40 is ignored.
    Tick(1084);
    RaisePose(7, 41, -1, 2.0f);
    RaisePose(40, 12, 3, 2.0f);
    Frame(1084);
    EXPECT_EQ(out.nodeCount, 40u);
    EXPECT_EQ(out.weightCount, 0);
    // A spawn on the slot stops it until a new pose arrives.
    EntityLoadEvent spawn;
    spawn.descIndex = 7;
    Router::Raise(spawn);
    EntityUnloadEvent gone;
    gone.descIndex = 400; // ignored
    Router::Raise(gone);
    Frame(1100);
    EXPECT_EQ(out.nodeCount, 40u); // kept from the last publication
    Tick(1126);
    RaisePose(7, 5, 2, 9.0f);
    Frame(1126);
    EXPECT_EQ(out.nodeCount, 5u);
    EXPECT_FLOAT_EQ(out.nodes[0].position.x, 9.0f);
}

TEST_F(RenderTest, SlerpAcrossTheLinearBand)
{
    StartRender();
    // The records of all the balls are set alike, so looking at ball 0 is enough.
    BallDisplayEvent e{};
    for (BallDisplayRecord& r : e.records)
        r.orientation = Quat{0, 0, 0, 1};
    Tick(1000);
    Router::Raise(e);
    // Far apart (cos 0.5, spherical) and close (cos 0.9, linear) rotations about y.
    for (float half : {std::acos(0.5f), std::acos(0.9f)})
    {
        for (BallDisplayRecord& r : e.records)
            r.orientation = Quat{0, std::sin(half), 0, std::cos(half)};
        Tick(1042);
        Router::Raise(e);
        Frame(1021);
        Quat want;
        // The expected value comes from the library's own Quat_Slerp at t = 0.5, since 1021 is
        // halfway from 1000 to 1042.
        Quat_Slerp(want, Quat{0, 0, 0, 1}, Quat{0, std::sin(half), 0, std::cos(half)}, 0.5f);
        const Quat got = BallBridge::Get().Output(0).orientation;
        EXPECT_FLOAT_EQ(got.y, want.y);
        EXPECT_FLOAT_EQ(got.w, want.w);
        for (BallDisplayRecord& r : e.records)
            r.orientation = Quat{0, 0, 0, 1};
        // The clock goes back to 1000 and the identity is raised twice, so both ends of the next
        // blend start free of the rotation just tested.
        Tick(1000);
        Router::Raise(e);
        Router::Raise(e);
    }
}
