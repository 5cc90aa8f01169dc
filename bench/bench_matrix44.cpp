// Matrix44_Multiply (scalar, SIMD and the dispatching entry) against Eigen's Matrix4f product,
// each over the same 1,000 pairs. After the table it prints the ratios measured in this run:
// SIMD / Eigen (a regression above 1.5) and scalar / SIMD.
#include "Common/Matrix44.h"
#include "Common/Random.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

// Used both to size the vectors and to scale the item counts, so the reported rates stay per
// product if it changes.
constexpr int kPairs = 1000;

struct Pairs
{
    Pairs()
    {
        // The fixed seed gives the same operands on each run, so timings from separate runs are
        // comparable.
        Random_Seed(1);
        for (int n = 0; n < kPairs; ++n)
        {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    a[n].m[i][j] = Random_Unit() * 200.0f - 100.0f;
                    b[n].m[i][j] = Random_Unit() * 200.0f - 100.0f;
                    // Copied element by element through (row, column), because Eigen stores
                    // Matrix4f column-major by default; a raw memory copy could hand it transposed
                    // operands.
                    ea[n](i, j) = a[n].m[i][j];
                    eb[n](i, j) = b[n].m[i][j];
                }
        }
    }
    // These default initialisers run before the constructor body, so the vectors already hold
    // kPairs elements when the fill loop indexes them.
    std::vector<Matrix44> a = std::vector<Matrix44>(kPairs);
    std::vector<Matrix44> b = std::vector<Matrix44>(kPairs);
    std::vector<Matrix44> out = std::vector<Matrix44>(kPairs);
    std::vector<Eigen::Matrix4f> ea = std::vector<Eigen::Matrix4f>(kPairs);
    std::vector<Eigen::Matrix4f> eb = std::vector<Eigen::Matrix4f>(kPairs);
    std::vector<Eigen::Matrix4f> eout = std::vector<Eigen::Matrix4f>(kPairs);
};

Pairs& Data()
{
    // Built on the first call, which each benchmark makes before its timed loop; later calls share
    // the same operands.
    static Pairs pairs;
    return pairs;
}

// The routine is a template argument rather than a run-time pointer, so each instantiation calls
// its target directly.
template <void (*Multiply)(const Matrix44&, const Matrix44&, Matrix44&)>
void BM_Matrix44(benchmark::State& state)
{
    Pairs& d = Data();
    for (auto _ : state)
    {
        for (int n = 0; n < kPairs; ++n)
            Multiply(d.a[n], d.b[n], d.out[n]);
        // Makes the results count as used, so the compiler can't drop the products or hoist them
        // out of the timed loop.
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_EigenMatrix4f(benchmark::State& state)
{
    Pairs& d = Data();
    for (auto _ : state)
    {
        // Without noalias() Eigen would evaluate the product into a temporary and then copy it,
        // adding work to the peer.
        for (int n = 0; n < kPairs; ++n)
            d.eout[n].noalias() = d.ea[n] * d.eb[n];
        benchmark::DoNotOptimize(d.eout.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// These names are the keys main looks up; one changed only here makes its ratio line vanish
// without an error.
BENCHMARK(BM_Matrix44<Matrix44_MultiplyScalar>)->Name("Matrix44_MultiplyScalar/1000");
BENCHMARK(BM_Matrix44<Matrix44_MultiplySimd>)->Name("Matrix44_MultiplySimd/1000");
BENCHMARK(BM_Matrix44<Matrix44_Multiply>)->Name("Matrix44_Multiply/1000");
BENCHMARK(BM_EigenMatrix4f)->Name("Eigen_Matrix4f/1000");

using kvtbench::RatioReporter;

void PrintRatio(const RatioReporter& r, const char* ours, const char* peer, double mark = NAN)
{
    const auto a = r.cpu.find(ours);
    const auto b = r.cpu.find(peer);
    // A benchmark filtered out on the command line leaves no entry, so its ratio is skipped; the
    // last test prevents a division by zero.
    if (a == r.cpu.end() || b == r.cpu.end() || b->second <= 0.0)
        return;
    kvtbench::PrintRatio(std::string(ours) + " / " + peer, a->second / b->second, mark);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Matrix44_MultiplySimd/1000", "Eigen_Matrix4f/1000", 1.5);
    PrintRatio(reporter, "Matrix44_MultiplyScalar/1000", "Matrix44_MultiplySimd/1000");
    // The dispatch cost.
    PrintRatio(reporter, "Matrix44_Multiply/1000", "Matrix44_MultiplySimd/1000");
    benchmark::Shutdown();
    return 0;
}
