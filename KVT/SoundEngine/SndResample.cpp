// SSE and two-lane resampling kernels.
#include "SoundEngine/SndResample.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SND_HAVE_SSE 1
#endif

namespace
{

// Position of output k: index and fraction, advanced the way the plain kernels advance them.
struct Cursor
{
    int32_t i;
    uint32_t f;
    int32_t stepInt;
    uint32_t stepFrac;
    bool dropLow;
    void advance()
    {
        const uint32_t before = f;
        f += stepFrac;
        i += stepInt + (f < before ? 1 : 0);
        if (dropLow)
            f &= 0xFFFF0000u;
    }
};

inline float linearT(uint32_t f)
{
    return static_cast<float>(f) * (1.0f / 4294967296.0f);
}

inline float cubicT(uint32_t f)
{
    return static_cast<float>(f >> 16) * (1.0f / 65536.0f);
}

inline float linearOne(const float* s, int32_t i, float t)
{
    return s[i] + t * (s[i + 1] - s[i]);
}

inline float cubicOne(const float* s, int32_t i, float t)
{
    const float sm = s[i - 1], s0 = s[i], s1 = s[i + 1], s2 = s[i + 2];
    return s0 + 0.5f * t * (s1 - sm) + t * t * (sm - 2.5f * s0 + 2.0f * s1 - 0.5f * s2) +
           t * t * t * 0.5f * (3.0f * (s0 - s1) - sm + s2);
}

} // namespace

void SNDKERNEL_linearpair(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                          int32_t stepInt, uint32_t stepFrac)
{
    Cursor c{*index, *frac, stepInt, stepFrac, false};
    int32_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        const int32_t i0 = c.i;
        const float t0 = linearT(c.f);
        c.advance();
        const int32_t i1 = c.i;
        const float t1 = linearT(c.f);
        c.advance();
        const float a0 = src[i0], a1 = src[i1];
        const float d0 = src[i0 + 1] - a0, d1 = src[i1 + 1] - a1;
        dst[k] = a0 + t0 * d0;
        dst[k + 1] = a1 + t1 * d1;
    }
    for (; k < count; ++k)
    {
        dst[k] = linearOne(src, c.i, linearT(c.f));
        c.advance();
    }
    *index = c.i;
    *frac = c.f;
}

void SNDKERNEL_cubicpair(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                         int32_t stepInt, uint32_t stepFrac)
{
    Cursor c{*index, *frac, stepInt, stepFrac, true};
    int32_t k = 0;
    for (; k + 2 <= count; k += 2)
    {
        const int32_t i0 = c.i;
        const float t0 = cubicT(c.f);
        c.advance();
        const int32_t i1 = c.i;
        const float t1 = cubicT(c.f);
        c.advance();
        dst[k] = cubicOne(src, i0, t0);
        dst[k + 1] = cubicOne(src, i1, t1);
    }
    for (; k < count; ++k)
    {
        dst[k] = cubicOne(src, c.i, cubicT(c.f));
        c.advance();
    }
    *index = c.i;
    *frac = c.f;
}

#ifdef SND_HAVE_SSE
void SNDKERNEL_linearsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                         int32_t stepInt, uint32_t stepFrac)
{
    Cursor c{*index, *frac, stepInt, stepFrac, false};
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        alignas(16) float a[4], b[4], t[4];
        for (int l = 0; l < 4; ++l)
        {
            a[l] = src[c.i];
            b[l] = src[c.i + 1];
            t[l] = linearT(c.f);
            c.advance();
        }
        const __m128 va = _mm_load_ps(a);
        const __m128 y = _mm_add_ps(va, _mm_mul_ps(_mm_load_ps(t), _mm_sub_ps(_mm_load_ps(b), va)));
        _mm_storeu_ps(dst + k, y);
    }
    for (; k < count; ++k)
    {
        dst[k] = linearOne(src, c.i, linearT(c.f));
        c.advance();
    }
    *index = c.i;
    *frac = c.f;
}

void SNDKERNEL_cubicsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                        int32_t stepInt, uint32_t stepFrac)
{
    Cursor c{*index, *frac, stepInt, stepFrac, true};
    int32_t k = 0;
    const __m128 half = _mm_set1_ps(0.5f), two5 = _mm_set1_ps(2.5f), two = _mm_set1_ps(2.0f),
                 three = _mm_set1_ps(3.0f);
    for (; k + 4 <= count; k += 4)
    {
        alignas(16) float pm[4], p0[4], p1[4], p2[4], tt[4];
        for (int l = 0; l < 4; ++l)
        {
            pm[l] = src[c.i - 1];
            p0[l] = src[c.i];
            p1[l] = src[c.i + 1];
            p2[l] = src[c.i + 2];
            tt[l] = cubicT(c.f);
            c.advance();
        }
        const __m128 sm = _mm_load_ps(pm), s0 = _mm_load_ps(p0), s1 = _mm_load_ps(p1), s2 = _mm_load_ps(p2);
        const __m128 t = _mm_load_ps(tt);
        const __m128 tt2 = _mm_mul_ps(t, t);
        // ((s0 + (0.5 t)(s1 - sm)) + (t t)(((sm - 2.5 s0) + 2 s1) - 0.5 s2)) + ((t t t) 0.5)((3 (s0 - s1) -
        // sm) + s2)
        const __m128 a = _mm_mul_ps(_mm_mul_ps(half, t), _mm_sub_ps(s1, sm));
        const __m128 b =
            _mm_mul_ps(tt2, _mm_sub_ps(_mm_add_ps(_mm_sub_ps(sm, _mm_mul_ps(two5, s0)), _mm_mul_ps(two, s1)),
                                       _mm_mul_ps(half, s2)));
        const __m128 cc = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(tt2, t), half),
                                     _mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(s0, s1)), sm), s2));
        _mm_storeu_ps(dst + k, _mm_add_ps(_mm_add_ps(_mm_add_ps(s0, a), b), cc));
    }
    for (; k < count; ++k)
    {
        dst[k] = cubicOne(src, c.i, cubicT(c.f));
        c.advance();
    }
    *index = c.i;
    *frac = c.f;
}
#else
void SNDKERNEL_linearsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                         int32_t stepInt, uint32_t stepFrac)
{
    SNDKERNEL_linearpair(count, src, dst, index, frac, stepInt, stepFrac);
}
void SNDKERNEL_cubicsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                        int32_t stepInt, uint32_t stepFrac)
{
    SNDKERNEL_cubicpair(count, src, dst, index, frac, stepInt, stepFrac);
}
#endif

SNDKERNEL SNDKERNEL_choose(bool cubic, uint8_t features)
{
    if (features & 2)
        return cubic ? SNDKERNEL_cubicsse : SNDKERNEL_linearsse;
    if (features & 4)
        return cubic ? SNDKERNEL_cubicpair : SNDKERNEL_linearpair;
    return cubic ? SNDKERNEL_cubic : SNDKERNEL_linear;
}
