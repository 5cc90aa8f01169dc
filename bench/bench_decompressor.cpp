// Decoding speed of the package stream against zlib's inflate, on 16 MiB of generated content
// (word text from a fixed vocabulary, binary tables, repetitive runs), both fed 32 KiB input
// chunks into the same output blocks. Prints MB/s of each, their ratio and both compressed sizes.
#include "Resource/PackageDecompressor.h"
#include "datawriters/CcdEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = 16u << 20;
constexpr std::size_t kChunk = 32768;

Bytes Content()
{
    Bytes out;
    out.reserve(kSize);
    std::uint32_t x = 1;
    auto next = [&]
    {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    };
    static const char* const kWords[] = {"the ", "ball ", "keeper ", "stadium ", "team ",  "passes ",
                                         "to ",  "goal ", "crowd ",  "roars ",   "match ", "ends ",
                                         "\n",   "a ",    "quick ",  "strike ",  "wide ",  "save "};
    while (out.size() < kSize)
    {
        const unsigned kind = next() % 3;
        if (kind == 0) // text
            for (int i = 0; i < 200; ++i)
                for (const char* c = kWords[next() % 18]; *c; ++c)
                    out.push_back(static_cast<std::uint8_t>(*c));
        else if (kind == 1) // a table of small records
            for (int i = 0; i < 256; ++i)
            {
                const std::uint32_t v = next();
                out.push_back(static_cast<std::uint8_t>(i));
                out.push_back(static_cast<std::uint8_t>(v));
                out.push_back(static_cast<std::uint8_t>(v >> 8));
                out.push_back(0);
            }
        else // runs
            out.insert(out.end(), 512 + next() % 2048, static_cast<std::uint8_t>(next()));
    }
    out.resize(kSize);
    return out;
}

const Bytes& Original()
{
    static const Bytes b = Content();
    return b;
}

const Bytes& Ours()
{
    static const Bytes b = []
    {
        Bytes s;
        CcdEncode(Original(), {}, &s);
        return s;
    }();
    return b;
}

const Bytes& Zlib()
{
    static const Bytes b = []
    {
        uLongf size = compressBound(static_cast<uLong>(Original().size()));
        Bytes s(size);
        compress2(s.data(), &size, Original().data(), static_cast<uLong>(Original().size()), 6);
        s.resize(size);
        return s;
    }();
    return b;
}

void BM_Ours(benchmark::State& state)
{
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    const Bytes& stream = Ours();
    Bytes out(block);
    Bytes input(kChunk + 256);
    for (auto _ : state)
    {
        PackageDecompressor d;
        d.Reset();
        std::size_t at = 0, produced = 0, unconsumed = 0;
        d.SetOutput(out.data(), static_cast<std::uint32_t>(block));
        while (!d.Ended() && at < stream.size())
        {
            const std::size_t n = std::min(kChunk - unconsumed, stream.size() - at);
            std::memmove(input.data(), d.input, unconsumed);
            std::memcpy(input.data() + unconsumed, stream.data() + at, n);
            at += n;
            d.SetInput(input.data(), static_cast<std::uint32_t>(unconsumed + n));
            while (true)
            {
                const bool full = d.Run();
                if (d.outputWanted == 0)
                {
                    produced += block;
                    d.SetOutput(out.data(), static_cast<std::uint32_t>(block));
                }
                if (!full)
                    break;
            }
            unconsumed = d.available;
        }
        produced += block - d.outputWanted;
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
    state.counters["compressed"] = static_cast<double>(stream.size());
}

void BM_Inflate(benchmark::State& state)
{
    const std::size_t block = static_cast<std::size_t>(state.range(0));
    const Bytes& stream = Zlib();
    Bytes out(block);
    for (auto _ : state)
    {
        z_stream z{};
        inflateInit(&z);
        std::size_t at = 0, produced = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END && at < stream.size())
        {
            const std::size_t n = std::min(kChunk, stream.size() - at);
            z.next_in = const_cast<Bytef*>(stream.data() + at);
            z.avail_in = static_cast<uInt>(n);
            at += n;
            do
            {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(block);
                rc = inflate(&z, Z_NO_FLUSH);
                produced += block - z.avail_out;
            } while (z.avail_out == 0 && rc == Z_OK);
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
    state.counters["compressed"] = static_cast<double>(stream.size());
}

BENCHMARK(BM_Ours)->Arg(65536)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->Arg(65536)->Arg(4096)->Unit(benchmark::kMillisecond);

// Collects output MB/s per run to print the ratio ours / inflate at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            const double seconds = r.GetAdjustedRealTime() / 1e3; // milliseconds per iteration
            const double mbs = seconds > 0 ? (static_cast<double>(kSize) / 1e6) / seconds : 0;
            const std::string name = r.benchmark_name();
            (name.find("Ours") != std::string::npos ? ours_ : inflate_)[name.substr(name.find('/'))] = mbs;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("compressed sizes: ours %zu bytes, zlib level 6 %zu bytes (of %zu)\n", Ours().size(),
                    Zlib().size(), kSize);
        for (const auto& [block, mbs] : ours_)
            std::printf("block %s: ours %.1f MB/s, inflate %.1f MB/s, ratio ours/inflate %.2f\n",
                        block.c_str() + 1, mbs, inflate_[block],
                        inflate_[block] > 0 ? mbs / inflate_[block] : 0.0);
    }

private:
    std::map<std::string, double> ours_, inflate_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
