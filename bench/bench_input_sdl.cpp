// PadManager::Update on the SDL back end with one virtual pad and pushed key and mouse events,
// against bare SDL in the same run: the queued events taken, SDL_JoystickUpdate and reads of the
// same axes, buttons and hat. Skipped when SDL cannot start.
#include "support/QuietServices.h"
#include "support/RatioReporter.h"

#include "CLI/CLIRegistry.h"
#include "Host/Sdl/SdlInput.h"
#include "Host/Sdl/SdlVirtualPads.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCPlatform.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

// Compares PadManager::Update with the plain SDL calls that take in the same input. Each benchmark
// attaches its own virtual pad and feeds it an axis, a button, a key and a mouse movement per
// iteration inside the timed loop, so that cost is in both figures and draws their ratio towards
// one. The first benchmark reads through SdlInput, the second drains the queue and polls the
// joystick itself. main prints the ratio of the two CPU times.
kvtbench::QuietServices g_services;

void BM_PadManagerUpdate(benchmark::State& state)
{
    host::SdlVirtualPads pads;
    if (!pads.start() || !pads.attach(0))
    {
        state.SkipWithError("SDL virtual joysticks unavailable");
        return;
    }
    host::SdlInput input;
    PCPlatform::SetServices(&g_services);
    PCPlatform::SetHost(nullptr, nullptr, &input);
    PadManager& pm = PadManager::Get();
    // Starting up without finding the virtual pad counts as a failure too, as the update would
    // then have no joystick to read.
    if (!pm.Init() || pm.joysticks.count == 0)
    {
        state.SkipWithError("SDL input could not start");
        pm.Shutdown();
        return;
    }
    int n = 0;
    for (auto _ : state)
    {
        pads.setAxis(0, 0, (n * 977) % 65535 - 32767);
        pads.setButton(0, n % 12, n & 1);
        host::SdlVirtualPads::pushKey("W", n & 1);
        host::SdlVirtualPads::pushMouseMotion(1, -1);
        benchmark::DoNotOptimize(pm.Update());
        ++n;
    }
    // Shutdown comes first, while the input it was started with is still attached; the pointer is
    // then cleared because the input is a local.
    pm.Shutdown();
    PCPlatform::SetHost(nullptr, nullptr, nullptr);
    PCPlatform::SetServices(nullptr);
}

void BM_BareSdl(benchmark::State& state)
{
    host::SdlVirtualPads pads;
    if (!pads.start() || !pads.attach(0))
    {
        state.SkipWithError("SDL virtual joysticks unavailable");
        return;
    }
    SDL_Joystick* j = SDL_JoystickOpen(0);
    int n = 0;
    for (auto _ : state)
    {
        pads.setAxis(0, 0, (n * 977) % 65535 - 32767);
        pads.setButton(0, n % 12, n & 1);
        host::SdlVirtualPads::pushKey("W", n & 1);
        host::SdlVirtualPads::pushMouseMotion(1, -1);
        SDL_Event e[32];
        // Takes events in batches of 32 until none are left; otherwise the events pushed in each
        // iteration would pile up in the queue.
        while (SDL_PeepEvents(e, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            benchmark::DoNotOptimize(e[0].type);
        SDL_JoystickUpdate();
        int sum = 0;
        for (int a = 0; a < 7; ++a)
            sum += SDL_JoystickGetAxis(j, a);
        for (int b = 0; b < 12; ++b)
            sum += SDL_JoystickGetButton(j, b);
        sum += SDL_JoystickGetHat(j, 0);
        benchmark::DoNotOptimize(sum);
        ++n;
    }
    SDL_JoystickClose(j);
}

BENCHMARK(BM_PadManagerUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSdl)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.cpu["BM_PadManagerUpdate"];
    const double bare = reporter.cpu["BM_BareSdl"];
    // Nothing is printed unless both benchmarks gave a time, and the exit code is 0 either way.
    if (ours > 0 && bare > 0)
        kvtbench::PrintRatio("PadManager::Update / bare SDL", ours / bare, 3.0);
    return 0;
}
