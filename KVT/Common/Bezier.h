// Cubic Bezier curves of four control points.
#pragma once

#include "Common/Vector.h"

struct BezierCurve
{
    Vec4 p0;
    Vec4 p1;
    Vec4 p2;
    Vec4 p3;
};

// Point at t (0..1): out.xyz, out.w = 0.
void Bezier_Evaluate(Vec3& out, const BezierCurve& curve, float t);

// Derivative at t: out.xyz, out.w = 0.
void Bezier_Tangent(Vec3& out, const BezierCurve& curve, float t);
