// Path playback and the seeker duel camera, the per-tick work of the small ball, the seekers and
// the power-ups: 16 paths on the data set's first stadium route advanced once each (orientation
// from the keys, then from the travel), against glm doing the same slerp and matrix build per
// advance; and the duel camera's chase tick with two scripted seekers. After the table: the
// allocations (a failure above 0) and the ratios of path_advance/glm_pose and of a duel tick with
// 16 path advances against the game tick of 41,667 us.
#include "Core/GameServices.h"
#include "DataSet.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "GameUpdate/Splines/CSpline.h"
#include "GameUpdate/Splines/SplinePath.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/SeekerCameraSource.h"
#include "CLI/CLIRegistry.h"
#include "Memory/MallocMemory.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Measures path advances, an equivalent glm pose calculation and seeker duel camera ticks. SetUp
// has to run first: it loads the route that both path benchmarks read, and connects the camera
// system to the scripted seekers and depth-of-field object below. The list, the router, the
// registry and the camera system are given g_memory, whose call counter is read before and after
// the timed loops. Those differences add up in two globals, and main turns them into the exit
// status.
constexpr int kPaths = 16;

CountingMallocMemory g_memory;
// Kept at file scope so that the bytes handed to LoadFile stay valid for the whole run.
std::string g_file;
CSplineList* g_list = nullptr;
CSpline* g_route = nullptr;
// These totals add up over repeated calls, since the library may run a benchmark function several
// times while it settles on an iteration count.
std::uint64_t g_pathAllocations = 0;
std::uint64_t g_duelAllocations = 0;

// Both seekers are reported active, with values derived from step alone, so a given step yields
// the same facts each time.
class BenchSeekers final : public SeekerCameraSource
{
public:
    bool Seeker(std::int32_t team, SeekerCameraFacts& out) override
    {
        out = SeekerCameraFacts{};
        out.active = true;
        out.team = team;
        // Boost alternates in blocks of 24 steps: 96 to 119 are on (100 / 24 = 4, even), 120 to
        // 143 are off.
        out.boosting = (step / 24) % 2 == 0;
        out.boostAmount = out.boosting ? 1.0f : 0.0f;
        out.power = 0.5f;
        // Team 0's stamp always trails the counter by 10 steps, while team 1's stays at a fixed
        // value far behind it.
        out.attackStamp = team == 0 ? step - 10 : -1000;
        return true;
    }
    std::int32_t StepCounter() override { return step; }
    void QueueSmallBallMove(std::uint32_t, const Transform&) override {}
    SplinePath* SmallBallPath() override { return nullptr; }
    SplinePath* SeekerPath(std::int32_t) override { return nullptr; }
    std::int32_t step = 100;
};

BenchSeekers g_seekers;

// Remembers the last range and switch state it was given, so a FocusRange call returns what was
// set before; the middle argument of Set is dropped.
class BenchDof final : public DepthOfFieldService
{
public:
    void Set(bool on, float, float r) override
    {
        enable = on;
        range = r;
    }
    void SetEnable(bool on) override { enable = on; }
    float FocusRange() override { return range; }
    void SetFocusRange(float r) override { range = r; }
    bool enable = false;
    float range = 300.0f;
};

BenchDof g_dof;

void SetUp()
{
    g_file = SplineDataFile();
    g_list = new CSplineList();
    g_list->SetMemory(&g_memory);
    g_list->LoadFile(g_file.data(), static_cast<std::uint32_t>(g_file.size()), nullptr);
    g_route = g_list->FindByName("GlintetRouteA", false);

    // Allocators are installed before event types are registered and the camera system is
    // initialised. Whatever this setup takes from g_memory is counted before the benchmarks read
    // their starting values, so it does not reach the totals.
    Router::SetAllocator(&g_memory);
    CLIRegistry::Get().SetAllocator(&g_memory);
    RegisterMatchEventTypes();
    CameraSystem::SetServices(nullptr, &g_dof);
    CameraSystem& cs = CameraSystem::Get();
    cs.Init(&g_memory);
    MatchServicesInUse().seekerCamera = &g_seekers;
    cs.lastChase.phase = 3;
    // Gives the two seekers different frames and distances (0 and 10 in m[3][0], 4 and 5 in
    // distance), so the duel is not worked out for two identical subjects.
    for (int s = 0; s < 2; ++s)
    {
        Matrix44_SetIdentity(cs.seekers[s].frame);
        cs.seekers[s].frame.m[3][0] = 10.0f * float(s);
        cs.seekers[s].motion = Vec4{0.5f, 0.1f, 1.0f, 0.0f};
        cs.seekerDuel.distance[s] = 4.0f + float(s);
    }
}

void BM_PathAdvance(benchmark::State& state)
{
    // The argument goes straight into Init as the path's flags, and also becomes part of the name
    // main looks up: /2 and /4.
    const std::uint32_t flags = static_cast<std::uint32_t>(state.range(0));
    std::vector<SplinePath> paths(kPaths);
    for (int i = 0; i < kPaths; ++i)
    {
        paths[i].Init(g_route, flags, 13.0f * float(i), 2, static_cast<std::uint8_t>(i % 3));
        paths[i].speed = 0.75f + 0.01f * float(i);
    }
    // Read after the vector and the Init calls, so just the allocations made while advancing are
    // counted.
    const std::uint64_t before = g_memory.calls;
    for (auto _ : state)
        for (SplinePath& p : paths)
        {
            p.Advance();
            benchmark::DoNotOptimize(p.position);
        }
    g_pathAllocations += g_memory.calls - before;
    state.SetItemsProcessed(state.iterations() * kPaths);
    // An inverted rate is elapsed time divided by 16 times the iterations: 800 ns an iteration
    // shows as 50 ns an advance.
    state.counters["ns_per_advance"] = benchmark::Counter(
        double(kPaths), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathAdvance)->Arg(2)->Arg(4);

// The peer: per advance the same interpolation as a path with orientation from the keys (two
// keys read, positions blended, quaternions slerped and made a matrix) through glm.
void BM_GlmPose(benchmark::State& state)
{
    const SplineKey* keys = g_route->keys;
    const std::uint32_t n = g_route->keyCount;
    float times[kPaths];
    for (int i = 0; i < kPaths; ++i)
        times[i] = 13.0f * float(i);
    for (auto _ : state)
        for (float& t : times)
        {
            t += 0.8f;
            // One subtraction is enough while t stays below 2n. The largest start is 13 * 15 =
            // 195, so the first step reaches 195.8 and needs a route of at least 98 keys to land
            // inside the array.
            if (t >= float(n))
                t -= float(n);
            const std::uint32_t k = static_cast<std::uint32_t>(t);
            const float f = t - float(k);
            const SplineKey& a = keys[k];
            // The route is treated as closed: with 200 keys, t = 199.25 blends key 199 with key 0
            // at f = 0.25.
            const SplineKey& b = keys[k + 1 < n ? k + 1 : 0];
            const glm::vec3 p = glm::mix(glm::vec3(a.x, a.y, a.z), glm::vec3(b.x, b.y, b.z), f) * 0.015f;
            // glm's quaternion constructor takes w first, unlike the x, y, z, w order often used
            // for storage.
            const glm::quat q =
                glm::slerp(glm::quat(a.qw, a.qx, a.qy, a.qz), glm::quat(b.qw, b.qx, b.qy, b.qz), f);
            glm::mat4 m = glm::mat4_cast(q);
            m[3] = glm::vec4(p, 1.0f);
            benchmark::DoNotOptimize(m);
        }
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_GlmPose);

void BM_SeekerDuelTick(benchmark::State& state)
{
    CameraSystem& cs = CameraSystem::Get();
    const std::uint64_t before = g_memory.calls;
    for (auto _ : state)
    {
        // Stepping the counter before each tick moves the scripted boost and attack values on, so
        // the timing covers both the boosting and the resting blocks.
        ++g_seekers.step;
        cs.UpdateSeekerDuel();
        benchmark::DoNotOptimize(cs.views[0]);
    }
    g_duelAllocations += g_memory.calls - before;
}
BENCHMARK(BM_SeekerDuelTick);

} // namespace

int main(int argc, char** argv)
{
    SetUp();
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double path = reporter.cpu["BM_PathAdvance/2"];
    const double glm = reporter.cpu["BM_GlmPose"];
    const double duel = reporter.cpu["BM_SeekerDuelTick"];
    const double travel = reporter.cpu["BM_PathAdvance/4"];
    // One iteration advances 16 paths, so the path figures are divided by kPaths here; a duel
    // iteration is a single tick and is printed as it is.
    std::printf("advance_ns=%.1f travel_advance_ns=%.1f glm_pose_ns=%.1f duel_tick_ns=%.1f\n", path / kPaths,
                travel / kPaths, glm / kPaths, duel);
    kvtbench::PrintRatio("allocations in path advances", double(g_pathAllocations), 0);
    kvtbench::PrintRatio("allocations in duel ticks", double(g_duelAllocations), 0);
    kvtbench::PrintRatio("path_advance/glm_pose", glm > 0 ? path / glm : 0.0, 3);
    // The path times already cover 16 advances and go in undivided, using the slower of the two
    // orientation modes. The budget is in nanoseconds, so 0.001 of it is about 41.7 us.
    kvtbench::PrintRatio("duel_tick+16_paths/tick_budget", (duel + std::fmax(path, travel)) / 41667000.0,
                         0.001);
    // The status depends on the allocation counts alone; a single allocation inside a timed loop
    // is enough to return 1.
    return g_pathAllocations + g_duelAllocations > 0 ? 1 : 0;
}
