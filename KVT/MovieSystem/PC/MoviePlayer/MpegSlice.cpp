// Slices, macroblocks, motion compensation, inverse quantisation and the inverse DCT.
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"

#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr int kMotionField = 1, kMotionFrame = 2, kMotionDualPrime = 3; // frame pictures
constexpr int kMotion16x8 = 2;                                          // field pictures

// The transform's basis in 2^15 units: kIdct[k][n] = round(2^15 C(k) / 2 cos((2n + 1) k pi / 16)).
struct IdctBasis
{
    std::int32_t m[8][8];
    IdctBasis()
    {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
            {
                const double c = k == 0 ? std::sqrt(0.5) : 1.0;
                m[k][n] = static_cast<std::int32_t>(
                    std::lround(32768.0 * c / 2.0 * std::cos((2 * n + 1) * k * pi / 16.0)));
            }
    }
};
const IdctBasis kIdct;

// A view of a plane: a frame, or one field of it (every other row).
struct View
{
    std::uint8_t* base;
    int stride;
    int width, height;
};

View FrameView(const MpegStore& s, int c)
{
    const MpegState& g = MpegGlobal();
    const int w = c == 0 ? g.info.codedWidth : g.chromaWidth;
    const int h = c == 0 ? g.info.codedHeight : g.chromaHeight;
    return View{s.plane[c], w, w, h};
}

View FieldView(const MpegStore& s, int c, int parity) // parity 0 top, 1 bottom
{
    View v = FrameView(s, c);
    v.base += parity * v.width;
    v.stride *= 2;
    v.height /= 2;
    return v;
}

#if defined(__SSE2__)
// w bytes (16 or 8) of a row.
template <int W> inline __m128i LoadRow(const std::uint8_t* p)
{
    if constexpr (W == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int W> inline void StoreRow(std::uint8_t* p, __m128i v)
{
    if constexpr (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 on bytes, exactly, through 16-bit lanes.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2),
                            _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

// One block whose reads all lie inside the reference: the half-pel case and the averaging with the
// destination are chosen once for the block. _mm_avg_epu8 is (a + b + 1) >> 1.
template <int W, int FX, int FY, bool AVG>
void PredictRows(const std::uint8_t* s0, int refStride, std::uint8_t* d, int dstStride, int h)
{
    for (int r = 0; r < h; ++r, s0 += refStride, d += dstStride)
    {
        __m128i p;
        if constexpr (!FX && !FY)
            p = LoadRow<W>(s0);
        else if constexpr (FX && !FY)
            p = _mm_avg_epu8(LoadRow<W>(s0), LoadRow<W>(s0 + 1));
        else if constexpr (!FX && FY)
            p = _mm_avg_epu8(LoadRow<W>(s0), LoadRow<W>(s0 + refStride));
        else
            p = Average4(LoadRow<W>(s0), LoadRow<W>(s0 + 1), LoadRow<W>(s0 + refStride),
                         LoadRow<W>(s0 + refStride + 1));
        if constexpr (AVG)
            p = _mm_avg_epu8(LoadRow<W>(d), p);
        StoreRow<W>(d, p);
    }
}

using RowsFn = void (*)(const std::uint8_t*, int, std::uint8_t*, int, int);
template <int W>
constexpr RowsFn kRows[8] = {PredictRows<W, 0, 0, false>, PredictRows<W, 1, 0, false>,
                             PredictRows<W, 0, 1, false>, PredictRows<W, 1, 1, false>,
                             PredictRows<W, 0, 0, true>,  PredictRows<W, 1, 0, true>,
                             PredictRows<W, 0, 1, true>,  PredictRows<W, 1, 1, true>};
#endif

// Predicts a w x h block at (x, y) of the destination from `ref` with a half-pel vector (dx, dy); reads
// outside the reference are clamped to its edge. With `average` the result is averaged with what the
// destination holds.
void Predict(const View& ref, std::uint8_t* dst, int dstStride, int x, int y, int w, int h, int dx, int dy,
             bool average)
{
    const int ix = x + (dx >> 1), iy = y + (dy >> 1);
    const int fx = dx & 1, fy = dy & 1;
    const bool inside = ix >= 0 && iy >= 0 && ix + w + fx <= ref.width && iy + h + fy <= ref.height;
#if defined(__SSE2__)
    if (inside && MpegKernels().simd && (w == 16 || w == 8))
    {
        const std::uint8_t* s0 = ref.base + std::ptrdiff_t(iy) * ref.stride + ix;
        const int which = fx + 2 * fy + 4 * (average ? 1 : 0);
        (w == 16 ? kRows<16> : kRows<8>)[which](s0, ref.stride, dst, dstStride, h);
        return;
    }
#endif
    for (int r = 0; r < h; ++r)
    {
        std::uint8_t* d = dst + std::ptrdiff_t(r) * dstStride;
        if (inside)
        {
            const std::uint8_t* s0 = ref.base + std::ptrdiff_t(iy + r) * ref.stride + ix;
            const std::uint8_t* s1 = s0 + (fy ? ref.stride : 0);
            for (int c = 0; c < w; ++c)
            {
                int p;
                if (!fx && !fy)
                    p = s0[c];
                else if (fx && !fy)
                    p = (s0[c] + s0[c + 1] + 1) >> 1;
                else if (!fx && fy)
                    p = (s0[c] + s1[c] + 1) >> 1;
                else
                    p = (s0[c] + s0[c + 1] + s1[c] + s1[c + 1] + 2) >> 2;
                d[c] = static_cast<std::uint8_t>(average ? (d[c] + p + 1) >> 1 : p);
            }
        }
        else
        {
            auto at = [&](int px, int py)
            {
                px = std::clamp(px, 0, ref.width - 1);
                py = std::clamp(py, 0, ref.height - 1);
                return int(ref.base[std::ptrdiff_t(py) * ref.stride + px]);
            };
            for (int c = 0; c < w; ++c)
            {
                const int px = ix + c, py = iy + r;
                int p;
                if (!fx && !fy)
                    p = at(px, py);
                else if (fx && !fy)
                    p = (at(px, py) + at(px + 1, py) + 1) >> 1;
                else if (!fx && fy)
                    p = (at(px, py) + at(px, py + 1) + 1) >> 1;
                else
                    p = (at(px, py) + at(px + 1, py) + at(px, py + 1) + at(px + 1, py + 1) + 2) >> 2;
                d[c] = static_cast<std::uint8_t>(average ? (d[c] + p + 1) >> 1 : p);
            }
        }
    }
}

// Chroma vectors of 4:2:0: halved, truncating towards zero.
inline int Half(int v)
{
    return v / 2;
}

struct Slice
{
    MovieByteBits& bits;
    MpegStore& cur;
    MpegState& g;
    int quantiserScale = 0; // quantiser_scale (MPEG-2 value; MPEG-1 codes doubled)
    int dcPred[3] = {0, 0, 0};
    int pmv[2][2][2] = {}; // [r][s][t]
    // The last macroblock's prediction (for skipped macroblocks of B pictures).
    int lastType = 0;
    int lastMotionType = kMotionFrame;
    int mv[2][2][2] = {}; // vectors in use [r][s][t] (half-pel; field vertical in field units)
    int mvfs[2][2] = {};  // motion_vertical_field_select [r][s]
    int dmv[2] = {0, 0};  // dmvector
    alignas(16) std::int16_t block[64];

    Slice(MovieByteBits& b, MpegStore& c) : bits(b), cur(c), g(MpegGlobal()) {}

    void ResetDc()
    {
        const int v = 1 << (7 + g.intraDcPrecision);
        dcPred[0] = dcPred[1] = dcPred[2] = v;
    }
    void ResetPmv() { std::memset(pmv, 0, sizeof pmv); }

    int QuantFromCode(int code) const
    {
        if (!g.info.mpeg2)
            return code * 2;
        return g.qScaleType ? kMovNonLinearQuant[code] : code * 2;
    }

    // One motion vector component's delta from its codes; false on an invalid code.
    bool MotionDelta(int fCode, int* delta)
    {
        const MovieVlcTables& t = MovieVlcs();
        int code = 0;
        if (!t.motionCode.Read(bits, &code))
            return false;
        if (code != 0 && bits.Get1())
            code = -code;
        const int rSize = std::clamp(fCode, 1, 9) - 1;
        if (rSize == 0 || code == 0)
        {
            *delta = code;
            return true;
        }
        const int residual = static_cast<int>(bits.Get(rSize));
        const int d = ((std::abs(code) - 1) << rSize) + residual + 1;
        *delta = code < 0 ? -d : d;
        return true;
    }

    int Wrap(int v, int fCode) const
    {
        const int rSize = std::clamp(fCode, 1, 9) - 1;
        const int f = 1 << rSize, low = -16 * f, high = 16 * f - 1, range = 32 * f;
        if (v < low)
            v += range;
        if (v > high)
            v -= range;
        return v;
    }

    // motion_vector(r, s); `fieldInFrame` halves the vertical predictor (field vectors of frame pictures).
    bool MotionVector(int r, int s, bool fieldInFrame, bool dualPrime)
    {
        const MovieVlcTables& t = MovieVlcs();
        for (int c = 0; c < 2; ++c)
        {
            const int fc = g.fCode[s][c];
            int delta = 0;
            if (!MotionDelta(fc, &delta))
                return false;
            if (dualPrime)
            {
                if (!t.dmvector.Read(bits, &dmv[c]))
                    return false;
            }
            const bool halve = fieldInFrame && c == 1;
            int pred = halve ? pmv[r][s][c] >> 1 : pmv[r][s][c];
            int v = Wrap(pred + delta, fc);
            pmv[r][s][c] = halve ? v * 2 : v;
            // MPEG-1 full-pel vectors are in whole pixels; predictions use half-pel units.
            mv[r][s][c] = (!g.info.mpeg2 && g.fullPel[s]) ? v * 2 : v;
        }
        return true;
    }

    // motion_vectors(s) for a motion type.
    bool MotionVectors(int s, int motionType)
    {
        const bool frame = g.pictureStructure == kMpegFrame;
        int count = 1;
        bool fieldFormat = !frame, dual = false;
        if (frame)
        {
            if (motionType == kMotionField)
                count = 2, fieldFormat = true;
            else if (motionType == kMotionDualPrime)
                fieldFormat = true, dual = true;
        }
        else
        {
            if (motionType == kMotion16x8)
                count = 2;
            else if (motionType == kMotionDualPrime)
                dual = true;
        }
        if (count == 1)
        {
            if (fieldFormat && !dual)
                mvfs[0][s] = static_cast<int>(bits.Get1());
            if (!MotionVector(0, s, frame && fieldFormat, dual))
                return false;
            pmv[1][s][0] = pmv[0][s][0];
            pmv[1][s][1] = pmv[0][s][1];
            return true;
        }
        mvfs[0][s] = static_cast<int>(bits.Get1());
        if (!MotionVector(0, s, frame, false))
            return false;
        mvfs[1][s] = static_cast<int>(bits.Get1());
        return MotionVector(1, s, frame, false);
    }

    // The reference field of a field picture for direction s and field select `sel`.
    const MpegStore& FieldRef(int s, int sel) const
    {
        const int parity = g.pictureStructure == kMpegBottomField ? 1 : 0;
        if (s == 0 && g.pictureType == kMpegP && g.secondField && sel != parity)
            return cur; // the first field of this frame
        return s == 0 ? g.forward : g.backward;
    }

    // Forms the prediction of the macroblock at (mbx, mby) into the current picture.
    void Prediction(int mbx, int mby, int type, int motionType)
    {
        const bool frame = g.pictureStructure == kMpegFrame;
        const int parity = g.pictureStructure == kMpegBottomField ? 1 : 0;
        bool averaged = false;
        for (int s = 0; s < 2; ++s)
        {
            if (!(type & (s == 0 ? kMbForward : kMbBackward)))
                continue;
            const MpegStore& ref = s == 0 ? g.forward : g.backward;
            const bool avg = averaged;
            for (int c = 0; c < 3; ++c)
            {
                const int bw = c == 0 ? 16 : 8; // block width
                const int x = mbx * bw;
                if (frame)
                {
                    const View dst = FrameView(cur, c);
                    std::uint8_t* d = dst.base + std::ptrdiff_t(mby * bw) * dst.stride + x;
                    if (motionType == kMotionFrame)
                    {
                        const int dx = c ? Half(mv[0][s][0]) : mv[0][s][0];
                        const int dy = c ? Half(mv[0][s][1]) : mv[0][s][1];
                        Predict(FrameView(ref, c), d, dst.stride, x, mby * bw, bw, bw, dx, dy, avg);
                    }
                    else if (motionType == kMotionField)
                    {
                        for (int f = 0; f < 2; ++f) // f: the destination field (top, bottom)
                        {
                            const int dx = c ? Half(mv[f][s][0]) : mv[f][s][0];
                            const int dy = c ? Half(mv[f][s][1]) : mv[f][s][1];
                            Predict(FieldView(ref, c, mvfs[f][s]), d + f * dst.stride, dst.stride * 2, x,
                                    mby * bw / 2, bw, bw / 2, dx, dy, avg);
                        }
                    }
                    else // dual prime, forward only
                    {
                        int dmvs[2][2];
                        DualPrimeVectors(dmvs);
                        for (int f = 0; f < 2; ++f)
                        {
                            const int dx = c ? Half(mv[0][0][0]) : mv[0][0][0];
                            const int dy = c ? Half(mv[0][0][1]) : mv[0][0][1];
                            const int ex = c ? Half(dmvs[f][0]) : dmvs[f][0];
                            const int ey = c ? Half(dmvs[f][1]) : dmvs[f][1];
                            std::uint8_t* df = d + f * dst.stride;
                            Predict(FieldView(ref, c, f), df, dst.stride * 2, x, mby * bw / 2, bw, bw / 2, dx,
                                    dy, false);
                            Predict(FieldView(ref, c, 1 - f), df, dst.stride * 2, x, mby * bw / 2, bw, bw / 2,
                                    ex, ey, true);
                        }
                    }
                }
                else
                {
                    const View dst = FieldView(cur, c, parity);
                    std::uint8_t* d = dst.base + std::ptrdiff_t(mby * bw) * dst.stride + x;
                    if (motionType == kMotionField)
                    {
                        const int dx = c ? Half(mv[0][s][0]) : mv[0][s][0];
                        const int dy = c ? Half(mv[0][s][1]) : mv[0][s][1];
                        Predict(FieldView(FieldRef(s, mvfs[0][s]), c, mvfs[0][s]), d, dst.stride, x, mby * bw,
                                bw, bw, dx, dy, avg);
                    }
                    else if (motionType == kMotion16x8)
                    {
                        for (int half = 0; half < 2; ++half)
                        {
                            const int dx = c ? Half(mv[half][s][0]) : mv[half][s][0];
                            const int dy = c ? Half(mv[half][s][1]) : mv[half][s][1];
                            const int sel = mvfs[half][s];
                            Predict(FieldView(FieldRef(s, sel), c, sel),
                                    d + std::ptrdiff_t(half * bw / 2) * dst.stride, dst.stride, x,
                                    mby * bw + half * bw / 2, bw, bw / 2, dx, dy, avg);
                        }
                    }
                    else // dual prime
                    {
                        int dmvs[2][2];
                        DualPrimeVectors(dmvs);
                        const int dx = c ? Half(mv[0][0][0]) : mv[0][0][0];
                        const int dy = c ? Half(mv[0][0][1]) : mv[0][0][1];
                        const int ex = c ? Half(dmvs[0][0]) : dmvs[0][0];
                        const int ey = c ? Half(dmvs[0][1]) : dmvs[0][1];
                        Predict(FieldView(FieldRef(0, parity), c, parity), d, dst.stride, x, mby * bw, bw, bw,
                                dx, dy, false);
                        Predict(FieldView(FieldRef(0, 1 - parity), c, 1 - parity), d, dst.stride, x, mby * bw,
                                bw, bw, ex, ey, true);
                    }
                }
            }
            averaged = true;
        }
    }

    // The derived vectors of dual prime: frame pictures [0] top from bottom, [1] bottom from top; field
    // pictures [0] from the opposite parity.
    void DualPrimeVectors(int out[2][2]) const
    {
        const int mx = mv[0][0][0], my = mv[0][0][1];
        if (g.pictureStructure == kMpegFrame)
        {
            const int m0 = g.topFieldFirst ? 1 : 3, m1 = g.topFieldFirst ? 3 : 1;
            out[0][0] = ((mx * m0 + (mx > 0)) >> 1) + dmv[0];
            out[0][1] = ((my * m0 + (my > 0)) >> 1) + dmv[1] - 1;
            out[1][0] = ((mx * m1 + (mx > 0)) >> 1) + dmv[0];
            out[1][1] = ((my * m1 + (my > 0)) >> 1) + dmv[1] + 1;
        }
        else
        {
            out[0][0] = ((mx + (mx > 0)) >> 1) + dmv[0];
            out[0][1] = ((my + (my > 0)) >> 1) + dmv[1] + (g.pictureStructure == kMpegTopField ? -1 : 1);
            out[1][0] = out[0][0];
            out[1][1] = out[0][1];
        }
    }

    // Decodes one block's coefficients into `block` (raster order, dequantised). False on a bad code or
    // a run past the 64th coefficient.
    bool Block(int comp, bool intra)
    {
        const MovieVlcTables& t = MovieVlcs();
        std::memset(block, 0, sizeof block);
        const std::uint8_t* scan = g.alternateScan ? kMovAlternateScan : kMovZigzag;
        const int* matrix = intra ? g.intraMatrix : g.nonIntraMatrix;
        const bool mpeg2 = g.info.mpeg2;
        int sum = 0;
        int i = 0;
        if (intra)
        {
            int size = 0;
            if (!(comp == 0 ? t.dcLuma : t.dcChroma).Read(bits, &size))
            {
                MOVPLAY_error("MPEG: invalid dct_dc_size code\n");
                return false;
            }
            int diff = 0;
            if (size > 0)
            {
                diff = static_cast<int>(bits.Get(size));
                if ((diff & (1 << (size - 1))) == 0)
                    diff -= (1 << size) - 1;
            }
            dcPred[comp] += diff;
            int dc = dcPred[comp] * (8 >> g.intraDcPrecision);
            if (mpeg2)
                dc = std::clamp(dc, -2048, 2047);
            block[0] = static_cast<std::int16_t>(std::clamp(dc, -32768, 32767));
            sum = block[0];
            i = 1;
        }
        const MovieVlcTable& table = intra && g.intraVlcFormat ? t.dctOne : t.dctZero;
        bool first = !intra;
        for (;;)
        {
            int run = 0, level = 0;
            if (first && bits.Show(1))
            {
                bits.Skip(1);
                level = bits.Get1() ? -1 : 1;
            }
            else
            {
                int code = 0;
                if (!table.Read(bits, &code))
                {
                    MOVPLAY_error("MPEG: invalid DCT coefficient code\n");
                    return false;
                }
                if (code == kDctEndOfBlock)
                    break;
                if (code == kDctEscape)
                {
                    run = static_cast<int>(bits.Get(6));
                    if (mpeg2)
                    {
                        level = static_cast<int>(bits.Get(12));
                        if (level & 0x800)
                            level -= 4096;
                    }
                    else
                    {
                        const int b = static_cast<int>(bits.Get(8));
                        if (b == 0)
                            level = static_cast<int>(bits.Get(8));
                        else if (b == 128)
                            level = static_cast<int>(bits.Get(8)) - 256;
                        else
                            level = static_cast<std::int8_t>(b);
                    }
                }
                else
                {
                    run = DctRun(code);
                    level = DctLevel(code);
                    if (bits.Get1())
                        level = -level;
                }
            }
            first = false;
            i += run;
            if (i > 63 || bits.Ended())
            {
                MOVPLAY_error(bits.Ended() ? "MPEG: slice cut inside a block\n"
                                           : "MPEG: DCT coefficients past the end of a block\n");
                return false;
            }
            const int pos = scan[i];
            const int w = matrix[pos];
            int v;
            if (intra)
                v = (2 * level * w * quantiserScale) / 32;
            else
                v = ((2 * level + (level > 0 ? 1 : level < 0 ? -1 : 0)) * w * quantiserScale) / 32;
            if (!mpeg2 && v != 0 && (v & 1) == 0)
                v -= v > 0 ? 1 : -1; // oddification
            v = std::clamp(v, -2048, 2047);
            block[pos] = static_cast<std::int16_t>(v);
            sum += v;
            ++i;
        }
        if (mpeg2 && (sum & 1) == 0)
            block[63] = static_cast<std::int16_t>(block[63] & 1 ? block[63] - 1 : block[63] + 1); // mismatch
        return true;
    }

    // Writes (intra) or adds the block's samples at `dst`.
    void Put(std::uint8_t* dst, int stride, bool add)
    {
        if (MpegKernels().fastIdct)
            MovMpegIdctFast(block);
        else
            MovMpegIdct(block);
#if defined(__SSE2__)
        if (MpegKernels().simd)
        {
            // Samples lie in -256..255 and the clip table covers every sum: saturating to bytes
            // gives the table's values.
            const __m128i zero = _mm_setzero_si128();
            for (int r = 0; r < 8; ++r)
            {
                std::uint8_t* d = dst + std::ptrdiff_t(r) * stride;
                __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
                if (add)
                    v = _mm_add_epi16(
                        v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
            }
            return;
        }
#endif
        const std::uint8_t* clip = g.clip + 384;
        for (int r = 0; r < 8; ++r)
        {
            std::uint8_t* d = dst + std::ptrdiff_t(r) * stride;
            const std::int16_t* b = block + 8 * r;
            for (int c = 0; c < 8; ++c)
                d[c] = clip[add ? d[c] + b[c] : b[c]];
        }
    }

    // Skipped macroblock at address `addr`.
    void Skipped(int addr)
    {
        const int mbx = addr % g.mbWidth, mby = addr / g.mbWidth;
        ResetDc();
        if (g.pictureType == kMpegP)
        {
            ResetPmv();
            std::memset(mv, 0, sizeof mv);
            const int parity = g.pictureStructure == kMpegBottomField ? 1 : 0;
            mvfs[0][0] = parity;
            Prediction(mbx, mby, kMbForward, g.pictureStructure == kMpegFrame ? kMotionFrame : kMotionField);
        }
        else if (g.pictureType == kMpegB)
        {
            int type = lastType & (kMbForward | kMbBackward);
            if (type == 0)
            {
                type = kMbForward;
                std::memset(mv, 0, sizeof mv);
                lastMotionType = g.pictureStructure == kMpegFrame ? kMotionFrame : kMotionField;
            }
            Prediction(mbx, mby, type, lastMotionType);
        }
        // Skipped macroblocks of I pictures are not valid; the picture keeps what the store held.
    }

    // One macroblock at `addr`; false ends the slice.
    bool Macroblock(int addr)
    {
        const MovieVlcTables& t = MovieVlcs();
        const bool frame = g.pictureStructure == kMpegFrame;
        const int mbx = addr % g.mbWidth, mby = addr / g.mbWidth;
        int type = 0;
        const MovieVlcTable* tt = g.pictureType == kMpegI   ? &t.mbTypeI
                                  : g.pictureType == kMpegP ? &t.mbTypeP
                                                            : &t.mbTypeB;
        if (!tt->Read(bits, &type))
        {
            MOVPLAY_error("Invalid macroblock_type code\n");
            return false;
        }
        int motionType = frame ? kMotionFrame : kMotionField;
        if (type & (kMbForward | kMbBackward))
        {
            if (frame)
                motionType = g.framePredFrameDct ? kMotionFrame : static_cast<int>(bits.Get(2));
            else
                motionType = static_cast<int>(bits.Get(2));
            if (motionType == 0)
            {
                MOVPLAY_error("MPEG: reserved motion type\n");
                return false;
            }
        }
        int dctType = 0;
        if (frame && !g.framePredFrameDct && (type & (kMbIntra | kMbPattern)))
            dctType = static_cast<int>(bits.Get1());
        if (type & kMbQuant)
            quantiserScale = QuantFromCode(static_cast<int>(bits.Get(5)));
        const bool intra = type & kMbIntra;
        const bool conceal = intra && g.concealmentVectors;
        if ((type & kMbForward) || conceal)
        {
            if (!MotionVectors(0, conceal ? (frame ? kMotionFrame : kMotionField) : motionType))
            {
                MOVPLAY_error("MPEG: invalid motion_code\n");
                return false;
            }
        }
        if (type & kMbBackward)
        {
            if (!MotionVectors(1, motionType))
            {
                MOVPLAY_error("MPEG: invalid motion_code\n");
                return false;
            }
        }
        if (conceal)
            bits.Get1(); // marker
        int cbp = intra ? 63 : 0;
        if (type & kMbPattern)
        {
            if (!t.cbp.Read(bits, &cbp))
            {
                MOVPLAY_error("MPEG: invalid coded_block_pattern code\n");
                return false;
            }
        }
        if (bits.Ended())
        {
            MOVPLAY_error("MPEG: slice cut inside a macroblock\n");
            return false;
        }
        if (intra)
        {
            if (!conceal)
                ResetPmv();
        }
        else
        {
            ResetDc();
            if (g.pictureType == kMpegP && !(type & kMbForward))
            {
                // No motion compensation: a zero vector from the same parity.
                ResetPmv();
                std::memset(mv, 0, sizeof mv);
                mvfs[0][0] = g.pictureStructure == kMpegBottomField ? 1 : 0;
                motionType = frame ? kMotionFrame : kMotionField;
                type |= kMbForward;
            }
            Prediction(mbx, mby, type, motionType);
            lastType = type;
            lastMotionType = motionType;
        }
        // The blocks.
        const int parity = g.pictureStructure == kMpegBottomField ? 1 : 0;
        for (int b = 0; b < 6; ++b)
        {
            if (!(cbp & (1 << (5 - b))))
                continue;
            const int comp = b < 4 ? 0 : b - 3;
            if (!Block(comp, intra))
                return false;
            std::uint8_t* dst;
            int stride;
            if (comp == 0)
            {
                const View v = frame ? FrameView(cur, 0) : FieldView(cur, 0, parity);
                const int x = mbx * 16 + 8 * (b & 1);
                if (frame && dctType)
                {
                    dst = v.base + std::ptrdiff_t(mby * 16 + (b >> 1)) * v.stride + x;
                    stride = v.stride * 2;
                }
                else
                {
                    dst = v.base + std::ptrdiff_t(mby * 16 + 8 * (b >> 1)) * v.stride + x;
                    stride = v.stride;
                }
            }
            else
            {
                const View v = frame ? FrameView(cur, comp) : FieldView(cur, comp, parity);
                dst = v.base + std::ptrdiff_t(mby * 8) * v.stride + mbx * 8;
                stride = v.stride;
            }
            Put(dst, stride, !intra);
        }
        if (intra)
            lastType = type;
        return true;
    }

    // macroblock_address_increment with escapes and MPEG-1 stuffing; 0 on an invalid code.
    int AddressIncrement()
    {
        const MovieVlcTables& t = MovieVlcs();
        int inc = 0;
        for (int guard = 0; guard < 100000 && !bits.Ended(); ++guard)
        {
            int code = 0;
            if (!t.mbaInc.Read(bits, &code))
                return 0;
            if (code == kMbaStuffing)
                continue;
            if (code == kMbaEscape)
            {
                inc += 33;
                continue;
            }
            return inc + code;
        }
        return 0;
    }

    // Decodes one slice whose start code (0x101..0x1AF) has just been read as `code`.
    void Run(int code, int fieldRows)
    {
        int row = code - 1;
        if (g.info.mpeg2 && g.info.verticalSize > 2800)
            row += static_cast<int>(bits.Get(3)) << 7;
        quantiserScale = QuantFromCode(static_cast<int>(bits.Get(5)));
        if (g.info.mpeg2)
        {
            if (bits.Get1())
            {
                bits.Get(8); // intra_slice_flag, intra_slice, reserved
                while (bits.Get1() && !bits.Ended())
                    bits.Get(8);
            }
        }
        else
        {
            while (bits.Get1() && !bits.Ended())
                bits.Get(8);
        }
        if (row >= fieldRows)
        {
            MOVPLAY_error("MPEG: slice row %d below the picture (%d rows) skipped\n", row + 1, fieldRows);
            return;
        }
        ResetDc();
        ResetPmv();
        lastType = 0;
        const int total = g.mbWidth * fieldRows;
        int inc = AddressIncrement();
        if (inc == 0)
        {
            MOVPLAY_error("start_of_slice(): MBAinc unsuccessful\n");
            return;
        }
        int addr = row * g.mbWidth + inc - 1;
        for (;;)
        {
            if (addr >= total)
            {
                MOVPLAY_error("MPEG: macroblock address %d past the end of the picture\n", addr);
                return;
            }
            if (!Macroblock(addr))
                return;
            if (bits.Left() == 0 || bits.Show(23) == 0)
                return; // next start code
            inc = AddressIncrement();
            if (inc == 0)
            {
                MOVPLAY_error("Invalid macroblock_address_increment code\n");
                return;
            }
            for (int k = 1; k < inc; ++k)
            {
                if (addr + k >= total)
                {
                    MOVPLAY_error("MPEG: macroblock address %d past the end of the picture\n", addr + k);
                    return;
                }
                Skipped(addr + k);
            }
            addr += inc;
        }
    }
};
} // namespace

void MpegDecodeSlices(MovieByteBits& bits, MpegStore& cur)
{
    MpegState& g = MpegGlobal();
    const int rows = g.pictureStructure == kMpegFrame ? g.mbHeight : g.mbHeight / 2;
    while (MpegNextStartCode(bits))
    {
        const std::uint32_t code = bits.Show(32) & 0xFF;
        if (code < 0x01 || code > 0xAF)
            return;
        bits.Skip(32);
        Slice slice(bits, cur);
        slice.Run(static_cast<int>(code), rows);
    }
}

void MovMpegIdct(std::int16_t block[64])
{
    bool any = false;
    for (int i = 1; i < 64 && !any; ++i)
        any = block[i] != 0;
    if (!any)
    {
        const int v = std::clamp((block[0] + 4) >> 3, -256, 255);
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

namespace
{
// The fast transform: rows by a product with the float basis, each row already scaled for the
// column pass, then the columns by the scaled (Arai-Agui-Nakajima) factorisation, eight columns
// at a time in two vectors. Single precision keeps every output well inside the accuracy the
// standards ask (see the IEEE 1180 test).
struct FastIdctTables
{
    // rowBasis[v][u][x]: C(u)/2 cos((2x + 1) u pi / 16), times the column pass's input scale of
    // row v, sqrt(2) cos(v pi / 16) / (2 sqrt(2)) (1 / (2 sqrt(2)) for v = 0).
    alignas(16) float rowBasis[8][8][8];
    FastIdctTables()
    {
        const double pi = 3.14159265358979323846;
        for (int v = 0; v < 8; ++v)
        {
            const double scale =
                (v == 0 ? 1.0 : std::sqrt(2.0) * std::cos(v * pi / 16.0)) / (2.0 * std::sqrt(2.0));
            for (int u = 0; u < 8; ++u)
                for (int x = 0; x < 8; ++x)
                {
                    const double c = u == 0 ? std::sqrt(0.5) : 1.0;
                    rowBasis[v][u][x] =
                        static_cast<float>(scale * c / 2.0 * std::cos((2 * x + 1) * u * pi / 16.0));
                }
        }
    }
};
const FastIdctTables kFastIdct;

#if defined(__SSE2__)
// One 8-point inverse transform of scaled inputs, on four columns at once.
inline void ColumnIdct(const __m128 in[8], __m128 out[8])
{
    const __m128 r2 = _mm_set1_ps(1.414213562f), c1 = _mm_set1_ps(1.847759065f),
                 c2 = _mm_set1_ps(1.082392200f), c3 = _mm_set1_ps(2.613125930f);
    // Even part.
    const __m128 t10 = _mm_add_ps(in[0], in[4]), t11 = _mm_sub_ps(in[0], in[4]);
    const __m128 t13 = _mm_add_ps(in[2], in[6]);
    const __m128 t12 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(in[2], in[6]), r2), t13);
    const __m128 e0 = _mm_add_ps(t10, t13), e3 = _mm_sub_ps(t10, t13);
    const __m128 e1 = _mm_add_ps(t11, t12), e2 = _mm_sub_ps(t11, t12);
    // Odd part.
    const __m128 z13 = _mm_add_ps(in[5], in[3]), z10 = _mm_sub_ps(in[5], in[3]);
    const __m128 z11 = _mm_add_ps(in[1], in[7]), z12 = _mm_sub_ps(in[1], in[7]);
    const __m128 o7 = _mm_add_ps(z11, z13);
    const __m128 o11 = _mm_mul_ps(_mm_sub_ps(z11, z13), r2);
    const __m128 z5 = _mm_mul_ps(_mm_add_ps(z10, z12), c1);
    const __m128 o10 = _mm_sub_ps(_mm_mul_ps(z12, c2), z5);
    const __m128 o12 = _mm_sub_ps(z5, _mm_mul_ps(z10, c3));
    const __m128 o6 = _mm_sub_ps(o12, o7);
    const __m128 o5 = _mm_sub_ps(o11, o6);
    const __m128 o4 = _mm_add_ps(o10, o5);
    out[0] = _mm_add_ps(e0, o7);
    out[7] = _mm_sub_ps(e0, o7);
    out[1] = _mm_add_ps(e1, o6);
    out[6] = _mm_sub_ps(e1, o6);
    out[2] = _mm_add_ps(e2, o5);
    out[5] = _mm_sub_ps(e2, o5);
    out[4] = _mm_add_ps(e3, o4);
    out[3] = _mm_sub_ps(e3, o4);
}
#endif
} // namespace

void MovMpegIdctFast(std::int16_t block[64])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i rows[8];
    __m128i ac = zero;
    for (int v = 0; v < 8; ++v)
    {
        rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * v));
        if (v)
            ac = _mm_or_si128(ac, rows[v]);
    }
    ac = _mm_or_si128(ac, _mm_srli_si128(rows[0], 2));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, zero)) == 0xFFFF)
    {
        // DC only: every sample is the DC over eight.
        const __m128i dc =
            _mm_set1_epi16(static_cast<std::int16_t>(std::clamp((block[0] + 4) >> 3, -256, 255)));
        for (int v = 0; v < 8; ++v)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * v), dc);
        return;
    }
    __m128 lo[8], hi[8];
    for (int v = 0; v < 8; ++v)
    {
        lo[v] = hi[v] = _mm_setzero_ps();
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[v], zero)) == 0xFFFF)
            continue; // an all-zero row stays zero
        const __m128 f0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(rows[v], rows[v]), 16));
        const __m128 f1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(rows[v], rows[v]), 16));
        const float(*basis)[8] = kFastIdct.rowBasis[v];
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
#define KVT_IDCT_TERM(F, K, U)                                                                               \
    {                                                                                                        \
        const __m128 c = _mm_shuffle_ps(F, F, _MM_SHUFFLE(K, K, K, K));                                      \
        a = _mm_add_ps(a, _mm_mul_ps(c, _mm_load_ps(basis[U])));                                             \
        b = _mm_add_ps(b, _mm_mul_ps(c, _mm_load_ps(basis[U] + 4)));                                         \
    }
        KVT_IDCT_TERM(f0, 0, 0)
        KVT_IDCT_TERM(f0, 1, 1)
        KVT_IDCT_TERM(f0, 2, 2)
        KVT_IDCT_TERM(f0, 3, 3)
        KVT_IDCT_TERM(f1, 0, 4)
        KVT_IDCT_TERM(f1, 1, 5)
        KVT_IDCT_TERM(f1, 2, 6)
        KVT_IDCT_TERM(f1, 3, 7)
#undef KVT_IDCT_TERM
        lo[v] = a;
        hi[v] = b;
    }
    __m128 outLo[8], outHi[8];
    ColumnIdct(lo, outLo);
    ColumnIdct(hi, outHi);
    const __m128i low = _mm_set1_epi16(-256), high = _mm_set1_epi16(255);
    for (int y = 0; y < 8; ++y)
    {
        const __m128i r = _mm_packs_epi32(_mm_cvtps_epi32(outLo[y]), _mm_cvtps_epi32(outHi[y]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * y),
                         _mm_min_epi16(_mm_max_epi16(r, low), high));
    }
#else
    MovMpegIdct(block);
#endif
}

void MovMpegPredict(const std::uint8_t* ref, int refStride, int refWidth, int refHeight, std::uint8_t* dst,
                    int dstStride, int x, int y, int w, int h, int dx, int dy, bool average)
{
    Predict(View{const_cast<std::uint8_t*>(ref), refStride, refWidth, refHeight}, dst, dstStride, x, y, w, h,
            dx, dy, average);
}

MovMpegKernels& MpegKernels()
{
    static MovMpegKernels kernels;
    return kernels;
}

void MovMpegSetKernels(const MovMpegKernels& kernels)
{
    MpegKernels() = kernels;
}
