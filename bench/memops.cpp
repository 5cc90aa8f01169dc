// The low-level memory routines (the dispatching entries and each variant) against the C
// library's memcpy, memset and memmove: a small block, two that fit the cache and one past it
// (where the streaming variant switches to non-temporal stores). After the table it prints the
// ratios measured in this run: each entry against its C library peer at the same size (below 1
// is faster).
#include "LowLevel/Cpu.h"
#include "LowLevel/Mem.h"
#include "LowLevel/Thread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// PrintRatios rebuilds run names from this same array, so a size added here appears in both the
// table and the ratio lines.
constexpr std::size_t kSizes[] = {64, 4096, 262144, 8388608};

struct Buffers
{
    // The 64 spare bytes cover the move benchmarks, which touch n + 1 bytes: at n = 64 they reach
    // index 64 of a 128-byte buffer. Filling both vectors also writes their pages before timing
    // starts.
    explicit Buffers(std::size_t n) : src(n + 64, 0x5A), dst(n + 64, 0) {}
    std::vector<unsigned char> src, dst;
};

void Sizes(benchmark::internal::Benchmark* b)
{
    for (const std::size_t n : kSizes)
        b->Arg(static_cast<std::int64_t>(n));
}

// Allocates the buffers once, outside the timed loop, and hands fn the destination, the source and
// the size. Operations that need no source ignore that argument. Fn is deduced per lambda, so the
// call can be inlined.
template <typename Fn> void Run(benchmark::State& state, Fn fn)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
        fn(b.dst.data(), b.src.data(), n);
        // Lets the buffer's address escape, so that the clobber below counts the stored bytes as
        // observed. Without the pair, the compiler could drop an inlined memset or memcpy as dead
        // stores.
        benchmark::DoNotOptimize(b.dst.data());
        benchmark::ClobberMemory();
    }
    // Taken after the loop, when the iteration count is final: 1000 iterations at 4096 count as
    // 4,096,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_MEM_copy(benchmark::State& s)
{
    Run(s, [](void* d, const void* p, std::size_t n) { MEM_copy(d, p, n); });
}
void BM_memcpy(benchmark::State& s)
{
    Run(s, [](void* d, const void* p, std::size_t n) { std::memcpy(d, p, n); });
}
void BM_MEM_set(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { MEM_set(d, 0x33, n); });
}
void BM_memset(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { std::memset(d, 0x33, n); });
}
void BM_MEM_clear(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { MEM_clear(d, n); });
}
void BM_memset0(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { std::memset(d, 0, n); });
}
// Overlapping moves by one byte, upward (the backward byte loop) and downward (the forward copy).
void BM_MEM_move_up(benchmark::State& s)
{
    // At n = 64 this reads bytes 0 to 63 and writes 1 to 64, so a plain forward byte copy would
    // overwrite source bytes before reading them.
    Run(s, [](void* d, const void*, std::size_t n) { MEM_move(static_cast<char*>(d) + 1, d, n); });
}
void BM_memmove_up(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { std::memmove(static_cast<char*>(d) + 1, d, n); });
}
void BM_MEM_move_down(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { MEM_move(d, static_cast<char*>(d) + 1, n); });
}
void BM_memmove_down(benchmark::State& s)
{
    Run(s, [](void* d, const void*, std::size_t n) { std::memmove(d, static_cast<char*>(d) + 1, n); });
}

// The variant is a template argument, so the lambda needs no capture and each variant is a
// separate function to register.
template <MemVariant V> void BM_copy_variant(benchmark::State& s)
{
    Run(s, [](void* d, const void* p, std::size_t n) { MEM_runvariant(MemOp::Copy, V, d, p, 0, n); });
}

// With the size argument the run is called "MEM_copy/64" and so on. These names must match the
// strings main passes to PrintRatios, or the ratio line is silently left out.
BENCHMARK(BM_MEM_copy)->Apply(Sizes)->Name("MEM_copy");
BENCHMARK(BM_memcpy)->Apply(Sizes)->Name("memcpy");
BENCHMARK(BM_MEM_set)->Apply(Sizes)->Name("MEM_set");
BENCHMARK(BM_memset)->Apply(Sizes)->Name("memset");
BENCHMARK(BM_MEM_clear)->Apply(Sizes)->Name("MEM_clear");
BENCHMARK(BM_memset0)->Apply(Sizes)->Name("memset0");
BENCHMARK(BM_MEM_move_up)->Apply(Sizes)->Name("MEM_move_up");
BENCHMARK(BM_memmove_up)->Apply(Sizes)->Name("memmove_up");
BENCHMARK(BM_MEM_move_down)->Apply(Sizes)->Name("MEM_move_down");
BENCHMARK(BM_memmove_down)->Apply(Sizes)->Name("memmove_down");
BENCHMARK(BM_copy_variant<MemVariant::Plain>)->Apply(Sizes)->Name("copy_plain");
BENCHMARK(BM_copy_variant<MemVariant::Mmx>)->Apply(Sizes)->Name("copy_mmx");
BENCHMARK(BM_copy_variant<MemVariant::Sse>)->Apply(Sizes)->Name("copy_sse");
BENCHMARK(BM_copy_variant<MemVariant::ExtendedMmx>)->Apply(Sizes)->Name("copy_extmmx");

// Console output as usual, keeping each benchmark's CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Inside this class Run is the reporter's nested result type, which hides the function
    // template above.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            // The run name carries no aggregate suffix, so a mean lands under the same key as its
            // single repetitions.
            const std::string name = run.run_name.str();
            // Other aggregates, such as the median, match neither branch and are not kept.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
            {
                cpu[name] = run.GetAdjustedCPUTime();
                haveMean[name] = true;
            }
            else if (run.run_type == Run::RT_Iteration && !haveMean[name])
            {
                // Until a mean arrives, each repetition replaces the one before it.
                cpu[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Times are in the run's own unit; no benchmark here sets one, so it cancels in the ratios.
    std::map<std::string, double> cpu;
    std::map<std::string, bool> haveMean;
};

void PrintRatios(const RatioReporter& r, const char* ours, const char* peer)
{
    for (const std::size_t n : kSizes)
    {
        const std::string a = std::string(ours) + "/" + std::to_string(n);
        const std::string b = std::string(peer) + "/" + std::to_string(n);
        const auto x = r.cpu.find(a), y = r.cpu.find(b);
        // A benchmark that was filtered out or failed has no entry, and a zero peer time cannot be
        // divided by; either way the line is skipped. Times of 12 and 16 print 0.750.
        if (x != r.cpu.end() && y != r.cpu.end() && y->second > 0.0)
            std::printf("ratio %s / %s = %.3f\n", a.c_str(), b.c_str(), x->second / y->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    THREAD_init();
    CPU_detect(); // the flags choose the variants
    // Removes the flags it recognises from argv, so whatever remains is reported as an error
    // below.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, "MEM_copy", "memcpy");
    PrintRatios(reporter, "MEM_set", "memset");
    PrintRatios(reporter, "MEM_clear", "memset0");
    PrintRatios(reporter, "MEM_move_up", "memmove_up");
    PrintRatios(reporter, "MEM_move_down", "memmove_down");
    // The variants use the same peer as MEM_copy, so their ratios can be compared directly with
    // its own.
    PrintRatios(reporter, "copy_plain", "memcpy");
    PrintRatios(reporter, "copy_mmx", "memcpy");
    PrintRatios(reporter, "copy_sse", "memcpy");
    PrintRatios(reporter, "copy_extmmx", "memcpy");
    benchmark::Shutdown();
    return 0;
}
