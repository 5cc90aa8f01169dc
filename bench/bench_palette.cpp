// Building 15 palettes of 30 nodes from pose records with the character renderer's own routine
// (each node's quaternion to a matrix with its position, times the view), against the same with Eigen
// (Quaternionf::toRotationMatrix, Matrix4f products).
#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "EventSystem/RenderStateEvents.h"
#include "GameRender/Common/CharacterAnimationRender.h"
#include "support/RatioReporter.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

constexpr int kRiders = 15;
constexpr int kNodes = 30;

PoseRenderStateEvent g_poses[kRiders];

// Must run before the benchmarks, which both read g_poses, so that they work on the same input.
void MakePoses()
{
    for (int r = 0; r < kRiders; ++r)
        for (int i = 0; i < kNodes; ++i)
        {
            // Each node gets its own angle, from 0 up to 0.01 * 449 = 4.49. The sine and cosine
            // pair makes a unit quaternion that turns by 2a about y, so neither side needs to
            // normalise.
            const float a = 0.01f * static_cast<float>(r * kNodes + i);
            g_poses[r].nodes[i].position =
                Vec4{static_cast<float>(r), 0.1f * static_cast<float>(i), 3.0f, 0.0f};
            g_poses[r].nodes[i].rotation = Quat{0.0f, std::sin(a), 0.0f, std::cos(a)};
        }
}

Matrix44 ViewMatrix()
{
    Matrix44 v = Matrix44_Identity();
    Matrix44_SetTranslation(v, 0.0f, -2.0f, 10.0f);
    return v;
}

void Ours(benchmark::State& state)
{
    // Static, to keep the 15 * 30 = 450 matrices off the stack.
    static Matrix44 palettes[kRiders][kNodes];
    const Matrix44 view = ViewMatrix();
    for (auto _ : state)
    {
        for (int r = 0; r < kRiders; ++r)
            CharacterAnimationRender::BuildPalette(g_poses[r], kNodes, view, palettes[r]);
        benchmark::DoNotOptimize(palettes);
    }
}

void WithEigen(benchmark::State& state)
{
    static Eigen::Matrix4f palettes[kRiders][kNodes];
    Eigen::Matrix4f view = Eigen::Matrix4f::Identity();
    // Eigen indexes by row, then column. The translation (0, -2, 10) goes into row 3 because the
    // vectors are rows, which matches ViewMatrix.
    view(3, 1) = -2.0f;
    view(3, 2) = 10.0f;
    for (auto _ : state)
    {
        for (int r = 0; r < kRiders; ++r)
            for (int i = 0; i < kNodes; ++i)
            {
                const PoseRenderNode& n = g_poses[r].nodes[i];
                // Eigen's constructor takes w first, unlike the x, y, z, w order used to fill
                // Quat.
                const Eigen::Quaternionf q(n.rotation.w, n.rotation.x, n.rotation.y, n.rotation.z);
                Eigen::Matrix4f t = Eigen::Matrix4f::Identity();
                // Row vectors, as the game's matrices: the rotation's transpose, the position below.
                t.topLeftCorner<3, 3>() = q.toRotationMatrix().transpose();
                t(3, 0) = n.position.x;
                t(3, 1) = n.position.y;
                t(3, 2) = n.position.z;
                // With row vectors the node's matrix stands left of the view and applies first.
                // noalias writes the product straight into the palette without a temporary, which
                // is valid because the target is neither operand.
                palettes[r][i].noalias() = t * view;
            }
        benchmark::DoNotOptimize(palettes);
    }
}

// main looks the times up under these names, so a change here must be made there too.
BENCHMARK(Ours)->Name("Palette/ours");
BENCHMARK(WithEigen)->Name("Palette/eigen");

} // namespace

int main(int argc, char** argv)
{
    MakePoses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.cpu["Palette/ours"], eigen = reporter.cpu["Palette/eigen"];
    if (ours > 0.0 && eigen > 0.0)
        kvtbench::PrintRatio("Palette/ours / Palette/eigen", ours / eigen, 1.5);
    benchmark::Shutdown();
    return 0;
}
