// Formations of one match tick: both teams' state machines and lane steps (three claimed lanes
// each, team 0 attacking on FTA's formotions, team 1 defending on FTD's and DTD's, both following
// a scoring ball that circles the pitch) and both attacking balls flying their formotions, on
// the default data set's formotion database, against a plain GLM loop over eight records doing
// the same per-lane arithmetic (the 20-entry smoothing of the focus track, the curve point and the
// facing's slerp). Each tick's moves are carried out by placing the actors at their targets. After
// the table: the tick against the GLM loop and against the match's 500,000 ns share of a tick, and
// the heaps' allocations per tick (a failure above 0).
#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "DataSet.h"
#include "Gameplay/Match/DescriptionFiles.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/FormationMotion.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The IMemory allocations of every heap so far.
std::uint64_t Allocations()
{
    // A running total over the heaps that exist; callers subtract two readings to get the
    // allocations in between.
    std::uint64_t n = 0;
    for (int h = 0; h < HEAP_COUNT; ++h)
        if (const CHeap* heap = HeapManager::GetHeap(h))
            n += heap->GetStats().allocCount;
    return n;
}

class Body final : public CActor
{
};

class Handle final : public CActorController
{
};

constexpr int kBodies = 9; // six chasers, two attacking balls, the scoring ball

// One index names the same entity in records, bodies and handles: 0 to 2 are team 0's chasers, 3
// to 5 team 1's, 6 and 7 the attacking balls, 8 the scoring ball. SetUp links the arrays by
// pointer, so a World must not be copied or moved afterwards.
struct World
{
    CEntityRecord records[kBodies] = {};
    Body bodies[kBodies];
    Handle handles[kBodies];
    FormationRecord balls[2];
    std::int32_t tick = 0;

    // Replaces the whole transform, so any rotation the body had is lost. The translation sits in
    // row 3 of the matrix.
    void Place(int i, float x, float y, float z)
    {
        Transform t;
        Transform_Reset(t);
        t.matrix.m[3][0] = x;
        t.matrix.m[3][1] = y;
        t.matrix.m[3][2] = z;
        bodies[i].SetTransform(t);
    }
};

World* g_world = nullptr;

// Linear search of database 0, the one SetUp fills; null if the name is absent. The result points
// into the database, so it holds only while that is not parsed again.
const FormotionRecord* Named(const char* name)
{
    FormationDB& db = g_FormationDBs[0];
    for (int i = 0; i < db.RecordCount; ++i)
        if (std::string(db.Records[i].Name) == name)
            return &db.Records[i];
    return nullptr;
}

// Heaps come first, then the data set is written to a temporary folder, its formotion text read
// into memory and the folder removed before parsing. A failed write ends the program.
void SetUp()
{
    HeapManager::Get().Init();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvt-bench-formations";
    std::string error;
    if (DataSetWrite(dir.string(), DataSetOptions{}, error) != kDataSetOk)
    {
        std::fprintf(stderr, "bench_formations: %s\n", error.c_str());
        std::exit(1);
    }
    std::ifstream f(dir / "match" / "skyvo" / "formotionDB.txt", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    const std::string db = text.str();
    std::filesystem::remove_all(dir);
    DescriptionFiles::ParseFormotions(&g_FormationDBs[0], db.data(), static_cast<std::uint32_t>(db.size()));

    // Static because g_world and the links below point into it after SetUp returns. As a local
    // static it is constructed only here, after the heaps are initialised.
    static World world;
    g_world = &world;
    // Comes before the loop, which then ties each record, body and controller to one another.
    CEntityRecord::InitAll(world.records, kBodies);
    for (int i = 0; i < kBodies; ++i)
    {
        world.bodies[i].record = &world.records[i];
        world.bodies[i].controller = &world.handles[i];
        world.bodies[i].slotIndex = i;
        world.handles[i].actor = &world.bodies[i];
        world.records[i].actor = &world.bodies[i];
        // Three columns at x = -5, 0 and 5: body 1 stands at (0, 20, 20), body 4 at (0, 20, -20).
        // Body 8's place is overwritten by the first tick.
        world.Place(i, static_cast<float>(i % 3) * 5.0f - 5.0f, 20.0f, i < 3 ? 20.0f : -20.0f);
    }
    for (int t = 0; t < 2; ++t)
    {
        CFormationState& f = *FormationState_Get(t);
        f.Reset();
        f.DefaultDB = &g_FormationDBs[0];
        f.TeamDB = &g_FormationDBs[1 + t];
        f.Opponent = FormationState_Get(1 - t);
        f.FocusActor = &world.bodies[8];
        // Team 1's frame is a half turn about y: x and z both change sign, so the teams face each
        // other without mirroring.
        Matrix44 frame = Matrix44_Identity();
        if (t == 1)
        {
            frame.m[0][0] = -1.0f;
            frame.m[2][2] = -1.0f;
        }
        f.SetFormationFrame(frame);
        // Lane 2 of team 1 gets body 1 * 3 + 2 = 5; body 6 already belongs to a ball.
        for (int lane = 0; lane < CFormationState::kLanes; ++lane)
            f.ClaimLane(lane, &world.bodies[t * 3 + lane]);
        // No current formation but a requested one, so each team enters its first Update with a
        // change outstanding.
        f.Current = kFormationNone;
        f.Requested = t == 0 ? FT_FTA : FT_FTD;
    }
    for (int b = 0; b < 2; ++b)
    {
        FormationRecord& lane = world.balls[b];
        // Constructed before any field is set. No formotion is started here; FormationTick does
        // that when it finds none.
        FormationRecord_Construct(lane);
        FormationRecord_SetBlockB(lane, Vec4{40.0f, 30.0f, 40.0f, 0.0f}, Vec4{1.0f, 1.0f, 1.0f, 0.0f});
        FormationPath_Reset(lane.Path, Vec4{0.0f, 10.0f, 0.0f, 0.0f}, Vec4{}, 10.0f, false, 0);
        lane.Player = &world.bodies[6 + b];
        lane.Speed = 100.0f;
        lane.Active = 1;
    }
}

// One tick: the formations, the balls' formotions, then every queued move carried out.
void FormationTick(World& w)
{
    // The clock moves first, so everything below runs in the new tick; the first is 1.
    MatchClock::Set(++w.tick);
    const float a = static_cast<float>(w.tick) * 0.02f;
    // An ellipse of 60 by 30 units at 0.02 radians a tick, one round in about 314 ticks. It is
    // placed before the updates because both teams use body 8 as their focus.
    w.Place(8, 60.0f * std::cos(a), 20.0f, 30.0f * std::sin(a));
    for (int t = 0; t < 2; ++t)
        FormationState_Get(t)->Update();
    // A loop of its own, so both teams have finished Update before either moves its anchors.
    // Merged loops would run team 0's anchors ahead of team 1's Update.
    for (int t = 0; t < 2; ++t)
        FormationState_Get(t)->UpdateAnchors();
    for (FormationRecord& lane : w.balls)
    {
        // Restarts a finished flight, so both balls stay in motion however many ticks are run.
        if (!lane.Formotion || lane.Finished)
            Formotion_Start(Named("BLI_A"), lane, 1.0f);
        FormationRecord_SetBlockA(lane, Vec4{0.0f, 10.0f, 0.0f, 0.0f}, Vec4{});
        Formotion_Evaluate(lane);
    }
    // Stops before body 8, which has no queued move and was placed above.
    for (int i = 0; i < 8; ++i)
    {
        CActionCommand* c = w.records[i].head[kQueueMotion];
        // The type check makes the cast valid. The target is read before ClearQueues, since c
        // belongs to the queue being emptied; clearing each tick keeps old commands from piling
        // up.
        if (c && c->GetType() == 1)
            w.bodies[i].SetTransform(static_cast<MoveCommand*>(c)->target);
        CEntityRecord::ClearQueues(&w.records[i]);
    }
}

// The world carries over when the library calls this again with more iterations, so later runs go
// on from where the earlier ones stopped.
void BM_FormationTick(benchmark::State& state)
{
    World& w = *g_world;
    std::vector<double> ns;
    ns.reserve(1 << 20);
    const std::uint64_t before = Allocations();
    std::size_t ticks = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        FormationTick(w);
        const auto end = std::chrono::steady_clock::now();
        // Stops at the reserved capacity, so the vector never grows inside the loop; in a longer
        // run the percentile covers the first 1,048,576 ticks or so.
        if (ns.size() < ns.capacity())
            ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        ++ticks;
    }
    const std::uint64_t allocations = Allocations() - before;
    std::sort(ns.begin(), ns.end());
    // Needs the ascending sort above. With 200 samples it reads index 198, with one sample index
    // 0.
    state.counters["p99_ns"] = ns.empty() ? 0.0 : ns[ns.size() * 99 / 100];
    state.counters["allocs_per_tick"] =
        ticks ? static_cast<double>(allocations) / static_cast<double>(ticks) : 0.0;
}
BENCHMARK(BM_FormationTick);

void BM_FocusTrackPush(benchmark::State& state)
{
    FormationPath path;
    FormationPath_Reset(path, Vec4{0.0f, 20.0f, 0.0f, 1.0f}, Vec4{}, 20.0f, false, 0);
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.3f;
        // The velocity fits the steps at 24 ticks a second: 0.3 * 24 = 7.2 and 0.15 * 24 = 3.6.
        FormationPath_Push(path, Vec4{x, 20.0f, 0.5f * x, 1.0f}, Vec4{7.2f, 0.0f, 3.6f, 0.0f});
        benchmark::DoNotOptimize(path.Pos[0]);
    }
}
BENCHMARK(BM_FocusTrackPush);

// The same per-lane arithmetic in plain GLM over eight records.
struct GlmLane
{
    // Entry 0 is the newest point; entries 1 to 20 are the smoothed trail behind it.
    glm::vec3 pos[21];
    glm::vec3 vel[21];
    glm::vec3 body = glm::vec3(0.0f, 20.0f, 0.0f);
    glm::quat facing = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
};

void BM_GlmLoop(benchmark::State& state)
{
    std::vector<GlmLane> lanes(8);
    for (GlmLane& l : lanes)
        for (int k = 0; k < 21; ++k)
        {
            l.pos[k] = glm::vec3(0.0f, 20.0f, 0.0f);
            l.vel[k] = glm::vec3(0.0f);
        }
    int tick = 0;
    for (auto _ : state)
    {
        ++tick;
        const float a = static_cast<float>(tick) * 0.02f;
        const glm::vec3 focus(60.0f * std::cos(a), 20.0f, 30.0f * std::sin(a));
        for (GlmLane& l : lanes)
        {
            // Runs downwards so each entry blends with its neighbour's value from the previous
            // tick. Upwards, a new value would pass along the whole trail at once. With pos[0] =
            // 10 and pos[1] = 0, pos[1] becomes 9.
            for (int k = 20; k >= 1; --k)
            {
                l.pos[k] = 0.9f * l.pos[k - 1] + 0.1f * l.pos[k];
                l.vel[k] = 0.9f * l.vel[k - 1] + 0.1f * l.vel[k];
            }
            glm::vec3 d = focus - l.pos[1];
            const float len = glm::length(d);
            // Limits the step to 20 units a second, about 0.83 a tick. A zero length fails the
            // test, so it is never divided by.
            if (len > 20.0f / 24.0f)
                d *= (20.0f / 24.0f) / len;
            l.pos[0] = l.pos[1] + d;
            // Goes through 0, 1/12 up to 11/12. At t = 0 the curve gives p0, so the body stays put
            // for that tick.
            const float t = static_cast<float>(tick % 12) / 12.0f, u = 1.0f - t;
            const glm::vec3 p0 = l.body, p3 = l.pos[0] + glm::vec3(-6.0f, 0.0f, 6.0f);
            // c2 equals p3, so the curve comes to rest at its end.
            const glm::vec3 c1 = p0 + l.vel[0] * (0.5f / 3.0f), c2 = p3;
            const glm::vec3 b =
                u * u * u * p0 + 3.0f * u * u * t * c1 + 3.0f * u * t * t * c2 + t * t * t * p3;
            glm::vec3 step = b - l.body;
            const float s = glm::length(step);
            if (s > 30.0f / 24.0f)
                step *= (30.0f / 24.0f) / s;
            l.body += step;
            glm::vec3 h(step.x, 0.0f, step.z);
            // Skips steps shorter than about 0.001, where normalising would divide by almost
            // nothing; the facing then stays as it was.
            if (glm::dot(h, h) > 1e-6f)
            {
                h = glm::normalize(h);
                // quatLookAt turns the -z axis to the given direction, so passing -h points +z
                // along the step.
                const glm::quat wanted = glm::quatLookAt(-h, glm::vec3(0.0f, 1.0f, 0.0f));
                l.facing = glm::normalize(glm::slerp(l.facing, wanted, 0.3f));
            }
        }
        benchmark::DoNotOptimize(lanes.data());
    }
}
BENCHMARK(BM_GlmLoop);

} // namespace

// SetUp must come before the benchmarks run, because they read g_world and database 0.
int main(int argc, char** argv)
{
    SetUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double tick = reporter.real["BM_FormationTick"];
    const double glm = reporter.real["BM_GlmLoop"];
    const double allocs = reporter.counters["BM_FormationTick"]["allocs_per_tick"];
    std::printf("formation_tick_ns=%.1f p99_ns=%.1f push_ns=%.1f glm_loop_ns=%.1f\n", tick,
                reporter.counters["BM_FormationTick"]["p99_ns"], reporter.real["BM_FocusTrackPush"], glm);
    kvtbench::PrintRatio("allocations per formation tick", allocs, 0);
    kvtbench::PrintRatio("formation_tick/glm_loop", glm > 0 ? tick / glm : 0.0, 5);
    // A tick of 25,000 ns would give 0.05 here.
    kvtbench::PrintRatio("formation_tick/tick_budget", tick / 500000.0, 0.05);
    // Only allocations decide the exit code; slow times do not change it.
    return allocs > 0 ? 1 : 0;
}
