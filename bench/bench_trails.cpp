// The trails of 64 ribbons of 511 live points each: TrailEmitterManager::Update (one filled-in
// point per ribbon a frame) and one view's walk of every bucket into quads, on the null device.
// Figures: ns per frame and per quad, the frame against the 60 Hz budget, and the heap bytes the
// frames allocate. No peer library records ribbons this way: the figures stand alone.
#include "EventSystem/RenderStateEvents.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/TrailSystem/TrailBucketManager.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "GameRender/Common/TrailSystem/TrailParser.h"
#include "GameRender/Common/TrailSystem/TrailSystem.h"
#include "Resource/ResourceManager.h"
#include "datawriters/EffectTemplateWriter.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// One ribbon for each bucket, so the timed walk meets a full set.
constexpr int kRibbons = TrailBucketManager::kBuckets;
// Kept for the whole run because main parses the same text again, with false, at the end.
std::string g_text;
std::uint64_t g_allocated = 0;
std::uint64_t g_quads = 0;
std::uint64_t g_frames = 0;
// A clock in milliseconds that is never set back: the 600 warm-up frames take it from 10000 to
// 19600 and the timed frames go on from there, so the ribbons see no jump.
std::uint64_t g_now = 10000;

void MoveLocators(std::uint64_t now)
{
    ParticleSystem& ps = ParticleSystem::Get();
    const float t = static_cast<float>(now) * 0.001f;
    int i = 0;
    // Puts the emitters on a grid of eight to a row and slides it one unit a second along x: entry
    // 10 gets x = 2 * 4 + t and y = 1.
    for (TrailEmitter* e = TrailEmitterManager::Used(); e; e = e->next, ++i)
    {
        Matrix44 m = Matrix44_Identity();
        Matrix44_SetTranslation(m, static_cast<float>(i % 8) * 4.0f + t, static_cast<float>(i / 8), 20.0f);
        ps.LocatorManager().SetFrame(e->params.locator, m);
    }
}

void Frame(benchmark::State& state)
{
    GameRender& g = GameRender::Get();
    RenderView& view = g.Views().views[1];
    RenderCameraEvent camera;
    camera.view.position = Vec4{0.0f, 3.0f, -10.0f, 0.0f};
    camera.view.look = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    camera.view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    camera.view.fov = camera.view.fovVertical = 60.0f;
    camera.view.nearPlane = 0.25f;
    camera.view.farPlane = 1000.0f;
    for (auto _ : state)
    {
        if (!Scene::Begin())
        {
            state.SkipWithError("Scene::Begin failed");
            break;
        }
        g.SetupRegions();
        g.PrepareView(view, camera);
        g_now += 16;
        MoveLocators(g_now);
        // Scene, view and locator work stays outside both the clock and the heap count; only
        // Update and Render are measured.
        const std::uint64_t before = kvtbench::RenderSystemSession::HeapBytesAllocated();
        const auto start = std::chrono::steady_clock::now();
        // Update goes first so that Render walks the ribbons as this frame leaves them.
        TrailSystem::Get().Update(nullptr, &g_now);
        TrailSystem::Get().Render(&view, &g_now);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        g_allocated += kvtbench::RenderSystemSession::HeapBytesAllocated() - before;
        g_quads += static_cast<std::uint64_t>(TrailSystem::Get().LastQuads());
        ++g_frames;
        Scene::End();
    }
}

// With UseManualTime the reported real time comes from SetIterationTime, not from the whole loop
// body.
BENCHMARK(Frame)->Name("Trails/frame")->UseManualTime()->Iterations(1000);

// 64 WORLD trails on their own locators, always on, lasting long enough that every ribbon holds its
// full ring; each is run until its ring has wrapped.
bool SetUpTrails()
{
    std::vector<EffectTemplateDesc> trails;
    for (int i = 0; i < kRibbons; ++i)
        trails.push_back({"T" + std::to_string(i),
                          {{"LOCATOR_PARENT", "WORLD"},
                           {"LOCATOR_NODE", "L" + std::to_string(i)},
                           {"TRIGGER_PARENT", "GLOBAL"},
                           {"TRIGGER_NODE", "ALWAYS_ON"},
                           {"MATERIAL", "trail"},
                           {"LIFE", "100"},
                           {"RATE", "0.01"},
                           {"ALPHA_FADEOUT", "0.5"}}});
    g_text = EffectTemplateWriter::WriteTrails({}, trails);
    ResourceManager::SetCategory("fx");
    TrailParser::ParseFile(g_text.data(), static_cast<std::uint32_t>(g_text.size()), true);
    ParticleSystem::Get().TriggerManager().SetByName("ALWAYS_ON", 1);
    // At one point a frame, 600 frames exceed the 511 points of a ring by 89, so each ring should
    // have wrapped by the end; the count below confirms it.
    for (int f = 0; f < 600; ++f)
    {
        g_now += 16;
        MoveLocators(g_now);
        TrailSystem::Get().Update(nullptr, &g_now);
    }
    int full = 0;
    for (const TrailBucket* b = TrailBucketManager::Used(); b; b = b->next)
        full += b->wrapped ? 1 : 0;
    // Fewer emitters or a ring not yet wrapped would make the frames cheaper than the case to be
    // measured, so main then refuses to run.
    return TrailEmitterManager::UsedCount() == kRibbons && full == kRibbons;
}

} // namespace

int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    // SetUpTrails needs the started session, and || skips it when Start fails.
    if (!session.Start(640, 480) || !SetUpTrails())
    {
        std::fprintf(stderr, "bench_trails: no null device or trails\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Any allocation ends the run before the figures are printed, which is why the heap line
    // further down can print a constant 0.
    if (g_allocated != 0)
    {
        std::fprintf(stderr, "bench_trails: the frames allocated %llu heap bytes\n",
                     static_cast<unsigned long long>(g_allocated));
        return 1;
    }
    double frame = 0.0;
    // The library adds parts such as the iteration count to the name, so the run is found by its
    // prefix.
    for (const auto& [run, time] : reporter.real)
        if (run.rfind("Trails/frame", 0) == 0)
            frame = time;
    // When a filter leaves the benchmark out, g_frames is 0 and quads stays 0; the per-quad line
    // is then skipped instead of dividing by zero.
    const double quads = g_frames ? static_cast<double>(g_quads) / static_cast<double>(g_frames) : 0.0;
    kvtbench::PrintRatio("Trails/frame ns", frame);
    if (quads > 0.0)
        kvtbench::PrintRatio("Trails/frame ns per quad", frame / quads);
    kvtbench::PrintRatio("Trails/frame quads", quads);
    kvtbench::PrintRatio("Trails/frame / 60 Hz frame", frame / 16.67e6, 0.10);
    kvtbench::PrintRatio("Trails heap bytes allocated per frame", 0.0, 0.0);
    benchmark::Shutdown();
    // Must come before main returns, since the session is destroyed there.
    TrailParser::ParseFile(g_text.data(), static_cast<std::uint32_t>(g_text.size()), false);
    return 0;
}
