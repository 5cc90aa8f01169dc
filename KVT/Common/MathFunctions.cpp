#include "Common/MathFunctions.h"

#include <cmath>

float Math_ATan(float x)
{
    // Outside [-1, 1] use atan(x) = ±pi/2 - atan(1/x), so the rational form only sees |x| <= 1.
    float offset = 0.0f;
    float sign = 1.0f;
    if (x > 1.0f || x < -1.0f)
    {
        x = 1.0f / x;
        offset = x >= 0.0f ? kMathHalfPi : -kMathHalfPi;
        sign = -1.0f;
    }
    const float x2 = x * x;
    const float numerator = 0.43157974f * x2 * x + x;
    const float denominator = 0.05831938f * x2 * x2 + 0.76443946f * x2 + 1.0f;
    return sign * (numerator / denominator) + offset;
}

float Math_ACos(float x)
{
    if (x > 1.0f || x < -1.0f)
        return 0.0f;
    // acos |x| = atan(s / |x|) with s = sqrt(1 - x²), through the same rational arctangent as
    // Math_ATan. Written out, both of its branches become |x|·s·(0.43157974·p + q) /
    // (0.05831938·p² + 0.76443946·p·q + q²) for the squares p, q of the smaller and larger of |x|
    // and s: one division where the composed form takes three, and no infinity at x = 0.
    const float ax = std::fabs(x);
    const float x2 = x * x;
    const float s2 = 1.0f - x2;
    const float s = std::sqrt(s2);
    const bool steep = s > ax; // the quotient is above 1: atan = pi/2 - P(|x| / s)
    const float p = steep ? x2 : s2;
    const float q = steep ? s2 : x2;
    const float core = ax * s * (0.43157974f * p + q) / (0.05831938f * p * p + 0.76443946f * p * q + q * q);
    const float a = steep ? kMathHalfPi - core : core;
    return x < 0.0f ? kMathPi - a : a;
}
