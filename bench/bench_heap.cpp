// A loader-like pattern on a DATA-sized CHeap: a few hundred small blocks stay live while each
// cycle allocates 1-32 KB "file" blocks until about three quarters of the heap is used, then
// releases them in file order. The same sequence runs through glibc malloc/free and through
// the block heap. After each cycle the heap must be as it was, and the general allocator must
// see no request after start-up.
#include "support/RatioReporter.h"

#include "Memory/BlockHeap.h"
#include "Memory/CHeap.h"
#include "Memory/GeneralAllocator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
// Runs one allocation pattern through three allocators and compares their cost per block.
// BM_LoaderCycle installs the counting allocator, opens a CHeap and a block heap of similar size,
// and puts the same small blocks in each and in malloc. Each iteration draws a list of sizes, runs
// it through the CHeap inline with extra checks, then through the other two by RunCycle. The
// Timing sums become averages in the benchmark's counters, which main reads back from the reporter
// to print the ratios.
constexpr std::uint32_t kHeapSize = 20480000;
constexpr int kSmallBlocks = 300;
constexpr int kBlockSlot = 7;

long g_generalRequests = 0;

void* CountingAlloc(std::size_t size)
{
    ++g_generalRequests;
    return DefaultGeneralAllocator().alloc(size);
}

void CountingRelease(void* p)
{
    DefaultGeneralAllocator().release(p);
}

using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The sizes of one cycle's files: 1-32 KB until three quarters of the heap.
std::vector<std::uint32_t> CycleSizes(std::mt19937& rng)
{
    std::vector<std::uint32_t> sizes;
    std::uint64_t total = 0;
    // The limit is 15,360,000 - 65,536 = 15,294,464. The last block can pass it by at most 32,768
    // + 144 bytes, so the total stays below three quarters of the heap.
    while (total < kHeapSize / 4 * 3 - 65536)
    {
        // The remainder runs from 0 to 31,744, so sizes run from 1,024 to 32,768 inclusive.
        const std::uint32_t n = 1024 + rng() % (31 * 1024 + 1);
        sizes.push_back(n);
        total += n + 144;
    }
    return sizes;
}

struct Timing
{
    double allocNs = 0;
    double freeNs = 0;
    long allocs = 0;
};

// Allocates every size, then releases the blocks in the same order, and adds both times to t. The
// pointer array is built before the first clock reading and the null check sits between the two
// timed spans, so neither is measured. The times are added even when a failed allocation makes it
// return false.
template <class A, class F>
bool RunCycle(const std::vector<std::uint32_t>& sizes, A alloc, F release, Timing* t)
{
    std::vector<void*> files(sizes.size());
    const auto a0 = Clock::now();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        files[i] = alloc(sizes[i]);
    const auto a1 = Clock::now();
    bool ok = true;
    for (void* p : files)
        ok = ok && p;
    const auto f0 = Clock::now();
    for (void* p : files)
        release(p);
    const auto f1 = Clock::now();
    t->allocNs += Ns(a1 - a0);
    t->freeNs += Ns(f1 - f0);
    t->allocs += long(sizes.size());
    return ok;
}

void BM_LoaderCycle(benchmark::State& state)
{
    // Installed before the heap opens, so that start-up requests go through the counter too, and
    // put back on each way out.
    const GeneralAllocator previous = SetGeneralAllocator({&CountingAlloc, &CountingRelease});
    CHeap heap;
    heap.SetAlignment(128);
    if (!heap.Open(kHeapSize, "DATA"))
    {
        state.SkipWithError("no DATA-sized heap");
        SetGeneralAllocator(previous);
        return;
    }
    void* blockMemory = GeneralAlloc(kHeapSize + 4096);
    BLOCKHEAP_create(kBlockSlot, "BENCH", blockMemory, kHeapSize + 4096, 128, 128, 0, false, false, true);

    // The fixed seed gives every run the same sizes; the generator carries on from cycle to cycle,
    // so each cycle gets a fresh list.
    std::mt19937 rng(12345);
    std::vector<void*> small;
    std::vector<void*> smallBlock;
    std::vector<void*> smallMalloc;
    for (int i = 0; i < kSmallBlocks; ++i)
    {
        const std::uint32_t n = 16 + rng() % 241;
        small.push_back(heap.Alloc(n, "bench", 1));
        smallBlock.push_back(BLOCKHEAP_alloc("bench", std::int32_t(n), kBlockSlot));
        smallMalloc.push_back(std::malloc(n));
    }
    // Taken once the heaps and small blocks exist; from here the count must not move.
    const long requestsAtStart = g_generalRequests;

    Timing cheap, glibc, block;
    std::uint32_t longestFreeList = 0;
    for (auto _ : state)
    {
        const std::vector<std::uint32_t> sizes = CycleSizes(rng);
        const std::uint32_t usedBefore = heap.GetStats().used;
        const std::uint32_t freeBlocksBefore = heap.CountFreeBlocks();
        std::vector<void*> files(sizes.size());

        const auto a0 = Clock::now();
        for (std::size_t i = 0; i < sizes.size(); ++i)
            files[i] = heap.Alloc(sizes[i], "bench", 2);
        const auto a1 = Clock::now();
        // The free blocks are counted while all the cycle's files are live, with the benchmark
        // clock paused because this is not part of the work being measured.
        state.PauseTiming();
        const std::uint32_t freeList = heap.CountFreeBlocks();
        if (freeList > longestFreeList)
            longestFreeList = freeList;
        state.ResumeTiming();
        const auto f0 = Clock::now();
        for (void* p : files)
            heap.Free(p, "bench", 3);
        const auto f1 = Clock::now();
        cheap.allocNs += Ns(a1 - a0);
        cheap.freeNs += Ns(f1 - f0);
        cheap.allocs += long(sizes.size());

        state.PauseTiming();
        bool ok = true;
        for (void* p : files)
            ok = ok && p;
        // Equal used bytes alone would not show a heap left in more pieces, so the number of free
        // blocks must match as well.
        ok = ok && heap.GetStats().used == usedBefore && heap.CountFreeBlocks() == freeBlocksBefore;
        ok = ok && RunCycle(
                       sizes, [](std::uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); },
                       &glibc);
        ok = ok &&
             RunCycle(
                 sizes, [](std::uint32_t n) { return BLOCKHEAP_alloc("bench", std::int32_t(n), kBlockSlot); },
                 [](void* p) { BLOCKHEAP_free(p); }, &block);
        state.ResumeTiming();
        if (!ok || g_generalRequests != requestsAtStart)
        {
            state.SkipWithError("a cycle failed, left the heap changed or asked the general allocator");
            break;
        }
    }
    if (cheap.allocs)
    {
        // One count serves all three, as a good cycle puts the same list of sizes through each.
        const double n = double(cheap.allocs);
        state.counters["cheap_alloc_ns"] = cheap.allocNs / n;
        state.counters["cheap_free_ns"] = cheap.freeNs / n;
        state.counters["glibc_alloc_ns"] = glibc.allocNs / n;
        state.counters["glibc_free_ns"] = glibc.freeNs / n;
        state.counters["blockheap_alloc_ns"] = block.allocNs / n;
        state.counters["blockheap_free_ns"] = block.freeNs / n;
        state.counters["cheap_over_glibc_alloc"] = cheap.allocNs / glibc.allocNs;
        state.counters["cheap_over_glibc_free"] = cheap.freeNs / glibc.freeNs;
        state.counters["cheap_over_blockheap_alloc"] = cheap.allocNs / block.allocNs;
        state.counters["cheap_over_blockheap_free"] = cheap.freeNs / block.freeNs;
        state.counters["longest_free_list"] = double(longestFreeList);
    }
    // The small blocks go back before their heaps are closed, and the block heap's memory is
    // released only after its slot is destroyed and before the previous allocator returns.
    for (std::size_t i = 0; i < small.size(); ++i)
    {
        heap.Free(small[i], "bench", 4);
        BLOCKHEAP_free(smallBlock[i]);
        std::free(smallMalloc[i]);
    }
    BLOCKHEAP_destroy(kBlockSlot);
    GeneralFree(blockMemory);
    heap.Close();
    SetGeneralAllocator(previous);
}
} // namespace

BENCHMARK(BM_LoaderCycle)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The iteration count is part of the run name, so this key must change with the Iterations(20)
    // above.
    std::map<std::string, double>& c = reporter.counters["BM_LoaderCycle/iterations:20"];
    if (c["cheap_over_glibc_alloc"] > 0)
    {
        kvtbench::PrintRatio("CHeap / glibc malloc, alloc", c["cheap_over_glibc_alloc"]);
        kvtbench::PrintRatio("CHeap / glibc malloc, free", c["cheap_over_glibc_free"]);
        kvtbench::PrintRatio("CHeap / BlockHeap, alloc", c["cheap_over_blockheap_alloc"]);
        kvtbench::PrintRatio("CHeap / BlockHeap, free", c["cheap_over_blockheap_free"]);
    }
    return 0;
}
