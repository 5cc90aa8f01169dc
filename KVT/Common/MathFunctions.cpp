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
    // acos |x| = atan(sqrt(1 - x²) / |x|). At x = 0 the quotient is +infinity, which the
    // arctangent folds to 1/inf = 0 and so to pi/2; this relies on IEEE division (no fast-math).
    const float a = Math_ATan(std::sqrt(1.0f - x * x) / std::fabs(x));
    return x < 0.0f ? kMathPi - a : a;
}
