// MEM_copy, MEM_set and MEM_clear, in the variant the processor flags select and in each forced
// variant, against glibc's memcpy and memset, at 64 B, 4 KiB, 64 KiB, 1 MiB and 16 MiB. After the
// table it prints one ratio line (ours / peer, CPU time) per routine and size measured in this run;
// a ratio above 1.5 at 4 KiB or more is marked as a regression. Non-temporal stores pay off only
// past the cache, so the streaming variant uses cached stores below its threshold.
#include "LowLevel/Cpu.h"
#include "LowLevel/Mem.h"
#include "LowLevel/Thread.h"

#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr std::int64_t kSizes[] = {64, 4096, 65536, 1 << 20, 16 << 20};
constexpr std::int64_t kRegressionFrom = 4096;
constexpr double kRegressionRatio = 1.5;

struct Variant
{
    const char* name;
    bool selected;
    MemVariant variant;
};

const Variant kVariants[] = {
    {"selected", true, MemVariant::Plain},
    {"plain", false, MemVariant::Plain},
    {"mmx", false, MemVariant::Mmx},
    {"sse", false, MemVariant::Sse},
    {"extmmx", false, MemVariant::ExtendedMmx},
};

void Ours(benchmark::State& state, MemOp op, Variant v)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> src(n, 0x5A), dst(n, 0);
    for (auto _ : state)
    {
        if (v.selected)
        {
            if (op == MemOp::Copy)
                MEM_copy(dst.data(), src.data(), n);
            else if (op == MemOp::Set)
                MEM_set(dst.data(), 0x33, n);
            else
                MEM_clear(dst.data(), n);
        }
        else
        {
            MEM_runvariant(op, v.variant, dst.data(), src.data(), 0x33, n);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Peer(benchmark::State& state, MemOp op)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> src(n, 0x5A), dst(n, 0);
    for (auto _ : state)
    {
        if (op == MemOp::Copy)
            std::memcpy(dst.data(), src.data(), n);
        else
            std::memset(dst.data(), op == MemOp::Set ? 0x33 : 0, n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

const std::pair<MemOp, const char*> kOps[] = {
    {MemOp::Copy, "copy"}, {MemOp::Set, "set"}, {MemOp::Clear, "clear"}};

std::string OursName(const char* op, const char* variant)
{
    return std::string("MEM_") + op + "/" + variant;
}
std::string PeerName(MemOp op)
{
    return op == MemOp::Copy ? "memcpy" : (op == MemOp::Set ? "memset" : "memset0");
}

void Register()
{
    for (const auto& [op, opName] : kOps)
    {
        for (const Variant& v : kVariants)
        {
            auto* b = benchmark::RegisterBenchmark(OursName(opName, v.name).c_str(), Ours, op, v);
            for (const std::int64_t n : kSizes)
                b->Arg(n);
        }
        auto* p = benchmark::RegisterBenchmark(PeerName(op).c_str(), Peer, op);
        for (const std::int64_t n : kSizes)
            p->Arg(n);
    }
}

using kvtbench::RatioReporter;

} // namespace

int main(int argc, char** argv)
{
    THREAD_init();
    CPU_detect(); // the flags choose the selected variants
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [op, opName] : kOps)
    {
        for (const Variant& v : kVariants)
        {
            for (const std::int64_t n : kSizes)
            {
                const std::string ours = OursName(opName, v.name) + "/" + std::to_string(n);
                const std::string peer = PeerName(op) + "/" + std::to_string(n);
                const auto a = reporter.cpu.find(ours);
                const auto b = reporter.cpu.find(peer);
                if (a == reporter.cpu.end() || b == reporter.cpu.end() || b->second <= 0.0)
                    continue;
                const double ratio = a->second / b->second;
                const bool counts = v.selected && n >= kRegressionFrom;
                std::printf("ratio %s / %s = %.3f%s\n", ours.c_str(), peer.c_str(), ratio,
                            counts ? (ratio > kRegressionRatio ? " (REGRESSION: above 1.5)" : " (limit 1.5)")
                                   : "");
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
