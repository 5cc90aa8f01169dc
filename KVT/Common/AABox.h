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
