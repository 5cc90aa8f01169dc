// The audio library's memory against glibc malloc / free on one fixed pattern: 100,000 allocations
// and frees through the locked wrappers in a 0x5E7000-byte block, sizes 16 B to 64 KiB
// log-uniform, a third from the top, at most 900 live and at most 4 MiB live (so the pattern fits
// the block whatever the fragmentation). Prints ours / peer in time.
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/HEAP/Heap.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Builds one list of allocation and free steps, then replays it through the audio library's heap
// and through malloc. Before timing, main sets the heap up on an aligned static block and replays
// the list once, stopping unless it succeeds and leaves the heap empty. That also builds the list
// outside the timed loops. Since the list ends by freeing what is still live, it can be replayed
// any number of times.
constexpr uint32_t kBlock = 0x5E7000;
constexpr int kSteps = 100000;
constexpr int kMaxLive = 900;
// Counts requested bytes only. The block has 6,189,056 bytes, which leaves 1,994,752 for the
// heap's own bookkeeping and for gaps.
constexpr uint64_t kMaxLiveBytes = 4u << 20;

// One call to replay. A free uses only the slot; its size and top are left at 0.
struct Step
{
    bool alloc;
    uint32_t size;
    int top;
    int slot; // live slot allocated into or freed
};

// The pattern: a deterministic generator of our own, so both sides replay the same steps.
std::vector<Step> Pattern()
{
    std::vector<Step> steps;
    uint32_t x = 12345;
    auto next = [&x]
    {
        x = x * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat after short periods in a generator that wraps at a
        // power of two.
        return x >> 8;
    };
    std::vector<int> live, freeSlots;
    std::vector<uint32_t> sizes(kMaxLive);
    uint64_t liveBytes = 0;
    for (int i = kMaxLive - 1; i >= 0; --i)
        freeSlots.push_back(i);
    while (static_cast<int>(steps.size()) < kSteps)
    {
        const double u = (next() & 0xFFFF) / 65535.0;
        // An even u gives sizes even on a log scale: 0 gives 16, 0.5 gives 1024 and 1 gives 65536.
        const uint32_t size = static_cast<uint32_t>(16.0 * std::pow(4096.0, u)); // 16 B .. 64 KiB
        // The draw is made only when the earlier tests leave a choice, so reordering them changes
        // the whole pattern. With nothing live this is always true, because a slot is free and 64
        // KiB fits the limit; each pass therefore adds a step.
        const bool alloc =
            !freeSlots.empty() && liveBytes + size <= kMaxLiveBytes && (live.empty() || next() % 100 < 55);
        if (alloc)
        {
            const int slot = freeSlots.back();
            freeSlots.pop_back();
            live.push_back(slot);
            sizes[slot] = size;
            liveBytes += size;
            steps.push_back({true, size, next() % 3 == 0 ? 1 : 0, slot});
        }
        else if (!live.empty())
        {
            const size_t k = next() % live.size();
            const int slot = live[k];
            // Fills the gap with the last entry, so removing a random live slot costs the same at
            // any length.
            live[k] = live.back();
            live.pop_back();
            freeSlots.push_back(slot);
            liveBytes -= sizes[slot];
            steps.push_back({false, 0, 0, slot});
        }
    }
    // These frees come on top of kSteps, up to 900 more, which is why the item counts use the
    // list's real size.
    for (int slot : live)
        steps.push_back({false, 0, 0, slot});
    return steps;
}

const std::vector<Step>& Steps()
{
    static const std::vector<Step> s = Pattern();
    return s;
}

std::vector<uint8_t>& Block()
{
    static std::vector<uint8_t> b(kBlock + 16);
    return b;
}

// Rounds up to a multiple of 16: an address ending in 8 moves by 8, an aligned one by 0. The move
// is at most 15, within the 16 spare bytes of Block.
uint8_t* Base()
{
    uint8_t* p = Block().data();
    return p + ((16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15);
}

// Stops at the first failed allocation, leaving the earlier blocks live.
bool RunOurs()
{
    void* slots[kMaxLive] = {};
    for (const Step& s : Steps())
    {
        if (s.alloc)
        {
            slots[s.slot] = AudioAllocLocked(s.size, "bench", s.top);
            if (slots[s.slot] == nullptr)
                return false;
        }
        else
            AudioFreeLocked(slots[s.slot]);
    }
    return true;
}

bool RunPeer()
{
    void* slots[kMaxLive] = {};
    for (const Step& s : Steps())
    {
        if (s.alloc)
        {
            slots[s.slot] = std::malloc(s.size);
            if (slots[s.slot] == nullptr)
                return false;
            // Makes the pointer observable, so the compiler cannot remove the malloc and free
            // pair.
            benchmark::DoNotOptimize(slots[s.slot]);
        }
        else
            std::free(slots[s.slot]);
    }
    return true;
}

void BM_AudioHeap(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunOurs());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Steps().size()));
}
BENCHMARK(BM_AudioHeap)->Unit(benchmark::kMillisecond);

void BM_Malloc(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunPeer());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Steps().size()));
}
BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    TbDebug::SetOutputHook([](const char*) {});
    if (!AudioMemorySetup(Base(), kBlock))
        return 1;
    // The pattern must fit and give everything back.
    if (!RunOurs() || AudioLiveCount() != 0 ||
        AudioHeap().GetStats().bytesFree != AudioHeap().GetStats().bytesTotal)
    {
        std::fprintf(stderr, "bench_audioheap: the pattern does not run cleanly in the library heap\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.cpu["BM_AudioHeap"], peer = reporter.cpu["BM_Malloc"];
    std::printf("\n%zu steps\n", Steps().size());
    kvtbench::PrintRatio("AudioAlloc / AudioFree (locked) vs malloc / free", peer > 0 ? ours / peer : 0.0,
                         3.0);
    benchmark::Shutdown();
    AudioMemoryShutdown();
    return 0;
}
