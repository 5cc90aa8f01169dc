// The particle system's worst case: 128 full buckets (4,096 live particles) of 128 emitters of a
// radial, rotating behaviour with both waveforms, one Update and one view's Render per frame on
// the null device at 16.7 ms a frame, against the 60 Hz budget (a tenth of a frame at most); the
// heap's and operator new's calls over 1,000 frames (none); the catch-up spike of 256 emitters
// after a 5 s frame at FxDetail 2 (reported); and the evaluation of the same births written as a
// plain loop over flat arrays with the same sequence (ours within 1.5 times of it).
#include "Common/Matrix44.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// operator new and delete are replaced to count the calls; gcc takes the replacements' malloc and
// free for a mismatch with the new-expressions they serve.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{

std::atomic<bool> g_countNew{false};
std::atomic<std::uint64_t> g_news{0};

} // namespace

void* operator new(std::size_t size)
{
    if (g_countNew.load(std::memory_order_relaxed))
        g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

MallocMemory g_system;
CountingMallocMemory g_heap;
constexpr int kEmitters = 128;
constexpr double kBudgetNs = 16.667e6;
double g_now = 1000.0;
int g_region = -1;
int g_records = 0;
int g_particles = 0;

// 128 emitters at the world's centre, each emitting 32 particles 10 ms apart and then stopping, so
// every bucket is full of particles that live for the whole run.
std::string FullTemplates()
{
    std::string text =
        "< BEHAVIOUR NAME = FULL >\n{\nEMISSION_RATE_BASE = 100\nEMISSION_RATE_CLAMP_MAX = 100\n"
        "LIFE_BASE = 100000\nVEL_BASE = 1 2 1\nVEL_VARIANCE = 2 2 2\nACC_BASE = 0 -0.001 0\n"
        "RING_RADIUS = 1 1 1\nSIZE_BASE = 0.2\nSIZE_VEL_BASE = 0.001\nROT_VEL_BASE = 1\n"
        "DO_RADIAL\nDO_ROTATE\n}\n"
        "< WAVEFORM NAME = PULSE >\n{\nTYPE = SIN\nFREQ = 0.5\nBASE = 0.5\n}\n"
        "< WAVEFORM NAME = FADE >\n{\nTYPE = TRIANGLE\nFREQ = 0.25\n}\n";
    for (int i = 0; i < kEmitters; ++i)
        text += "< DESCRIPTOR NAME = E" + std::to_string(i) +
                " >\n{\nBEHAVIOUR = FULL\nWAVEFORM_RGB = PULSE\nWAVEFORM_ALPHA = FADE\nLOCATOR = CENTRE\n"
                "TRIGGER = ALWAYS_ON\nEMITTER_LIFE_INFINITE = 0\nEMITTER_LIFE_BASE = 0.315\n}\n";
    return text;
}

// 256 emitters that emit for as long as ALWAYS_ON is on, 100 a second each.
std::string SpikeTemplates()
{
    std::string text = "< BEHAVIOUR NAME = SPIKE >\n{\nEMISSION_RATE_BASE = 100\nLIFE_BASE = 1\n"
                       "VEL_BASE = 0 2 0\n}\n";
    for (int i = 0; i < ParticlePools::kEmitters; ++i)
        text += "< DESCRIPTOR NAME = S" + std::to_string(i) +
                " >\n{\nBEHAVIOUR = SPIKE\nLOCATOR = CENTRE\nTRIGGER = ALWAYS_ON\n}\n";
    return text;
}

RenderView MakeView()
{
    RenderView view;
    view.region = g_region;
    RenderCamera& cam = view.camera;
    cam.SetDefaults();
    cam.position = Vec4{0.0f, 1.0f, -20.0f, 0.0f};
    cam.forward = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    cam.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    cam.Update();
    view.view = cam.view;
    view.index = 1;
    return view;
}

std::uint64_t Now()
{
    return static_cast<std::uint64_t>(g_now);
}

// The scene's frame around the particles' work: its end and the next begin are the renderer's.
void BeginScene()
{
    Scene::Begin();
    g_region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x16, 0, 48, 0, 0);
    RenderRegionManager::SetActiveRenderRegion(g_region);
}

// The particles' part of one frame: the update, then one view drawn.
void Particles(double step)
{
    g_now += step;
    const std::uint64_t now = Now();
    ParticleSystem& ps = ParticleSystem::Get();
    ps.Update(nullptr, &now);
    RenderView view = MakeView();
    view.frameView = Scene::PushMatrix(view.view);
    ps.Render(&view, &now);
    g_records = ps.LastRecords();
    g_particles = ps.LastParticles();
}

void Frame(double step)
{
    BeginScene();
    Particles(step);
    Scene::End();
}

bool Load(const std::string& text)
{
    return ParticleSystem::Get().LoadTemplates(text.data(), static_cast<std::uint32_t>(text.size()));
}
void Unload(const std::string& text)
{
    ParticleSystem::Get().UnloadTemplates(text.data(), static_cast<std::uint32_t>(text.size()));
}

void BM_ParticlesFullPools(benchmark::State& state)
{
    BeginScene();
    for (auto _ : state)
    {
        Particles(16.7);
        state.PauseTiming();
        Scene::End();
        BeginScene();
        state.ResumeTiming();
    }
    Scene::End();
    state.counters["particles"] = g_particles;
    state.counters["records"] = g_records;
}
BENCHMARK(BM_ParticlesFullPools);

// The same particles walked and evaluated, without the billboards built from them.
void BM_ParticlesWalkOnly(benchmark::State& state)
{
    ParticlePools& pools = ParticleSystem::Get().Pools();
    std::uint64_t now = Now();
    for (auto _ : state)
    {
        now += 17;
        int n = 0;
        for (ParticleEmitter* e = pools.UsedEmitters(); e; e = e->listNext)
            for (ParticleBucket* b = e->chain; b; b = b->chainNext)
            {
                b->Restart();
                for (ParticleState st; b->Next(now, st);)
                    ++n;
            }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ParticlesWalkOnly);

// Each iteration is the frame after 5 s without one: every emitter catches up on its births.
void BM_ParticlesCatchUpSpike(benchmark::State& state)
{
    static bool loaded = false;
    if (!loaded)
    {
        Unload(FullTemplates());
        Load(SpikeTemplates());
        loaded = true;
    }
    BeginScene();
    for (auto _ : state)
    {
        Particles(5000.0);
        state.PauseTiming();
        Scene::End();
        BeginScene();
        state.ResumeTiming();
    }
    Scene::End();
}
BENCHMARK(BM_ParticlesCatchUpSpike);

// The peer's births: the same times and seeds as the pools hold, in flat arrays.
struct FlatBirths
{
    std::vector<std::uint64_t> birth;
    std::vector<std::uint32_t> seed;
};
FlatBirths g_flat;
std::vector<BillboardPoint> g_flatOut;
float g_sin[512], g_tri[512];

std::uint32_t Step(std::uint32_t x)
{
    return x * 69069u + 41u;
}
float Draw(std::uint32_t& x)
{
    x = Step(x);
    return static_cast<float>(x & 0xFFFF) / 65535.0f;
}
std::uint32_t Byte(float v)
{
    return !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

// The evaluation of the benchmark's behaviour and descriptor, by hand over flat arrays.
void PlainEvaluate(std::uint64_t now, const Matrix44& frame)
{
    const std::size_t n = g_flat.birth.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        std::uint32_t r = g_flat.seed[i];
        const float age =
            static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                         static_cast<std::uint32_t>(g_flat.birth[i]))) /
            1000.0f;
        const float life = 100000.0f + Draw(r) * 0.0f;
        if (age > life || age < 0.0f)
            continue;
        float o[3], v[3], a[3];
        for (int k = 2; k >= 0; --k)
            o[k] = Draw(r) * 0.0f;
        const float vb[3] = {1.0f, 2.0f, 1.0f};
        for (int k = 2; k >= 0; --k)
            v[k] = vb[k] + Draw(r) * 2.0f;
        const float ab[3] = {0.0f, -0.001f, 0.0f};
        for (int k = 2; k >= 0; --k)
            a[k] = ab[k] + Draw(r) * 0.0f;
        float d[3];
        for (int k = 2; k >= 0; --k)
            d[k] = (-1.0f + 2.0f * Draw(r)) * v[k];
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len > 0.0f)
            for (float& c : d)
                c /= len;
        for (int k = 0; k < 3; ++k)
        {
            o[k] += d[k];
            v[k] *= d[k];
            a[k] *= d[k];
        }
        const float age2 = age * age;
        const Vec4 p =
            Matrix44_TransformPoint(frame, o[0] + v[0] * age + a[0] * age2, o[1] + v[1] * age + a[1] * age2,
                                    o[2] + v[2] * age + a[2] * age2);
        const float r0 = Draw(r) * 0.0f, r1 = 1.0f + Draw(r) * 0.0f, r2 = Draw(r) * 0.0f;
        const float s0 = 0.2f + Draw(r) * 0.0f, s1 = 0.001f + Draw(r) * 0.0f, s2 = Draw(r) * 0.0f;
        const auto index = [](float t, float freq) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc((t * freq) * 511.0f))) &
                   511u;
        };
        const float w = std::fmin(std::fmax(g_sin[index(age, 0.5f)] + 0.5f, 0.0f), 1.0f);
        const float wa = std::fmin(std::fmax(g_tri[index(age, 0.25f)], 0.0f), 1.0f);
        BillboardPoint& s = g_flatOut[i];
        s.x = p.x;
        s.y = p.y;
        s.z = p.z;
        s.colour =
            Byte(128.0f * w) | Byte(128.0f * w) << 8 | Byte(128.0f * w) << 16 | Byte(128.0f * wa) << 24;
        s.rotation = r0 + r1 * age + r2 * age2;
        s.halfSize = s0 + s1 * age + s2 * age2;
    }
}

void BM_PlainEvaluation(benchmark::State& state)
{
    const Matrix44 frame = Matrix44_Identity();
    std::uint64_t now = Now();
    for (auto _ : state)
    {
        now += 17;
        PlainEvaluate(now, frame);
        benchmark::DoNotOptimize(g_flatOut.data());
    }
}
BENCHMARK(BM_PlainEvaluation);

// Copies the pools' births and walk seeds into the flat arrays.
void Flatten()
{
    ParticlePools& pools = ParticleSystem::Get().Pools();
    for (int i = 0; i < ParticlePools::kBuckets; ++i)
    {
        const ParticleBucket* b = pools.Bucket(i);
        std::uint32_t running = b->base;
        for (int k = 0; k < ParticleBucket::kSlots; ++k)
        {
            running = Step(running);
            if (!(b->mask & (1u << k)))
                continue;
            const std::uint64_t birth = b->births[k];
            g_flat.birth.push_back(birth);
            g_flat.seed.push_back(static_cast<std::uint32_t>(birth) +
                                  static_cast<std::uint32_t>(birth >> 32) + running);
        }
    }
    g_flatOut.resize(g_flat.birth.size());
    for (int i = 0; i < 512; ++i)
    {
        const float f = static_cast<float>(i);
        g_sin[i] = std::sin(2.0f * 3.14159265358979f * f / 511.0f);
        g_tri[i] = i < 256 ? f / 256.0f : 1.0f - (f - 256.0f) / 256.0f;
    }
}

} // namespace

int main(int argc, char** argv)
{
    kvtbench::NullSceneDevice device;
    if (!device.Start(&g_system, 640, 480))
    {
        std::printf("no null device\n");
        return 1;
    }
    device.Gfx().setLogging(false);
    PCDisplay::Screen().fxDetail = 2;
    Router::SetAllocator(&g_system);
    FxRegisterHeardEventTypes();
    ParticleSystem& ps = ParticleSystem::Get();
    ps.Init(&g_heap);
    ps.Subscribe();
    const std::string full = FullTemplates();
    if (!Load(full))
        return 1;
    g_now = 320.0;
    Frame(0.0);
    Frame(16.7);
    std::printf("particles=%d records=%d buckets=%d\n", g_particles, g_records, ps.Pools().UsedBucketCount());
    Flatten();

    // A thousand frames with every allocation counted: the heap's and operator new's.
    const std::uint64_t heapBefore = g_heap.calls;
    g_news = 0;
    for (int i = 0; i < 1000; ++i)
    {
        BeginScene();
        g_countNew = true;
        Particles(16.7);
        g_countNew = false;
        Scene::End();
    }
    const std::uint64_t heapCalls = g_heap.calls - heapBefore, newCalls = g_news.load();

    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double frame = reporter.cpu["BM_ParticlesFullPools"];
    const double spike = reporter.cpu["BM_ParticlesCatchUpSpike"];
    const double plain = reporter.cpu["BM_PlainEvaluation"];
    const double walk = reporter.cpu["BM_ParticlesWalkOnly"];
    const double particles = reporter.counters["BM_ParticlesFullPools"]["particles"];
    std::printf("records_per_frame=%g particles_per_frame=%g\n",
                reporter.counters["BM_ParticlesFullPools"]["records"], particles);
    if (frame > 0.0)
    {
        kvtbench::PrintRatio("particles/frame_share", frame / kBudgetNs, 0.10);
        kvtbench::PrintRatio("particles/ns_per_particle", particles > 0.0 ? frame / particles : 0.0);
        kvtbench::PrintRatio("particles/frame_vs_plain", plain > 0.0 ? frame / plain : 0.0);
    }
    // The evaluation against the plain loop's: the billboards the frame also builds are left out.
    if (walk > 0.0 && plain > 0.0)
        kvtbench::PrintRatio("particles/walk_vs_plain", walk / plain, 1.5);
    if (spike > 0.0)
        kvtbench::PrintRatio("particles/catch_up_spike_share", spike / kBudgetNs);
    kvtbench::PrintRatio("particles/heap_calls_1000_frames", static_cast<double>(heapCalls), 0.0);
    kvtbench::PrintRatio("particles/new_calls_1000_frames", static_cast<double>(newCalls), 0.0);
    ps.Unsubscribe();
    ps.Shutdown();
    Router::Shutdown();
    // Allocation while playing or drawing is a fault, not a slow figure.
    return heapCalls == 0 && newCalls == 0 ? 0 : 1;
}
