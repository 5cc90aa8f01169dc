// SSE and two-lane resampling kernels.
#include "SoundEngine/SndResample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// The kernels below test this macro; without SSE2 the same function names are still defined, as
// forwards to the two-lane kernels.
#define SND_HAVE_SSE 1
#endif

namespace
{

// Position of output k: index and fraction, advanced the way the plain kernels advance them.
struct Cursor
{
    // The position in the source is i + f / 2^32; the step is split the same way, so a step of 1.5
    // is stepInt 1 with stepFrac 0x80000000.
    int32_t i;
    uint32_t f;
    int32_t stepInt;
    uint32_t stepFrac;
    // The cubic kernels set this: the fraction's low 16 bits are cleared after each advance, so
    // they never build up into a carry.
    bool dropLow;
    void advance()
    {
        // Unsigned addition wraps, so a result below the old value means a carry. With f =
        // 0xC0000000 and stepFrac = 0x80000000 the new f is 0x40000000, and the index moves by
        // stepInt + 1.
        const uint32_t before = f;
        f += stepFrac;
        i += stepInt + (f < before ? 1 : 0);
        if (dropLow)
            f &= 0xFFFF0000u;
    }
};

// Uses all 32 bits. The conversion to float rounds to 24 significant bits, so a fraction just
// below 2^32 can give exactly 1.0.
inline float linearT(uint32_t f)
{
    return static_cast<float>(f) * (1.0f / 4294967296.0f);
}

// Sixteen bits convert to float exactly, so the result stays below 1.0, at most 65535/65536.
inline float cubicT(uint32_t f)
{
    return static_cast<float>(f >> 16) * (1.0f / 65536.0f);
}

// Reads s[i] and s[i + 1], so the source must hold one sample past the last index used, even when
// t is 0.
inline float linearOne(const float* s, int32_t i, float t)
{
    return s[i] + t * (s[i + 1] - s[i]);
}

// Cubic through s0 at t = 0 and s1 at t = 1, with slopes taken from the outer neighbours. It reads
// s[i - 1] to s[i + 2], so the source needs one sample before the index and two after it. Samples
// 0, 1, 2, 3 at t = 0.5 give 1 + 0.5 + 0 + 0 = 1.5.
inline float cubicOne(const float* s, int32_t i, float t)
{
    const float sm = s[i - 1], s0 = s[i], s1 = s[i + 1], s2 = s[i + 2];
    return s0 + 0.5f * t * (s1 - sm) + t * t * (sm - 2.5f * s0 + 2.0f * s1 - 0.5f * s2) +
           t * t * t * 0.5f * (3.0f * (s0 - s1) - sm + s2);
}

} // namespace

// The index and fraction are read at the start and written back at the end, pointing at the output
// after the last one, so a following call continues without a jump. A count of 0 leaves them as
// they were.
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
        // Same expression as linearOne, spelled out for two lanes; changing the order of
        // operations here could change the rounding against the leftover loop.
        const float a0 = src[i0], a1 = src[i1];
        const float d0 = src[i0 + 1] - a0, d1 = src[i1 + 1] - a1;
        dst[k] = a0 + t0 * d0;
        dst[k + 1] = a1 + t1 * d1;
    }
    // At most one output is left here, when the count is odd.
    for (; k < count; ++k)
    {
        dst[k] = linearOne(src, c.i, linearT(c.f));
        c.advance();
    }
    *index = c.i;
    *frac = c.f;
}

// The first output uses the fraction as given, of which cubicT sees only the upper half. The low
// half still counts for the carry of the first advance and is cleared after it.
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
namespace
{

// Position as one 64-bit fixed-point value: index above, fraction below. Adding the step in 64 bits
// is the plain kernels' fraction add with its carry into the index.
inline uint64_t Position(int32_t i, uint32_t f)
{
    // The index goes through uint32_t so that a negative one is not sign-extended. Negative steps
    // then work by wrap-around, and IndexOf restores the sign.
    return (uint64_t{static_cast<uint32_t>(i)} << 32) | f;
}

inline int32_t IndexOf(uint64_t p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
}

// Four unsigned 32-bit values to float, each rounded once as a scalar conversion rounds it: the
// two 16-bit halves convert exactly and their sum rounds once.
inline __m128 UnsignedToFloat(__m128i v)
{
    // The SSE2 conversion takes signed values, so a fraction of 0x80000000 or more would turn
    // negative. Its halves cannot: 0xC0000000 becomes 49152 * 65536 + 0.
    const __m128 hi = _mm_cvtepi32_ps(_mm_srli_epi32(v, 16));
    const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)));
    return _mm_add_ps(_mm_mul_ps(hi, _mm_set1_ps(65536.0f)), lo);
}

} // namespace

// Works on four outputs a round and leaves up to three to the scalar loop, which continues from
// the same position with the same arithmetic.
void SNDKERNEL_linearsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                         int32_t stepInt, uint32_t stepFrac)
{
    uint64_t p = Position(*index, *frac);
    const uint64_t step = Position(stepInt, stepFrac);
    // The four lanes' fractions advance together; the indices come from the 64-bit positions.
    __m128i f =
        _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(p))),
                      _mm_setr_epi32(0, static_cast<int32_t>(stepFrac), static_cast<int32_t>(2 * stepFrac),
                                     static_cast<int32_t>(3 * stepFrac)));
    // This wraps modulo 2^32 just as the low half of p does after four steps. With stepFrac
    // 0x60000000 the lanes add 0x80000000, and the lost carry reaches the index through p.
    const __m128i f4 = _mm_set1_epi32(static_cast<int32_t>(4 * stepFrac));
    const __m128 scale = _mm_set1_ps(1.0f / 4294967296.0f);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        // Each lane's pair src[i], src[i + 1] in one load, then split into the two operands.
        const float* s0 = src + IndexOf(p);
        const float* s1 = src + IndexOf(p + step);
        const float* s2 = src + IndexOf(p + 2 * step);
        const float* s3 = src + IndexOf(p + 3 * step);
        p += 4 * step;
        // Each half load takes exactly two floats and needs no alignment, so nothing past src[i +
        // 1] is read.
        const __m128 q01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s0)),
                                        reinterpret_cast<const __m64*>(s1));
        const __m128 q23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(s2)),
                                        reinterpret_cast<const __m64*>(s3));
        // Even elements are the four src[i], odd elements the four src[i + 1].
        const __m128 a = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 t = _mm_mul_ps(UnsignedToFloat(f), scale);
        f = _mm_add_epi32(f, f4);
        _mm_storeu_ps(dst + k, _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a))));
    }
    // Both halves of p go back to a scalar position for the remaining outputs; p already points
    // past the last full group.
    Cursor c{IndexOf(p), static_cast<uint32_t>(p), stepInt, stepFrac, false};
    for (; k < count; ++k)
    {
        dst[k] = linearOne(src, c.i, linearT(c.f));
        c.advance();
    }
    *index = c.i;
    *frac = c.f;
}

// Computes what SNDKERNEL_cubicpair computes, four outputs a round. The SIMD loop needs a fraction
// with clear low bits, so one scalar output may come first.
void SNDKERNEL_cubicsse(int32_t count, const float* src, float* dst, int32_t* index, uint32_t* frac,
                        int32_t stepInt, uint32_t stepFrac)
{
    Cursor c{*index, *frac, stepInt, stepFrac, true};
    int32_t k = 0;
    // The first advance drops the fraction's low 16 bits; from then on they stay clear, so every step
    // adds the step with its low 16 bits dropped, carry included.
    if (count > 0 && (c.f & 0xFFFFu) != 0)
    {
        dst[k++] = cubicOne(src, c.i, cubicT(c.f));
        c.advance();
    }
    // With the low 16 bits clear, the step's own low bits can never carry: 0x00020000 + 0x00018000
    // is cut to 0x00030000, the same as adding 0x00010000.
    uint64_t p = Position(c.i, c.f);
    const uint64_t step = Position(stepInt, stepFrac & 0xFFFF0000u);
    const __m128 half = _mm_set1_ps(0.5f), two5 = _mm_set1_ps(2.5f), two = _mm_set1_ps(2.0f),
                 three = _mm_set1_ps(3.0f), scale = _mm_set1_ps(1.0f / 65536.0f);
    for (; k + 4 <= count; k += 4)
    {
        const uint64_t q0 = p, q1 = p + step, q2 = p + 2 * step, q3 = p + 3 * step;
        p += 4 * step;
        // Each lane's four neighbours in one load; transposed, the rows are sm, s0, s1, s2.
        __m128 sm = _mm_loadu_ps(src + IndexOf(q0) - 1);
        // Every load starts one sample before the index and covers the four samples that cubicOne
        // reads, no more.
        __m128 s0 = _mm_loadu_ps(src + IndexOf(q1) - 1);
        __m128 s1 = _mm_loadu_ps(src + IndexOf(q2) - 1);
        __m128 s2 = _mm_loadu_ps(src + IndexOf(q3) - 1);
        _MM_TRANSPOSE4_PS(sm, s0, s1, s2);
        // Shifted down to 16 bits, the fractions are small positive numbers, so the signed
        // conversion is exact and matches cubicT.
        const __m128i fr = _mm_setr_epi32(static_cast<int32_t>(static_cast<uint32_t>(q0) >> 16),
                                          static_cast<int32_t>(static_cast<uint32_t>(q1) >> 16),
                                          static_cast<int32_t>(static_cast<uint32_t>(q2) >> 16),
                                          static_cast<int32_t>(static_cast<uint32_t>(q3) >> 16));
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(fr), scale);
        const __m128 tt2 = _mm_mul_ps(t, t);
        // ((s0 + (0.5 t)(s1 - sm)) + (t t)(((sm - 2.5 s0) + 2 s1) - 0.5 s2)) + ((t t t) 0.5)((3 (s0 - s1) -
        // sm) + s2)
        const __m128 a = _mm_mul_ps(_mm_mul_ps(half, t), _mm_sub_ps(s1, sm));
        // The grouping follows cubicOne term by term. Regrouping may look equal but rounds
        // differently, and outputs would then depend on whether the SIMD or the scalar loop made
        // them.
        const __m128 b =
            _mm_mul_ps(tt2, _mm_sub_ps(_mm_add_ps(_mm_sub_ps(sm, _mm_mul_ps(two5, s0)), _mm_mul_ps(two, s1)),
                                       _mm_mul_ps(half, s2)));
        const __m128 cc = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(tt2, t), half),
                                     _mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(s0, s1)), sm), s2));
        _mm_storeu_ps(dst + k, _mm_add_ps(_mm_add_ps(_mm_add_ps(s0, a), b), cc));
    }
    c.i = IndexOf(p);
    c.f = static_cast<uint32_t>(p);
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

// Bit value 2 is tested before 4, so features 6 picks the SSE kernel. Where SSE2 was not compiled
// in, that name leads to the two-lane kernel.
SNDKERNEL SNDKERNEL_choose(bool cubic, uint8_t features)
{
    if (features & 2)
        return cubic ? SNDKERNEL_cubicsse : SNDKERNEL_linearsse;
    if (features & 4)
        return cubic ? SNDKERNEL_cubicpair : SNDKERNEL_linearpair;
    return cubic ? SNDKERNEL_cubic : SNDKERNEL_linear;
}
