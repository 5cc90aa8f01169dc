// 10,000 quads per frame through Scene::DrawQuad into the dynamic pools on the null device, with
// no pool made after the first frame; the peer copies the same vertex and index bytes with memcpy.
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int kQuads = 10000;
constexpr std::uint32_t kFormat = kEnginePosition | kEngineColour | kEngineTexCoords;
// 24-byte vertices: quads go in primitives of 1,000 so each fits the staging blocks.
constexpr int kQuadsPerPrimitive = 1000;

// The one quad that every draw call submits. main fills it before the first Frame.
EngineVertex g_quad[4];

// One scene of 10 primitives with 1,000 quads each. main calls it once untimed to warm up, and
// BM_DrawQuads then times the same work.
void Frame()
{
    Scene::Begin();
    for (int p = 0; p < kQuads / kQuadsPerPrimitive; ++p)
    {
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kFormat);
        for (int q = 0; q < kQuadsPerPrimitive; ++q)
            Scene::DrawQuad(g_quad, b);
        // Each primitive is committed before the next pass of the loop begins another one with a
        // new builder.
        Scene::CommitVertices();
        benchmark::DoNotOptimize(b.primitive);
    }
    Scene::End();
}

void BM_DrawQuads(benchmark::State& st)
{
    for (auto _ : st)
        Frame();
    st.SetItemsProcessed(st.iterations() * kQuads);
}
BENCHMARK(BM_DrawQuads)->Unit(benchmark::kMicrosecond);

void BM_PeerMemcpy(benchmark::State& st)
{
    // Each quad: four 24-byte vertices into staging and pool, six indices likewise.
    const std::size_t bytes = static_cast<std::size_t>(kQuads) * (4 * 24 + 6 * 2);
    // 10,000 quads of 96 vertex bytes and 12 index bytes make 1,080,000 bytes. The buffers are
    // allocated and filled here, outside the timed loop.
    std::vector<std::uint8_t> source(bytes, 1), staging(bytes), pool(bytes);
    for (auto _ : st)
    {
        // Two copies, source to staging and staging to pool, so a pass moves 2,160,000 bytes. It
        // stands for the bare cost of the data movement, without any building of vertices.
        std::memcpy(staging.data(), source.data(), bytes);
        std::memcpy(pool.data(), staging.data(), bytes);
        benchmark::DoNotOptimize(pool.data());
    }
    st.SetItemsProcessed(st.iterations() * kQuads);
}
BENCHMARK(BM_PeerMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    host::NullGfxProfile profile;
    host::NullGfxAdapter adapter;
    adapter.modes = {{640, 480, 60, host::kFormatX8R8G8B8}};
    // The simulated adapter offers a single 640 x 480 mode and reports hardware transform and
    // lighting.
    adapter.caps.devCaps = host::kDevCapsHwTransformAndLight;
    profile.adapters.push_back(adapter);
    host::NullGfx gfx(profile);
    gfx.setLogging(false);
    host::NullWindow window;
    MallocMemory memory;
    PCScreen::SetAllocator(&memory);
    PCDisplay::ResetSettings();
    PCDisplay::Screen().fullScreen = 0;
    PCPlatform::SetHost(&window, &gfx);
    // The allocator, settings and host are all set by now. The || stops at the first failure, so
    // no device is created without a window.
    if (!PCPlatform::CreateMainWindow(PCPlatform::Get()) || PCScreen::CreateDevice() != host::kGfxOk)
        return 1;
    Scene::Init(&memory);
    // Bit 0 of i gives x and bit 1 gives y, so the corners come out as (0,0), (1,0), (0,1) and
    // (1,1).
    for (int i = 0; i < 4; ++i)
    {
        g_quad[i].x = static_cast<float>(i & 1);
        g_quad[i].y = static_cast<float>(i >> 1);
        g_quad[i].colour = 0xFF808080u;
    }
    // The first frame may create its buffers. The count taken after it is the baseline that the
    // timed frames must not change.
    Frame();
    const std::size_t pools = gfx.liveVertexBuffers.size() + gfx.liveIndexBuffers.size();
    kvtbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::size_t after = gfx.liveVertexBuffers.size() + gfx.liveIndexBuffers.size();
    const double ours = reporter.cpu["BM_DrawQuads"];
    const double peer = reporter.cpu["BM_PeerMemcpy"];
    std::printf("buffers after the first frame: %zu, after all frames: %zu%s\n", pools, after,
                after != pools ? " (expected no new pool)" : "");
    // No limit is passed with this ratio, and it has no part in the exit code.
    kvtbench::PrintRatio("dynbuffers DrawQuad / memcpy", peer > 0 ? ours / peer : 0.0);
    Scene::Shutdown();
    PCScreen::Release();
    // The run fails when the number of live vertex and index buffers differs from the baseline,
    // however fast it was.
    return after == pools ? 0 : 1;
}
