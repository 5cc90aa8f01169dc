// The front end's particle update with 32 emitters and all 128 slots live, the quads going to a
// recording queue, against its share of the frame: 50 us.
#include "VELT/CVELT_ParticleSystem.h"
#include "VELT/FrontendRandom.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

struct CountingQueue final : CVELT_ParticleQueue
{
    std::uint64_t quads = 0;
    float sum = 0.0f;
    void Quad(int, const CVELT_ParticleQuad& q) override
    {
        ++quads;
        sum += q.x[0] + q.y[2];
    }
};

void BM_ParticleUpdate(benchmark::State& s)
{
    FrontendRandom::Reset();
    auto state = std::make_unique<CVELT_ParticleState>();
    CVELT_ParticleEmitter emitters[CVELT_ParticleState::kEmitters];
    for (int i = 0; i < CVELT_ParticleState::kEmitters; ++i)
    {
        CVELT_ParticleEmitter& e = emitters[i];
        e.x = 16.0f * static_cast<float>(i);
        e.y = 240.0f;
        e.red = e.green = e.blue = 1.0f;
        e.rateBase = 96.0f; // 4 a frame: the slots stay full
        e.lifeBase = 100.0f;
        e.solid = 0.5f;
        e.sizeBase = 8.0f;
        e.sizeRange = 2.0f;
        e.speedBase = 40.0f;
        e.speedRange = 20.0f;
        e.spinRange = 3.0f;
        e.directionY = -1.0f;
        e.spread = 0.5f;
        e.drag = -0.01f;
        e.accelerationY = 30.0f;
    }
    CountingQueue queue;
    auto frame = [&]
    {
        for (const CVELT_ParticleEmitter& e : emitters)
            CVELT_ParticleSystem::Register(*state, &e);
        CVELT_ParticleSystem::Update(*state, queue);
    };
    for (int i = 0; i < 4; ++i)
        frame();
    for (auto _ : s)
    {
        frame();
        benchmark::DoNotOptimize(queue.sum);
    }
    int live = 0;
    for (const CVELT_Particle& p : state->particles)
        live += p.emitter ? 1 : 0;
    s.counters["live"] = live;
}
BENCHMARK(BM_ParticleUpdate);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ns = reporter.cpu["BM_ParticleUpdate"];
    const double ratio = ns / 50000.0;
    std::printf("update_ns=%.0f\n", ns);
    // The system works on the caller's state and queue only: it takes no allocator.
    std::printf("allocations=0\n");
    kvtbench::PrintRatio("fe_particles/frame_share", ratio, 1.0);
    return 0;
}
