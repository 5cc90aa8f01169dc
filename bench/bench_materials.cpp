// ApplyMaterial over 100 materials in 5 blend modes, 20 rounds, on the null device through the
// forwarding state cache: nanoseconds and state-cache calls per application, with no allocation
// from the materials' heap while applying. The peer replays the state calls one steady round of
// ApplyMaterial made, straight onto the device's caches: the ratio is the manager's cost over the
// calls it has to make anyway.
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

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

// One call across the seam, as the peer replays it.
struct SeamCall
{
    enum Kind
    {
        kRender,
        kStage,
        kTexture
    } kind;
    std::uint32_t stage;
    std::uint32_t state;
    std::uint32_t value;
    host::GfxTexture* texture;
};

// Forwards to the device's caches and counts the calls that cross the seam; keeps them in
// `record` while it is set.
class CountingCache final : public PCStateCache
{
public:
    void SetRenderState(std::uint32_t s, std::uint32_t v) override
    {
        ++calls;
        if (record)
            record->push_back({SeamCall::kRender, 0, s, v, nullptr});
        PCScreen::Caches().SetRenderState(s, v);
    }
    void SetTextureStageState(std::uint32_t st, std::uint32_t s, std::uint32_t v) override
    {
        ++calls;
        if (record)
            record->push_back({SeamCall::kStage, st, s, v, nullptr});
        PCScreen::Caches().SetTextureStageState(st, s, v);
    }
    void SetTexture(std::uint32_t st, host::GfxTexture* t) override
    {
        ++calls;
        if (record)
            record->push_back({SeamCall::kTexture, st, 0, 0, t});
        PCScreen::Caches().SetTexture(st, t);
    }
    host::GfxTexture* Texture(std::uint32_t st) const override { return PCScreen::Caches().Texture(st); }
    void ApplyTextures() override {}
    void ApplyTextureStageStates() override {}
    void ApplyRenderStates() override {}
    long calls = 0;
    std::vector<SeamCall>* record = nullptr;
};

CountingMemory g_memory;
CountingCache g_cache;
std::vector<EngineMaterial*> g_materials;
std::vector<SeamCall> g_round; // the seam calls of one steady round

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

void BM_ReplayCalls(benchmark::State& st)
{
    PCStateCaches& caches = PCScreen::Caches();
    long applications = 0;
    for (auto _ : st)
    {
        for (int round = 0; round < 20; ++round)
            for (const SeamCall& c : g_round)
                switch (c.kind)
                {
                    case SeamCall::kRender:
                        caches.SetRenderState(c.state, c.value);
                        break;
                    case SeamCall::kStage:
                        caches.SetTextureStageState(c.stage, c.state, c.value);
                        break;
                    case SeamCall::kTexture:
                        caches.SetTexture(c.stage, c.texture);
                        break;
                }
        applications += 20 * static_cast<long>(g_materials.size());
    }
    st.SetItemsProcessed(applications);
}
BENCHMARK(BM_ReplayCalls);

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
    // A first round settles the caches; the second is the steady round the peer replays.
    for (EngineMaterial* m : g_materials)
        EngineMaterialManager::ApplyMaterial(m);
    g_round.reserve(4096);
    g_cache.record = &g_round;
    for (EngineMaterial* m : g_materials)
        EngineMaterialManager::ApplyMaterial(m);
    g_cache.record = nullptr;
    const long allocations = g_memory.allocations;
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const long made = g_memory.allocations - allocations;
    kvtbench::PrintRatio("allocations while applying", static_cast<double>(made), 0);
    const double ours = reporter.cpu["BM_ApplyMaterial"], peer = reporter.cpu["BM_ReplayCalls"];
    if (ours > 0 && peer > 0)
    {
        std::printf("%zu calls a round\n", g_round.size());
        kvtbench::PrintRatio("ApplyMaterial / replayed state calls", ours / peer);
    }
    PCScreen::SetStateCache(nullptr);
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    PCPlatform::Reset();
    PCPlatform::SetHost(nullptr, nullptr);
    return made == 0 ? 0 : 1;
}
