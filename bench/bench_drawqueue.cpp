// A frame of 10,000 records (100 materials in 6 layers, 2 regions; half screen-space, a quarter
// lit) on the null device: submission and Scene::End timed apart, device calls per record, and
// no allocation from the scene's memory while the frames run. The peer is a stable sort of the
// same (layer, region, first use, sequence) keys and a walk of them.
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/IMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "support/DrawQueueFrame.h"
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kRecords = kvtbench::DrawQueueFrame::kRecords;
constexpr int kMaterials = kvtbench::DrawQueueFrame::kMaterials;

// Counts the allocations and passes the memory itself to malloc and free. The count only grows, so
// main compares two readings of it instead of resetting it.
class CountingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocations;
        // A request for zero bytes becomes one byte, because malloc(0) may return null, which a
        // caller could take for a failed allocation.
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocations = 0;
};

CountingMemory g_memory;
// The benchmark functions receive only the State, so they reach the frame through this pointer. It
// refers to a local of main and must be set before any benchmark runs.
kvtbench::DrawQueueFrame* g_frame = nullptr;

// Times Submit alone. Begin and Scene::End run with the clock paused, yet still once per
// iteration, so that every pass submits into a freshly begun frame.
void BM_Submission(benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        g_frame->Begin();
        st.ResumeTiming();
        g_frame->Submit();
        st.PauseTiming();
        Scene::End();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
// The fixed count makes the library append "/iterations:30" to the reported name. The lookups in
// main spell that suffix out, so a new count here must be changed there too, or they read 0.
BENCHMARK(BM_Submission)->Unit(benchmark::kMicrosecond)->Iterations(30);

// The other half of the frame: the records are queued with the clock paused, so only Scene::End is
// measured. main adds this time to BM_Submission's.
void BM_End(benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        g_frame->Queue();
        st.ResumeTiming();
        Scene::End();
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_End)->Unit(benchmark::kMicrosecond)->Iterations(30);

struct Key
{
    int layer, region, firstUse, sequence;
};

void BM_PeerStableSort(benchmark::State& st)
{
    std::vector<Key> keys(kRecords);
    std::vector<Key> work;
    // Record 257 has material 57, so layer 57 % 6 = 3, region (257 / 50) & 1 = 1, first use 57 and
    // sequence 257. The first 100 records bring in the materials in order, which is why the
    // material number also serves as the first-use rank.
    for (int i = 0; i < kRecords; ++i)
        keys[static_cast<std::size_t>(i)] = {(i % kMaterials) % 6, (i / 50) & 1, i % kMaterials, i};
    long sum = 0;
    for (auto _ : st)
    {
        // Each pass starts again from the unsorted keys; without the copy, later passes would sort
        // data already in order. The copy is part of the measured time.
        work = keys;
        std::stable_sort(work.begin(), work.end(),
                         [](const Key& a, const Key& b)
                         {
                             if (a.layer != b.layer)
                                 return a.layer < b.layer;
                             if (a.region != b.region)
                                 return a.region < b.region;
                             // The sequence needs no comparison: the keys are built in that order
                             // and a stable sort keeps equal elements in place.
                             return a.firstUse < b.firstUse;
                         });
        for (const Key& k : work)
            sum += k.sequence;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_PeerStableSort)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    kvtbench::NullSceneDevice device(host::kPrimitiveMiscCapsColorWriteEnable);
    if (!device.Start(&g_memory, 128, 128))
        return 1;
    host::NullGfx& gfx = device.Gfx();
    kvtbench::DrawQueueFrame frame;
    g_frame = &frame;

    // One logged frame checks the output: every record drawn, and the device calls per record.
    frame.Queue();
    // Drops what start-up and queueing logged, so the log read below holds only the calls made by
    // Scene::End.
    gfx.clearLog();
    Scene::End();
    long draws = 0;
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    for (const std::string& l : gfx.log())
        draws += l.rfind("drawIndexedPrimitive", 0) == 0 ? 1 : 0;
    const double callsPerRecord = static_cast<double>(gfx.log().size()) / kRecords;
    if (draws != kRecords)
    {
        std::printf("bench_drawqueue: %ld draws for %d records\n", draws, kRecords);
        return 1;
    }
    // Logging goes off before the timed runs, so that they do not pay for building a string per
    // device call.
    gfx.setLogging(false);

    // Read after the checked frame, so memory taken by start-up and by the first frame does not
    // count against the timed ones.
    const long allocations = g_memory.allocations;
    kvtbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const long made = g_memory.allocations - allocations;
    // The two benchmarks each time one phase, and their sum stands for a whole frame. A benchmark
    // filtered out on the command line reads as 0, hence the test of peer before dividing.
    const double ours = reporter.cpu["BM_Submission/iterations:30"] + reporter.cpu["BM_End/iterations:30"];
    const double peer = reporter.cpu["BM_PeerStableSort"];
    std::printf("device calls per record: %.2f\n", callsPerRecord);
    kvtbench::PrintRatio("allocations while drawing", static_cast<double>(made), 0);
    kvtbench::PrintRatio("drawqueue (submission + End) / (stable_sort + walk)", peer > 0 ? ours / peer : 0.0);
    kvtbench::PrintRatio("End / (stable_sort + walk)",
                         peer > 0 ? reporter.cpu["BM_End/iterations:30"] / peer : 0.0, 1.0);
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    // Only allocations decide the exit code here; the ratios are printed but never fail the run.
    return made ? 1 : 0;
}
