#include "Platform/MacroblockIdct.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int W1 = 2841; // 2048 sqrt(2) cos(1 pi / 16)
constexpr int W2 = 2676;
constexpr int W3 = 2408;
constexpr int W5 = 1609;
constexpr int W6 = 1108;
constexpr int W7 = 565;

// A row pass output kept in an int (far beyond what the column pass can still clip usefully).
int Narrow(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
}

int Clip(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, -256, 255));
}

// The rows keep the reference's shortcut for rows whose AC terms are all zero (it gives the same
// values as the full pass).
void IdctRow(int* b)
{
    std::int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (!((x1 = std::int64_t{b[4]} * 2048) | (x2 = b[6]) | (x3 = b[2]) | (x4 = b[1]) | (x5 = b[7]) |
          (x6 = b[5]) | (x7 = b[3])))
    {
        const int v = b[0] * 8;
        for (int i = 0; i < 8; ++i)
            b[i] = v;
        return;
    }
    x0 = std::int64_t{b[0]} * 2048 + 128;
    x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    b[0] = Narrow((x7 + x1) >> 8);
    b[1] = Narrow((x3 + x2) >> 8);
    b[2] = Narrow((x0 + x4) >> 8);
    b[3] = Narrow((x8 + x6) >> 8);
    b[4] = Narrow((x8 - x6) >> 8);
    b[5] = Narrow((x0 - x4) >> 8);
    b[6] = Narrow((x3 - x2) >> 8);
    b[7] = Narrow((x7 - x1) >> 8);
}

void IdctColumn(int* b)
{
    std::int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (!((x1 = std::int64_t{b[8 * 4]} * 256) | (x2 = b[8 * 6]) | (x3 = b[8 * 2]) | (x4 = b[8 * 1]) |
          (x5 = b[8 * 7]) | (x6 = b[8 * 5]) | (x7 = b[8 * 3])))
    {
        const int v = Clip((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i)
            b[8 * i] = v;
        return;
    }
    x0 = std::int64_t{b[0]} * 256 + 8192;
    x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    b[8 * 0] = Clip((x7 + x1) >> 14);
    b[8 * 1] = Clip((x3 + x2) >> 14);
    b[8 * 2] = Clip((x0 + x4) >> 14);
    b[8 * 3] = Clip((x8 + x6) >> 14);
    b[8 * 4] = Clip((x8 - x6) >> 14);
    b[8 * 5] = Clip((x0 - x4) >> 14);
    b[8 * 6] = Clip((x3 - x2) >> 14);
    b[8 * 7] = Clip((x7 - x1) >> 14);
}

#if defined(__SSE2__)
// The vector transform keeps the reference's integer steps exactly, in 32-bit lanes. With
// coefficients within -2048..2047 every row output lies within -122425..122425 (the largest sum of
// |weights| of an output is 15303 x 2048 / 256), so every product and sum of both passes fits in 32
// bits (the largest, 4017 x and 2408 x of row outputs, stays under 1.1 x 10^9), except 181 times
// the odd butterflies: that one is split as below.
//
// The row pass works on four rows at once (lanes are rows, the input being in column order), its
// products of coefficient pairs by one multiply-add each; the column pass on four columns at once
// after a transpose.

// The pair (a, b) of 16-bit constants for _mm_madd_epi16 against (first, second) lanes.
inline __m128i Pair(int a, int b)
{
    return _mm_set1_epi32(
        static_cast<int>((static_cast<std::uint32_t>(b) << 16) | static_cast<std::uint16_t>(a)));
}

// a x k in 32-bit lanes for 0 <= k < 65536, modulo 2^32 (exact where the product fits).
inline __m128i MulK(__m128i a, int k)
{
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    return _mm_add_epi32(_mm_mullo_epi16(a, kk), _mm_slli_epi32(_mm_mulhi_epu16(a, kk), 16));
}

// (181 s + 128) >> 8 without forming 181 s: with s = 256 q + r, 0 <= r < 256, it is
// 181 q + ((181 r + 128) >> 8).
inline __m128i Times181(__m128i s)
{
    const __m128i q = _mm_srai_epi32(s, 8);
    const __m128i r = _mm_and_si128(s, _mm_set1_epi32(255));
    const __m128i low =
        _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi16(r, _mm_set1_epi32(181)), _mm_set1_epi32(128)), 8);
    return _mm_add_epi32(MulK(q, 181), low);
}

// The butterflies both passes end with, from the first stage's even terms x8, x0 (the DC side), x3,
// x2 and odd terms x4..x7 to the eight outputs, shifted right by kShift.
template <int kShift>
inline void LastStage(__m128i x0, __m128i x2, __m128i x3, __m128i x4, __m128i x5, __m128i x6, __m128i x7,
                      __m128i x8, __m128i out[8])
{
    const __m128i x1 = _mm_add_epi32(x4, x6);
    x4 = _mm_sub_epi32(x4, x6);
    x6 = _mm_add_epi32(x5, x7);
    x5 = _mm_sub_epi32(x5, x7);
    x7 = _mm_add_epi32(x8, x3);
    x8 = _mm_sub_epi32(x8, x3);
    x3 = _mm_add_epi32(x0, x2);
    x0 = _mm_sub_epi32(x0, x2);
    x2 = Times181(_mm_add_epi32(x4, x5));
    x4 = Times181(_mm_sub_epi32(x4, x5));
    out[0] = _mm_srai_epi32(_mm_add_epi32(x7, x1), kShift);
    out[1] = _mm_srai_epi32(_mm_add_epi32(x3, x2), kShift);
    out[2] = _mm_srai_epi32(_mm_add_epi32(x0, x4), kShift);
    out[3] = _mm_srai_epi32(_mm_add_epi32(x8, x6), kShift);
    out[4] = _mm_srai_epi32(_mm_sub_epi32(x8, x6), kShift);
    out[5] = _mm_srai_epi32(_mm_sub_epi32(x0, x4), kShift);
    out[6] = _mm_srai_epi32(_mm_sub_epi32(x3, x2), kShift);
    out[7] = _mm_srai_epi32(_mm_sub_epi32(x7, x1), kShift);
}

// The row pass of four rows: c[u] holds coefficient u of the four rows as 16-bit pairs with u's
// partner (c04: 0 and 4, c26: 2 and 6, c17: 1 and 7, c53: 5 and 3); out[x] the outputs at column x.
inline void RowPass(__m128i c04, __m128i c26, __m128i c17, __m128i c53, __m128i out[8])
{
    // The reference's first stage, each output a sum of two products: x8, x0 = 2048 (b0 +- b4) + 128;
    // x2 = W6 b2 - W2 b6, x3 = W2 b2 + W6 b6; x4 = W1 b1 + W7 b7, x5 = W7 b1 - W1 b7;
    // x6 = W5 b5 + W3 b3, x7 = W3 b5 - W5 b3.
    const __m128i round = _mm_set1_epi32(128);
    __m128i x8 = _mm_add_epi32(_mm_madd_epi16(c04, Pair(2048, 2048)), round);
    __m128i x0 = _mm_add_epi32(_mm_madd_epi16(c04, Pair(2048, -2048)), round);
    __m128i x2 = _mm_madd_epi16(c26, Pair(W6, -W2));
    __m128i x3 = _mm_madd_epi16(c26, Pair(W2, W6));
    __m128i x4 = _mm_madd_epi16(c17, Pair(W1, W7));
    __m128i x5 = _mm_madd_epi16(c17, Pair(W7, -W1));
    __m128i x6 = _mm_madd_epi16(c53, Pair(W5, W3));
    __m128i x7 = _mm_madd_epi16(c53, Pair(W3, -W5));
    LastStage<8>(x0, x2, x3, x4, x5, x6, x7, x8, out);
}

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// The column pass of four columns: r[k] the row outputs of row k; the results (not yet clipped)
// replace them, r[y] for output row y. kHigh false: rows 4..7 are known zero.
template <bool kHigh> inline void ColumnPass(__m128i r[8])
{
    const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi32(4);
    const __m128i r4 = kHigh ? r[4] : zero, r5 = kHigh ? r[5] : zero;
    const __m128i r6 = kHigh ? r[6] : zero, r7 = kHigh ? r[7] : zero;
    __m128i x0 = _mm_add_epi32(_mm_slli_epi32(r[0], 8), _mm_set1_epi32(8192));
    __m128i x1 = _mm_slli_epi32(r4, 8);
    __m128i x8 = _mm_add_epi32(MulK(kHigh ? _mm_add_epi32(r[1], r7) : r[1], W7), four);
    __m128i x4 = _mm_srai_epi32(_mm_add_epi32(x8, MulK(r[1], W1 - W7)), 3);
    __m128i x5 = kHigh ? _mm_srai_epi32(_mm_sub_epi32(x8, MulK(r7, W1 + W7)), 3) : _mm_srai_epi32(x8, 3);
    x8 = _mm_add_epi32(MulK(kHigh ? _mm_add_epi32(r5, r[3]) : r[3], W3), four);
    __m128i x6 = kHigh ? _mm_srai_epi32(_mm_sub_epi32(x8, MulK(r5, W3 - W5)), 3) : _mm_srai_epi32(x8, 3);
    __m128i x7 = _mm_srai_epi32(_mm_sub_epi32(x8, MulK(r[3], W3 + W5)), 3);
    x8 = _mm_add_epi32(x0, x1);
    x0 = _mm_sub_epi32(x0, x1);
    x1 = _mm_add_epi32(MulK(kHigh ? _mm_add_epi32(r[2], r6) : r[2], W6), four);
    __m128i x2 = kHigh ? _mm_srai_epi32(_mm_sub_epi32(x1, MulK(r6, W2 + W6)), 3) : _mm_srai_epi32(x1, 3);
    __m128i x3 = _mm_srai_epi32(_mm_add_epi32(x1, MulK(r[2], W2 - W6)), 3);
    LastStage<14>(x0, x2, x3, x4, x5, x6, x7, x8, r);
}

template <bool kHigh> void TransformVector(const std::int16_t columns[64], std::int16_t samples[64])
{
    auto load = [&](int u) { return _mm_load_si128(reinterpret_cast<const __m128i*>(columns + 8 * u)); };
    const __m128i c0 = load(0), c1 = load(1), c2 = load(2), c3 = load(3);
    const __m128i c4 = load(4), c5 = load(5), c6 = load(6), c7 = load(7);
    // row[h][x]: output x of rows 4h..4h+3.
    __m128i row[2][8];
    RowPass(_mm_unpacklo_epi16(c0, c4), _mm_unpacklo_epi16(c2, c6), _mm_unpacklo_epi16(c1, c7),
            _mm_unpacklo_epi16(c5, c3), row[0]);
    if constexpr (kHigh)
        RowPass(_mm_unpackhi_epi16(c0, c4), _mm_unpackhi_epi16(c2, c6), _mm_unpackhi_epi16(c1, c7),
                _mm_unpackhi_epi16(c5, c3), row[1]);
    // col[g][k]: row k's outputs at columns 4g..4g+3.
    __m128i col[2][8];
    if constexpr (!kHigh)
        for (int g = 0; g < 2; ++g)
            for (int k = 4; k < 8; ++k)
                col[g][k] = _mm_setzero_si128();
    for (int g = 0; g < 2; ++g)
    {
        for (int h = 0; h < (kHigh ? 2 : 1); ++h)
        {
            __m128i a = row[h][4 * g], b = row[h][4 * g + 1], c = row[h][4 * g + 2], d = row[h][4 * g + 3];
            Transpose4(a, b, c, d);
            col[g][4 * h] = a;
            col[g][4 * h + 1] = b;
            col[g][4 * h + 2] = c;
            col[g][4 * h + 3] = d;
        }
        ColumnPass<kHigh>(col[g]);
    }
    const __m128i low = _mm_set1_epi16(-256), high = _mm_set1_epi16(255);
    for (int y = 0; y < 8; ++y)
    {
        const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(col[0][y], col[1][y]), low), high);
        _mm_store_si128(reinterpret_cast<__m128i*>(samples + 8 * y), v);
    }
}
#endif

} // namespace

namespace MacroblockIdct
{

void Reference(int block[64])
{
    for (int r = 0; r < 8; ++r)
        IdctRow(block + 8 * r);
    for (int c = 0; c < 8; ++c)
        IdctColumn(block + c);
}

void Transform(const std::int16_t columns[64], unsigned rows, std::int16_t samples[64])
{
#if defined(__SSE2__)
    if (rows & 0xF0)
        TransformVector<true>(columns, samples);
    else
        TransformVector<false>(columns, samples);
#else
    (void)rows;
    int block[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            block[8 * r + c] = columns[8 * c + r];
    Reference(block);
    for (int i = 0; i < 64; ++i)
        samples[i] = static_cast<std::int16_t>(block[i]);
#endif
}

} // namespace MacroblockIdct
