// The texture upload's conversion into a locked 1024 x 1024 A8R8G8B8 level from A1R5G5B5,
// R5G6B5, R8G8B8 and 8-bit palette sources (a refill of one null-device texture), against pixman's
// SRC composite of the same pixels. pixman is a peer for speed only: it widens by replicating
// bits where the game fills with ones, so the outputs are checked on their high bits.
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include "Host/Null/NullGfx.h"
#include "Memory/IMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Platform/pc/Scene.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Main starts a null scene device, then Prepare builds a palette and four noise images, converts
// each with Upload and Peer, and stops the run if the colours disagree. The timed loops repeat
// those same two calls on the prepared sources, so Prepare has to finish before a benchmark runs.
// Upload writes into the texture held by each source's record, while Peer overwrites one shared
// output buffer. Ratios come from the reporter's CPU times, and the textures are released before
// the engine is shut down.
constexpr int kSide = 1024;

class MallocMemory final : public IMemory
{
public:
    // A zero-size request asks malloc for one byte, because malloc(0) may return null and look
    // like a failed allocation.
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

struct Source
{
    const char* name;
    std::uint32_t code;
    pixman_format_code_t pixman;
    int bytes;    // per pixel
    int highBits; // bits of each channel compared
    std::vector<std::uint8_t> pixels;
    EngineTexture record;
};

MallocMemory g_memory;
// All four entries are pushed before Prepare takes the address of a record, since growing the
// vector would move them.
std::vector<Source> g_sources;
std::vector<std::uint8_t> g_palette(256 * 4);
pixman_indexed_t g_indexed;
std::vector<std::uint32_t> g_peer(kSide* kSide);

bool Upload(Source& s)
{
    TexturePixels px;
    px.count = 1;
    px.views[0] = {s.pixels.data(), static_cast<std::uint32_t>(s.pixels.size())};
    const TexturePalette pal{g_palette.data(), static_cast<std::uint32_t>(g_palette.size())};
    return PCScreen::CreateDeviceTexture(&s.record, px, kSide, kSide, 1, &pal, s.code, 0, 0);
}

void Peer(const Source& s)
{
    // pixman uses the caller's buffer without copying it and wants a stride that is a multiple of
    // 4 bytes; 1024 pixels of 1, 2 or 3 bytes all meet that. The cast is needed because the
    // parameter is not const, though a source image is only read.
    pixman_image_t* src = pixman_image_create_bits(
        s.pixman, kSide, kSide, reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(s.pixels.data())),
        kSide * s.bytes);
    // An indexed format has no colours of its own, so the palette must be attached before the
    // composite.
    if (s.pixman == PIXMAN_c8)
        pixman_image_set_indexed(src, &g_indexed);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, g_peer.data(), kSide * 4);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

bool Prepare()
{
    // The fixed seed runs on through the palette and all four images, so every run converts the
    // same data.
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < 256; ++i)
    {
        seed = seed * 214013u + 2531011u;
        const std::uint32_t argb = (seed & 0x00FFFFFFu) | 0xFF000000u;
        g_indexed.rgba[i] = argb;
        std::memcpy(&g_palette[i * 4], &argb, 4); // blue, green, red, alpha
    }
    g_indexed.color = false;
    g_sources.push_back({"A1R5G5B5", 2, PIXMAN_a1r5g5b5, 2, 5, {}, {}});
    g_sources.push_back({"R5G6B5", 5, PIXMAN_r5g6b5, 2, 5, {}, {}});
    g_sources.push_back({"R8G8B8", 1, PIXMAN_r8g8b8, 3, 8, {}, {}});
    g_sources.push_back({"P8", 11, PIXMAN_c8, 1, 8, {}, {}});
    for (Source& s : g_sources)
    {
        s.pixels.resize(static_cast<std::size_t>(kSide) * kSide * s.bytes + 4);
        for (std::uint8_t& b : s.pixels)
        {
            seed = seed * 214013u + 2531011u;
            // Bits 16 to 23 are taken because the low bits of this kind of generator repeat after
            // very short periods.
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        std::memset(&s.record, 0, sizeof s.record);
        s.record.sentinel = kTextureSentinel;
        s.record.paletteSlot = -1;
        if (!Upload(s))
            return false;
        Peer(s);
        std::vector<std::uint8_t> ours;
        host::NullGfx::readLevel(s.record.deviceTexture, 0, ours);
        // For 5 compared bits the shift is 3: a channel value of 1 widens to 0x08 by replication
        // and 0x0F by filling with ones, and both give 1. With 8 bits the shift is 0 and the match
        // must be exact.
        const int shift = 8 - s.highBits;
        for (std::size_t i = 0; i < g_peer.size(); ++i)
        {
            std::uint32_t o = 0;
            std::memcpy(&o, &ours[i * 4], 4);
            // Covers blue, green and red; alpha is left out of the comparison.
            for (int c = 0; c < 3; ++c)
                if (((o >> (8 * c)) & 0xFF) >> shift != ((g_peer[i] >> (8 * c)) & 0xFF) >> shift)
                {
                    std::fprintf(stderr, "%s: pixel %zu differs (%08X / %08X)\n", s.name, i, o, g_peer[i]);
                    return false;
                }
        }
    }
    return true;
}

void BM_Ours(benchmark::State& st)
{
    Source& s = g_sources[static_cast<std::size_t>(st.range(0))];
    for (auto _ : st)
        benchmark::DoNotOptimize(Upload(s));
    // Items are pixels, so the reported rate is pixels per second.
    st.SetItemsProcessed(st.iterations() * kSide * kSide);
    st.SetLabel(s.name);
}
// The range is inclusive and indexes g_sources, so it must follow the number of entries pushed in
// Prepare.
BENCHMARK(BM_Ours)->DenseRange(0, 3);

void BM_Pixman(benchmark::State& st)
{
    const Source& s = g_sources[static_cast<std::size_t>(st.range(0))];
    for (auto _ : st)
    {
        Peer(s);
        benchmark::DoNotOptimize(g_peer.data());
    }
    st.SetItemsProcessed(st.iterations() * kSide * kSide);
    st.SetLabel(s.name);
}
BENCHMARK(BM_Pixman)->DenseRange(0, 3);

} // namespace

int main(int argc, char** argv)
{
    kvtbench::NullSceneDevice device;
    device.Gfx().setLogging(false);
    if (!device.Start(&g_memory, 640, 480) || !Prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int i = 0; i < 4; ++i)
    {
        // A benchmark left out by a command-line filter has no time and reads as 0, which the test
        // below skips.
        const double ours = reporter.cpu["BM_Ours/" + std::to_string(i)];
        const double peer = reporter.cpu["BM_Pixman/" + std::to_string(i)];
        if (ours > 0 && peer > 0)
            kvtbench::PrintRatio(std::string(g_sources[static_cast<std::size_t>(i)].name) + " ours / pixman",
                                 ours / peer, 1.5);
    }
    for (Source& s : g_sources)
        PCScreen::ReleaseTextureObjects(&s.record);
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    PCPlatform::Reset();
    PCPlatform::SetHost(nullptr, nullptr);
    return 0;
}
