// The camera task's game tick: CameraSystem::Update with player camera 0 following an attacking
// carrier (a pass refocus every 48 ticks, a timed cue every 100), 15 flyers and 4 balls published
// before every tick, as the match publishes them. After the table: the allocations per tick (a
// failure above 0) and the mean tick against the game tick of 41,667 us.
#include "CLI/CLIRegistry.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Memory/IMemory.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

// Drives the camera system through a synthetic match and counts what it asks of the heap. SetUp
// installs g_heap for the router, the registry and the camera system, then fills the record fields
// that stay constant. Each timed pass moves the carrier and two balls, raises the events and only
// then calls Update, so the tick sees that pass's positions. The totals in g_ticks and
// g_allocations reach main, which turns them into the printed figures and the exit code.
class CountingHeap final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        // Frees are not counted, so a block taken and returned within one tick still shows up.
        ++allocations;
        return std::malloc(size);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocations = 0;
};

CountingHeap g_heap;
FlyerDisplayEvent g_flyers{};
BallDisplayEvent g_balls{};
long g_ticks = 0;
long g_allocations = 0;

void SetUp()
{
    Router::SetAllocator(&g_heap);
    CLIRegistry::Get().SetAllocator(&g_heap);
    RegisterMatchEventTypes();
    Router::RegisterEventType<CameraTimedCueEvent>();
    CameraSystem& cs = CameraSystem::Get();
    cs.Init(&g_heap);
    cs.Subscribe();
    for (int i = 0; i < kFlyerDisplayRecords; ++i)
    {
        FlyerDisplayRecord& r = g_flyers.records[i];
        r.displaySlot = i;
        // Slots 0 to 6 are team 0, 7 to 13 team 1, and the fifteenth flyer, slot 14, gets -1.
        r.team = i < 7 ? 0 : (i < 14 ? 1 : -1);
        r.present = 1;
        r.orientation = Quat{0, 0, 0, 1};
        r.position = Vec4{static_cast<float>(i) * 3.0f, 20.0f, 0.0f, 0.0f};
    }
    for (int i = 0; i < kBallDisplayRecords; ++i)
    {
        BallDisplayRecord& r = g_balls.records[i];
        r.ballRole = i == 0 ? 0 : (i < 3 ? 1 : 2);
        r.team = static_cast<std::uint32_t>(i);
        r.held = i == 0 ? 1 : 0;
        r.present = 1;
    }
    // Player 0 is also flyer record 0, the one the timed loop moves.
    PossessionEvent possession;
    possession.changed = 1;
    possession.playerIndex = 0;
    Router::Raise(possession);
    CameraOverrideEvent mode;
    mode.value = 0;
    mode.on = 1;
    Router::Raise(mode);
}

void BM_CameraTick(benchmark::State& state)
{
    CameraSystem& cs = CameraSystem::Get();
    // Read after SetUp, so allocations made there stay out of the per-tick figure.
    const long before = g_heap.allocations;
    long tick = 0;
    for (auto _ : state)
    {
        // The carrier moves round a circle; the ball goes with it.
        const float a = static_cast<float>(tick % 480) * (6.2831853f / 480.0f);
        FlyerDisplayRecord& carrier = g_flyers.records[0];
        // At tick 120 the angle is a quarter turn: position about (0, 20, 30), velocity about (-1,
        // 0, 0).
        carrier.position = Vec4{40.0f * std::cos(a), 20.0f, 30.0f * std::sin(a), 0.0f};
        carrier.velocity = Vec4{-std::sin(a), 0.0f, std::cos(a), 0.0f};
        g_balls.records[0].position = carrier.position;
        g_balls.records[1].position = Vec4{-carrier.position.x, 15.0f, 0.0f, 0.0f};
        if (tick % 48 == 0)
        {
            CameraRefocusEvent refocus;
            refocus.ballKey = 1;
            Router::Raise(refocus);
            PassEvent pass;
            pass.playerIndex = 0;
            pass.launch = 1;
            Router::Raise(pass);
        }
        // Both conditions hold at tick 0 and then every 1200 ticks, so some ticks carry all the
        // events.
        if (tick % 100 == 0)
        {
            CameraTimedCueEvent cue;
            cue.seconds = 1.0f;
            cue.kind = 1;
            Router::Raise(cue);
        }
        Router::Raise(g_flyers);
        Router::Raise(g_balls);
        cs.Update();
        benchmark::DoNotOptimize(cs.views[0]);
        ++tick;
    }
    // The library may call this function several times with different iteration counts, hence the
    // adding.
    g_ticks += tick;
    g_allocations += g_heap.allocations - before;
}
BENCHMARK(BM_CameraTick);

} // namespace

int main(int argc, char** argv)
{
    SetUp();
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A filter that skips the benchmark leaves g_ticks at 0; the test avoids dividing by it.
    const double perTick = g_ticks ? static_cast<double>(g_allocations) / static_cast<double>(g_ticks) : 0.0;
    const double ns = reporter.cpu["BM_CameraTick"];
    // The goal of 0.0005 allows about 20.8 us per tick.
    const double ratio = ns / 41667000.0;
    std::printf("tick_ns=%.0f\n", ns);
    kvtbench::PrintRatio("allocations per tick", perTick, 0);
    kvtbench::PrintRatio("camera_tick/tick_budget", ratio, 0.0005);
    CameraSystem::Get().Unsubscribe();
    return perTick > 0 ? 1 : 0;
}
