// The stadium's flight splines (Stadium/Bren_Sum/game/stadium.SSP): two closed loops around and
// above the test pitch, each with one level stretch where the height holds still, the first with
// a branching run of 8 keys and two lanes beside it.
#include "DataSet.h"

#include "datawriters/SplineWriter.h"

#include <cmath>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// 0 inside [from, to] (radians along the loop), rising smoothly to 1 over `ramp` outside it.
double Hold(double a, double from, double to, double ramp)
{
    double d = 0.0;
    if (a < from)
        d = from - a;
    else if (a > to)
        d = a - to;
    if (d >= ramp)
        return 1.0;
    const double s = d / ramp;
    return s * s * (3.0 - 2.0 * s);
}

std::vector<SplineWriterKey> RouteA()
{
    constexpr int kRoute = 240, kRunFirst = 40, kRun = 8, kLanes = 2;
    std::vector<SplineWriterKey> keys(kRoute);
    for (int i = 0; i < kRoute; ++i)
    {
        const double a = 2.0 * kPi * i / kRoute;
        keys[i].x = float(6000.0 * std::cos(a));
        keys[i].z = float(3500.0 * std::sin(a));
        keys[i].y = float(1500.0 + 900.0 * std::sin(2.0 * a) * Hold(a, 3.6, 4.3, 0.4));
    }
    SplineWriterOrientAlong(keys, kRoute);
    keys[kRoute - 1].flags = 1;
    // The run and its lanes: lane n of route key k is key (n - 1) * 8 + 200 + k, 150 units to the
    // outside (lane 1) and the inside (lane 2) of the loop.
    const std::uint32_t offset = kRoute - kRunFirst;
    for (int k = kRunFirst; k < kRunFirst + kRun; ++k)
        keys[k].flags = SplineWriterBranchFlags(kLanes, kRun, offset, k == kRunFirst ? 2u : 0u);
    for (int lane = 1; lane <= kLanes; ++lane)
        for (int k = kRunFirst; k < kRunFirst + kRun; ++k)
        {
            SplineWriterKey key = keys[k];
            key.flags = 0;
            const double a = 2.0 * kPi * k / kRoute;
            const double side = lane == 1 ? 150.0 : -150.0;
            key.x += float(side * std::cos(a));
            key.z += float(side * std::sin(a));
            keys.push_back(key);
        }
    return keys;
}

std::vector<SplineWriterKey> RouteB()
{
    constexpr int kRoute = 300;
    std::vector<SplineWriterKey> keys(kRoute);
    for (int i = 0; i < kRoute; ++i)
    {
        const double a = 2.0 * kPi * i / kRoute;
        keys[i].x = float(5400.0 * std::cos(a) + 800.0 * std::cos(3.0 * a));
        keys[i].z = float(-3000.0 * std::sin(a));
        keys[i].y = float(2000.0 + 700.0 * std::sin(3.0 * a) * Hold(a, 0.9, 1.6, 0.4));
    }
    SplineWriterOrientAlong(keys, kRoute);
    keys[kRoute - 1].flags = 1;
    return keys;
}

} // namespace

std::string SplineDataFile()
{
    const std::vector<std::uint8_t> bytes =
        SplineWriteFile({{"GlintetRouteA", RouteA()}, {"GlintetRouteB", RouteB()}});
    return std::string(bytes.begin(), bytes.end());
}
