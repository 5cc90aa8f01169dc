// The software DXT decoder on 1024 x 1024 DXT1 and DXT5 levels against libsquish's decoder on the
// same blocks. The outputs are checked to agree (within the shift-only widening) before timing;
// the ratio ours / libsquish follows the table (noted when above 1.5).
#include "support/RatioReporter.h"

#include "Host/Gfx.h"
#include "Platform/pc/DxtDecoder.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kSide = 1024;

// One compressed image and its format named twice: fourCC for DecodeDXTImage, flags for squish.
// Both decoders read the same blocks.
struct Case
{
    const char* name;
    std::uint32_t fourCC;
    int flags;
    std::vector<std::uint8_t> blocks;
};

// The position in this list is the benchmark argument and the index used in main: 0 is DXT1, 1 is
// DXT5.
std::vector<Case> g_cases;
// One 32-bit word per pixel with alpha in the top byte, then red, green and blue. g_peer holds
// separate bytes in the order red, green, blue, alpha, so the comparison has to pick the channels
// apart.
std::vector<std::uint32_t> g_ours(kSide* kSide);
std::vector<std::uint8_t> g_peer(kSide* kSide * 4);

// Builds the test image, compresses it once per format and compares the two decoders pixel by
// pixel. It must run before the benchmarks, which index g_cases and reuse both output buffers.
bool Prepare()
{
    std::vector<std::uint8_t> rgba(kSide * kSide * 4);
    std::uint32_t seed = 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            // A generator with a fixed start, so every run compresses the same image. Bits 16 to
            // 19 add noise of 0 to 15 to red, while the other channels are smooth ramps; alpha at
            // x = 512 is 512 * 255 / 1024 = 127.
            seed = seed * 214013u + 2531011u;
            std::uint8_t* p = &rgba[(y * kSide + x) * 4];
            p[0] = static_cast<std::uint8_t>(x / 4 + ((seed >> 16) & 15));
            p[1] = static_cast<std::uint8_t>(y / 4);
            p[2] = static_cast<std::uint8_t>((x + y) / 8);
            p[3] = static_cast<std::uint8_t>(x * 255 / kSide);
        }
    g_cases.push_back({"DXT1", host::kFormatDxt1, squish::kDxt1, {}});
    g_cases.push_back({"DXT5", host::kFormatDxt5, squish::kDxt5, {}});
    for (Case& c : g_cases)
    {
        // DXT1 stores a 4 x 4 block in 8 bytes and DXT5 in 16, so 256 x 256 blocks take 524,288
        // and 1,048,576 bytes.
        c.blocks.resize(static_cast<std::size_t>(squish::GetStorageRequirements(kSide, kSide, c.flags)));
        // The quick range fit is enough: the quality of the compression does not matter when both
        // sides decode the same result.
        squish::CompressImage(rgba.data(), kSide, kSide, c.blocks.data(), c.flags | squish::kColourRangeFit);
        DecodeDXTImage(c.fourCC, g_ours.data(), kSide * 4, c.blocks.data(), kSide, kSide);
        squish::DecompressImage(g_peer.data(), kSide, kSide, c.blocks.data(), c.flags);
        for (std::size_t i = 0; i < g_ours.size(); ++i)
        {
            const std::uint8_t* r = &g_peer[i * 4];
            const int a = static_cast<int>(g_ours[i] >> 24);
            if (std::abs(a - r[3]) > 1)
                return false;
            // The colour of a fully transparent pixel is not compared, as it does not show; its
            // alpha has already been checked.
            if (r[3] == 0)
                continue;
            // Widening by shift alone turns a 5-bit 31 into 248, while repeating the top bits
            // gives 255. That gap of 7 fits within the limit of 8.
            if (std::abs(static_cast<int>((g_ours[i] >> 16) & 0xFF) - r[0]) > 8 ||
                std::abs(static_cast<int>((g_ours[i] >> 8) & 0xFF) - r[1]) > 8 ||
                std::abs(static_cast<int>(g_ours[i] & 0xFF) - r[2]) > 8)
                return false;
        }
    }
    return true;
}

void BM_Ours(benchmark::State& st)
{
    const Case& c = g_cases[static_cast<std::size_t>(st.range(0))];
    for (auto _ : st)
    {
        DecodeDXTImage(c.fourCC, g_ours.data(), kSide * 4, c.blocks.data(), kSide, kSide);
        benchmark::DoNotOptimize(g_ours.data());
    }
    st.SetItemsProcessed(st.iterations() * kSide * kSide);
    st.SetLabel(c.name);
}
// Each Arg ends up in the reported name, as "BM_Ours/0" and "BM_Ours/1", which main rebuilds from
// its loop index.
BENCHMARK(BM_Ours)->Arg(0)->Arg(1);

void BM_Squish(benchmark::State& st)
{
    const Case& c = g_cases[static_cast<std::size_t>(st.range(0))];
    for (auto _ : st)
    {
        squish::DecompressImage(g_peer.data(), kSide, kSide, c.blocks.data(), c.flags);
        benchmark::DoNotOptimize(g_peer.data());
    }
    st.SetItemsProcessed(st.iterations() * kSide * kSide);
    st.SetLabel(c.name);
}
BENCHMARK(BM_Squish)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    if (!Prepare())
    {
        std::fprintf(stderr, "bench_dxt: the decoders disagree beyond the widening\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int i = 0; i < 2; ++i)
    {
        const double ours = reporter.cpu["BM_Ours/" + std::to_string(i)];
        const double peer = reporter.cpu["BM_Squish/" + std::to_string(i)];
        // A case is passed over when a command line filter left out either side, which also avoids
        // dividing by zero.
        if (ours <= 0 || peer <= 0)
            continue;
        // The time is in nanoseconds per image: at 2,000,000 ns, 1,048,576 pixels come to about
        // 524.3 Mpixel/s.
        const double mpix = kSide * kSide / ours / 1e6 * 1e9;
        std::printf("%s: %.1f Mpixel/s\n", g_cases[i].name, mpix);
        kvtbench::PrintRatio(std::string(g_cases[i].name) + " ours / libsquish", ours / peer, 1.5);
    }
    return 0;
}
