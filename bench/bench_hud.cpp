// The HUD's frame: its real tree on the null device with the scene queueing, in two views side by
// side, on a busy frame (bars moving, a message, both move panels bouncing, the intro bursts' 30
// particles, both seeker bars with 100 sparkles, the clock and the countdown). (a) one HUD frame,
// Update and Render of views 0, 1 and 2, against 2% of a 60 Hz frame; (b) the frame's quads
// through the HUD's quad operation against the same number written by a plain loop into a vertex
// array; and the HUD heap's allocations per frame after the first (none).
#include "Common/CameraView.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudDraw.h"
#include "HUD/HudElementSeekerBar.h"
#include "HUD/HudManager.h"
#include "HUD/HudTopBar.h"
#include "HUD/HudTree.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{

MallocMemory g_system;
CountingMallocMemory g_hudHeap;
std::uint64_t g_now = 100000;
int g_quads = 0;
std::uint64_t g_allocsAfterFirst = 0;

void CountQuad(const HudQuadRecord&, void*)
{
    ++g_quads;
}

void Register()
{
    Router::RegisterEventType<ViewConfigEvent>();
    Router::RegisterEventType<HudPromptEvent>();
    Router::RegisterEventType<MatchStartEvent>();
    Router::RegisterEventType<BarChangeEvent>();
    Router::RegisterEventType<BarFillEvent>();
    Router::RegisterEventType<HudCueEvent>();
    Router::RegisterEventType<HudSoundEvent>();
    Router::RegisterEventType<ChallengeTimerEvent>();
    Router::RegisterEventType<ChallengeCountdownEvent>();
    Router::RegisterEventType<TeamControlEvent>();
    Router::RegisterEventType<CutSceneFlagEvent>();
    Router::RegisterEventType<PassComboEvent>();
    Router::RegisterEventType<PossessionEvent>();
}

// The busy frame's state: the match running, play started, bars moving, a combo message, both
// panels bouncing; the small-ball game's bars and sparkles are set straight on the elements.
void MakeBusy()
{
    Router::Raise(HudCueEvent{0});
    Router::Raise(MatchStartEvent{0});
    HudPromptEvent show;
    show.value = 1;
    Router::Raise(show);
    ViewConfig config;
    config.viewCount = 2;
    Router::Raise(ViewConfigEvent{&config});
    Router::Raise(CutSceneFlagEvent{});
    Router::Raise(TeamControlEvent{1, 0, 0});
    PossessionEvent has;
    has.playerIndex = 1;
    Router::Raise(has);
    HudTopBar& bar = *HudShared().topBar;
    bar.fadeACount = bar.fadeBCount = 0;
    for (int i = 0; i < 2; ++i)
    {
        bar.bursts[i]->Start(static_cast<std::uint8_t>(i), 100.0f, 50.0f, 36);
        bar.panels[i]->availableMask = 15;
        for (auto& s : bar.panels[i]->slots)
        {
            s.waitTimer = -1.0f;
            s.bounceTimer = 1.0e9f;
            s.animTimer = 1.0e9f;
        }
        bar.teams[i].barTarget = 0.8f;
        bar.teams[i].barTimer = 1.0e9f;
        bar.teams[i].gainTimer = 1.0e9f;
    }
    bar.barDuration = 2.0e9f;
    Router::Raise(PassComboEvent{0, 5, 0});
    bar.messageTimer = bar.messageDuration = 1.0e9f;
    Router::Raise(ChallengeTimerEvent{65432, 0});
    Router::Raise(ChallengeCountdownEvent{3});
}

void SeekersFull()
{
    auto* root = static_cast<HudElementSwitch*>(HudManager::Get().Element(0));
    auto* play = static_cast<HudPlaySwitch*>(root->Child(0)->Child(0)->Child(0));
    play->seekerShown = 1;
    for (HudElementSeekerBar* s : play->bars)
    {
        s->hiddenFlag = 0;
        // Halfway up the column's rise, where the glow and the sparkles are drawn.
        s->introDuration = 3332;
        s->introElapsed = 1500;
        s->introLastTime = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_now));
        s->sparkleCount = HudElementSeekerBar::kSparkles;
        for (auto& p : s->sparkles)
            p = {300.0f, 200.0f, 1.0f, 1.0f, 0.0f};
    }
}

void Frame(int region)
{
    g_now += 16;
    HudManager::Get().Update(nullptr, &g_now);
    for (std::uint32_t v = 0; v < 3; ++v)
    {
        RenderView view;
        view.index = v;
        view.region = region;
        HudManager::Get().Render(&view, &g_now);
    }
}

void BM_HudFrame(benchmark::State& state)
{
    Scene::Begin();
    const int region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x16, 0, 48, 0, 0);
    RenderRegionManager::SetActiveRenderRegion(region);
    Frame(region);
    const std::uint64_t before = g_hudHeap.calls;
    for (auto _ : state)
    {
        Frame(region);
        // The scene's end and the next begin are the renderer's work, not the HUD's.
        state.PauseTiming();
        SeekersFull();
        Scene::End();
        Scene::Begin();
        RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x16, 0, 48, 0, 0);
        RenderRegionManager::SetActiveRenderRegion(region);
        state.ResumeTiming();
    }
    g_allocsAfterFirst = g_hudHeap.calls - before;
    Scene::End();
}
BENCHMARK(BM_HudFrame);

// The frame's quads built through HudDrawQuad (outside a scene: the corners, coordinates and
// colours made, nothing queued), as the peer builds its own.
void BM_HudQuads(benchmark::State& state)
{
    HudMaterial m = HudShared().topBar->bar[0];
    const Matrix44 matrix = Matrix44_Identity();
    for (auto _ : state)
        for (int i = 0; i < g_quads; ++i)
            HudDrawQuad(m, matrix, static_cast<float>(i), 2.0f, 3.0f, 4.0f, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f,
                        1.0f, 255, 255, 255, 255);
}
BENCHMARK(BM_HudQuads);

// The peer: the same number of quads, their corners through the matrix, into a vertex array.
void BM_PlainQuads(benchmark::State& state)
{
    std::vector<EngineVertex> vertices(static_cast<std::size_t>(g_quads) * 4);
    const Matrix44 matrix = Matrix44_Identity();
    for (auto _ : state)
    {
        for (int i = 0; i < g_quads; ++i)
            for (int k = 0; k < 4; ++k)
            {
                const Vec4 p =
                    Matrix44_TransformPoint(matrix, static_cast<float>(i) + 3.0f + (k >= 2 ? 64.0f : 0.0f),
                                            6.0f + (k == 1 || k == 2 ? 64.0f : 0.0f), -1.0f);
                EngineVertex& v = vertices[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(k)];
                v.x = p.x;
                v.y = p.y;
                v.z = p.z;
                v.colour = 0xFF7F7F7Fu;
            }
        benchmark::DoNotOptimize(vertices.data());
    }
}
BENCHMARK(BM_PlainQuads);

} // namespace

int main(int argc, char** argv)
{
    Router::SetAllocator(&g_system);
    kvtbench::NullSceneDevice device;
    if (!device.Start(&g_system, 640, 480))
    {
        std::printf("no null device\n");
        return 1;
    }
    Register();
    HudManager::Get().Init(&g_hudHeap);
    HudManager::Get().Subscribe();
    MakeBusy();
    SeekersFull();
    HudSetQuadObserver(CountQuad, nullptr);
    Scene::Begin();
    const int region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x16, 0, 48, 0, 0);
    Frame(region);
    Scene::End();
    HudSetQuadObserver(nullptr, nullptr);
    std::printf("quads_per_frame=%d\n", g_quads);

    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double frame = reporter.cpu["BM_HudFrame"];
    const double quads = reporter.cpu["BM_HudQuads"];
    const double plain = reporter.cpu["BM_PlainQuads"];
    std::printf("allocations_after_first=%llu\n", static_cast<unsigned long long>(g_allocsAfterFirst));
    kvtbench::PrintRatio("hud/frame_share", frame / 16.667e6, 0.02);
    kvtbench::PrintRatio("hud/quads_vs_plain", plain > 0.0 ? quads / plain : 0.0, 3.0);
    kvtbench::PrintRatio("hud/allocations_per_frame", static_cast<double>(g_allocsAfterFirst), 0.0);
    HudManager::Get().Reset();
    return 0;
}
