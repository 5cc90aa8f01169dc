// Cost of one GameMain::Frame on the null back ends with every stand-in, on a scripted clock that
// advances 1 ms per frame (so every frame steps or renders). Fails when a steady frame allocates
// from a heap: the first frames of a run set things up once, so allocations are counted only over
// the frames after a warm-up.
#include "support/RatioReporter.h"

#include "GameSystem/Application.h"
#include "Core/GameServices.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/HeapManager.h"
#include "Platform/pc/PCClock.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

class BenchClock final : public PCClock
{
public:
    std::uint64_t Cycles() override { return ms * 1000u; }
    double Rate() override { return 1.0e6; }
    void SleepMs(std::uint32_t d) override { ms += d; }
    std::uint64_t ms = 1000;
};

// Two scripted seconds: long enough for every once-a-run allocation.
constexpr int kWarmUpFrames = 2000;

std::uint64_t HeapAllocations()
{
    std::uint64_t n = 0;
    for (int h = 0; h < HEAP_COUNT; ++h)
        if (CHeap* heap = HeapManager::GetHeap(h))
            n += heap->GetStats().allocCount;
    return n;
}

void BM_Frame(benchmark::State& state)
{
    BenchClock clock;
    PCClock::Set(&clock);
    host::NullGfxProfile profile;
    host::NullGfxAdapter adapter;
    adapter.caps.devCaps = host::kDevCapsHwTransformAndLight;
    adapter.modes = {{800, 600, 60, host::kFormatX8R8G8B8}};
    profile.adapters = {adapter};
    host::NullGfx gfx(profile);
    gfx.setLogging(false);
    host::NullWindow window;
    PCPlatform::SetHost(&window, &gfx);
    InstallStandIns(Services());
    Application& app = Application::Get();
    const char* args[] = {"kvt"};
    Application::SplitArguments(app, 1, args);
    GameMain& m = GameMain::Get();
    // The per-frame line goes to stdout: keep it out of the report while the frames run.
    std::fflush(stdout);
    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    Application::Init(app, app.argc, m);
    for (int i = 0; i < kWarmUpFrames; ++i)
    {
        clock.ms += 1;
        GameMain::Frame(m);
    }
    const std::uint64_t before = HeapAllocations();
    for (auto _ : state)
    {
        clock.ms += 1;
        benchmark::DoNotOptimize(GameMain::Frame(m));
    }
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    close(devNull);
    const std::uint64_t allocated = HeapAllocations() - before;
    if (allocated != 0)
        state.SkipWithError("a steady frame allocated from a heap");
    state.counters["heap_allocs_per_frame"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations());
    GameMain::Shutdown(m);
    PCClock::Set(nullptr);
}

} // namespace

BENCHMARK(BM_Frame);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A frame at 60 Hz has 16.67 ms; the null back ends leave the game's own work.
    const double ns = reporter.cpu["BM_Frame"];
    if (ns > 0)
        kvtbench::PrintRatio("frame CPU time / 60 Hz frame (16.67 ms)", ns / 16.67e6);
    return 0;
}
