// GameMain::Now on the host clock against a bare clock_gettime(CLOCK_MONOTONIC_RAW), in the same
// run; the ratio should be close to 1.
#include "support/RatioReporter.h"

#include "GameSystem/Application.h"
#include "Platform/pc/PCClock.h"
#include "Platform/pc/PCPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace
{

void BM_NowAgainstClockGettime(benchmark::State& state)
{
    PCPlatform& p = PCPlatform::Get();
    // Takes the zero point and the scale from the same clock: the rate is in cycles per second, so
    // its inverse is the length of one cycle in seconds.
    p.timerBase = PCClock::Get().Cycles();
    p.secondsPerCycle = 1.0 / PCClock::Get().Rate();
    // A thousand calls lie between two clock readings, so the cost of the readings themselves
    // hardly shows in the time per call.
    constexpr int kCalls = 1000;
    double nowNs = 0.0;
    double bareNs = 0.0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(GameMain::Now());
        // This one reading ends the first loop and starts the second, so both are timed back to
        // back in every iteration.
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
        {
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
            benchmark::DoNotOptimize(ts);
        }
        auto t2 = std::chrono::steady_clock::now();
        nowNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Ten iterations would make 10,000 calls of each kind.
    const double calls = static_cast<double>(state.iterations()) * kCalls;
    state.counters["now_ns"] = nowNs / calls;
    state.counters["clock_gettime_ns"] = bareNs / calls;
    state.counters["ratio"] = bareNs > 0.0 ? nowNs / bareNs : 0.0;
}

} // namespace

BENCHMARK(BM_NowAgainstClockGettime);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The key is the benchmark's name. If a filter left it out, the ratio reads as 0 and nothing
    // is printed.
    std::map<std::string, double>& c = reporter.counters["BM_NowAgainstClockGettime"];
    if (c["ratio"] > 0)
        kvtbench::PrintRatio("GameMain::Now / clock_gettime (close to 1 expected)", c["ratio"]);
    return 0;
}
