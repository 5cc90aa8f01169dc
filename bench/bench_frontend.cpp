// A front-end frame with every array of the kit's list full: the bridge's Sync (matching and
// blending two snapshots, eight light maps averaged into the renderer's slots, sixteen puppet
// poses) and the renderer's Render (64 sprites: a quarter grids, a quarter waving, a quarter lit,
// 32 models and 16 puppets into the recording renderers; the texts have no font), on the null
// device. Nanoseconds per frame, and no allocation from the scene's memory while the frames run.
// The peer is memcpy of the two lists, the copy the bridge makes of the kit's lists anyway.
#include "Common/RenderComponent.h"
#include "EventSystem/Router.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/MallocMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

CountingMallocMemory g_memory;
BridgeClock g_clock;
std::unique_ptr<CVELT_DrawList> g_lists[2];
std::vector<std::uint8_t> g_frames(kLightMapFrameOrigin + 2 * kLightMapBytes, 90);
std::u16string g_text(40, u'a');
CVELT_ModelInstance g_instance;
int g_character = 0;
CVELT_PuppetObject g_puppet{&g_instance, &g_character};

// A full list; the second list moves everything a little, so every record is matched and blended.
void Fill(CVELT_DrawList& l, MaterialHandle material, float shift)
{
    for (int i = 0; i < CVELT_DrawList::kSprites; ++i)
    {
        CVELT_DrawSprite& s = l.sprites[i];
        s.id = static_cast<std::uint32_t>(i + 1);
        s.x = static_cast<float>(i % 8) * 60.0f + shift;
        s.y = static_cast<float>(i / 8) * 60.0f;
        s.width = s.height = 50.0f;
        s.material = material;
        s.colour[0] = s.colour[1] = s.colour[2] = s.colour[3] = 1.0f;
        s.rotation = i % 3 ? 0.0f : 0.5f;
        const std::uint32_t kinds[4] = {kSpriteGrid, kSpriteWaving, kSpriteLit, 0};
        s.flags = kinds[i % 4];
        s.lightMapId = static_cast<std::uint32_t>(i % 8 + 1);
    }
    for (int i = 0; i < CVELT_DrawList::kTexts; ++i)
    {
        CVELT_DrawText& t = l.texts[i];
        t.id = static_cast<std::uint32_t>(i + 1);
        t.x = shift;
        t.y = static_cast<float>(i) * 4.0f;
        t.chars = g_text.data();
        t.length = static_cast<std::uint32_t>(g_text.size());
        t.count = 40;
        t.fontId = 1;
    }
    for (int i = 0; i < CVELT_DrawList::kModels; ++i)
    {
        CVELT_DrawModel& m = l.models[i];
        m.id = static_cast<std::uint32_t>(i + 1);
        m.instance = &g_instance;
        m.x = shift;
        m.useQuat = 1;
        m.orientation = Quat{0.0f, std::sin(shift), 0.0f, std::cos(shift)};
        m.flags = static_cast<std::uint32_t>(i & 1);
    }
    for (int i = 0; i < CVELT_DrawList::kLightMaps; ++i)
    {
        CVELT_DrawLightMap& m = l.lightMaps[i];
        m.id = static_cast<std::uint32_t>(i + 1);
        m.frames = g_frames.data();
        m.frameBytes = static_cast<std::uint32_t>(g_frames.size());
        m.frameB = 1;
        m.factor = 0.25f;
        m.slot = static_cast<std::uint32_t>(i);
    }
    for (int i = 0; i < CVELT_DrawList::kPuppets; ++i)
    {
        CVELT_DrawPuppet& p = l.puppets[i];
        p.id = static_cast<std::uint32_t>(i + 1);
        p.object = &g_puppet;
        p.pose = 1;
        p.x = shift;
        p.orientation = Quat{0.0f, 0.0f, std::sin(shift), std::cos(shift)};
    }
    l.camera[0].id = 1;
    l.camera[0].orientation.w = 1.0f;
    l.spriteCount = CVELT_DrawList::kSprites;
    l.textCount = CVELT_DrawList::kTexts;
    l.modelCount = CVELT_DrawList::kModels;
    l.lightMapCount = CVELT_DrawList::kLightMaps;
    l.furtherCount = CVELT_DrawList::kFurther;
    l.puppetCount = CVELT_DrawList::kPuppets;
    l.cameraCount = 1;
}

int BeginFrame()
{
    Scene::Begin();
    RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x36, 0, 48, 512, 512);
    const int overlay = RenderRegionManager::CreateRegion("overlay", 0, 0, 640, 480, 0x30, 0, 48, 512, 512);
    RenderRegionManager::SetActiveRenderRegion(overlay);
    return overlay;
}

// Timed by hand around Sync and Render alone, in processor time (a busy machine does not inflate
// it): the frame's begin and end (the device's clears and the draw queue) stay out of the figure.
void BM_SyncAndRender(benchmark::State& st)
{
    RenderView view;
    std::uint64_t ms = 120;
    for (auto _ : st)
    {
        BeginFrame();
        const std::clock_t start = std::clock();
        g_clock.renderMs = ms;
        CVELT_SceneBridge::Get().Sync();
        CVELT_RenderComponent::Get().Render(&view, &ms);
        const std::clock_t stop = std::clock();
        st.SetIterationTime(static_cast<double>(stop - start) / CLOCKS_PER_SEC);
        Scene::End();
        ms = ms >= 141 ? 120 : ms + 1;
    }
}
BENCHMARK(BM_SyncAndRender)->Unit(benchmark::kNanosecond)->UseManualTime();

void BM_PeerMemcpyOfTheLists(benchmark::State& st)
{
    // The bridge's two snapshot buffers' worth of bytes.
    std::vector<std::uint8_t> from(2 * sizeof(CVELT_DrawList), 1), to(from.size());
    for (auto _ : st)
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PeerMemcpyOfTheLists)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    DebugPrintSetHook(nullptr);
    kvtbench::NullSceneDevice device;
    if (!device.Start(&g_memory, 640, 480))
        return 1;
    host::NullGfx& gfx = device.Gfx();
    Router::SetAllocator(&g_memory);
    TextureHandle tex = EngineTextureManager::Register_DynamicTexture("bench", 1);
    const MaterialHandle material = EngineMaterialManager::Register_Material(tex, 3, 0, __FILE__, __LINE__);
    g_instance.state = -1;
    CVELT_SceneBridge& bridge = CVELT_SceneBridge::Get();
    bridge.SetClock(&g_clock);
    bridge.Init();
    CVELT_RenderComponent::Get().Subscribe();
    for (int i = 0; i < 2; ++i)
    {
        g_lists[i] = std::make_unique<CVELT_DrawList>();
        Fill(*g_lists[i], material, static_cast<float>(i) * 0.3f);
        g_clock.snapshotMs = 100u + 42u * static_cast<std::uint64_t>(i);
        CVELT_DrawListEvent e{g_lists[i].get()};
        bridge.OnDrawList(&e);
    }

    // One logged frame checks the output: the sprites are 64 records, the models and puppets
    // reach the recording renderers.
    BeginFrame();
    gfx.clearLog();
    g_clock.renderMs = 121;
    bridge.Sync();
    RenderView view;
    const std::uint64_t ms = 121;
    CVELT_RecordingRenderServices& rec = CVELT_RecordingRenderServices::Get();
    rec.Reset();
    CVELT_RenderComponent::Get().Render(&view, &ms);
    Scene::End();
    long draws = 0;
    for (const std::string& l : gfx.log())
        draws += l.rfind("drawIndexedPrimitive", 0) == 0 ? 1 : 0;
    const int models = rec.calls[CVELT_RecordingRenderServices::kModel] +
                       rec.calls[CVELT_RecordingRenderServices::kModelLit];
    const int puppets = rec.calls[CVELT_RecordingRenderServices::kCharacter];
    if (draws != CVELT_DrawList::kSprites || models != CVELT_DrawList::kModels ||
        puppets != CVELT_DrawList::kPuppets)
    {
        std::printf("bench_frontend: %ld sprite draws, %d models, %d puppets\n", draws, models, puppets);
        return 1;
    }
    gfx.setLogging(false);

    const std::uint64_t before = g_memory.calls;
    kvtbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::uint64_t made = g_memory.calls - before;
    const double ours = reporter.real["BM_SyncAndRender/manual_time"];
    const double peer = reporter.cpu["BM_PeerMemcpyOfTheLists"];
    kvtbench::PrintRatio("frame in ns", ours, 1.0e6);
    kvtbench::PrintRatio("allocations while drawing", static_cast<double>(made), 0);
    kvtbench::PrintRatio("memcpy", peer > 0 ? ours / peer : 0.0);
    CVELT_RenderComponent::Get().Unsubscribe();
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    Router::Shutdown();
    return made ? 1 : 0;
}
