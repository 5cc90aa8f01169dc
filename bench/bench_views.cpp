// The view side of a frame on the null device: GameRender::SetupRegions, then PrepareView for each
// view (views 0 and 1 of the full screen, or 0, 1 and 2 of the split), with no allocation from any
// heap. The peer does the same camera work per view with glm: lookAtLH, perspectiveLH_NO and
// perspectiveLH_ZO, the view times each projection, and the five planes of the view projection.
// Ours also creates the regions, sets their perspective and pushes the view matrix.
#include "EventSystem/RenderStateEvents.h"
#include "Platform/pc/Scene.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <benchmark/benchmark.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

CameraView MakeView(float x, std::uint32_t player)
{
    CameraView v;
    v.position = Vec4{x, 10.0f, -20.0f, 0.0f};
    v.look = Vec4{0.0f, -0.1f, 1.0f, 0.0f};
    v.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    v.fov = v.fovVertical = 60.0f;
    v.nearPlane = 0.25f;
    v.farPlane = 1000.0f;
    v.playerIndex = player;
    return v;
}

// Seconds of the work f does, read on the steady clock around it.
template <class F> double Timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One frame's view work per iteration, timed by hand (a fixed count: the untimed frame end costs far
// more than the work): the frame's own Scene::Begin and End (the
// device's part) are left out, as the render system leaves them out of its own timing.
void Views(benchmark::State& state, bool split)
{
    GameRender& g = GameRender::Get();
    ViewConfig config{split ? 2u : 1u, 1u, 0};
    Router::Raise(ViewConfigEvent{&config});
    RenderCameraEvent cameras[2] = {{MakeView(0.0f, 0)}, {MakeView(5.0f, 1)}};
    RenderViewSet& views = g.Views();
    // A first frame makes the regions' target records; later frames reuse them.
    if (Scene::Begin())
    {
        g.SetupRegions();
        Scene::End();
    }
    std::uint64_t allocated = 0;
    for (auto _ : state)
    {
        if (!Scene::Begin())
        {
            state.SkipWithError("Scene::Begin failed");
            break;
        }
        const std::uint64_t before = kvtbench::RenderSystemSession::HeapBytesAllocated();
        state.SetIterationTime(Timed(
            [&]
            {
                g.SetupRegions();
                g.PrepareView(views.views[0], cameras[0]);
                g.PrepareView(views.views[1], cameras[0]);
                if (split)
                    g.PrepareView(views.views[2], cameras[1]);
                benchmark::DoNotOptimize(views.views[1].viewProjection);
            }));
        allocated += kvtbench::RenderSystemSession::HeapBytesAllocated() - before;
        Scene::End();
    }
    if (allocated != 0)
    {
        std::fprintf(stderr, "bench_views: the view work allocated %llu heap bytes\n",
                     static_cast<unsigned long long>(allocated));
        std::exit(1);
    }
    if (views.viewCount != (split ? 3u : 2u) || views.views[views.viewCount - 1].region < 0)
    {
        std::fprintf(stderr, "bench_views: the views were not set up\n");
        std::exit(1);
    }
}

struct PeerView
{
    glm::mat4 view, projectionNo, projectionZo, viewProjectionNo, viewProjectionZo;
    glm::vec4 planes[5];
};

// The planes of a view projection (column vectors): left, right, bottom, top, near; normalised.
void Planes(const glm::mat4& m, glm::vec4* out)
{
    const glm::vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const glm::vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const glm::vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const glm::vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    const glm::vec4 p[5] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2};
    for (int i = 0; i < 5; ++i)
        out[i] = p[i] / glm::length(glm::vec3(p[i]));
}

void PeerPrepare(PeerView& out, const CameraView& v, float aspect)
{
    const glm::vec3 eye(v.position.x, v.position.y, v.position.z);
    const glm::vec3 look(v.look.x, v.look.y, v.look.z);
    const glm::vec3 up(v.up.x, v.up.y, v.up.z);
    const float fovy = v.fovVertical * 3.14159265f / 180.0f;
    out.view = glm::lookAtLH(eye, eye + look, up);
    out.projectionNo = glm::perspectiveLH_NO(fovy, aspect, v.nearPlane, v.farPlane);
    out.projectionZo = glm::perspectiveLH_ZO(fovy, aspect, v.nearPlane, v.farPlane);
    out.viewProjectionNo = out.projectionNo * out.view;
    out.viewProjectionZo = out.projectionZo * out.view;
    Planes(out.viewProjectionNo, out.planes);
}

void Peer(benchmark::State& state, bool split)
{
    const CameraView cameras[2] = {MakeView(0.0f, 0), MakeView(5.0f, 1)};
    PeerView views[3];
    const float aspect = 4.0f / 3.0f;
    const float splitAspect = 2.677824f;
    for (auto _ : state)
        state.SetIterationTime(Timed(
            [&]
            {
                PeerPrepare(views[0], cameras[0], aspect);
                PeerPrepare(views[1], cameras[0], split ? splitAspect : aspect);
                if (split)
                    PeerPrepare(views[2], cameras[1], splitAspect);
                benchmark::DoNotOptimize(views);
            }));
}

BENCHMARK_CAPTURE(Views, one, false)->Name("Views/one")->UseManualTime()->Iterations(3000);
BENCHMARK_CAPTURE(Views, split, true)->Name("Views/split")->UseManualTime()->Iterations(3000);
BENCHMARK_CAPTURE(Peer, one, false)->Name("Glm/one")->UseManualTime();
BENCHMARK_CAPTURE(Peer, split, true)->Name("Glm/split")->UseManualTime();

// The time of the run whose name starts with NAME/ (its suffixes name the iterations and timing).
double TimeOf(const kvtbench::RatioReporter& r, const std::string& name)
{
    for (const auto& [run, time] : r.real)
        if (run.rfind(name + "/", 0) == 0)
            return time;
    return 0.0;
}

void Ratio(const kvtbench::RatioReporter& r, const char* ours, const char* peer, double mark)
{
    const double a = TimeOf(r, ours), b = TimeOf(r, peer);
    if (a > 0.0 && b > 0.0)
        kvtbench::PrintRatio(std::string(ours) + " / " + peer, a / b, mark);
}

} // namespace

int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    if (!session.Start(640, 480))
    {
        std::fprintf(stderr, "bench_views: no null device\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Ratio(reporter, "Views/one", "Glm/one", 2.0);
    Ratio(reporter, "Views/split", "Glm/split", 2.0);
    kvtbench::PrintRatio("Views heap bytes allocated per frame", 0.0, 0.0);
    benchmark::Shutdown();
    return 0;
}
