// The pose pass's work on a game tick for 60 bound props, on the 30-node rider and on a 40-node
// skeleton, with every local rotation changed each frame: the world matrices from each root
// (AnimationNode::UpdateWorldMatrices), then PublishPose (world translation and Matrix44_ToQuat
// per node) into a pose record. Peer: straightforward Eigen on the same work, per rider a table
// of row-major 4x4 locals in parent-first order, world[i] = local[i] * world[parent[i]], then a
// Quaternionf of the 3x3 block. Prints ours ÷ Eigen per skeleton, the time of a 60 x 40 frame
// and the IMemory calls of the timed frames.
#include "support/RatioReporter.h"

#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Memory/MallocMemory.h"
#include "datawriters/RiderSkeletons.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kBodies = 60;
constexpr int kFrames = 16; // rotation sets cycled through

using EigenMatrix = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;

CountingMallocMemory g_memory;

// The rider, or the rider with ten more nodes (finger chains under the hands).
SkeletonDesc Skeleton(int nodes)
{
    SkeletonDesc s = RiderSkeleton(RiderSize::Medium);
    for (int i = 30; i < nodes; ++i)
    {
        const int hand = i < 35 ? 9 : 13;
        const int parent = (i == 30 || i == 35) ? hand : i - 1;
        s.nodes.push_back(
            SkeletonNode("Finger" + std::to_string(i), parent, hand == 9 ? 0.03f : -0.03f, 0.0f, 0.0f));
    }
    return s;
}

// The rotation part of the local of node i in frame f: Euler angles that vary per node and frame.
Matrix44 FrameLocal(const SkeletonNodeDesc& node, int i, int f)
{
    Matrix44 m;
    const float a = 0.1f * static_cast<float>(f) + 0.05f * static_cast<float>(i);
    Matrix44_SetRotationFromEuler(
        m, Vec3{0.3f * std::sin(a), 0.5f * std::cos(a), 0.2f * std::sin(2.0f * a), 0.0f},
        Vec3{1.0f, 1.0f, 1.0f, 0.0f});
    m.m[3][0] = node.matrix[12];
    m.m[3][1] = node.matrix[13];
    m.m[3][2] = node.matrix[14];
    m.m[3][3] = 1.0f;
    return m;
}

struct Rig
{
    explicit Rig(int nodes) : desc(Skeleton(nodes)), count(nodes)
    {
        std::string error;
        SkeletonWrite(desc, &bytes, &error);
        image = new SkeletonImage(bytes);
        for (int b = 0; b < kBodies; ++b)
        {
            controls.push_back(new AnimationModelControl());
            controls.back()->BindSkeleton(*image);
        }
        for (int f = 0; f < kFrames; ++f)
            for (int i = 0; i < count; ++i)
            {
                const Matrix44 m = FrameLocal(desc.nodes[i], i, f);
                locals.push_back(m);
                EigenMatrix e;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        e(r, c) = m.m[r][c];
                eigenLocals.push_back(e);
            }
        for (const SkeletonNodeDesc& n : desc.nodes)
            parents.push_back(n.parent);
    }
    ~Rig()
    {
        for (AnimationModelControl* c : controls)
            delete c;
        delete image;
    }

    // Our frame f: locals in, world matrices, the pose published.
    void Ours(int f)
    {
        const Matrix44* frame = &locals[static_cast<std::size_t>(f * count)];
        AABox box;
        box.min = Vec4{-0.01f, -0.01f, -0.01f, 0.0f};
        box.max = Vec4{0.01f, 0.01f, 0.01f, 0.0f};
        for (int b = 0; b < kBodies; ++b)
        {
            AnimationModelControl& c = *controls[static_cast<std::size_t>(b)];
            for (int i = 0; i < count; ++i)
                c.nodes[i]->local = frame[i];
            AnimationNode::UpdateWorldMatrices(c.root);
            c.PublishPose(static_cast<std::uint32_t>(b), box, c.skeletonWord, true, nullptr);
        }
    }

    // Eigen's frame f into records.
    void Peer(int f, std::vector<AnimPoseRecord>& records)
    {
        const EigenMatrix* frame = &eigenLocals[static_cast<std::size_t>(f * count)];
        EigenMatrix world[AnimPoseRecord::kMaxNodes];
        for (int b = 0; b < kBodies; ++b)
        {
            AnimPoseRecord& r = records[static_cast<std::size_t>(b)];
            for (int i = 0; i < count; ++i)
            {
                world[i] = parents[i] < 0 ? frame[i] : EigenMatrix(frame[i] * world[parents[i]]);
                const Eigen::Quaternionf q(Eigen::Matrix3f(world[i].block<3, 3>(0, 0)));
                r.nodes[i].position = Vec4{world[i](3, 0), world[i](3, 1), world[i](3, 2), world[i](3, 3)};
                r.nodes[i].rotation = Quat{q.x(), q.y(), q.z(), q.w()};
            }
            r.nodeCount = static_cast<std::uint32_t>(count);
            r.actorId = static_cast<std::uint32_t>(b);
        }
    }

    SkeletonDesc desc;
    int count;
    std::vector<std::uint8_t> bytes;
    SkeletonImage* image = nullptr;
    std::vector<AnimationModelControl*> controls;
    std::vector<Matrix44> locals;
    std::vector<EigenMatrix> eigenLocals;
    std::vector<int> parents;
};

Rig* g_rigs[2] = {};
std::uint64_t g_timedCalls = 0;

// The records the pose subscriber keeps while the check runs.
struct Keeper
{
    void OnPose(AnimPoseEvent* e)
    {
        if (keep)
            records.push_back(e->record);
    }
    bool keep = false;
    std::vector<AnimPoseRecord> records;
};
Keeper g_keeper;

void Ours(benchmark::State& state)
{
    Rig& rig = *g_rigs[state.range(0)];
    int f = 0;
    const std::uint64_t before = g_memory.calls;
    for (auto _ : state)
    {
        rig.Ours(f);
        f = (f + 1) % kFrames;
        benchmark::ClobberMemory();
    }
    g_timedCalls += g_memory.calls - before;
}

void EigenPeer(benchmark::State& state)
{
    Rig& rig = *g_rigs[state.range(0)];
    std::vector<AnimPoseRecord> records(kBodies);
    int f = 0;
    for (auto _ : state)
    {
        rig.Peer(f, records);
        f = (f + 1) % kFrames;
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}

// Our records equal Eigen's: positions and quaternions (either sign) within 1e-5.
bool Check(Rig& rig)
{
    std::vector<AnimPoseRecord> peer(kBodies);
    for (int f = 0; f < 3; ++f)
    {
        g_keeper.records.clear();
        g_keeper.keep = true;
        rig.Ours(f);
        g_keeper.keep = false;
        rig.Peer(f, peer);
        if (g_keeper.records.size() != kBodies)
            return false;
        for (int b = 0; b < kBodies; ++b)
        {
            const AnimPoseRecord& o = g_keeper.records[static_cast<std::size_t>(b)];
            const AnimPoseRecord& p = peer[static_cast<std::size_t>(b)];
            if (o.nodeCount != p.nodeCount || o.actorId != p.actorId)
                return false;
            for (int i = 0; i < rig.count; ++i)
            {
                const AnimPoseNode& a = o.nodes[i];
                const AnimPoseNode& e = p.nodes[i];
                const float d[3] = {a.position.x - e.position.x, a.position.y - e.position.y,
                                    a.position.z - e.position.z};
                const float same =
                    std::fabs(a.rotation.x - e.rotation.x) + std::fabs(a.rotation.y - e.rotation.y) +
                    std::fabs(a.rotation.z - e.rotation.z) + std::fabs(a.rotation.w - e.rotation.w);
                const float flip =
                    std::fabs(a.rotation.x + e.rotation.x) + std::fabs(a.rotation.y + e.rotation.y) +
                    std::fabs(a.rotation.z + e.rotation.z) + std::fabs(a.rotation.w + e.rotation.w);
                if (std::fabs(d[0]) > 1e-5f || std::fabs(d[1]) > 1e-5f || std::fabs(d[2]) > 1e-5f ||
                    std::min(same, flip) > 4e-5f)
                {
                    std::fprintf(stderr, "bench_anim_pose: body %d node %d differs from Eigen\n", b, i);
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

BENCHMARK(Ours)->Arg(0)->Arg(1);
BENCHMARK(EigenPeer)->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
    Router::SetAllocator(&g_memory);
    Router::RegisterEventType<AnimPoseEvent>();
    Router::Subscribe<AnimPoseEvent>(&g_keeper, &Keeper::OnPose);
    if (!AnimSys_Init(&g_memory, 0))
        return 1;
    Rig rider(30), large(40);
    g_rigs[0] = &rider;
    g_rigs[1] = &large;
    if (!Check(rider) || !Check(large))
    {
        std::fprintf(stderr, "bench_anim_pose: the pose records differ from Eigen's\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* kinds[] = {"30-node rider", "40-node skeleton"};
    for (int a = 0; a < 2; ++a)
    {
        const std::string arg = "/" + std::to_string(a);
        const double ours = reporter.cpu["Ours" + arg], peer = reporter.cpu["EigenPeer" + arg];
        if (peer > 0)
            kvtbench::PrintRatio("Ours" + arg + " / EigenPeer" + arg + " (" + kinds[a] + ", 60 bodies)",
                                 ours / peer, 1.5);
    }
    const double frameMs = reporter.cpu["Ours/1"] / 1e6; // reporter times are in ns
    kvtbench::PrintRatio("frame Ours/1 (60 x 40 nodes) in ms", frameMs, 0.3);
    kvtbench::PrintRatio("IMemory calls in the timed frames", static_cast<double>(g_timedCalls), 0);
    benchmark::Shutdown();
    g_rigs[0] = g_rigs[1] = nullptr;
    return 0;
}
