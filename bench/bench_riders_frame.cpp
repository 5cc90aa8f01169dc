// One world pass of what moves in a match on the null device: 15 riders of 30 nodes with their
// decals (poses from the bridge's records, palettes built, bodies handed to the skinned path), 4
// balls with their glows, 512 sparks and the 2 × 3 depth-of-field layers of a focused full-screen
// view. The frame's own Scene::Begin and End are left out. The figure is the pass against the
// 60 Hz frame (16.7 ms); the frames must allocate nothing from any heap.
#include "EventSystem/RenderStateEvents.h"
#include "GameRender/Common/BallRender.h"
#include "GameRender/Common/BoostPowerUpRender.h"
#include "GameRender/Common/CharacterAnimationRender.h"
#include "GameRender/Common/DofRender.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"
#include "datawriters/ModelWriter.h"
#include "datawriters/RiderSkeletons.h"
#include "datawriters/SkeletonWriter.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr int kRiders = 15;
constexpr int kNodes = 30;

std::vector<std::uint8_t> g_body;
std::uint8_t* g_file = nullptr; // the body in a 128-byte aligned buffer, as files are handed over
std::vector<std::uint8_t> g_skeleton;
PoseRenderStateEvent g_poses[kRiders];
BallRenderStateEvent g_balls[4];

// Builds one body and one skeleton in memory, hands them to all 15 rider slots, and fills the pose
// and ball records that Frame raises again in each pass. Returns false if a writer or the
// relocation fails, and main then times nothing.
bool SetUpScene()
{
    std::string why;
    SkeletonDesc rider;
    rider.nodes.push_back(SkeletonNode("Root", -1, 0, 0, 0));
    // The nodes form a single chain, each the child of the one before, so node 29 has 29
    // ancestors.
    for (int i = 1; i < kNodes; ++i)
        rider.nodes.push_back(SkeletonNode(i == 5 ? "Head" : "Node" + std::to_string(i), i - 1, 0, 0.1f, 0));
    if (!SkeletonWrite(rider, &g_skeleton, &why) ||
        !ModelWrite(ModelFromSkeleton(rider), &g_body, nullptr, &why))
        return false;
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up
    // and one more block is added: 1,000 bytes become 1,024 + 128 = 1,152. main frees the buffer.
    g_file = static_cast<std::uint8_t*>(std::aligned_alloc(128, (g_body.size() + 127) / 128 * 128 + 128));
    std::memcpy(g_file, g_body.data(), g_body.size());
    const auto size = static_cast<std::uint32_t>(g_body.size());
    // The body is relocated once, in its own buffer, before any slot gets it; the riders then
    // share it.
    if (!ModelFileHandler::Get().Relocate(g_file, size, g_file, 0))
        return false;
    CharacterAnimationRender& c = CharacterAnimationRender::Get();
    for (int r = 0; r < kRiders; ++r)
    {
        EntityLoadEvent e;
        e.descIndex = static_cast<std::uint32_t>(r);
        e.fileCount = 2;
        e.folder = "team1";
        e.modelName = "rider";
        e.skeletonFile = "rider.skl";
        // The event goes out before the slot is touched; the two OnLoad calls then deliver the
        // in-memory files to the slot with the same index as descIndex.
        Router::Raise(e);
        CharacterAnimationRender::Slot& s = c.SlotAt(r);
        s.model.request.OnLoad(g_file, size);
        s.skeleton.OnLoad(g_skeleton.data(), static_cast<std::uint32_t>(g_skeleton.size()));
        PoseRenderStateEvent& p = g_poses[r];
        p.actorId = static_cast<std::uint32_t>(r);
        p.nodeCount = kNodes;
        p.visible = 1;
        for (int i = 0; i < kNodes; ++i)
        {
            // Riders stand one unit apart from x = -7 to x = 7, with nodes from y = 2.0 up to 4.9,
            // in front of the camera that Frame puts at z = -10.
            p.nodes[i].position =
                Vec4{static_cast<float>(r) - 7.0f, 2.0f + 0.1f * static_cast<float>(i), 10.0f, 0};
            // A unit quaternion with w last: sin and cos of 22.5°, which is a turn of 45° about Y,
            // so the rotations are not the identity.
            p.nodes[i].rotation = Quat{0.0f, 0.3826834f, 0.0f, 0.9238795f};
        }
        p.box.min = Vec4{-0.5f, 0.0f, -0.5f, 0.0f};
        p.box.max = Vec4{0.5f, 2.0f, 0.5f, 0.0f};
    }
    for (int b = 0; b < 4; ++b)
    {
        BallRenderStateEvent& s = g_balls[b];
        s.ballIndex = b;
        // Ball 0 gets kind 0, balls 1 and 2 kind 1 and ball 3 kind 2, so one pass covers three
        // kinds.
        s.ballKind = b == 0 ? 0 : (b == 3 ? 2 : 1);
        s.visible = 1;
        s.glowLevel = 0.5f;
        s.displayPosition = Vec4{static_cast<float>(b) * 2.0f - 3.0f, 3.0f, 8.0f, 0.0f};
        s.orientation = Quat{0, 0, 0, 1};
    }
    BoostPowerUpRender& sparks = BoostPowerUpRender::Get();
    sparks.ClearSparks();
    // Clearing first and then adding kMaxSparks entries fills the pool to its limit. As 5 and 6
    // share no factor, the last two arguments go through all 30 pairs.
    for (int i = 0; i < BoostPowerUpRender::kMaxSparks; ++i)
        sparks.AddSpark(Vec4{static_cast<float>(i % 20) * 0.2f, 1.0f, 6.0f, 0.0f},
                        Vec4{0.1f, 0.0f, 0.0f, 0.0f}, 0.0f, i % 5, i % 6);
    return true;
}

void Frame(benchmark::State& state)
{
    GameRender& g = GameRender::Get();
    RenderView& view = g.Views().views[1];
    RenderCameraEvent camera;
    camera.view.position = Vec4{0.0f, 3.0f, -10.0f, 0.0f};
    camera.view.look = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    camera.view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    camera.view.fov = camera.view.fovVertical = 60.0f;
    camera.view.nearPlane = 0.25f;
    camera.view.farPlane = 1000.0f;
    camera.view.focusDistance = 6.0f;
    std::uint64_t allocated = 0;
    // Simulated time, moved on by 16 a pass: the first pass sees 10016 and the 2,000th 42000,
    // however fast the machine runs.
    std::uint64_t now = 10000;
    for (auto _ : state)
    {
        if (!Scene::Begin())
        {
            state.SkipWithError("Scene::Begin failed");
            break;
        }
        g.SetupRegions();
        g.PrepareView(view, camera);
        // Both heap readings lie outside the two clock readings, so counting costs no measured
        // time. View setup comes before this baseline and is neither timed nor counted.
        const std::uint64_t before = kvtbench::RenderSystemSession::HeapBytesAllocated();
        const auto start = std::chrono::steady_clock::now();
        // The records are raised before Update and the Render calls, so those work on this pass's
        // poses and balls.
        for (PoseRenderStateEvent& p : g_poses)
            Router::Raise(p);
        for (BallRenderStateEvent& b : g_balls)
            Router::Raise(b);
        now += 16;
        CharacterAnimationRender::Get().Update(&g.Views(), &now);
        BoostPowerUpRender::Get().Render(&view, &now);
        CharacterAnimationRender::Get().Render(&view, &now);
        BallRender::Get().Render(&view, &now);
        DofRender::Get().Render(&view, &now);
        // The benchmark uses manual time, so each finished pass must report its own seconds here.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        allocated += kvtbench::RenderSystemSession::HeapBytesAllocated() - before;
        Scene::End();
    }
    // A single byte in any pass ends the process with an error, before main prints a figure.
    if (allocated != 0)
    {
        std::fprintf(stderr, "bench_riders_frame: the frames allocated %llu heap bytes\n",
                     static_cast<unsigned long long>(allocated));
        std::exit(1);
    }
    // Guards against a fast figure from a pass that drew nothing: every rider slot must be marked
    // drawn and at least one glow queued after the last pass.
    int decals = 0;
    for (int r = 0; r < kRiders; ++r)
        decals += CharacterAnimationRender::Get().SlotAt(r).drawn ? 1 : 0;
    if (decals != kRiders || BallRender::Get().QueuedGlows() == 0)
    {
        std::fprintf(stderr, "bench_riders_frame: %d riders and %d glows were drawn\n", decals,
                     BallRender::Get().QueuedGlows());
        std::exit(1);
    }
}

BENCHMARK(Frame)->Name("RidersFrame")->UseManualTime()->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    if (!session.Start(640, 480) || !SetUpScene())
    {
        std::fprintf(stderr, "bench_riders_frame: no null device or scene\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The library appends settings to the registered name, hence the prefix test. Manual time is
    // reported as real time, in nanoseconds here: 1.67e6 against 16.7e6 gives 0.1, and the mark of
    // 0.25 is about 4.2 ms.
    for (const auto& [run, time] : reporter.real)
        if (run.rfind("RidersFrame", 0) == 0)
            kvtbench::PrintRatio("RidersFrame / 60 Hz frame", time / 16.7e6, 0.25);
    // The zero can be a constant because Frame exits the process on any counted byte, so a run
    // that gets here counted none.
    kvtbench::PrintRatio("RidersFrame heap bytes allocated per frame", 0.0, 0.0);
    benchmark::Shutdown();
    // Order matters: the renderer stops first, then the body is unloaded, and only then is its
    // memory freed.
    GameRender::Get().Stop();
    ModelFileHandler::Get().OnUnload(g_file, static_cast<std::uint32_t>(g_body.size()));
    std::free(g_file);
    return 0;
}
