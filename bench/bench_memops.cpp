// MEM_copy, MEM_set and MEM_clear, in the variant the processor flags select and in each forced
// variant, against glibc's memcpy and memset, at 64 B, 4 KiB, 64 KiB, 1 MiB and 16 MiB. After the
// table it prints one ratio line (ours / peer, CPU time) per routine, size and layout measured in
// this run; a ratio above 1.5 at 4 KiB or more is marked as a regression. Non-temporal stores pay
// off only past the cache, so the streaming variant uses cached stores below its threshold.
//
// Two buffer layouts, the same for ours and the peer: "off64", the destination 64 bytes past a page
// boundary and the source on one, so no store shares its address bits below 4 KiB with a nearby load
// (that alias stalls a copy and would measure the processor rather than the routine); and "page",
// both on page boundaries, the layout large heap blocks usually get.
#include "LowLevel/Cpu.h"
#include "LowLevel/Mem.h"
#include "LowLevel/Thread.h"

#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cstdio>
#include <cstdlib>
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

constexpr std::size_t kPage = 4096;

enum class Layout
{
    Offset64,
    PageAligned,
};

const std::pair<Layout, const char*> kLayouts[] = {{Layout::Offset64, "off64"},
                                                   {Layout::PageAligned, "page"}};

// Source and destination of `n` bytes in one page-aligned block, placed as the layout says.
class Buffers
{
public:
    Buffers(std::size_t n, Layout layout)
    {
        const std::size_t span = (n + kPage - 1) / kPage * kPage + kPage;
        block_ = static_cast<unsigned char*>(std::aligned_alloc(kPage, 2 * span));
        src = block_;
        dst = block_ + span + (layout == Layout::Offset64 ? 64 : 0);
        std::memset(src, 0x5A, n);
        std::memset(dst, 0, n);
    }
    ~Buffers() { std::free(block_); }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    unsigned char* src;
    unsigned char* dst;

private:
    unsigned char* block_;
};

void Ours(benchmark::State& state, MemOp op, Variant v, Layout layout)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Buffers b(n, layout);
    unsigned char* src = b.src;
    unsigned char* dst = b.dst;
    for (auto _ : state)
    {
        if (v.selected)
        {
            if (op == MemOp::Copy)
                MEM_copy(dst, src, n);
            else if (op == MemOp::Set)
                MEM_set(dst, 0x33, n);
            else
                MEM_clear(dst, n);
        }
        else
        {
            MEM_runvariant(op, v.variant, dst, src, 0x33, n);
        }
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Peer(benchmark::State& state, MemOp op, Layout layout)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Buffers b(n, layout);
    unsigned char* src = b.src;
    unsigned char* dst = b.dst;
    for (auto _ : state)
    {
        if (op == MemOp::Copy)
            std::memcpy(dst, src, n);
        else
            std::memset(dst, op == MemOp::Set ? 0x33 : 0, n);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

const std::pair<MemOp, const char*> kOps[] = {
    {MemOp::Copy, "copy"}, {MemOp::Set, "set"}, {MemOp::Clear, "clear"}};

std::string OursName(const char* op, const char* variant, const char* layout)
{
    return std::string("MEM_") + op + "/" + variant + "/" + layout;
}
std::string PeerName(MemOp op, const char* layout)
{
    return std::string(op == MemOp::Copy ? "memcpy" : (op == MemOp::Set ? "memset" : "memset0")) + "/" +
           layout;
}

void Register()
{
    for (const auto& [layout, layoutName] : kLayouts)
        for (const auto& [op, opName] : kOps)
        {
            for (const Variant& v : kVariants)
            {
                auto* b = benchmark::RegisterBenchmark(OursName(opName, v.name, layoutName).c_str(), Ours, op,
                                                       v, layout);
                for (const std::int64_t n : kSizes)
                    b->Arg(n);
            }
            auto* p = benchmark::RegisterBenchmark(PeerName(op, layoutName).c_str(), Peer, op, layout);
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
    for (const auto& [layout, layoutName] : kLayouts)
        for (const auto& [op, opName] : kOps)
        {
            for (const Variant& v : kVariants)
            {
                for (const std::int64_t n : kSizes)
                {
                    const std::string ours = OursName(opName, v.name, layoutName) + "/" + std::to_string(n);
                    const std::string peer = PeerName(op, layoutName) + "/" + std::to_string(n);
                    const auto a = reporter.cpu.find(ours);
                    const auto b = reporter.cpu.find(peer);
                    if (a == reporter.cpu.end() || b == reporter.cpu.end() || b->second <= 0.0)
                        continue;
                    const double ratio = a->second / b->second;
                    const bool counts = v.selected && n >= kRegressionFrom;
                    kvtbench::PrintRatio(ours + " / " + peer, ratio, counts ? kRegressionRatio : NAN);
                }
            }
        }
    benchmark::Shutdown();
    return 0;
}
