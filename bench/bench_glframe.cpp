// A frame of 10,000 records on the GL back end as the draw queue sends it (100 materials in
// 6 layers, half the records screen-space, a quarter lit, a transform, texture factor and stage
// arguments per record), against as many bare indexed draws with no state change in the same
// context. Both wait for the driver at the end. Skipped when no GL context can be made (set
// SDL_VIDEODRIVER=offscreen, or run under Xvfb).
#include "Host/GfxStates.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using namespace host;

constexpr int kRecords = 10000;
constexpr int kMaterials = 100;
constexpr int kSize = 256;

struct ScreenVertex
{
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

struct WorldVertex
{
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};

struct Bench
{
    SdlWindow window;
    std::unique_ptr<SdlGfx> gfx;
    GfxDevice* device = nullptr;
    GfxVertexBuffer* screen = nullptr;
    GfxVertexBuffer* world = nullptr;
    GfxIndexBuffer* indices = nullptr;
    std::vector<GfxTexture*> textures;
    GfxMatrix matrices[64];
    GfxMatrix projection;

    bool open()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        WindowCreateInfo info;
        info.className = "KVT";
        info.title = "glframe bench";
        info.width = kSize;
        info.height = kSize;
        gfx = std::make_unique<SdlGfx>();
        GfxCaps caps;
        if (!window.create(info) || gfx->adapterCount() == 0 ||
            gfx->deviceCaps(0, GfxDeviceType::Hal, caps) != kGfxOk)
            return false;
        window.showWindowed(0, 0, kSize, kSize);
        GfxPresentParams pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.backBufferFormat = kFormatA8R8G8B8;
        pp.backBufferCount = 1;
        pp.windowed = true;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = kFormatD24S8;
        pp.presentInterval = kPresentIntervalImmediate;
        if (gfx->createDevice(0, GfxDeviceType::Hal, &window, kCreateHardwareVertexProcessing, pp, &device) !=
            kGfxOk)
            return false;
        // One quad per record in each buffer; indices of one quad, drawn with a base vertex.
        device->createVertexBuffer(sizeof(ScreenVertex) * 4 * kRecords, 0, 0, kPoolManaged, &screen);
        device->createVertexBuffer(sizeof(WorldVertex) * 4 * kRecords, 0, 0, kPoolManaged, &world);
        device->createIndexBuffer(12, 0, kFormatIndex16, kPoolManaged, &indices);
        void* bits = nullptr;
        screen->lock(0, 0, &bits, 0);
        auto* sv = static_cast<ScreenVertex*>(bits);
        for (int r = 0; r < kRecords; ++r)
        {
            const float x = static_cast<float>((r * 8) % kSize);
            const float y = static_cast<float>((r / 32 * 8) % kSize);
            // The last record is an opaque white quad at the top left, checked before timing.
            const std::uint32_t colour = r == kRecords - 1 ? 0xFFFFFFFFu : 0x80406080u;
            const float x0 = r == kRecords - 1 ? 0 : x;
            const float y0 = r == kRecords - 1 ? 0 : y;
            sv[4 * r + 0] = {x0, y0, 0.5f, 1, colour, 0, 0};
            sv[4 * r + 1] = {x0 + 8, y0, 0.5f, 1, colour, 1, 0};
            sv[4 * r + 2] = {x0, y0 + 8, 0.5f, 1, colour, 0, 1};
            sv[4 * r + 3] = {x0 + 8, y0 + 8, 0.5f, 1, colour, 1, 1};
        }
        screen->unlock();
        world->lock(0, 0, &bits, 0);
        auto* wv = static_cast<WorldVertex*>(bits);
        for (int r = 0; r < kRecords; ++r)
        {
            const float x = static_cast<float>(r % 100) / 50.0f - 1.0f;
            const float y = static_cast<float>(r / 100) / 50.0f - 1.0f;
            wv[4 * r + 0] = {x, y, 2, 0, 0, -1, 0xFF808080u, 0, 0};
            wv[4 * r + 1] = {x + 0.02f, y, 2, 0, 0, -1, 0xFF808080u, 1, 0};
            wv[4 * r + 2] = {x, y + 0.02f, 2, 0, 0, -1, 0xFF808080u, 0, 1};
            wv[4 * r + 3] = {x + 0.02f, y + 0.02f, 2, 0, 0, -1, 0xFF808080u, 1, 1};
        }
        world->unlock();
        indices->lock(0, 0, &bits, 0);
        const std::uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        std::memcpy(bits, quad, sizeof quad);
        indices->unlock();
        for (int m = 0; m < kMaterials; ++m)
        {
            GfxTexture* t = nullptr;
            device->createTexture(8, 8, 1, 0, kFormatA8R8G8B8, kPoolManaged, &t);
            GfxLockedRect lr;
            t->lockRect(0, lr, 0);
            for (int i = 0; i < 64; ++i)
                static_cast<std::uint32_t*>(lr.bits)[i] =
                    0xFF000000u | static_cast<std::uint32_t>(m * 2531011 + i);
            t->unlockRect(0);
            textures.push_back(t);
        }
        for (int i = 0; i < 64; ++i)
        {
            for (int k = 0; k < 4; ++k)
                matrices[i].m[k][k] = 1.0f;
            matrices[i].m[3][0] = static_cast<float>(i) * 0.001f;
        }
        projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = projection.m[3][3] = 1.0f;
        projection.m[3][2] = -0.5f;
        return true;
    }

    // The records in queue order: by layer and material, then submission; the states change
    // where the queue's caches would let them through.
    void frame()
    {
        device->beginScene();
        device->clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
        device->setTransform(kTsProjection, projection);
        device->setRenderState(kRsZEnable, kZbFalse);
        device->setRenderState(kRsCullMode, kCullNone);
        const int perMaterial = kRecords / kMaterials;
        for (int r = 0; r < kRecords; ++r)
        {
            const int material = r / perMaterial;
            if (r % perMaterial == 0)
            {
                device->setTexture(0, textures[static_cast<std::size_t>(material)]);
                const bool blend = material % 6 != 0;
                device->setRenderState(kRsAlphaBlendEnable, blend ? 1 : 0);
                device->setRenderState(kRsSrcBlend, blend ? kBlendSrcAlpha : kBlendOne);
                device->setRenderState(kRsDestBlend, blend ? kBlendInvSrcAlpha : kBlendZero);
                device->setTextureStageState(0, kTssColorOp, kTopModulate2x);
            }
            const bool screenSpace = r % 2 == 0 || r == kRecords - 1;
            const bool lit = !screenSpace && r % 4 == 1;
            if (r == kRecords - 1)
            {
                device->setRenderState(kRsAlphaBlendEnable, 0);
                device->setTextureStageState(0, kTssColorOp, kTopSelectArg2);
            }
            device->setTransform(kTsView, matrices[r % 64]);
            device->setRenderState(kRsLighting, lit ? 1 : 0);
            device->setRenderState(kRsTextureFactor, 0xFF7F7F7Fu + static_cast<std::uint32_t>(r % 3));
            const bool factor = r != kRecords - 1 && (lit || r % 3 == 0);
            device->setTextureStageState(0, kTssColorArg2, factor ? kTaTFactor : kTaDiffuse);
            if (screenSpace)
            {
                device->setStreamSource(0, screen, sizeof(ScreenVertex));
                device->setVertexShader(0x144);
            }
            else
            {
                device->setStreamSource(0, world, sizeof(WorldVertex));
                device->setVertexShader(0x152);
            }
            device->setIndices(indices, static_cast<std::uint32_t>(4 * r));
            device->drawIndexedPrimitive(kPtTriangleList, 0, 4, 0, 2);
        }
        device->endScene();
        SdlGfx::bareDraws(device, 0);
    }

    ~Bench()
    {
        for (GfxTexture* t : textures)
            t->release();
        if (screen)
            screen->release();
        if (world)
            world->release();
        if (indices)
            indices->release();
        if (device)
            device->release();
        gfx.reset();
        window.destroy();
    }
};

Bench* g_bench = nullptr;

bool CheckOutput()
{
    g_bench->frame();
    g_bench->device->beginScene();
    std::vector<std::uint32_t> px;
    int w = 0;
    int h = 0;
    const bool ok = SdlGfx::readTarget(g_bench->device, px, w, h) && w == kSize &&
                    (px[static_cast<std::size_t>(2 * w + 2)] & 0xFFFFFFu) == 0xFFFFFFu;
    g_bench->device->endScene();
    if (!ok && !px.empty())
        std::fprintf(stderr, "bench_glframe: pixel (2, 2) is %08X\n",
                     px[static_cast<std::size_t>(2 * w + 2)]);
    return ok;
}

void BM_QueueFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_bench->frame();
    state.counters["records"] = kRecords;
}
BENCHMARK(BM_QueueFrame)->Unit(benchmark::kMillisecond);

void BM_BareDrawElements(benchmark::State& state)
{
    for (auto _ : state)
        SdlGfx::bareDraws(g_bench->device, kRecords);
}
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto bench = std::make_unique<Bench>();
    g_bench = bench.get();
    if (!bench->open())
    {
        std::printf("bench_glframe: no GL context with clip control; skipped\n");
        return 0;
    }
    if (!CheckOutput())
    {
        std::fprintf(stderr, "bench_glframe: the frame does not draw what it should; nothing timed\n");
        return 1;
    }
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.cpu.find("BM_QueueFrame");
    const auto bare = reporter.cpu.find("BM_BareDrawElements");
    if (ours != reporter.cpu.end() && bare != reporter.cpu.end() && bare->second > 0.0)
    {
        std::printf("ratio QueueFrame / BareDrawElements = %.3f\n", ours->second / bare->second);
        const double ms = ours->second; // the benchmarks report milliseconds
        std::printf("QueueFrame: %.3f ms of CPU per frame%s\n", ms,
                    ms > 2.0 ? " (over the 2 ms budget)" : " (budget 2 ms)");
    }
    benchmark::Shutdown();
    return 0;
}
