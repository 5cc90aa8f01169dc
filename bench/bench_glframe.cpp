// The draw-queue frame of bench_drawqueue (10,000 records, 100 materials in 6 layers, 2 regions)
// through Scene::End on the GL back end, brought up as the game brings it up, against as many
// bare indexed draws with no state change in the same context. Both wait for the driver at the
// end. Skipped when no GL context can be made (set SDL_VIDEODRIVER=offscreen, or run under Xvfb).
#include "support/DrawQueueFrame.h"
#include "Host/GfxStates.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"
#include "Memory/MallocMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

MallocMemory g_memory;
kvtbench::DrawQueueFrame* g_frame = nullptr;

// Scene::End of the frame, with the driver's work finished inside the timing.
void EndFrame()
{
    Scene::End();
    host::SdlGfx::bareDraws(PCScreen::Device(), 0);
}

void BM_End(benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        g_frame->Queue();
        st.ResumeTiming();
        EndFrame();
    }
    st.counters["records"] = kvtbench::DrawQueueFrame::kRecords;
}
BENCHMARK(BM_End)->Unit(benchmark::kMillisecond);

void BM_BareDrawElements(benchmark::State& st)
{
    for (auto _ : st)
        host::SdlGfx::bareDraws(PCScreen::Device(), kvtbench::DrawQueueFrame::kRecords);
}
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto window = std::make_unique<host::SdlWindow>();
    auto gfx = std::make_unique<host::SdlGfx>();
    PCScreen::SetAllocator(&g_memory);
    PCDisplay::ResetSettings();
    ScreenSettings& s = PCDisplay::Screen();
    s.fullScreen = 0;
    s.width = 128;
    s.height = 128;
    PCPlatform::SetHost(window.get(), gfx.get());
    if (!PCPlatform::CreateMainWindow(PCPlatform::Get()) || PCScreen::CreateDevice() != host::kGfxOk)
    {
        std::printf("bench_glframe: no GL context with clip control; skipped\n");
        return 0;
    }
    EngineTextureManager::Init(&g_memory);
    EngineMaterialManager::Init(&g_memory);
    Scene::Init(&g_memory);
    int status = 0;
    {
        kvtbench::DrawQueueFrame frame;
        g_frame = &frame;
        // One frame checks the output: every record reaches the device as one indexed draw.
        frame.Queue();
        EndFrame();
        const int draws = SceneLocal::S().indexedDraws;
        if (draws != kvtbench::DrawQueueFrame::kRecords)
        {
            std::fprintf(stderr, "bench_glframe: %d draws for %d records; nothing timed\n", draws,
                         kvtbench::DrawQueueFrame::kRecords);
            status = 1;
        }
        else
        {
            kvtbench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const auto ours = reporter.cpu.find("BM_End");
            const auto bare = reporter.cpu.find("BM_BareDrawElements");
            if (ours != reporter.cpu.end() && bare != reporter.cpu.end() && bare->second > 0.0)
            {
                kvtbench::PrintRatio("End / BareDrawElements", ours->second / bare->second);
                // The benchmarks report milliseconds.
                kvtbench::PrintRatio("Scene::End CPU per frame in ms", ours->second, 2.0);
            }
        }
    }
    benchmark::Shutdown();
    RenderRegionManager::ReleaseRegionTargets();
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    PCPlatform::Reset();
    PCPlatform::SetHost(nullptr, nullptr);
    PCScreen::SetAllocator(nullptr);
    window->destroy();
    return status;
}
