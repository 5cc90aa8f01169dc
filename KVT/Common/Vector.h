// Vectors of the math library.
//
// A Vec3 is stored as four floats, like a Vec4: operations that produce a Vec3 set the fourth
// component w to 0 unless they say otherwise, and operations that read one ignore w. PackedVec3 is
// the three-float form kept in arrays of positions. All single-precision, all inline.
#pragma once

#include <cmath>

struct Vec4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// Three components in four floats; see the note above.
using Vec3 = Vec4;

struct PackedVec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// x² + y² + z²
inline float Vec3_LengthSq(const Vec3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

inline float Vec3_Length(const Vec3& v)
{
    return std::sqrt(Vec3_LengthSq(v));
}

// r² < x² + y² + z²
inline bool Vec3_IsLongerThan(const Vec3& v, float r)
{
    return r * r < Vec3_LengthSq(v);
}

// |a|² < |b|² over the first three components.
inline bool Vec3_IsShorter(const Vec3& a, const Vec3& b)
{
    return Vec3_LengthSq(a) < Vec3_LengthSq(b);
}

// out = v · s with out.w = 0; out may be v.
inline void Vec3_Scale(Vec3& out, const Vec3& v, float s)
{
    out.x = v.x * s;
    out.y = v.y * s;
    out.z = v.z * s;
    out.w = 0.0f;
}

// v.xyz · s; w untouched.
inline void Vec3_ScaleInPlace(Vec3& v, float s)
{
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

// v.xyz · (1/s); w untouched.
inline void Vec3_DivideInPlace(Vec3& v, float s)
{
    Vec3_ScaleInPlace(v, 1.0f / s);
}

// v.xyz / |v|; a zero vector stays zero. Returns v.
inline Vec3& Vec3_NormaliseInPlace(Vec3& v)
{
    const float length = Vec3_Length(v);
    if (length > 0.0f)
        Vec3_DivideInPlace(v, length);
    return v;
}

// out.xyz = v.xyz / |v| with out.w = 0; a zero vector gives zero. out may be v.
inline void Vec3_Normalised(const Vec3& v, Vec3& out)
{
    const float length = Vec3_Length(v);
    if (length > 0.0f)
        Vec3_Scale(out, v, 1.0f / length);
    else
        out = Vec3{};
}

// out.xyz = v.xyz / sqrt(|v|² + 1e-37) with out.w = 0: never divides by zero, and a zero vector
// gives zero. out may be v.
inline void Vec3_NormaliseTo(Vec3& out, const Vec3& v)
{
    Vec3_Scale(out, v, 1.0f / std::sqrt(Vec3_LengthSq(v) + 1e-37f));
}

// out.xyz = a × b with out.w = 0; out may be a or b.
inline void Vec3_Cross(Vec3& out, const Vec3& a, const Vec3& b)
{
    const Vec3 r{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
    out = r;
}

// Component-wise cosine of all four components.
inline void Vec4_Cos(Vec4& out, const Vec4& v)
{
    out = Vec4{std::cos(v.x), std::cos(v.y), std::cos(v.z), std::cos(v.w)};
}

// Component-wise sine of all four components.
inline void Vec4_Sin(Vec4& out, const Vec4& v)
{
    out = Vec4{std::sin(v.x), std::sin(v.y), std::sin(v.z), std::sin(v.w)};
}
