// The inverse DCTs: the exact integer product, and the fast separable one the decoder uses, with
// the writing of a block's samples into a picture.
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"

#include <algorithm>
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
// The fast transform works in 16-bit lanes with 32-bit products. Rows first: each row's eight
// outputs come from four multiply-adds of coefficient pairs (even frequencies 0, 2 and 4, 6 give
// the even part, odd ones the odd part), kept with kRowFraction fractional bits. Then the columns,
// eight at a time, again by multiply-adds of row pairs, rounded once at the end. Row coefficients
// are stored in the order 0, 2, 4, 6, 1, 3, 5, 7 so each pair is one 32-bit lane.
constexpr int kRowScale = 16;   // bits of the row constants
constexpr int kColScale = 15;   // bits of the column constants
constexpr int kRowFraction = 5; // fractional bits between the passes
constexpr int kRowShift = kRowScale - kRowFraction;
// The column sums are halved before the even and odd parts meet, so they cannot overflow.
constexpr int kColShift = kRowFraction + kColScale - 1;

struct FastIdctTables
{
    // row[p][n]: for the pair p (0: u = 0, 2; 1: 4, 6; 2: 1, 3; 3: 5, 7), outputs n = 0..3.
    alignas(16) std::int16_t row[4][8];
    // col[p][y]: the pair p of rows (as above) for output rows y = 0..3, repeated in four lanes.
    alignas(16) std::int16_t col[4][4][8];
    FastIdctTables()
    {
        const int pairs[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
        auto basis = [](int k, int n, int scale)
        {
            const double c = k == 0 ? std::sqrt(0.5) : 1.0;
            return static_cast<std::int16_t>(
                std::lround(std::ldexp(c / 2.0 * std::cos((2 * n + 1) * k * kPi / 16.0), scale)));
        };
        for (int p = 0; p < 4; ++p)
            for (int n = 0; n < 4; ++n)
            {
                row[p][2 * n] = basis(pairs[p][0], n, kRowScale);
                row[p][2 * n + 1] = basis(pairs[p][1], n, kRowScale);
                for (int lane = 0; lane < 4; ++lane)
                {
                    col[p][n][2 * lane] = basis(pairs[p][0], n, kColScale);
                    col[p][n][2 * lane + 1] = basis(pairs[p][1], n, kColScale);
                }
            }
    }
};
const FastIdctTables kFast;

inline __m128i Load(const std::int16_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// One row in the stored order to its eight outputs, x = 0..7.
inline __m128i RowPass(__m128i f)
{
    const __m128i r02 = _mm_shuffle_epi32(f, 0x00), r46 = _mm_shuffle_epi32(f, 0x55);
    const __m128i r13 = _mm_shuffle_epi32(f, 0xAA), r57 = _mm_shuffle_epi32(f, 0xFF);
    const __m128i even =
        _mm_add_epi32(_mm_madd_epi16(r02, Load(kFast.row[0])), _mm_madd_epi16(r46, Load(kFast.row[1])));
    const __m128i odd =
        _mm_add_epi32(_mm_madd_epi16(r13, Load(kFast.row[2])), _mm_madd_epi16(r57, Load(kFast.row[3])));
    const __m128i round = _mm_set1_epi32(1 << (kRowShift - 1));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), round), kRowShift);
    const __m128i hi = _mm_srai_epi32(
        _mm_add_epi32(_mm_shuffle_epi32(_mm_sub_epi32(even, odd), _MM_SHUFFLE(0, 1, 2, 3)), round),
        kRowShift);
    return _mm_packs_epi32(lo, hi);
}

// The column pass over the row outputs t[0..7]; rows 4 and 6 (kEvenHigh false) or 5 and 7
// (kOddHigh false) known zero are left out. Gives the output rows, not yet clamped.
template <bool kEvenHigh, bool kOddHigh> inline void ColumnPass(const __m128i t[8], __m128i out[8])
{
    __m128i u[4][2]; // row pairs interleaved, columns 0..3 and 4..7
    u[0][0] = _mm_unpacklo_epi16(t[0], t[2]);
    u[0][1] = _mm_unpackhi_epi16(t[0], t[2]);
    u[2][0] = _mm_unpacklo_epi16(t[1], t[3]);
    u[2][1] = _mm_unpackhi_epi16(t[1], t[3]);
    if constexpr (kEvenHigh)
    {
        u[1][0] = _mm_unpacklo_epi16(t[4], t[6]);
        u[1][1] = _mm_unpackhi_epi16(t[4], t[6]);
    }
    if constexpr (kOddHigh)
    {
        u[3][0] = _mm_unpacklo_epi16(t[5], t[7]);
        u[3][1] = _mm_unpackhi_epi16(t[5], t[7]);
    }
    const __m128i round = _mm_set1_epi32(1 << (kColShift - 1));
    for (int y = 0; y < 4; ++y)
    {
        __m128i top[2], bottom[2];
        for (int h = 0; h < 2; ++h)
        {
            __m128i even = _mm_madd_epi16(u[0][h], Load(kFast.col[0][y]));
            __m128i odd = _mm_madd_epi16(u[2][h], Load(kFast.col[2][y]));
            if constexpr (kEvenHigh)
                even = _mm_add_epi32(even, _mm_madd_epi16(u[1][h], Load(kFast.col[1][y])));
            if constexpr (kOddHigh)
                odd = _mm_add_epi32(odd, _mm_madd_epi16(u[3][h], Load(kFast.col[3][y])));
            even = _mm_add_epi32(_mm_srai_epi32(even, 1), round);
            odd = _mm_srai_epi32(odd, 1);
            top[h] = _mm_srai_epi32(_mm_add_epi32(even, odd), kColShift);
            bottom[h] = _mm_srai_epi32(_mm_sub_epi32(even, odd), kColShift);
        }
        out[y] = _mm_packs_epi32(top[0], top[1]);
        out[7 - y] = _mm_packs_epi32(bottom[0], bottom[1]);
    }
}

// The samples of a block in the stored order with nonzero rows `rows` (bit v for row v); false
// when only the DC coefficient is set (then `dc` holds its sample and `out` is not written).
inline bool Samples(const std::int16_t block[64], unsigned rows, __m128i out[8], int* dc)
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
    for (int v = 0; v < 8; ++v)
        t[v] = rows & (1u << v) ? RowPass(Load(block + 8 * v)) : zero;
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
        const __m128i zero = _mm_setzero_si128();
        for (int r = 0; r < 8; ++r)
            _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * r), zero);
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
        // The samples need no clamping first: saturating sums with the picture give the same bytes.
        for (int r = 0; r < 8; ++r)
        {
            std::uint8_t* d = dst + std::ptrdiff_t(r) * stride;
            __m128i v = out[r];
            if (add)
                v = _mm_adds_epi16(
                    v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
        }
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
