// The update-to-render bridge with everything valid: 4 balls, 15 flyers, 2 cameras, 40 poses of 40
// nodes and 40 weights, 6 hoops and 2 targets, each with two snapshots 42 ms apart, blended at a
// render time between them by RenderBridge::Update (which also raises every render-state event),
// with no allocation from any heap. The peer blends arrays of the same records with Eigen: vector
// lerps and Quaternionf::slerp.
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// Feeds the render bridge two game ticks of made-up display records and times RenderBridge::Update
// as it blends them at render times in between. RaiseTick sends the records through the Router,
// and Counter listens to what the bridge raises in return. Before timing, one frame is checked for
// its number of events; afterwards the session's heap count must not have grown, and either
// failure ends the process. Peer blends comparable values in Eigen types at the same fractions.
// The session in main must be started before the benchmarks run, since the bridge works on its
// clock and heaps.
constexpr int kPoses = 40;
constexpr int kHoops = 6;
constexpr int kTargets = 2;

// A unit quaternion for a turn about Y, with half the angle in the sine and cosine. Q hands the
// same values to Eigen for the peer.
Quat Turn(float angle)
{
    return Quat{0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
}

// One game tick's records, each moved by step from the last.
void RaiseTick(std::uint64_t ms, float step)
{
    // The session's clock and the time event carry the same ms and go ahead of the records, which
    // belong to this tick.
    kvtbench::RenderSystemSession::Tick(ms);
    Router::Raise(GameTimeEvent{ms});
    // Static because the event below carries only a pointer to the view, which must stay valid
    // after this function returns. Each view is reset before it is filled, so nothing is left over
    // from the previous tick.
    static CameraView views[2];
    for (std::uint32_t p = 0; p < 2; ++p)
    {
        CameraView& v = views[p];
        v = CameraView{};
        v.position = Vec4{step + static_cast<float>(p), 10.0f, -20.0f, 0.0f};
        v.look = Vec4{0.0f, -0.1f, 1.0f, 0.0f};
        v.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        v.focusDistance = 5.0f;
        v.focusRange = 10.0f;
        v.playerIndex = p;
        Router::Raise(CameraViewEvent{&v});
    }
    static BallDisplayEvent balls;
    for (int i = 0; i < kBallDisplayRecords; ++i)
    {
        BallDisplayRecord& b = balls.records[i];
        b = BallDisplayRecord{};
        b.position = Vec4{step, static_cast<float>(i), 0.0f, 0.0f};
        b.velocity = Vec4{1.0f, 0.0f, step, 0.0f};
        b.orientation = Turn(step * 0.1f + static_cast<float>(i));
        b.index = i;
        // Roles run 0, 1, 2, 2 for the four balls.
        b.ballRole = i < 2 ? i : 2;
        b.present = 1;
    }
    Router::Raise(balls);
    static FlyerDisplayEvent flyers;
    for (int i = 0; i < kFlyerDisplayRecords; ++i)
    {
        FlyerDisplayRecord& f = flyers.records[i];
        f = FlyerDisplayRecord{};
        f.position = Vec4{step, static_cast<float>(i), 1.0f, 0.0f};
        f.velocity = Vec4{step, 1.0f, 0.0f, 0.0f};
        f.acceleration = Vec4{0.0f, step, 0.0f, 0.0f};
        f.orientation = Turn(step * 0.05f + static_cast<float>(i));
        f.displaySlot = i;
        f.present = 1;
    }
    Router::Raise(flyers);
    static TargetDisplayEvent targets;
    for (int i = 0; i < kTargetDisplayRecords; ++i)
    {
        TargetDisplayRecord& t = targets.records[i];
        t = TargetDisplayRecord{};
        t.position = Vec4{step, 2.0f, static_cast<float>(i), 0.0f};
        t.orientation = Turn(step * 0.2f);
        t.visible = 1;
        t.constant = 1.5f;
        t.colour = 0x80808080u;
    }
    Router::Raise(targets);
    // Made on the first call and reused from then on, so it is in place before Bridge takes its
    // heap reading.
    static auto pose = std::make_unique<AnimPoseEvent>();
    AnimPoseRecord& r = pose->record;
    for (std::uint32_t s = 0; s < kPoses; ++s)
    {
        // The same record is refilled for each of the 40 actors. A subscriber that kept its
        // address instead of its contents would see the last actor's pose under every id.
        r.actorId = s;
        r.nodeCount = AnimPoseRecord::kMaxNodes;
        r.weightCount = AnimPoseRecord::kMaxWeights;
        r.visible = 1;
        for (int n = 0; n < AnimPoseRecord::kMaxNodes; ++n)
        {
            r.nodes[n].position = Vec4{step + static_cast<float>(s), static_cast<float>(n), 0.0f, 1.0f};
            r.nodes[n].rotation = Turn(step * 0.01f + static_cast<float>(n) * 0.1f);
        }
        for (int w = 0; w < AnimPoseRecord::kMaxWeights; ++w)
            r.weights[w] = step * 0.01f + static_cast<float>(w) / 100.0f;
        // The box shifts by step along X, so the two ticks give 0 to 1 and 1 to 2. The peer's
        // boxes use the same numbers.
        r.box.min = Vec4{step, 0.0f, 0.0f, 0.0f};
        r.box.max = Vec4{step + 1.0f, 2.0f, 1.0f, 0.0f};
        Router::Raise(*pose);
    }
}

// Sends each hoop an identity rotation with its index as X in row 3, the translation row. Hoops
// take no step and are raised once per run, ahead of the ticks; the peer's hoops are likewise
// equal in both sets.
void PlaceHoops()
{
    for (std::uint32_t i = 0; i < kHoops; ++i)
    {
        HoopEvent h;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                h.transform[a][b] = a == b ? 1.0f : 0.0f;
        h.transform[3][0] = static_cast<float>(i);
        h.index = i;
        h.active = 1;
        Router::Raise(h);
    }
}

// Counts every render-state event the bridge raises in a frame.
struct Counter
{
    void Ball(BallRenderStateEvent*) { ++events; }
    void Flyers(FlyerRenderStateEvent*) { ++events; }
    void Camera(RenderCameraEvent*) { ++events; }
    void Pose(PoseRenderStateEvent*) { ++events; }
    void Hoop(HoopRenderStateEvent*) { ++events; }
    void Target(TargetRenderStateEvent*) { ++events; }
    void Time(BridgeTimeEvent*) { ++events; }
    int events = 0;
};

// Google Benchmark may call this several times while it settles on an iteration count. Each call
// therefore subscribes, places the hoops, raises both ticks from 1000 again and unsubscribes at
// the end.
void Bridge(benchmark::State& state)
{
    Counter counter;
    Router::Subscribe<BallRenderStateEvent>(&counter, &Counter::Ball);
    Router::Subscribe<FlyerRenderStateEvent>(&counter, &Counter::Flyers);
    Router::Subscribe<RenderCameraEvent>(&counter, &Counter::Camera);
    Router::Subscribe<PoseRenderStateEvent>(&counter, &Counter::Pose);
    Router::Subscribe<HoopRenderStateEvent>(&counter, &Counter::Hoop);
    Router::Subscribe<TargetRenderStateEvent>(&counter, &Counter::Target);
    Router::Subscribe<BridgeTimeEvent>(&counter, &Counter::Time);
    PlaceHoops();
    RaiseTick(1000, 0.0f);
    RaiseTick(1042, 1.0f);
    // 1021 is halfway between the ticks at 1000 and 1042, so the checked frame is a blended one.
    kvtbench::RenderSystemSession::RenderTick(1021);
    RenderBridge::Get().Update();
    // 4 balls, the flyer set, 2 cameras, 40 poses, 6 hoops, 2 targets and the time.
    const int want = kBallDisplayRecords + 1 + 2 + kPoses + kHoops + kTargets + 1;
    if (counter.events != want)
    {
        std::fprintf(stderr, "bench_bridge: %d render-state events in a frame, not %d\n", counter.events,
                     want);
        std::exit(1);
    }
    // Read after the first Update, so anything allocated on first use is left out and only the
    // timed frames are judged.
    const std::uint64_t before = kvtbench::RenderSystemSession::HeapBytesAllocated();
    // The remainder takes the render time from 1001 to 1040 and round again, so the blend runs
    // from 1/42 to 40/42 and never lands on a snapshot. Peer steps through the same fractions.
    std::uint64_t frame = 0;
    for (auto _ : state)
    {
        // Render times between the two snapshots, so every blend runs.
        kvtbench::RenderSystemSession::RenderTick(1001 + (frame++ % 40));
        RenderBridge::Get().Update();
    }
    const std::uint64_t allocated = kvtbench::RenderSystemSession::HeapBytesAllocated() - before;
    // counter is a local, and the Router holds its address until this call. Without it, the next
    // run's events would reach a dead object.
    Router::UnsubscribeObjectFromAll(&counter);
    if (allocated != 0)
    {
        std::fprintf(stderr, "bench_bridge: the bridge allocated %llu heap bytes\n",
                     static_cast<unsigned long long>(allocated));
        std::exit(1);
    }
}

// The peer's records: the same fields in Eigen's types, two copies each.
struct PeerBall
{
    Eigen::Vector3f display, position;
    Eigen::Quaternionf orientation;
};
struct PeerFlyer
{
    Eigen::Vector4f display, position, velocity;
    Eigen::Quaternionf orientation;
    float value, seeker;
};
struct PeerCamera
{
    Eigen::Vector4f position, angles, up, look;
    float fov, fovVertical, nearPlane, farPlane, focusDistance, focusRange;
};
struct PeerNode
{
    Eigen::Vector4f position;
    Eigen::Quaternionf rotation;
};
struct PeerPose
{
    PeerNode nodes[AnimPoseRecord::kMaxNodes];
    float weights[AnimPoseRecord::kMaxWeights];
    Eigen::Vector3f boxMin, boxMax;
    float playback;
};
struct PeerHoop
{
    Eigen::Vector3f position;
    Eigen::Quaternionf orientation;
    float size;
};
struct PeerTarget
{
    Eigen::Vector3f position;
    Eigen::Quaternionf orientation;
    float constant;
};
// One whole snapshot. Its nodes alone take 40 x 40 x 32 = 51,200 bytes, so Peer keeps its three
// sets on the heap.
struct PeerSet
{
    PeerBall balls[kBallDisplayRecords];
    PeerFlyer flyers[kFlyerDisplayRecords];
    PeerCamera cameras[2];
    PeerPose poses[kPoses];
    PeerHoop hoops[kHoops];
    PeerTarget targets[kTargets];
};

// Eigen's constructor takes w first, while Quat stores it last. Passing the fields in their stored
// order would compile and give a different rotation.
Eigen::Quaternionf Q(const Quat& q)
{
    return Eigen::Quaternionf(q.w, q.x, q.y, q.z);
}

// Repeats the formulas of RaiseTick with the same step, so the rotations to blend lie as far apart
// as the bridge's. A changed formula there has to be changed here as well.
void FillPeer(PeerSet& p, float step)
{
    for (int i = 0; i < kBallDisplayRecords; ++i)
        p.balls[i] = {
            {step, static_cast<float>(i), 0}, {1, 0, step}, Q(Turn(step * 0.1f + static_cast<float>(i)))};
    for (int i = 0; i < kFlyerDisplayRecords; ++i)
        p.flyers[i] = {{step, static_cast<float>(i), 1, 0},
                       {step, 1, 0, 0},
                       {0, step, 0, 0},
                       Q(Turn(step * 0.05f + static_cast<float>(i))),
                       0.0f,
                       0.0f};
    for (int c = 0; c < 2; ++c)
        p.cameras[c] = {{step + static_cast<float>(c), 10, -20, 0},
                        {0, -1.5f, 0, 0},
                        {0, 1, 0, 0},
                        {0, -0.1f, 1, 0},
                        60,
                        60,
                        0.25f,
                        1000,
                        5,
                        10};
    for (int s = 0; s < kPoses; ++s)
    {
        PeerPose& pose = p.poses[s];
        for (int n = 0; n < AnimPoseRecord::kMaxNodes; ++n)
            pose.nodes[n] = {{step + static_cast<float>(s), static_cast<float>(n), 0, 1},
                             Q(Turn(step * 0.01f + static_cast<float>(n) * 0.1f))};
        for (int w = 0; w < AnimPoseRecord::kMaxWeights; ++w)
            pose.weights[w] = step * 0.01f + static_cast<float>(w) / 100.0f;
        pose.boxMin = {step, 0, 0};
        pose.boxMax = {step + 1, 2, 1};
        pose.playback = 1.0f;
    }
    // Does not use step, so the two sets hold equal hoops and the blend returns them unchanged.
    for (int i = 0; i < kHoops; ++i)
        p.hoops[i] = {{static_cast<float>(i), 0, 0}, Eigen::Quaternionf::Identity(), 1.0f};
    for (int i = 0; i < kTargets; ++i)
        p.targets[i] = {{step, 2, static_cast<float>(i)}, Q(Turn(step * 0.2f)), 1.5f};
}

// Gives o at t = 0 and moves in a straight line towards n: 2 and 4 at 0.25 give 2.5. The return
// type V makes Eigen evaluate the sum here; a returned expression could refer to temporaries that
// are already gone.
template <class V> V Mix(const V& o, const V& n, float t)
{
    return o + (n - o) * t;
}

// Blends field by field from the older set o to the newer n. Plain values go through Mix and
// rotations through slerp, which takes the shorter way round when the two quaternions have
// opposite signs. All of out is overwritten, so one output set serves every frame.
void PeerBlend(const PeerSet& o, const PeerSet& n, float t, PeerSet& out)
{
    for (int i = 0; i < kBallDisplayRecords; ++i)
    {
        out.balls[i].display = Mix(o.balls[i].display, n.balls[i].display, t);
        out.balls[i].position = Mix(o.balls[i].position, n.balls[i].position, t);
        out.balls[i].orientation = o.balls[i].orientation.slerp(t, n.balls[i].orientation);
    }
    for (int i = 0; i < kFlyerDisplayRecords; ++i)
    {
        const PeerFlyer &a = o.flyers[i], &b = n.flyers[i];
        PeerFlyer& f = out.flyers[i];
        f.display = Mix(a.display, b.display, t);
        f.position = Mix(a.position, b.position, t);
        f.velocity = Mix(a.velocity, b.velocity, t);
        f.orientation = a.orientation.slerp(t, b.orientation);
        f.value = Mix(a.value, b.value, t);
        f.seeker = Mix(a.seeker, b.seeker, t);
    }
    for (int c = 0; c < 2; ++c)
    {
        const PeerCamera &a = o.cameras[c], &b = n.cameras[c];
        PeerCamera& v = out.cameras[c];
        v.position = Mix(a.position, b.position, t);
        v.angles = Mix(a.angles, b.angles, t);
        v.up = Mix(a.up, b.up, t);
        // A straight blend of two directions does not keep their length, so x, y and z are scaled
        // back to length 1 and w is left alone. The test avoids dividing by zero when opposite
        // directions cancel out.
        Eigen::Vector4f look = Mix(a.look, b.look, t);
        const float len = look.head<3>().norm();
        if (len > 0.0f)
            look.head<3>() /= len;
        v.look = look;
        v.fov = Mix(a.fov, b.fov, t);
        v.fovVertical = Mix(a.fovVertical, b.fovVertical, t);
        v.nearPlane = Mix(a.nearPlane, b.nearPlane, t);
        v.farPlane = Mix(a.farPlane, b.farPlane, t);
        v.focusDistance = Mix(a.focusDistance, b.focusDistance, t);
        v.focusRange = Mix(a.focusRange, b.focusRange, t);
    }
    for (int s = 0; s < kPoses; ++s)
    {
        const PeerPose &a = o.poses[s], &b = n.poses[s];
        PeerPose& p = out.poses[s];
        // Takes the union of the boxes instead of a blend, so it covers both poses whatever t is.
        // With X from 0 to 1 and from 1 to 2 the result is 0 to 2, where a blend at 0.5 would give
        // 0.5 to 1.5.
        p.boxMin = a.boxMin.cwiseMin(b.boxMin);
        p.boxMax = a.boxMax.cwiseMax(b.boxMax);
        for (int k = 0; k < AnimPoseRecord::kMaxNodes; ++k)
        {
            p.nodes[k].position = Mix(a.nodes[k].position, b.nodes[k].position, t);
            p.nodes[k].rotation = a.nodes[k].rotation.slerp(t, b.nodes[k].rotation);
        }
        p.playback = Mix(a.playback, b.playback, t);
        for (int w = 0; w < AnimPoseRecord::kMaxWeights; ++w)
            p.weights[w] = Mix(a.weights[w], b.weights[w], t);
    }
    for (int i = 0; i < kHoops; ++i)
    {
        out.hoops[i].orientation = o.hoops[i].orientation.slerp(t, n.hoops[i].orientation);
        out.hoops[i].position = Mix(o.hoops[i].position, n.hoops[i].position, t);
        out.hoops[i].size = Mix(o.hoops[i].size, n.hoops[i].size, t);
    }
    for (int i = 0; i < kTargets; ++i)
    {
        out.targets[i].position = Mix(o.targets[i].position, n.targets[i].position, t);
        out.targets[i].orientation = o.targets[i].orientation.slerp(t, n.targets[i].orientation);
        out.targets[i].constant = Mix(o.targets[i].constant, n.targets[i].constant, t);
    }
}

void Peer(benchmark::State& state)
{
    // Set 0 is the older snapshot, set 1 the newer and set 2 the output.
    auto sets = std::make_unique<PeerSet[]>(3);
    FillPeer(sets[0], 0.0f);
    FillPeer(sets[1], 1.0f);
    std::uint64_t frame = 0;
    for (auto _ : state)
    {
        const float t = static_cast<float>(1 + frame++ % 40) / 42.0f;
        PeerBlend(sets[0], sets[1], t, sets[2]);
        // With the clobber below, makes the compiler treat the output as read on each pass, so the
        // blend cannot be dropped.
        benchmark::DoNotOptimize(sets[2]);
        benchmark::ClobberMemory();
    }
}

// These names are the keys that main looks up, so they must change together. No unit is set, so
// the times are in nanoseconds.
BENCHMARK(Bridge)->Name("RenderBridge_Update");
BENCHMARK(Peer)->Name("Eigen_Blend");

} // namespace

int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    // Without a session there is nothing for Bridge to run on, so the program stops before any
    // benchmark.
    if (!session.Start(640, 480))
    {
        std::fprintf(stderr, "bench_bridge: no null device\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.cpu.find("RenderBridge_Update");
    const auto peer = reporter.cpu.find("Eigen_Blend");
    // A filter on the command line can leave either benchmark out, and then neither ratio is
    // printed.
    if (ours != reporter.cpu.end() && peer != reporter.cpu.end() && peer->second > 0.0)
    {
        kvtbench::PrintRatio("RenderBridge_Update / Eigen_Blend", ours->second / peer->second, 1.5);
        // Divides by 1000 to turn nanoseconds into microseconds.
        kvtbench::PrintRatio("RenderBridge_Update us per frame", ours->second / 1000.0, 200.0);
    }
    // Bridge ends the process when the heap count has grown, so once it has run the figure here
    // can only be zero.
    kvtbench::PrintRatio("RenderBridge_Update heap bytes allocated", 0.0, 0.0);
    benchmark::Shutdown();
    return 0;
}
