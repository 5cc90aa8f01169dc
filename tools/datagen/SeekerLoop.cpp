// Writes the built-in flight loop's key table (SeekerStadiumLoopKeys.cpp) from a closed, smooth
// curve: a figure of eight around and above the pitch with a climb and a dip, sampled at equal
// arc length, fitted per axis to the loop's box and blended onto its three fixed first keys. The
// length is tuned by bisection on the height of the dip. Everything is deterministic.
//
// usage: kvt-seekerloop OUT.cpp
#include "../datawriters/FrameQuat.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kKeys = 575;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTargetLength = 103225.0;
constexpr double kTurnWeight = 0.2;

struct V3
{
    double x = 0, y = 0, z = 0;
};

V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Length(V3 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
V3 Normalise(V3 a)
{
    const double l = Length(a);
    return l > 0 ? a * (1.0 / l) : V3{};
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

const V3 kFirst[3] = {{0.0, 630.78, 0.0}, {161.11, 667.66, 30.71}, {312.65, 709.62, 75.91}};
const V3 kMin = {-8288.8, 533.1, -5714.1};
const V3 kMax = {9073.9, 3569.7, 4007.9};

// The curve, u in [0, 2 pi): two windings about the middle of the pitch whose radius swells and
// shrinks through zero, so it crosses the middle straight at u = 0 heading +x, low and climbing;
// three climbs and dips around the loop. `swell` shapes the windings' sizes and so the length.
V3 Curve(double u, double swell)
{
    const double r = std::sin(u) * (1.0 + swell * std::cos(2.0 * u));
    const double a = 2.0 * u - std::sin(2.0 * u); // still where r passes zero: straight across
    return {r * std::cos(a), -std::cos(3.0 * u + 0.36), r * std::sin(a)};
}

void FitBox(std::vector<V3>& keys);

// 575 points along the curve fitted to the box, the first at u = 0, spaced by arc length weighted
// with the curvature, so tight turns get closer keys and no two keys turn far apart.
std::vector<V3> Sample(double swell)
{
    const int dense = kKeys * 64;
    std::vector<V3> pts(dense);
    for (int i = 0; i < dense; ++i)
        pts[i] = Curve(2.0 * kPi * i / dense, swell);
    FitBox(pts);
    pts.push_back(pts[0]);
    std::vector<double> length(dense), turn(dense);
    double sumLength = 0, sumTurn = 0;
    for (int i = 0; i < dense; ++i)
    {
        const V3 d1 = pts[i + 1] - pts[i];
        const V3 d0 = pts[i] - pts[i == 0 ? dense - 1 : i - 1];
        length[i] = Length(d1);
        const double c = Length(d0) * length[i] > 0
                             ? (d0.x * d1.x + d0.y * d1.y + d0.z * d1.z) / (Length(d0) * length[i])
                             : 1.0;
        turn[i] = std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
        sumLength += length[i];
        sumTurn += turn[i];
    }
    // Weight: a segment's share of the length plus a part of its share of the turning.
    std::vector<double> along(dense + 1, 0.0);
    for (int i = 0; i < dense; ++i)
        along[i + 1] = along[i] + length[i] / sumLength + kTurnWeight * turn[i] / sumTurn;
    std::vector<V3> keys(kKeys);
    int j = 0;
    for (int k = 0; k < kKeys; ++k)
    {
        const double s = along[dense] * k / kKeys;
        while (j < dense - 1 && along[j + 1] < s)
            ++j;
        const double span = along[j + 1] - along[j];
        const double f = span > 0 ? (s - along[j]) / span : 0.0;
        keys[k] = pts[j] + (pts[j + 1] - pts[j]) * f;
    }
    return keys;
}

void FitBox(std::vector<V3>& keys)
{
    V3 lo = keys[0], hi = keys[0];
    for (const V3& p : keys)
    {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    for (V3& p : keys)
    {
        p.x = kMin.x + (p.x - lo.x) / (hi.x - lo.x) * (kMax.x - kMin.x);
        p.y = kMin.y + (p.y - lo.y) / (hi.y - lo.y) * (kMax.y - kMin.y);
        p.z = kMin.z + (p.z - lo.z) / (hi.z - lo.z) * (kMax.z - kMin.z);
    }
}

// Moves keys 0..2 onto their fixed points and carries the neighbours with a smooth window: before
// key 0 and after key 2 the correction matches both the position and the step that the fixed keys
// continue with (their own turn carried on), fading out over the window.
void BlendFirst(std::vector<V3>& keys)
{
    constexpr int kWindow = 80;
    const V3 s01 = kFirst[1] - kFirst[0];
    const V3 s12 = kFirst[2] - kFirst[1];
    const V3 before = s01 - (s12 - s01); // the step into key 0
    const V3 after = s12 + (s12 - s01);  // the step out of key 2
    const V3 d0 = kFirst[0] - keys[0];
    const V3 d2 = kFirst[2] - keys[2];
    V3 g0 = before - (keys[0] - keys[kKeys - 1]);
    const V3 g2 = after - (keys[3] - keys[2]);
    // Below key 0 the loop bottoms out: the climb keeps the curve's own steps there.
    g0.y = 0.0;
    for (int i = 1; i <= kWindow; ++i)
    {
        const double w = 0.5 + 0.5 * std::cos(kPi * i / kWindow);
        keys[kKeys - i] = keys[kKeys - i] + (d0 - g0 * i) * w;
        keys[2 + i] = keys[2 + i] + (d2 + g2 * i) * w;
    }
    keys[0] = kFirst[0];
    keys[1] = kFirst[1];
    keys[2] = kFirst[2];
}

void Clamp(std::vector<V3>& keys)
{
    for (V3& p : keys)
    {
        p.x = std::fmin(std::fmax(p.x, kMin.x), kMax.x);
        p.y = std::fmin(std::fmax(p.y, kMin.y), kMax.y);
        p.z = std::fmin(std::fmax(p.z, kMin.z), kMax.z);
    }
}

std::vector<V3> Build(double swell)
{
    std::vector<V3> keys = Sample(swell);
    for (int pass = 0; pass < 8; ++pass)
    {
        FitBox(keys);
        BlendFirst(keys);
    }
    Clamp(keys);
    return keys;
}

double LoopLength(const std::vector<V3>& keys)
{
    double sum = 0;
    for (int i = 0; i < kKeys; ++i)
        sum += Length(keys[(i + 1) % kKeys] - keys[i]);
    return sum;
}

// The unit quaternion of the frame looking along d with world up: rows right, up, forward.
std::array<double, 4> FrameQuat(V3 d)
{
    const V3 f = Normalise(d);
    const V3 r = Normalise(Cross({0, 1, 0}, f));
    const V3 u = Normalise(Cross(f, r));
    const double m[3][3] = {{r.x, r.y, r.z}, {u.x, u.y, u.z}, {f.x, f.y, f.z}};
    return QuatFromRows(m);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: kvt-seekerloop OUT.cpp\n");
        return 2;
    }
    // The length grows with the swell: bisect for the target.
    double lo = 0.0, hi = 0.4;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (LoopLength(Build(mid)) < kTargetLength ? lo : hi) = mid;
    }
    const std::vector<V3> keys = Build(0.5 * (lo + hi));

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
    {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by kvt-seekerloop (tools/datagen/SeekerLoop.cpp); do not edit.\n"
                      "#include \"GameUpdate/Splines/SeekerStadiumLoopKeys.h\"\n\n"
                      "const SplineKey kSeekerStadiumLoopKeys[kSeekerStadiumLoopKeyCount] = {\n");
    for (int i = 0; i < kKeys; ++i)
    {
        const std::array<double, 4> q = FrameQuat(keys[(i + 1) % kKeys] - keys[i]);
        std::fprintf(out, "    {%.9ef, %.9ef, %.9ef, %uu, %.9ef, %.9ef, %.9ef, %.9ef},\n", keys[i].x,
                     keys[i].y, keys[i].z, i == kKeys - 1 ? 1u : 0u, q[0], q[1], q[2], q[3]);
    }
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
