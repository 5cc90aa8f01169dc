// A frame of 10,000 records (100 materials in 6 layers, 2 regions; half screen-space, a quarter
// lit) on the null device: submission and Scene::End timed apart, device calls per record, and
// no allocation from the scene's memory while the frames run. The peer is a stable sort of the
// same (layer, region, first use, sequence) keys and a walk of them.
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/IMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kRecords = 10000;
constexpr int kMaterials = 100;

class CountingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocations;
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocations = 0;
};

CountingMemory g_memory;
std::vector<MaterialHandle> g_materials;
LightSet g_lights{};

Primitive* MakeQuad()
{
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEngineNormal | kEngineColour | kEngineTexCoords);
    EngineVertex v[4] = {};
    v[1].y = 1.0f;
    v[2].x = 1.0f;
    v[2].y = 1.0f;
    v[3].x = 1.0f;
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    return b.primitive;
}

// Begins a frame with its two regions.
void BeginFrame(int& full, int& second)
{
    Scene::Begin();
    full = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, 0x16, 0, 48, 0, 0);
    second = RenderRegionManager::CreateRegion("second", 0, 0, 64, 64, 0x10, 0, 48, 0, 0);
}

void Submit(int full, int second)
{
    Primitive* quad = MakeQuad();
    const Matrix44* lit = Scene::PushMatrixAndLights(Matrix44_Identity(), g_lights);
    const Matrix44* plain = Scene::PushMatrix(Matrix44_Identity());
    for (int i = 0; i < kRecords; ++i)
    {
        RenderRegionManager::SetActiveRenderRegion((i / 50) & 1 ? second : full);
        const MaterialHandle m = g_materials[static_cast<std::size_t>(i % kMaterials)];
        if (i % 2 == 0)
            Scene::AddDrawRecordScreen(m, quad, 0);
        else if (i % 4 == 1)
            Scene::AddDrawRecordFlag4(m, quad, lit, 0);
        else
            Scene::AddDrawRecord(m, quad, plain, 0);
    }
}

void BM_Submission(benchmark::State& st)
{
    int full = 0, second = 0;
    for (auto _ : st)
    {
        st.PauseTiming();
        BeginFrame(full, second);
        st.ResumeTiming();
        Submit(full, second);
        st.PauseTiming();
        Scene::End();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_Submission)->Unit(benchmark::kMicrosecond)->Iterations(30);

void BM_End(benchmark::State& st)
{
    int full = 0, second = 0;
    for (auto _ : st)
    {
        st.PauseTiming();
        BeginFrame(full, second);
        Submit(full, second);
        st.ResumeTiming();
        Scene::End();
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_End)->Unit(benchmark::kMicrosecond)->Iterations(30);

struct Key
{
    int layer, region, firstUse, sequence;
};

void BM_PeerStableSort(benchmark::State& st)
{
    std::vector<Key> keys(kRecords);
    std::vector<Key> work;
    for (int i = 0; i < kRecords; ++i)
        keys[static_cast<std::size_t>(i)] = {(i % kMaterials) % 6, (i / 50) & 1, i % kMaterials, i};
    long sum = 0;
    for (auto _ : st)
    {
        work = keys;
        std::stable_sort(work.begin(), work.end(),
                         [](const Key& a, const Key& b)
                         {
                             if (a.layer != b.layer)
                                 return a.layer < b.layer;
                             if (a.region != b.region)
                                 return a.region < b.region;
                             return a.firstUse < b.firstUse;
                         });
        for (const Key& k : work)
            sum += k.sequence;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_PeerStableSort)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    host::NullGfxProfile profile;
    host::NullGfxAdapter adapter;
    adapter.modes = {{640, 480, 60, host::kFormatX8R8G8B8}};
    adapter.caps.devCaps = host::kDevCapsHwTransformAndLight;
    adapter.caps.primitiveMiscCaps = host::kPrimitiveMiscCapsColorWriteEnable;
    adapter.textureFormats = {host::kFormatA8R8G8B8};
    profile.adapters.push_back(adapter);
    host::NullGfx gfx(profile);
    host::NullWindow window;
    PCScreen::SetAllocator(&g_memory);
    PCDisplay::ResetSettings();
    PCDisplay::Screen().fullScreen = 0;
    PCDisplay::Screen().width = 128;
    PCDisplay::Screen().height = 128;
    PCPlatform::SetHost(&window, &gfx);
    if (!PCPlatform::CreateMainWindow(PCPlatform::Get()) || PCScreen::CreateDevice() != host::kGfxOk ||
        !EngineTextureManager::Init(&g_memory))
        return 1;
    EngineMaterialManager::Init(&g_memory);
    Scene::Init(&g_memory);
    TextureHandle tex = EngineTextureManager::Register_DynamicTexture("bench", 1);
    for (int i = 0; i < kMaterials; ++i)
    {
        const MaterialHandle h = EngineMaterialManager::Register_Material(
            tex, i % 6, static_cast<std::uint32_t>(i), __FILE__, __LINE__);
        EngineMaterialManager::Set_BlendMode(h, (i % 5) * 3 + 1);
        g_materials.push_back(h);
    }
    g_lights.ambient[0] = g_lights.ambient[1] = g_lights.ambient[2] = 0.2f;
    g_lights.colour[0][0] = 1.0f;
    g_lights.direction[0][2] = -1.0f;

    // One logged frame checks the output: every record drawn, and the device calls per record.
    int full = 0, second = 0;
    BeginFrame(full, second);
    Submit(full, second);
    gfx.clearLog();
    Scene::End();
    long draws = 0;
    for (const std::string& l : gfx.log())
        draws += l.rfind("drawIndexedPrimitive", 0) == 0 ? 1 : 0;
    const double callsPerRecord = static_cast<double>(gfx.log().size()) / kRecords;
    if (draws != kRecords)
    {
        std::printf("bench_drawqueue: %ld draws for %d records\n", draws, kRecords);
        return 1;
    }
    gfx.setLogging(false);

    const long allocations = g_memory.allocations;
    kvtbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const long made = g_memory.allocations - allocations;
    const double ours = reporter.cpu["BM_Submission/iterations:30"] + reporter.cpu["BM_End/iterations:30"];
    const double peer = reporter.cpu["BM_PeerStableSort"];
    std::printf("device calls per record: %.2f\n", callsPerRecord);
    std::printf("allocations while drawing: %ld%s\n", made, made ? " (expected none)" : "");
    std::printf("ratio drawqueue (submission + End) / (stable_sort + walk): %.2f\n",
                peer > 0 ? ours / peer : 0.0);
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    return made ? 1 : 0;
}
