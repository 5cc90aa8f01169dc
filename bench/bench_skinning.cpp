// One frame of skinning: 20 meshes of 3,000 vertices (stride 36, bone byte at 32), each through a
// bone list of 30 entries over a palette of 30 matrices, on the scalar and the SSE path, against
// Eigen's Matrix4f × Vector4f (position with w 1, normal with w 0) over the same vertices.
// Before timing it checks that both paths give the same bits and that Eigen agrees within
// rounding. After the table it prints SSE / Eigen (above 1.5 is a regression) and the
// milliseconds per frame of each path (the budget is 2 ms).
#include "Platform/pc/MeshSkinning.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr int kMeshes = 20;
constexpr std::uint32_t kVertices = 3000;
constexpr int kBones = 30;
constexpr std::uint32_t kStride = 36;

struct Frame
{
    Frame()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int b = 0; b < kBones; ++b)
        {
            Matrix44_SetEuler(palette[b], value(random), value(random), value(random));
            palette[b].m[3][0] = value(random) * 10.0f;
            palette[b].m[3][1] = value(random) * 10.0f;
            palette[b].m[3][2] = value(random) * 10.0f;
            boneList[b] = static_cast<std::uint8_t>((b * 7) % kBones);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    eigenPalette[b](j, i) = palette[b].m[i][j]; // column vectors: the transpose
        }
        for (auto& mesh : sources)
        {
            mesh.resize(kVertices * kStride);
            for (std::uint32_t v = 0; v < kVertices; ++v)
            {
                float f[8];
                for (float& x : f)
                    x = value(random) * 50.0f;
                std::memcpy(mesh.data() + v * kStride, f, 32);
                mesh[v * kStride + 32] = static_cast<std::uint8_t>(random() % kBones);
            }
        }
        for (auto& out : outputs)
            out.resize(kVertices * MeshSkinning::kSkinnedOutStride);
    }

    MeshSkinning::SkinningJob Job(int mesh)
    {
        return {sources[mesh], kStride, kVertices, palette, boneList, outputs[mesh]};
    }

    // Eigen's road: the same bone lookup, then one Matrix4f × Vector4f each for position and normal.
    void SkinEigen(int mesh)
    {
        const std::uint8_t* src = sources[mesh].data();
        std::uint8_t* dst = outputs[mesh].data();
        for (std::uint32_t v = 0; v < kVertices; ++v, src += kStride, dst += MeshSkinning::kSkinnedOutStride)
        {
            const Eigen::Matrix4f& m = eigenPalette[boneList[src[32]]];
            Eigen::Vector4f p, n;
            std::memcpy(p.data(), src, 12);
            std::memcpy(n.data(), src + 12, 12);
            p[3] = 1.0f;
            n[3] = 0.0f;
            const Eigen::Vector4f op = m * p;
            const Eigen::Vector4f on = m * n;
            std::memcpy(dst, op.data(), 12);
            std::memcpy(dst + 12, on.data(), 12);
            std::memcpy(dst + 24, src + 24, 8);
        }
    }

    Matrix44 palette[kBones];
    Eigen::Matrix4f eigenPalette[kBones];
    std::uint8_t boneList[kBones];
    std::vector<std::uint8_t> sources[kMeshes];
    std::vector<std::uint8_t> outputs[kMeshes];
};

Frame& Data()
{
    static Frame frame;
    return frame;
}

// Both paths give the same bits and Eigen agrees within float rounding.
bool CheckOutputs()
{
    Frame& d = Data();
    std::vector<std::uint8_t> scalar;
    for (int mesh = 0; mesh < kMeshes; ++mesh)
    {
        if (!MeshSkinning::SkinScalar(d.Job(mesh)).ok)
            return false;
        scalar = d.outputs[mesh];
        MeshSkinning::SkinSimd(d.Job(mesh));
        if (scalar != d.outputs[mesh])
            return false;
        d.SkinEigen(mesh);
        for (std::size_t i = 0; i < scalar.size(); i += 4)
        {
            float a, b;
            std::memcpy(&a, scalar.data() + i, 4);
            std::memcpy(&b, d.outputs[mesh].data() + i, 4);
            if (std::fabs(a - b) > 1e-3f * (1.0f + std::fabs(a)))
                return false;
        }
    }
    return true;
}

template <MeshSkinning::SkinningResult (*Skin)(const MeshSkinning::SkinningJob&)>
void BM_SkinFrame(benchmark::State& state)
{
    Frame& d = Data();
    for (auto _ : state)
    {
        for (int mesh = 0; mesh < kMeshes; ++mesh)
            benchmark::DoNotOptimize(Skin(d.Job(mesh)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMeshes * kVertices);
}

void BM_EigenFrame(benchmark::State& state)
{
    Frame& d = Data();
    for (auto _ : state)
    {
        for (int mesh = 0; mesh < kMeshes; ++mesh)
            d.SkinEigen(mesh);
        benchmark::DoNotOptimize(d.outputs[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMeshes * kVertices);
}

BENCHMARK(BM_SkinFrame<MeshSkinning::SkinScalar>)->Name("SkinScalar/frame");
BENCHMARK(BM_SkinFrame<MeshSkinning::SkinSimd>)->Name("SkinSimd/frame");
BENCHMARK(BM_EigenFrame)->Name("Eigen_Matrix4f/frame");

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!CheckOutputs())
    {
        std::fprintf(stderr, "bench_skinning: the paths disagree; nothing timed\n");
        return 1;
    }
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& cpu = reporter.cpu;
    const auto simd = cpu.find("SkinSimd/frame");
    const auto scalar = cpu.find("SkinScalar/frame");
    const auto eigen = cpu.find("Eigen_Matrix4f/frame");
    if (simd != cpu.end() && eigen != cpu.end() && eigen->second > 0.0)
    {
        const double ratio = simd->second / eigen->second;
        std::printf("ratio SkinSimd / Eigen_Matrix4f = %.3f%s\n", ratio,
                    ratio > 1.5 ? " (REGRESSION: above 1.5)" : " (limit 1.5)");
    }
    // The reporter keeps nanoseconds per iteration, one iteration being one frame.
    for (const auto& run : {scalar, simd})
        if (run != cpu.end())
            std::printf("%s: %.3f ms per frame%s\n", run->first.c_str(), run->second * 1e-6,
                        run->second * 1e-6 > 2.0 ? " (over the 2 ms budget)" : " (budget 2 ms)");
    benchmark::Shutdown();
    return 0;
}
