// The back end's clear and present of 800 x 600 (off-screen back buffer, front copy and blit)
// against a bare glClear + SDL_GL_SwapWindow on the same context, with the ratio in one run.
// Skipped when no GL context can be made (set SDL_VIDEODRIVER=offscreen, or run under Xvfb).
#include "support/RatioReporter.h"

#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

void BM_PresentAgainstBareSwap(benchmark::State& state)
{
    host::SdlWindow window;
    host::WindowCreateInfo info;
    info.className = "KVT";
    info.title = "present bench";
    info.width = 800;
    info.height = 600;
    host::SdlGfx gfx;
    host::GfxCaps caps;
    if (!window.create(info) || gfx.adapterCount() == 0 ||
        gfx.deviceCaps(0, host::GfxDeviceType::Hal, caps) != host::kGfxOk)
    {
        state.SkipWithError("no GL context with clip control");
        return;
    }
    window.showWindowed(0, 0, 800, 600);
    host::GfxPresentParams pp;
    pp.backBufferWidth = 800;
    pp.backBufferHeight = 600;
    pp.backBufferFormat = host::kFormatA8R8G8B8;
    pp.backBufferCount = 1;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = host::kFormatD24S8;
    pp.presentInterval = host::kPresentIntervalImmediate;
    host::GfxDevice* device = nullptr;
    if (gfx.createDevice(0, host::GfxDeviceType::Hal, &window, host::kCreateHardwareVertexProcessing, pp,
                         &device) != host::kGfxOk)
    {
        state.SkipWithError("device creation failed");
        return;
    }
    auto* sdlWindow = static_cast<SDL_Window*>(window.nativeHandle());
    auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto clearColour = reinterpret_cast<decltype(&::glClearColor)>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<decltype(&::glClear)>(SDL_GL_GetProcAddress("glClear"));
    double oursNs = 0.0;
    double bareNs = 0.0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        device->beginScene();
        device->clear(host::kClearTarget | host::kClearZBuffer | host::kClearStencil, 0xFF203050u, 1.0f, 0);
        device->endScene();
        device->present();
        auto t1 = std::chrono::steady_clock::now();
        bind(GL_FRAMEBUFFER, 0);
        clearColour(0.125f, 0.1875f, 0.3125f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        SDL_GL_SwapWindow(sdlWindow);
        auto t2 = std::chrono::steady_clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = oursNs / n / 1000.0;
    state.counters["bare_us"] = bareNs / n / 1000.0;
    state.counters["ratio"] = bareNs > 0.0 ? oursNs / bareNs : 0.0;
    device->release();
}

} // namespace

// At least two seconds a repetition, median of three: a single short run varies by far more than 10 %
// on a shared machine.
BENCHMARK(BM_PresentAgainstBareSwap)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
int main(int argc, char** argv)
{
    return kvtbench::RunPrintingRatioCounters(argc, argv);
}
