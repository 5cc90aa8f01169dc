// Math_ATan and Math_ACos against atanf and acosf, each over the same 10^6 inputs (arctangent on
// [-20, 20], arccosine on [-1, 1]). After the table it prints ours / library for both; above 1.0
// the fast functions have lost their reason to exist.
#include "Common/MathFunctions.h"

#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int kInputs = 1000000;

// Evenly spaced values with both ends included. Dividing by kInputs - 1 makes the last one land on
// high: for [-1, 1] it is -1 + 2 * 999999 / 999999 = 1, so no arccosine input leaves the domain.
std::vector<float> Spread(float low, float high)
{
    std::vector<float> v(kInputs);
    for (int i = 0; i < kInputs; ++i)
        v[i] = low + (high - low) * static_cast<float>(i) / static_cast<float>(kInputs - 1);
    return v;
}

// Built on the first call and shared afterwards, so Math_ATan and atanf see identical inputs.
const std::vector<float>& ATanInputs()
{
    static const std::vector<float> v = Spread(-20.0f, 20.0f);
    return v;
}

const std::vector<float>& ACosInputs()
{
    static const std::vector<float> v = Spread(-1.0f, 1.0f);
    return v;
}

// A plain float(float) function that can be a template argument, so the library call goes through
// the same loop as ours.
float LibraryATan(float x)
{
    return atanf(x);
}

float LibraryACos(float x)
{
    return acosf(x);
}

// Fn is fixed at compile time, so the call can be inlined where its body is visible. Inputs are
// fetched and the output allocated before the timed loop.
template <float (*Fn)(float), const std::vector<float>& (*Inputs)()> void BM_Arc(benchmark::State& state)
{
    const std::vector<float>& in = Inputs();
    std::vector<float> out(in.size());
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = Fn(in[i]);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the results as read, so the stores to out cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

// main finds the results by these exact names, so a change here must be repeated there.
BENCHMARK(BM_Arc<Math_ATan, ATanInputs>)->Name("Math_ATan/1000000")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Arc<LibraryATan, ATanInputs>)->Name("atanf/1000000")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Arc<Math_ACos, ACosInputs>)->Name("Math_ACos/1000000")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Arc<LibraryACos, ACosInputs>)->Name("acosf/1000000")->Unit(benchmark::kMicrosecond);

using kvtbench::RatioReporter;

// Prints nothing when either result is missing, as after a command line filter, or when the peer's
// time is zero.
void PrintRatio(const RatioReporter& r, const char* ours, const char* peer)
{
    const auto a = r.cpu.find(ours);
    const auto b = r.cpu.find(peer);
    if (a == r.cpu.end() || b == r.cpu.end() || b->second <= 0.0)
        return;
    const double ratio = a->second / b->second;
    kvtbench::PrintRatio(std::string(ours) + " / " + peer, ratio, 1.0);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Math_ATan/1000000", "atanf/1000000");
    PrintRatio(reporter, "Math_ACos/1000000", "acosf/1000000");
    benchmark::Shutdown();
    return 0;
}
