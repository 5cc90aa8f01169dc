// Crc32 (the name keys' CRC), the disk cache's CRC32_compute and CRC16_compute, against zlib's
// crc32 and libdeflate's libdeflate_crc32 on the same bytes: one 64 MiB buffer, one 4 KiB block,
// and a table of 22-byte names hashed one after another. After the table it prints one ratio line
// per size (ours / peer, CPU time per iteration) with its goal: at most 1.0 on 64 MiB and 4 KiB,
// at most 1.5 on the names. The disk cache's CRCs have no peer of the same polynomial and form;
// their lines compare them with zlib as a speed reference only.
#include "Common/NameHash.h"
#include "LowLevel/FCache.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef KVT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "support/RatioReporter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t kNameBytes = 22;
constexpr std::size_t kNames = 4096;

struct Size
{
    const char* name;
    std::size_t bytes; // per call
    std::size_t calls; // per iteration
    double goal;       // ours / zlib, at most
};

const Size kSizes[] = {
    {"64MiB", std::size_t{64} << 20, 1, 1.0},
    {"4KiB", 4096, 1, 1.0},
    {"names22", kNameBytes, kNames, 1.5},
};

const std::vector<std::uint8_t>& Data()
{
    static const std::vector<std::uint8_t> data = []
    {
        std::vector<std::uint8_t> d((std::size_t{64} << 20) + 64);
        std::uint32_t x = 12345;
        for (std::uint8_t& b : d)
        {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        // The names region: printable path-like bytes.
        for (std::size_t i = 0; i < kNames * kNameBytes; ++i)
            d[i] = static_cast<std::uint8_t>('a' + d[i] % 26);
        return d;
    }();
    return data;
}

enum class Routine
{
    Crc32,
    FcacheCrc32,
    FcacheCrc16,
    Zlib,
    Libdeflate,
};

std::uint32_t Run(Routine r, const std::uint8_t* p, std::size_t n)
{
    const auto n32 = static_cast<std::uint32_t>(n);
    switch (r)
    {
        case Routine::Crc32:
            return Crc32(p, n32, 0);
        case Routine::FcacheCrc32:
            return CRC32_compute(p, n32);
        case Routine::FcacheCrc16:
            return CRC16_compute(p, n32, 0);
        case Routine::Zlib:
            return static_cast<std::uint32_t>(crc32(0, p, n32));
        case Routine::Libdeflate:
#ifdef KVT_HAVE_LIBDEFLATE
            return libdeflate_crc32(0, p, n);
#else
            return 0;
#endif
    }
    return 0;
}

void Measure(benchmark::State& state, Routine r, Size size)
{
    const std::uint8_t* base = Data().data();
    for (auto _ : state)
    {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < size.calls; ++i)
            sum += Run(r, base + i * size.bytes, size.bytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size.bytes * size.calls));
}

struct Named
{
    Routine routine;
    const char* name;
};

const Named kRoutines[] = {
    {Routine::Crc32, "Crc32"},
    {Routine::FcacheCrc32, "CRC32_compute"},
    {Routine::FcacheCrc16, "CRC16_compute"},
    {Routine::Zlib, "zlib_crc32"},
#ifdef KVT_HAVE_LIBDEFLATE
    {Routine::Libdeflate, "libdeflate_crc32"},
#endif
};

std::string Name(const Named& r, const Size& s)
{
    return std::string(r.name) + "/" + s.name;
}

} // namespace

int main(int argc, char** argv)
{
    Data();
    for (const Size& s : kSizes)
        for (const Named& r : kRoutines)
            benchmark::RegisterBenchmark(Name(r, s).c_str(), Measure, r.routine, s);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Size& s : kSizes)
    {
        const auto zlib = reporter.cpu.find(std::string("zlib_crc32/") + s.name);
        if (zlib == reporter.cpu.end() || zlib->second <= 0.0)
            continue;
        for (const Named& r : kRoutines)
        {
            if (r.routine == Routine::Zlib)
                continue;
            const auto ours = reporter.cpu.find(Name(r, s));
            if (ours == reporter.cpu.end())
                continue;
            const double ratio = ours->second / zlib->second;
            // Only our CRC-32 has a mark; the peer against the peer and the other polynomial are references.
            kvtbench::PrintRatio(Name(r, s) + " / zlib_crc32", ratio,
                                 r.routine == Routine::Crc32 ? s.goal : NAN);
        }
    }
    benchmark::Shutdown();
    return 0;
}
