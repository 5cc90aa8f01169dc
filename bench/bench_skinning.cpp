// One frame of skinning: 20 meshes of 3,000 vertices (stride 36, bone byte at 32), each through a
// bone list of 30 entries over a palette of 30 matrices, on the scalar and the SSE path, against
// Eigen's Matrix4f × Vector4f (position with w 1, normal with w 0) over the same vertices. Timed
// twice: the transform alone, and the whole frame of Scene::PrepareMesh on the null device
// (Scene::Begin, the 20 copies into the frame's pools with their 1,000 triangles each,
// Scene::End). Before timing it checks that both paths give the same bits and that Eigen agrees
// within rounding. After the table it prints PrepareMesh SSE / Eigen (above 1.5 is a regression)
// and the milliseconds per frame of each path (the budget is 2 ms).
#include "DrawDevice.h"
#include "Platform/pc/MeshSkinning.h"
#include "Platform/pc/Scene.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>

#include "support/RatioReporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kMeshes = 20;
constexpr std::uint32_t kVertices = 3000;
constexpr int kBones = 30;
constexpr std::uint32_t kStride = 36;

std::vector<std::uint8_t> Indices()
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < kVertices; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    return out;
}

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
            list[b + 1] = boneList[b];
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

    // The meshes as loaded primitives (vertex and index data in their own views).
    Primitive Source(int mesh)
    {
        Primitive p;
        p.vertexBuffer = kLoadedDataBuffer;
        p.indexBuffer = kLoadedDataBuffer;
        p.vertexData = sources[mesh];
        p.indexData = indices;
        p.vertexCount = kVertices;
        p.indexCount = kVertices;
        p.primitiveCount = kVertices / 3;
        p.stride = kStride;
        p.type = kPrimitiveTriangleList;
        return p;
    }

    Matrix44 palette[kBones];
    Eigen::Matrix4f eigenPalette[kBones];
    std::vector<std::uint8_t> indices = Indices();
    std::uint8_t boneList[kBones];
    std::uint8_t list[kBones + 1] = {kBones}; // the bone list as PrepareMesh takes it: count, entries
    std::vector<std::uint8_t> sources[kMeshes];
    std::vector<std::uint8_t> outputs[kMeshes];
};

Frame& Data()
{
    static Frame frame;
    return frame;
}

// PrepareMesh writes what the transform gives: the copy's vertices in the pool equal SkinScalar's.
bool CheckPrepareMesh()
{
    Frame& d = Data();
    if (!Scene::Begin())
        return false;
    const Primitive source = d.Source(0);
    const Primitive* copy = Scene::PrepareMesh(&source, d.palette, kBones, d.list);
    bool ok = false;
    Scene::BufferRead read;
    if (copy && copy->vertexCount == kVertices && copy->indexCount == kVertices)
    {
        const Primitive kept = *copy;
        Scene::End();
        if (Scene::BeginVertexRead(kept.vertexBuffer, read))
        {
            MeshSkinning::SkinScalar(d.Job(0));
            const std::size_t at = static_cast<std::size_t>(kept.firstVertex & 0xFFFF) * kept.stride;
            ok = at + d.outputs[0].size() <= read.size &&
                 std::memcmp(read.bytes + at, d.outputs[0].data(), d.outputs[0].size()) == 0;
            Scene::EndRead(read);
        }
        return ok;
    }
    Scene::End();
    return false;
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

// A frame of PrepareMesh on the null device along the path asked for.
template <MeshPath kPath> void BM_PrepareFrame(benchmark::State& state)
{
    Frame& d = Data();
    Primitive sources[kMeshes];
    for (int mesh = 0; mesh < kMeshes; ++mesh)
        sources[mesh] = d.Source(mesh);
    Scene::SetMeshPath(kPath);
    for (auto _ : state)
    {
        if (!Scene::Begin())
        {
            state.SkipWithError("the device was not ready");
            break;
        }
        for (int mesh = 0; mesh < kMeshes; ++mesh)
            benchmark::DoNotOptimize(Scene::PrepareMesh(&sources[mesh], d.palette, kBones, d.list));
        Scene::End();
    }
    Scene::SetMeshPath(MeshPath::Auto);
    state.SetItemsProcessed(state.iterations() * kMeshes * kVertices);
}

BENCHMARK(BM_PrepareFrame<MeshPath::Scalar>)->Name("PrepareMesh_Scalar/frame");
BENCHMARK(BM_PrepareFrame<MeshPath::Simd>)->Name("PrepareMesh_Simd/frame");
BENCHMARK(BM_SkinFrame<MeshSkinning::SkinScalar>)->Name("SkinScalar/frame");
BENCHMARK(BM_SkinFrame<MeshSkinning::SkinSimd>)->Name("SkinSimd/frame");
BENCHMARK(BM_EigenFrame)->Name("Eigen_Matrix4f/frame");

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    drawtest::DrawDevice device;
    drawtest::DeviceOptions options;
    options.null = true;
    std::string error;
    if (!device.Open(options, error))
    {
        std::fprintf(stderr, "bench_skinning: %s\n", error.c_str());
        return 1;
    }
    if (!CheckOutputs() || !CheckPrepareMesh())
    {
        std::fprintf(stderr, "bench_skinning: the paths disagree; nothing timed\n");
        return 1;
    }
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& cpu = reporter.cpu;
    const auto eigen = cpu.find("Eigen_Matrix4f/frame");
    for (const char* ours : {"PrepareMesh_Simd/frame", "SkinSimd/frame"})
    {
        const auto simd = cpu.find(ours);
        if (simd == cpu.end() || eigen == cpu.end() || eigen->second <= 0.0)
            continue;
        const double ratio = simd->second / eigen->second;
        kvtbench::PrintRatio(std::string(ours) + " / Eigen_Matrix4f", ratio, 1.5);
    }
    // The reporter keeps nanoseconds per iteration, one iteration being one frame.
    for (const auto& run : {cpu.find("PrepareMesh_Scalar/frame"), cpu.find("PrepareMesh_Simd/frame"),
                            cpu.find("SkinScalar/frame"), cpu.find("SkinSimd/frame")})
        if (run != cpu.end())
            kvtbench::PrintRatio(run->first + " in ms per frame", run->second * 1e-6, 2.0);
    benchmark::Shutdown();
    return 0;
}
