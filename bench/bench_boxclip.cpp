// BoxClipCodes over 10,000 seeded boxes (a third inside the view, a third outside, a third across
// its edges) against one view projection. Peers: (a) Eigen's Matrix4f times the same eight
// corners with the same |w| codes, whose masks must be identical to ours; (b) the plain frustum
// test of the camera's five planes against each box's nearest corner (another algorithm, for
// scale), every box of which it rejects ours must reject too.
#include "Common/RenderComponent.h"
#include "Common/RenderMath.h"
#include "support/RatioReporter.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{

constexpr int kBoxes = 10000;

struct Fixture
{
    RenderCamera camera;
    Matrix44 viewProjection;
    Eigen::Matrix4f eigen; // column-vector form: the transpose of ours
    std::vector<AABox> boxes;

    Fixture()
    {
        camera.position = Vec4{0, 5, -30, 0};
        camera.forward = Vec4{0, -0.1f, 1, 0};
        camera.up = Vec4{0, 1, 0, 0};
        camera.verticalHalfAngle = 3.14159265f / 6.0f;
        camera.horizontalHalfAngle = std::atan(std::tan(camera.verticalHalfAngle) * camera.aspect);
        camera.nearDist = 0.25f;
        camera.farDist = 1000.0f;
        camera.Update();
        Matrix44 projection;
        camera.Projection(projection);
        Matrix44_Multiply(camera.view, projection, viewProjection);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                eigen(j, i) = viewProjection.m[i][j];
        std::mt19937 rng(1234);
        auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        for (int i = 0; i < kBoxes; ++i)
        {
            Vec4 c;
            float h = u(0.5f, 4.0f);
            switch (i % 3)
            {
                case 0: // well inside
                    c = Vec4{u(-10, 10), u(0, 8), u(20, 200)};
                    break;
                case 1: // behind the camera or far to a side
                    c = i % 2 ? Vec4{u(-50, 50), u(-20, 20), u(-200, -60)}
                              : Vec4{u(400, 800), u(-5, 5), u(20, 60)};
                    break;
                default: // across the left or right edge
                    c = Vec4{(i % 2 ? 1.0f : -1.0f) * u(40, 60), u(0, 8), u(60, 90)};
                    h = u(8.0f, 20.0f);
                    break;
            }
            boxes.push_back(AABox{{c.x - h, c.y - h, c.z - h, 0}, {c.x + h, c.y + h, c.z + h, 0}});
        }
    }
};

const Fixture& F()
{
    static const Fixture f;
    return f;
}

std::uint32_t EigenCodes(const Eigen::Matrix4f& m, const AABox& b, std::uint32_t& mask)
{
    std::uint32_t any = 0, all = mask;
    for (int corner = 0; corner < 8; ++corner)
    {
        const Eigen::Vector4f p(corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                                corner & 4 ? b.max.z : b.min.z, 1.0f);
        const Eigen::Vector4f q = m * p;
        const float w = std::fabs(q.w());
        const std::uint32_t code = (q.x() > w ? 1u : 0u) | (q.x() < -w ? 2u : 0u) | (q.y() > w ? 4u : 0u) |
                                   (q.y() < -w ? 8u : 0u) | (q.z() > w ? 16u : 0u) | (q.z() < -w ? 32u : 0u);
        any |= code;
        all &= code;
    }
    mask = all;
    return any;
}

// Outside when the corner nearest the inside of one plane is behind it.
bool PlanesReject(const RenderCamera& c, const AABox& b)
{
    for (const RenderPlane& p : c.planes)
    {
        const float x = p.normal.x >= 0 ? b.max.x : b.min.x;
        const float y = p.normal.y >= 0 ? b.max.y : b.min.y;
        const float z = p.normal.z >= 0 ? b.max.z : b.min.z;
        if (p.normal.x * x + p.normal.y * y + p.normal.z * z + p.d < 0.0f)
            return true;
    }
    return false;
}

void CheckAgreement()
{
    const Fixture& f = F();
    int planeRejects = 0;
    for (const AABox& b : f.boxes)
    {
        std::uint32_t ours = kClipAll, peer = kClipAll;
        const std::uint32_t a = BoxClipCodes(f.viewProjection, b, ours);
        const std::uint32_t e = EigenCodes(f.eigen, b, peer);
        // The sums differ only in rounding: a code can flip only on a corner exactly on a plane.
        if (ours != peer || a != e)
        {
            std::fprintf(stderr, "bench_boxclip: masks differ from Eigen's (%u/%u against %u/%u)\n", a, ours,
                         e, peer);
            std::exit(1);
        }
        if (PlanesReject(f.camera, b))
        {
            ++planeRejects;
            if (ours == 0)
            {
                std::fprintf(stderr, "bench_boxclip: a box the planes reject is kept by the clip codes\n");
                std::exit(1);
            }
        }
    }
    std::printf("boxes %d, rejected by the planes %d\n", kBoxes, planeRejects);
}

void BM_BoxClipCodes(benchmark::State& state)
{
    const Fixture& f = F();
    for (auto _ : state)
        for (const AABox& b : f.boxes)
        {
            std::uint32_t mask = kClipAll;
            benchmark::DoNotOptimize(BoxClipCodes(f.viewProjection, b, mask));
            benchmark::DoNotOptimize(mask);
        }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_EigenCodes(benchmark::State& state)
{
    const Fixture& f = F();
    for (auto _ : state)
        for (const AABox& b : f.boxes)
        {
            std::uint32_t mask = kClipAll;
            benchmark::DoNotOptimize(EigenCodes(f.eigen, b, mask));
            benchmark::DoNotOptimize(mask);
        }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_Planes(benchmark::State& state)
{
    const Fixture& f = F();
    for (auto _ : state)
        for (const AABox& b : f.boxes)
            benchmark::DoNotOptimize(PlanesReject(f.camera, b));
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

BENCHMARK(BM_BoxClipCodes)->Name("BoxClipCodes/10000");
BENCHMARK(BM_EigenCodes)->Name("Eigen_Codes/10000");
BENCHMARK(BM_Planes)->Name("Planes/10000");

void PrintRatio(const kvtbench::RatioReporter& r, const char* ours, const char* peer, double mark = NAN)
{
    const auto a = r.cpu.find(ours);
    const auto b = r.cpu.find(peer);
    if (a == r.cpu.end() || b == r.cpu.end() || b->second <= 0.0)
        return;
    kvtbench::PrintRatio(std::string(ours) + " / " + peer, a->second / b->second, mark);
}

} // namespace

int main(int argc, char** argv)
{
    CheckAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BoxClipCodes/10000", "Eigen_Codes/10000", 1.5);
    PrintRatio(reporter, "BoxClipCodes/10000", "Planes/10000");
    benchmark::Shutdown();
    return 0;
}
