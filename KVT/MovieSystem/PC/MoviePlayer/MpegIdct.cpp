// The inverse DCTs: the exact integer product, and the fast separable one the decoder uses, with
// the writing of a block's samples into a picture.
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
const double kPi = 3.14159265358979323846;

// The transform's basis in 2^15 units: kIdct[k][n] = round(2^15 C(k) / 2 cos((2n + 1) k pi / 16)).
struct IdctBasis
{
    std::int32_t m[8][8];
    IdctBasis()
    {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
            {
                const double c = k == 0 ? std::sqrt(0.5) : 1.0;
                m[k][n] = static_cast<std::int32_t>(
                    std::lround(32768.0 * c / 2.0 * std::cos((2 * n + 1) * k * kPi / 16.0)));
            }
    }
};
const IdctBasis kIdct;

int DcSample(int dc)
{
    return std::clamp((dc + 4) >> 3, -256, 255);
}
} // namespace

void MovMpegIdct(std::int16_t block[64])
{
    bool any = false;
    for (int i = 1; i < 64 && !any; ++i)
        any = block[i] != 0;
    if (!any)
    {
        const int v = DcSample(block[0]);
        for (int i = 0; i < 64; ++i)
            block[i] = static_cast<std::int16_t>(v);
        return;
    }
    // Rows (horizontal frequency u) then columns; 8 fractional bits kept between the passes.
    std::int32_t tmp[64];
    for (int v = 0; v < 8; ++v)
    {
        const std::int16_t* f = block + 8 * v;
        if (!(f[0] | f[1] | f[2] | f[3] | f[4] | f[5] | f[6] | f[7]))
        {
            for (int x = 0; x < 8; ++x)
                tmp[8 * v + x] = 0;
            continue;
        }
        for (int x = 0; x < 8; ++x)
        {
            std::int64_t s = 0;
            for (int u = 0; u < 8; ++u)
                s += std::int64_t(kIdct.m[u][x]) * f[u];
            tmp[8 * v + x] = static_cast<std::int32_t>((s + (1 << 6)) >> 7);
        }
    }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
        {
            std::int64_t s = 0;
            for (int v = 0; v < 8; ++v)
                s += std::int64_t(kIdct.m[v][y]) * tmp[8 * v + x];
            const std::int64_t r = (s + (std::int64_t{1} << 22)) >> 23;
            block[8 * y + x] = static_cast<std::int16_t>(std::clamp<std::int64_t>(r, -256, 255));
        }
}

#if defined(__SSE2__)
namespace
{
// The fast transform works in 16-bit lanes. Rows first: each row's eight outputs come from four
// multiply-adds of coefficient pairs with 32-bit sums (frequencies 0, 2 and 4, 6 give the even part,
// the odd ones the odd part), rounded to kFraction fractional bits. Row coefficients are stored in
// the order 0, 2, 4, 6, 1, 3, 5, 7 so each pair is one 32-bit lane. Row v is also scaled by the
// column factor w[v] (cos(pi/4) for rows 0 and 4, cos(pi/16) for 1 and 7, cos(2pi/16) for 2 and 6,
// cos(3pi/16) for 3 and 5), which leaves the column pass, eight columns at a time, with a
// butterfly and eight rounded 16-bit products by tangents and cos(pi/4).
constexpr int kRowScale = 16; // bits of the row constants
constexpr int kFraction = 4;  // fractional bits between the passes
constexpr int kRowShift = kRowScale - kFraction;

struct FastIdctTables
{
    // row[c][p][n]: the row class c (0: rows 0, 4; 1: rows 1, 7; 2: rows 2, 6; 3: rows 3, 5), the pair
    // p (0: u = 0, 2; 1: 4, 6; 2: 1, 3; 3: 5, 7), outputs n = 0..3.
    alignas(16) std::int16_t row[4][4][8];
    FastIdctTables()
    {
        const int pairs[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
        const double factor[4] = {std::cos(4 * kPi / 16), std::cos(kPi / 16), std::cos(2 * kPi / 16),
                                  std::cos(3 * kPi / 16)};
        for (int c = 0; c < 4; ++c)
            for (int p = 0; p < 4; ++p)
                for (int n = 0; n < 4; ++n)
                    for (int j = 0; j < 2; ++j)
                    {
                        const int k = pairs[p][j];
                        const double b = (k == 0 ? std::sqrt(0.5) : 1.0) / 2.0 *
                                         std::cos((2 * n + 1) * k * kPi / 16.0) * factor[c];
                        row[c][p][2 * n + j] =
                            static_cast<std::int16_t>(std::lround(std::ldexp(b, kRowScale)));
                    }
    }
};
const FastIdctTables kFast;

inline __m128i Load(const std::int16_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

constexpr int kRowClass[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Row V in the stored order to its eight outputs, x = 0..7, scaled by w[V].
template <int V> inline __m128i RowPass(__m128i f)
{
    const std::int16_t(*k)[8] = kFast.row[kRowClass[V]];
    const __m128i r02 = _mm_shuffle_epi32(f, 0x00), r46 = _mm_shuffle_epi32(f, 0x55);
    const __m128i r13 = _mm_shuffle_epi32(f, 0xAA), r57 = _mm_shuffle_epi32(f, 0xFF);
    const __m128i even = _mm_add_epi32(_mm_madd_epi16(r02, Load(k[0])), _mm_madd_epi16(r46, Load(k[1])));
    const __m128i odd = _mm_add_epi32(_mm_madd_epi16(r13, Load(k[2])), _mm_madd_epi16(r57, Load(k[3])));
    // Row 0 feeds every output with gain 1: truncating it, rather than rounding, takes away the bias
    // of rounding the column sums, which are whole numbers, half up at the end.
    const __m128i round = _mm_set1_epi32(V == 0 ? 0 : 1 << (kRowShift - 1));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), round), kRowShift);
    const __m128i hi = _mm_srai_epi32(
        _mm_add_epi32(_mm_shuffle_epi32(_mm_sub_epi32(even, odd), _MM_SHUFFLE(0, 1, 2, 3)), round),
        kRowShift);
    return _mm_packs_epi32(lo, hi);
}

// round(a k / 2^16), half up: the high product plus the top bit of the low one.
inline __m128i MulRound(__m128i a, __m128i k)
{
    return _mm_add_epi16(_mm_mulhi_epi16(a, k), _mm_srli_epi16(_mm_mullo_epi16(a, k), 15));
}
// a tan(pi/16), a tan(2pi/16), a tan(3pi/16), a cos(pi/4); the last two as a + a (k - 1).
inline __m128i Tan1(__m128i a)
{
    return MulRound(a, _mm_set1_epi16(13036));
}
inline __m128i Tan2(__m128i a)
{
    return MulRound(a, _mm_set1_epi16(27146));
}
inline __m128i Tan3(__m128i a)
{
    return _mm_adds_epi16(a, MulRound(a, _mm_set1_epi16(43790 - 65536)));
}
inline __m128i Cos4(__m128i a)
{
    return _mm_adds_epi16(a, MulRound(a, _mm_set1_epi16(46341 - 65536)));
}

// The column pass over the scaled row outputs t[0..7], eight columns at once; rows 4 and 6
// (kEvenHigh false) or 5 and 7 (kOddHigh false) known zero are left out. Gives the output rows, not
// yet clamped; sums saturate, so a block far outside the sample range stays at its end of it.
template <bool kEvenHigh, bool kOddHigh> inline void ColumnPass(const __m128i t[8], __m128i out[8])
{
    const __m128i y0 = _mm_add_epi16(t[0], _mm_set1_epi16(1 << kFraction)); // the final rounding
    __m128i a0 = y0, a1 = y0, b0 = t[2], b1 = Tan2(t[2]);
    __m128i p = t[1], r = Tan1(t[1]), q = t[3], s = Tan3(t[3]);
    if constexpr (kEvenHigh)
    {
        a0 = _mm_adds_epi16(y0, t[4]);
        a1 = _mm_subs_epi16(y0, t[4]);
        b0 = _mm_adds_epi16(b0, Tan2(t[6]));
        b1 = _mm_subs_epi16(b1, t[6]);
    }
    if constexpr (kOddHigh)
    {
        p = _mm_adds_epi16(p, Tan1(t[7]));
        r = _mm_subs_epi16(r, t[7]);
        q = _mm_adds_epi16(q, Tan3(t[5]));
        s = _mm_subs_epi16(s, t[5]);
    }
    const __m128i e0 = _mm_adds_epi16(a0, b0), e3 = _mm_subs_epi16(a0, b0);
    const __m128i e1 = _mm_adds_epi16(a1, b1), e2 = _mm_subs_epi16(a1, b1);
    const __m128i o0 = _mm_adds_epi16(p, q), o3 = _mm_subs_epi16(r, s);
    const __m128i u = Cos4(_mm_subs_epi16(p, q)), w = Cos4(_mm_adds_epi16(r, s));
    const __m128i o1 = _mm_adds_epi16(u, w), o2 = _mm_subs_epi16(u, w);
    constexpr int kShift = kFraction + 1;
    out[0] = _mm_srai_epi16(_mm_adds_epi16(e0, o0), kShift);
    out[7] = _mm_srai_epi16(_mm_subs_epi16(e0, o0), kShift);
    out[1] = _mm_srai_epi16(_mm_adds_epi16(e1, o1), kShift);
    out[6] = _mm_srai_epi16(_mm_subs_epi16(e1, o1), kShift);
    out[2] = _mm_srai_epi16(_mm_adds_epi16(e2, o2), kShift);
    out[5] = _mm_srai_epi16(_mm_subs_epi16(e2, o2), kShift);
    out[3] = _mm_srai_epi16(_mm_adds_epi16(e3, o3), kShift);
    out[4] = _mm_srai_epi16(_mm_subs_epi16(e3, o3), kShift);
}

// The samples of a block in the stored order with nonzero rows `rows` (bit v for row v); false
// when only the DC coefficient is set (then `dc` holds its sample and `out` is not written).
[[gnu::always_inline]] inline bool Samples(const std::int16_t block[64], unsigned rows, __m128i out[8],
                                           int* dc)
{
    const __m128i zero = _mm_setzero_si128();
    if (rows <= 1)
    {
        const __m128i r0 = Load(block);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_si128(r0, 2), zero)) == 0xFFFF)
        {
            *dc = DcSample(block[0]);
            return false;
        }
    }
    __m128i t[8];
    t[0] = rows & 0x01 ? RowPass<0>(Load(block)) : zero;
    t[1] = rows & 0x02 ? RowPass<1>(Load(block + 8)) : zero;
    t[2] = rows & 0x04 ? RowPass<2>(Load(block + 16)) : zero;
    t[3] = rows & 0x08 ? RowPass<3>(Load(block + 24)) : zero;
    t[4] = rows & 0x10 ? RowPass<4>(Load(block + 32)) : zero;
    t[5] = rows & 0x20 ? RowPass<5>(Load(block + 40)) : zero;
    t[6] = rows & 0x40 ? RowPass<6>(Load(block + 48)) : zero;
    t[7] = rows & 0x80 ? RowPass<7>(Load(block + 56)) : zero;
    const bool evenHigh = rows & 0x50, oddHigh = rows & 0xA0;
    if (evenHigh && oddHigh)
        ColumnPass<true, true>(t, out);
    else if (evenHigh)
        ColumnPass<true, false>(t, out);
    else if (oddHigh)
        ColumnPass<false, true>(t, out);
    else
        ColumnPass<false, false>(t, out);
    return true;
}

// Writes (or adds to the picture) the samples of a block two rows at a time. They need no clamping
// first: saturating sums with the picture and the saturating pack give the clamped bytes.
template <bool kAdd> inline void PutRows(const __m128i out[8], std::uint8_t* dst, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2)
    {
        std::uint8_t* d0 = dst + std::ptrdiff_t(r) * stride;
        std::uint8_t* d1 = d0 + stride;
        __m128i a = out[r], b = out[r + 1];
        if constexpr (kAdd)
        {
            a = _mm_adds_epi16(
                a, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d0)), zero));
            b = _mm_adds_epi16(
                b, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d1)), zero));
        }
        const __m128i bytes = _mm_packus_epi16(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d0), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d1), _mm_unpackhi_epi64(bytes, bytes));
    }
}
} // namespace
#endif

void MovMpegIdctFast(std::int16_t block[64])
{
#if defined(__SSE2__)
    alignas(16) std::int16_t stored[64];
    unsigned rows = 0;
    for (int i = 0; i < 64; ++i)
    {
        stored[(i & ~7) | kMpegIdctSlot[i & 7]] = block[i];
        if (block[i])
            rows |= 1u << (i >> 3);
    }
    __m128i out[8];
    int dc = 0;
    if (!Samples(stored, rows, out, &dc))
    {
        for (int i = 0; i < 64; ++i)
            block[i] = static_cast<std::int16_t>(dc);
        return;
    }
    const __m128i low = _mm_set1_epi16(-256), high = _mm_set1_epi16(255);
    for (int y = 0; y < 8; ++y)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * y),
                         _mm_min_epi16(_mm_max_epi16(out[y], low), high));
#else
    MovMpegIdct(block);
#endif
}

bool MpegIdctStoredOrder()
{
#if defined(__SSE2__)
    return MpegKernels().fastIdct && MpegKernels().simd;
#else
    return false;
#endif
}

void MpegIdctPut(std::int16_t block[64], unsigned rows, std::uint8_t* dst, int stride, bool add,
                 const std::uint8_t* clip)
{
#if defined(__SSE2__)
    if (MpegIdctStoredOrder())
    {
        __m128i out[8];
        int dc = 0;
        const bool full = Samples(block, rows, out, &dc);
        // Only the rows that may hold coefficients need clearing.
        const __m128i zero = _mm_setzero_si128();
        for (unsigned m = rows | 1u; m != 0; m &= m - 1)
            _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * std::countr_zero(m)), zero);
        if (!full)
        {
            // Every sample is dc: added with unsigned saturation on either side of zero.
            const __m128i up = _mm_set1_epi8(static_cast<char>(std::clamp(dc, 0, 255)));
            const __m128i down = _mm_set1_epi8(static_cast<char>(std::clamp(-dc, 0, 255)));
            for (int r = 0; r < 8; ++r)
            {
                std::uint8_t* d = dst + std::ptrdiff_t(r) * stride;
                __m128i v = up;
                if (add)
                    v = _mm_subs_epu8(_mm_adds_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), up),
                                      down);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
            }
            return;
        }
        if (add)
            PutRows<true>(out, dst, stride);
        else
            PutRows<false>(out, dst, stride);
        return;
    }
#endif
    (void)rows;
    if (MpegKernels().fastIdct)
        MovMpegIdctFast(block);
    else
        MovMpegIdct(block);
    for (int r = 0; r < 8; ++r)
    {
        std::uint8_t* d = dst + std::ptrdiff_t(r) * stride;
        const std::int16_t* b = block + 8 * r;
        for (int c = 0; c < 8; ++c)
            d[c] = clip[add ? d[c] + b[c] : b[c]];
    }
    std::memset(block, 0, 64 * sizeof block[0]);
}
