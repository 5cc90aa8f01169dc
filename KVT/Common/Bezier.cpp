/*
 * Evaluates a cubic Bezier curve and its derivative, component by component; t is not clamped, so
 * values outside 0..1 extrapolate.
 */
#include "Common/Bezier.h"

void Bezier_Evaluate(Vec3& out, const BezierCurve& c, float t)
{
    // The four weights sum to 1: t = 0.5 gives 0.125, 0.375, 0.375 and 0.125.
    const float u = 1.0f - t;
    const float k0 = u * u * u;
    const float k1 = 3.0f * t * u * u;
    const float k2 = 3.0f * t * t * u;
    const float k3 = t * t * t;
    out = Vec3{k0 * c.p0.x + k1 * c.p1.x + k2 * c.p2.x + k3 * c.p3.x,
               k0 * c.p0.y + k1 * c.p1.y + k2 * c.p2.y + k3 * c.p3.y,
               k0 * c.p0.z + k1 * c.p1.z + k2 * c.p2.z + k3 * c.p3.z, 0.0f};
}

// The result is not normalised; at t = 0 it is 3·(p1 − p0).
void Bezier_Tangent(Vec3& out, const BezierCurve& c, float t)
{
    // 3t²·(−p0 + 3p1 − 3p2 + p3) + 6t·(p0 − 2p1 + p2) + 3·(p1 − p0), per component.
    const auto component = [t](float p0, float p1, float p2, float p3)
    {
        return 3.0f * t * t * (-p0 + 3.0f * p1 - 3.0f * p2 + p3) + 6.0f * t * (p0 - 2.0f * p1 + p2) +
               3.0f * (p1 - p0);
    };
    out = Vec3{component(c.p0.x, c.p1.x, c.p2.x, c.p3.x), component(c.p0.y, c.p1.y, c.p2.y, c.p3.y),
               component(c.p0.z, c.p1.z, c.p2.z, c.p3.z), 0.0f};
}
