// Raising one event with 1, 10 and 50 subscribers through the router, against Boost.Signals2
// with the same handlers, in the same run. The router may allocate nothing while it raises.
#include "support/RatioReporter.h"

#include "EventSystem/Router.h"
#include "Memory/IMemory.h"

#include <benchmark/benchmark.h>
#include <boost/signals2.hpp>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int kRaises = 1000000;

struct BenchEvent
{
    int value;
};

struct Handler
{
    long sum = 0;
    void OnEvent(const BenchEvent* e) { sum += e->value; }
};

// Counts every allocation, so the raise loop can prove it makes none.
class CountingMemory : public IMemory
{
public:
    // Only allocations are counted and frees never lower the number, so a block taken and given
    // back within the loop still shows.
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocs;
        return std::malloc(size);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocs = 0;
};

// Mean nanoseconds per operation: 3 ms over 1,000,000 raises gives 3.0.
double NsPer(std::chrono::steady_clock::duration d, long n)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / double(n);
}

void BM_RaiseVsSignals2(benchmark::State& state)
{
    const int subscribers = int(state.range(0));
    CountingMemory memory;
    Router::SetAllocator(&memory);
    Router::RegisterEventType<BenchEvent>();
    // Sized once and never grown, because both the router and the signal hold the handlers'
    // addresses.
    std::vector<Handler> handlers(static_cast<std::size_t>(subscribers));
    boost::signals2::signal<void(const BenchEvent*)> signal;
    for (Handler& h : handlers)
    {
        Router::Subscribe<BenchEvent>(&h, &Handler::OnEvent);
        signal.connect([&h](const BenchEvent* e) { h.OnEvent(e); });
    }

    double routerNs = 0;
    double signalsNs = 0;
    long rounds = 0;
    for (auto _ : state)
    {
        // Read after all subscriptions, so what those allocate is not held against the raise loop.
        const long before = memory.allocs;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRaises; ++i)
        {
            const BenchEvent e = {i & 7};
            Router::Raise(e);
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (memory.allocs != before)
        {
            state.SkipWithError("the router allocated while raising");
            break;
        }
        // The peer's loop is kept out of the benchmark's own time, so the table shows the router
        // alone; the counters come from the separate clock readings.
        state.PauseTiming();
        const auto s0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRaises; ++i)
        {
            const BenchEvent e = {i & 7};
            signal(&e);
        }
        const auto s1 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        routerNs += NsPer(t1 - t0, kRaises);
        signalsNs += NsPer(s1 - s0, kRaises);
        ++rounds;
    }
    long check = 0;
    for (const Handler& h : handlers)
        check += h.sum;
    // Using the sums keeps the optimizer from dropping the handlers' work.
    benchmark::DoNotOptimize(check);
    // A failure in the first round leaves rounds at 0, and then there is nothing to divide.
    if (rounds)
    {
        state.counters["router_ns_per_raise"] = routerNs / double(rounds);
        state.counters["signals2_ns_per_raise"] = signalsNs / double(rounds);
        // Above 1 the router is faster: 12 ns against 4 ns gives 3.
        state.counters["signals2_over_router"] = signalsNs / routerNs;
    }
    // The router shuts down while the local allocator still exists, and only then lets go of it.
    Router::Shutdown();
    Router::SetAllocator(nullptr);
}
} // namespace

BENCHMARK(BM_RaiseVsSignals2)->Arg(1)->Arg(10)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kvtbench::RunPrintingRatioCounters(argc, argv);
}
