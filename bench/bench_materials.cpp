// ApplyMaterial over 100 materials in 5 blend modes, 20 rounds, on the null device through the
// forwarding state cache: nanoseconds and state-cache calls per application, with no allocation
// from the materials' heap while applying.
#include "NullSceneDevice.h"

#include "Memory/IMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCStateCache.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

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

// Forwards to the device's caches and counts the calls that cross the seam.
class CountingCache final : public PCStateCache
{
public:
    void SetRenderState(std::uint32_t s, std::uint32_t v) override
    {
        ++calls;
        PCScreen::Caches().SetRenderState(s, v);
    }
    void SetTextureStageState(std::uint32_t st, std::uint32_t s, std::uint32_t v) override
    {
        ++calls;
        PCScreen::Caches().SetTextureStageState(st, s, v);
    }
    void SetTexture(std::uint32_t st, host::GfxTexture* t) override
    {
        ++calls;
        PCScreen::Caches().SetTexture(st, t);
    }
    host::GfxTexture* Texture(std::uint32_t st) const override { return PCScreen::Caches().Texture(st); }
    void ApplyTextures() override {}
    void ApplyTextureStageStates() override {}
    void ApplyRenderStates() override {}
    long calls = 0;
};

CountingMemory g_memory;
CountingCache g_cache;
std::vector<EngineMaterial*> g_materials;

void BM_ApplyMaterial(benchmark::State& st)
{
    long applications = 0;
    const long before = g_cache.calls;
    for (auto _ : st)
    {
        for (int round = 0; round < 20; ++round)
            for (EngineMaterial* m : g_materials)
                EngineMaterialManager::ApplyMaterial(m);
        applications += 20 * static_cast<long>(g_materials.size());
    }
    st.SetItemsProcessed(applications);
    st.counters["seam calls per application"] =
        static_cast<double>(g_cache.calls - before) / static_cast<double>(applications ? applications : 1);
}
BENCHMARK(BM_ApplyMaterial);

} // namespace

int main(int argc, char** argv)
{
    kvtbench::NullSceneDevice device(host::kPrimitiveMiscCapsColorWriteEnable, {host::kFormatA1R5G5B5});
    device.Gfx().setLogging(false);
    if (!device.Start(&g_memory, 640, 480))
        return 1;
    TextureHandle tex = EngineTextureManager::Register_DynamicTexture("bench", 1);
    for (int i = 0; i < 100; ++i)
    {
        const MaterialHandle h = EngineMaterialManager::Register_Material(
            tex, i % 96, static_cast<std::uint32_t>(i), __FILE__, __LINE__);
        EngineMaterialManager::Set_BlendMode(h, (i % 5) * 3 + 1);
        g_materials.push_back(EngineMaterialManager::Get(h));
    }
    PCScreen::SetStateCache(&g_cache);
    const long allocations = g_memory.allocations;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const long made = g_memory.allocations - allocations;
    std::printf("allocations while applying: %ld%s\n", made, made ? " (expected none)" : "");
    PCScreen::SetStateCache(nullptr);
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    PCPlatform::Reset();
    PCPlatform::SetHost(nullptr, nullptr);
    return made == 0 ? 0 : 1;
}
