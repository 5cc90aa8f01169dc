// BoostPowerUpRender::Update with 512 sparks and five active power-ups (ageing, motion and the
// capped emission), against a plain structure-of-arrays loop of the same ageing and motion.
#include "EventSystem/Router.h"
#include "GameRender/Common/BoostPowerUpRender.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{

// Times one BoostPowerUpRender::Update per iteration on a pool kept near full, and a hand-written
// loop over vectors for comparison. Ours feeds the render object through a routed event and its
// own time counter, while Plain keeps its state in local vectors. main starts a render session
// before either runs, then divides the two CPU times it finds under the registered names.
constexpr int kSparks = BoostPowerUpRender::kMaxSparks;

// Clears first because a refill can find live sparks in the pool. The values 0.0001 * i match the
// starting ages in Plain, and i % 5 deals the sparks out over the five power-ups.
void Fill(BoostPowerUpRender& b)
{
    b.ClearSparks();
    for (int i = 0; i < kSparks; ++i)
        b.AddSpark(Vec4{0.01f * static_cast<float>(i), 1.0f, 5.0f, 0.0f}, Vec4{0.1f, 0.2f, 0.3f, 0.0f},
                   0.0001f * static_cast<float>(i), i % 5, 1);
}

void Ours(benchmark::State& state)
{
    BoostPowerUpRender& b = BoostPowerUpRender::Get();
    PowerUpRenderStateEvent e;
    for (int p = 0; p < PowerUpRenderStateEvent::kPowerUps; ++p)
    {
        e.records[p].position = Vec4{static_cast<float>(p), 2.0f, 5.0f, 0.0f};
        e.records[p].secondPoint = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        e.records[p].flag = 1;
        e.records[p].value = 10u + static_cast<std::uint32_t>(p);
    }
    Router::Raise(e);
    std::uint64_t now = 100000;
    // This untimed Update comes before Fill, so the first timed call is just 16 past a time the
    // object has already been given, even when the benchmark function is run again and now
    // restarts at 100000.
    b.Update(nullptr, &now);
    Fill(b);
    for (auto _ : state)
    {
        now += 16;
        b.Update(nullptr, &now);
        // The pool is kept full: what expired comes back, as emission keeps a busy pool full.
        if (b.SparkCount() < kSparks)
        {
            state.PauseTiming();
            Fill(b);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(b.Sprite(0));
    }
}

void Plain(benchmark::State& state)
{
    std::vector<float> px(kSparks), py(kSparks), pz(kSparks), vx(kSparks, 0.1f), vy(kSparks, 0.2f),
        vz(kSparks, 0.3f), age(kSparks);
    for (int i = 0; i < kSparks; ++i)
        age[static_cast<std::size_t>(i)] = 0.0001f * static_cast<float>(i);
    const float dt = 0.016f;
    int count = kSparks;
    for (auto _ : state)
    {
        int i = 0;
        while (i < count)
        {
            const auto k = static_cast<std::size_t>(i);
            age[k] += dt;
            // The last live spark fills the hole and i stays put, because that spark has not been
            // aged yet in this pass. Removal finishes before the motion loop, so expired sparks
            // are not moved.
            if (age[k] >= 0.75f)
            {
                const auto last = static_cast<std::size_t>(--count);
                px[k] = px[last], py[k] = py[last], pz[k] = pz[last];
                vx[k] = vx[last], vy[k] = vy[last], vz[k] = vz[last], age[k] = age[last];
            }
            else
                ++i;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
        {
            px[k] += vx[k] * dt;
            py[k] += vy[k] * dt;
            pz[k] += vz[k] * dt;
        }
        // With steps of 0.016 the oldest spark, starting at 0.0511, passes 0.75 on the 44th pass
        // (0.0511 + 0.704 = 0.7551); the refill then resets the ages of the whole pool outside the
        // timing.
        if (count < kSparks)
        {
            state.PauseTiming();
            count = kSparks;
            for (int j = 0; j < kSparks; ++j)
                age[static_cast<std::size_t>(j)] = 0.0001f * static_cast<float>(j);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(px.data());
    }
}

BENCHMARK(Ours)->Name("Sparks/update");
BENCHMARK(Plain)->Name("Sparks/plain");

} // namespace

int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    if (!session.Start(640, 480))
    {
        std::fprintf(stderr, "bench_sparks: no null device\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.cpu["Sparks/update"], plain = reporter.cpu["Sparks/plain"];
    // A benchmark left out by a filter reads as 0 here, so no ratio is printed for it.
    if (ours > 0.0 && plain > 0.0)
        kvtbench::PrintRatio("Sparks/update / Sparks/plain", ours / plain, 2.0);
    benchmark::Shutdown();
    return 0;
}
