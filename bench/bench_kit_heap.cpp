// The kit heap against CHeap over a block of the same size and against glibc malloc/free: one
// sequence of 10^6 allocations (16 to 1024 bytes, sizes from the project's generator) and frees,
// kept near 60% full of a 307,200-byte pool. The kit heap's invariants are checked after each round.
#include "support/RatioReporter.h"

#include "Common/Random.h"
#include "Memory/CHeap.h"
#include "VELT/CVELT_Heap.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Builds one fixed list of allocations and frees and replays it through the kit heap, CHeap and
// malloc, so the times differ only by allocator. The list is cached by Steps() and replayed by
// RunSequence, which takes the allocator as two callables and keeps each live pointer in the
// shared g_slots. main first replays it untimed in the kit heap, which also builds the list before
// any timing, and only then runs the benchmarks and prints the CPU time ratios.
constexpr std::uint32_t kPool = 307200;
constexpr int kSteps = 1000000;

// A free carries size 0 and names its block by slot, the number of the allocation that made it.
struct Step
{
    bool alloc;
    std::uint32_t size;
    std::uint32_t slot;
};

// The sequence: allocate while below 60% of the pool in live bytes, else free a random live block.
std::vector<Step> MakeSteps()
{
    std::vector<Step> steps;
    // Each allocation gets exactly one free, here or in the final drain, so the list ends at
    // 2,000,000 steps.
    steps.reserve(kSteps * 2);
    std::vector<std::uint32_t> live; // slots
    std::vector<std::uint32_t> sizes;
    std::uint32_t used = 0;
    Random_Seed(4242);
    int allocs = 0;
    while (allocs < kSteps)
    {
        // The limit is 307200 * 6 / 10 = 184320 and is tested before the allocation, so one block
        // of up to 1040 counted bytes can pass it.
        if (used < kPool * 6 / 10 || live.empty())
        {
            // The remainder is 0 to 1008, giving sizes of 16 to 1024.
            const std::uint32_t size = 16 + static_cast<std::uint32_t>(Random_Next()) % 1009;
            std::uint32_t slot = static_cast<std::uint32_t>(sizes.size());
            sizes.push_back(size);
            live.push_back(slot);
            steps.push_back({true, size, slot});
            // Counts the size rounded up to 16 plus 16 more: 100 bytes count as 112 + 16 = 128.
            // The free below must subtract the same sum.
            used += ((size + 15) & ~15u) + 16;
            ++allocs;
        }
        else
        {
            const std::size_t i = static_cast<std::size_t>(Random_Next()) % live.size();
            const std::uint32_t slot = live[i];
            live[i] = live.back();
            live.pop_back();
            steps.push_back({false, 0, slot});
            used -= ((sizes[slot] + 15) & ~15u) + 16;
        }
    }
    // Frees what is still live, so a full replay ends with an empty heap, as the FreeBytes checks
    // need.
    for (std::uint32_t slot : live)
        steps.push_back({false, 0, slot});
    return steps;
}

const std::vector<Step>& Steps()
{
    static const std::vector<Step> steps = MakeSteps();
    return steps;
}

std::vector<void*> g_slots;

template <class A, class F> bool RunSequence(A alloc, F release)
{
    g_slots.assign(kSteps, nullptr);
    for (const Step& s : Steps())
    {
        if (s.alloc)
        {
            g_slots[s.slot] = alloc(s.size);
            if (!g_slots[s.slot])
                return false;
        }
        else
            release(g_slots[s.slot]);
    }
    return true;
}

std::vector<std::uint8_t> g_kitPool(kPool);
std::vector<std::uint8_t> g_cheapBlock(kPool);

bool RunKit(CVELT_Heap& heap)
{
    return RunSequence(
        [&](std::uint32_t size)
        {
            void* p = nullptr;
            heap.Alloc(size, CVELT_Heap::kModeBestFit, &p);
            return p;
        },
        [&](void* p) { heap.Free(p); });
}

void BM_KitHeap(benchmark::State& state)
{
    CVELT_Heap heap;
    for (auto _ : state)
    {
        heap.Create(g_kitPool.data(), kPool, "Bench");
        if (!RunKit(heap))
            state.SkipWithError("the kit heap ran out");
        // The checks stay out of the measured time; an emptied pool must show 307200 - 16 = 307184
        // free bytes.
        state.PauseTiming();
        if (!heap.Validate() || heap.FreeBytes() != kPool - 16)
            state.SkipWithError("the kit heap is inconsistent after a round");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KitHeap)->Unit(benchmark::kMillisecond);

void BM_CHeap(benchmark::State& state)
{
    CHeap heap;
    for (auto _ : state)
    {
        heap.Create("Bench", kPool, g_cheapBlock.data());
        if (!RunSequence([&](std::uint32_t size) { return heap.Alloc(size, nullptr, 0); },
                         [&](void* p) { heap.Free(p, nullptr, 0); }))
            state.SkipWithError("CHeap ran out");
        heap.Reset();
    }
}
BENCHMARK(BM_CHeap)->Unit(benchmark::kMillisecond);

void BM_Malloc(benchmark::State& state)
{
    for (auto _ : state)
        RunSequence([](std::uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    CVELT_Heap heap;
    heap.Create(g_kitPool.data(), kPool, "Bench");
    if (!RunKit(heap) || !heap.Validate() || heap.FreeBytes() != kPool - 16)
    {
        std::fprintf(stderr, "bench_kit_heap: the sequence does not run cleanly in the kit heap\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double kit = reporter.cpu["BM_KitHeap"];
    const double cheap = reporter.cpu["BM_CHeap"];
    const double libc = reporter.cpu["BM_Malloc"];
    // A zero time gives a ratio of 0 instead of a division by zero.
    const double r1 = cheap > 0 ? kit / cheap : 0;
    const double r2 = libc > 0 ? kit / libc : 0;
    std::printf("\n%zu steps\n", Steps().size());
    kvtbench::PrintRatio("kit heap / CHeap", r1, 1.5);
    kvtbench::PrintRatio("kit heap / malloc", r2, 8.0);
    benchmark::Shutdown();
    return 0;
}
