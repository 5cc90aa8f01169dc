// Scalar helpers of the math library: min and max, and the fast arc functions.
//
// Math_ATan is a rational approximation within about 7.5e-6 of the true arctangent; Math_ACos is
// the arctangent of sqrt(1 - x²) / |x| through the same approximation, evaluated with a single
// division. Both are plain IEEE float arithmetic: the build never enables fast-math.
#pragma once

constexpr float kMathPi = 3.1415927f;
constexpr float kMathHalfPi = 1.5707964f;

// a when b < a, otherwise b.
inline float Float_Max(float a, float b)
{
    return b < a ? a : b;
}

// a when a < b, otherwise b.
inline float Float_Min(float a, float b)
{
    return a < b ? a : b;
}

// Fast arctangent, any x.
float Math_ATan(float x);

// Fast arccosine: 0 when |x| > 1, otherwise in [0, pi].
float Math_ACos(float x);
