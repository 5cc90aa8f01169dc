// GropersComponent::DrawMesh of a three-stage groper material (an animated sequence, a scroll with a
// rotation, a sine colour wave) on 1,000 static primitives per frame on the null device, against the
// same records queued from a flat array of stage states evaluated once a frame (what a cache would
// give; the draw path evaluates every pass afresh). Figures: ns per pass, the frame against the
// 60 Hz budget, and the heap bytes the frames allocate.
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GroperEngine.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/SphereMesh.h"
#include "Resource/ResourceManager.h"
#include "datawriters/GroperWriter.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Times two ways of queueing 3,000 draw records a frame, one quad drawn 1,000 times through a
// material of three stages. main starts the render session and SetUpMaterial loads the material
// into g_handle, which both benchmarks then read. Frames opens each scene, advances the clock,
// builds the quad and times the queueing callback alone; DrawPath and Precomputed supply the
// callbacks. Heap bytes from both runs gather in g_allocated, and main prints the ratios only if
// that sum is zero. The material is released while the session is still alive.
constexpr int kPrimitives = 1000;
constexpr int kStages = 3;
std::string g_script;
std::uint16_t g_handle = 0;
std::uint64_t g_allocated = 0;

Primitive* Quad()
{
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kImmediateFormat);
    EngineVertex v[4] = {};
    const float xs[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    const float ys[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = 5.0f;
        v[i].colour = 0xFFFFFFFFu;
        // The corners run top left, bottom left, bottom right, top right, so the first coordinate
        // is 4096 for corners 2 and 3 and the second for corners 1 and 2. Corner 1 at (-1, -1)
        // gets (0, 4096).
        SetPackedTexCoords(v[i], i >= 2 ? 4096u : 0u, i == 1 || i == 2 ? 4096u : 0u);
    }
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    return b.primitive;
}

// One frame's draws, timed; the heap bytes it took are added up.
template <class Queue> void Frames(benchmark::State& state, Queue&& queue)
{
    // Both benchmarks start from the same clock and step 16 per frame, so with 1,000 iterations
    // each they evaluate the stages at the same times, 10016 to 26000.
    std::uint64_t now = 10000;
    for (auto _ : state)
    {
        if (!Scene::Begin())
        {
            state.SkipWithError("Scene::Begin failed");
            break;
        }
        now += 16;
        GropersComponent::Get().Update(nullptr, &now);
        // The quad and the transform are made before the byte count and the clock are read, so
        // their cost stays out of both figures.
        Primitive* quad = Quad();
        const Matrix44* transform = Scene::PushMatrix(Matrix44_Identity());
        const std::uint64_t before = kvtbench::RenderSystemSession::HeapBytesAllocated();
        const auto start = std::chrono::steady_clock::now();
        queue(quad, transform);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        g_allocated += kvtbench::RenderSystemSession::HeapBytesAllocated() - before;
        Scene::End();
    }
}

void DrawPath(benchmark::State& state)
{
    Frames(state,
           [](Primitive* quad, const Matrix44* transform)
           {
               for (int i = 0; i < kPrimitives; ++i)
                   GropersComponent::Get().DrawMesh(g_handle, quad, transform, nullptr, 0x20);
           });
}

// The peer: each stage's frame, material, matrix and colour evaluated once, then every primitive's
// records queued from that flat array.
void Precomputed(benchmark::State& state)
{
    struct StageState
    {
        MaterialHandle material;
        const Matrix44* texMatrix;
        std::uint32_t colour;
        bool coloured;
    };
    Frames(state,
           [](Primitive* quad, const Matrix44* transform)
           {
               GropersComponent& g = GropersComponent::Get();
               GroperMaterial* m = GroperDirector::BoundMaterial(g_handle);
               StageState states[kStages] = {};
               for (int k = 0; k < m->stageCount && k < kStages; ++k)
               {
                   GroperStage& s = *m->stages[k];
                   s.currentFrame = static_cast<std::int32_t>(GroperEngine::MeshFrame(s, g.Milliseconds()));
                   states[k].material = GroperDirector::GetStageMaterial(g_handle, k, s.currentFrame);
                   states[k].coloured = GroperEngine::EvaluateColour(s, g.Seconds());
                   // Component 0 lands in the lowest byte: 1, 2, 3, 4 pack to 0x04030201. The cast
                   // keeps a top component of 128 or more from being shifted into the sign bit of
                   // an int.
                   states[k].colour = s.colour[0] | s.colour[1] << 8 | s.colour[2] << 16 |
                                      static_cast<std::uint32_t>(s.colour[3]) << 24;
                   // A stage without texture coordinate changes keeps a null matrix, and the
                   // queueing loop below uses that null to pick its call. The matrix is pushed
                   // once and all 1,000 primitives share the pointer.
                   states[k].texMatrix = s.texModCount
                                             ? Scene::PushMatrix(GroperEngine::BuildTexMatrix(s, g.Seconds()))
                                             : nullptr;
               }
               for (int i = 0; i < kPrimitives; ++i)
                   for (const StageState& s : states)
                   {
                       // The matrix is tested before the colour, so a stage takes one path only.
                       // The script gives no stage both a TCMOD and an RGBGEN line.
                       if (s.texMatrix)
                           Scene::AddDrawRecordTexMatrix(s.material, quad, transform, s.texMatrix, 0xFC20);
                       else if (s.coloured)
                           Scene::AddDrawRecordColour(s.material, quad, transform, s.colour, 0xFC20);
                       else
                           Scene::AddDrawRecord(s.material, quad, transform, 0xFC20);
                   }
           });
}

// Manual time makes the benchmark report what Frames passes to SetIterationTime, not the whole
// loop body.
BENCHMARK(DrawPath)->Name("Gropers/DrawMesh")->UseManualTime()->Iterations(1000);
BENCHMARK(Precomputed)->Name("Gropers/precomputed")->UseManualTime()->Iterations(1000);

// Writes the script, loads it through the file handler and binds it to g_handle. It fails if the
// material does not come back with exactly kStages stages, since main divides by that number and
// Precomputed sizes its array by it.
bool SetUpMaterial()
{
    g_script = GroperWriter::Write(
        {{"bench",
          {{{"ANIMMAP 10 fx_a fx_b fx_c fx_d", "BLENDFUNC ADD"}},
           {{"MAP fx_ring", "BLENDFUNC ADD", "TCMOD SCROLL 0.5 0 0.25 0", "TCMOD ROTATE 30"}},
           {{"MAP fx_spark", "BLENDFUNC BLEND", "RGBGEN WAVE SIN 0.5 0.5 0 1"}}}}});
    ResourceManager::SetCategory("fx");
    GroperFileHandler handler;
    handler.OnLoad(g_script.data(), static_cast<std::uint32_t>(g_script.size()));
    g_handle = GroperDirector::Acquire(0, "bench", 30);
    const GroperMaterial* m = GroperDirector::BoundMaterial(g_handle);
    return m && m->stageCount == kStages;
}

} // namespace

int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    if (!session.Start(640, 480) || !SetUpMaterial())
    {
        std::fprintf(stderr, "bench_gropers: no null device or material\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_allocated != 0)
    {
        std::fprintf(stderr, "bench_gropers: the frames allocated %llu heap bytes\n",
                     static_cast<unsigned long long>(g_allocated));
        return 1;
    }
    double ours = 0.0, peer = 0.0;
    for (const auto& [run, time] : reporter.real)
    {
        // Registered options add suffixes to the run name, so only the start of it is compared.
        if (run.rfind("Gropers/DrawMesh", 0) == 0)
            ours = time;
        else if (run.rfind("Gropers/precomputed", 0) == 0)
            peer = time;
    }
    // The time is for a whole frame of 1,000 x 3 passes: 300,000 ns would print as 100.
    kvtbench::PrintRatio("Gropers/DrawMesh ns per pass", ours / (kPrimitives * kStages));
    kvtbench::PrintRatio("Gropers/DrawMesh / 60 Hz frame", ours / 16.67e6, 0.05);
    if (peer > 0.0)
        kvtbench::PrintRatio("Gropers/DrawMesh / Gropers/precomputed", ours / peer);
    kvtbench::PrintRatio("Gropers heap bytes allocated per frame", 0.0, 0.0);
    benchmark::Shutdown();
    GroperDirector::Release(g_handle);
    return 0;
}
