// Axis-aligned boxes of the math library. The fourth words of min and max are 0; an empty box has
// min = +FLT_MAX and max = -FLT_MAX in x, y and z, so the first point added sets both.
#pragma once

#include "Common/Vector.h"

#include <cfloat>

struct AABox
{
    Vec4 min;
    Vec4 max;
};

// Makes the box empty.
inline void AABox_Reset(AABox& box)
{
    box.min = Vec4{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box.max = Vec4{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

inline void AABox_Copy(AABox& out, const AABox& box)
{
    out = box;
}

// Grows the box to hold p (x, y and z).
inline void AABB_AddPoint(AABox& box, const Vec3& p)
{
    box.min.x = p.x < box.min.x ? p.x : box.min.x;
    box.min.y = p.y < box.min.y ? p.y : box.min.y;
    box.min.z = p.z < box.min.z ? p.z : box.min.z;
    box.max.x = p.x > box.max.x ? p.x : box.max.x;
    box.max.y = p.y > box.max.y ? p.y : box.max.y;
    box.max.z = p.z > box.max.z ? p.z : box.max.z;
}

// The centre of the box, w 0; an empty box (min above max on any axis) gives (0, 0, 0, 0).
inline Vec4 AABox_Centre(const AABox& box)
{
    if (box.min.x > box.max.x || box.max.y < box.min.y || box.max.z < box.min.z)
        return Vec4{};
    return Vec4{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                (box.min.z + box.max.z) * 0.5f, 0.0f};
}
