// Slices, macroblocks, motion compensation, inverse quantisation and the inverse DCT.
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"

#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// These values match the two-bit motion type that Macroblock reads, so they can't be renumbered.
// Codes 1 and 3 are used for field pictures too.
constexpr int kMotionField = 1, kMotionFrame = 2, kMotionDualPrime = 3; // frame pictures
// Shares the value 2 with kMotionFrame, so a motion type can be interpreted only together with the
// picture structure.
constexpr int kMotion16x8 = 2;                                          // field pictures

// A view of a plane: a frame, or one field of it (every other row).
struct View
{
    std::uint8_t* base;
    // Bytes from one row of the view to the next. For a field this is twice the width, which steps
    // over the other field's rows.
    int stride;
    int width, height;
};

// The views of a store's planes: frames, or one field of them (every other row).
struct PlaneSizes
{
    int width[3], height[3];
    View Frame(const MpegStore& s, int c) const { return View{s.plane[c], width[c], width[c], height[c]}; }
    // Rows are packed without padding, so the stride follows from the width. For a 720 x 480
    // plane, parity 1 starts 720 bytes in, with a stride of 1440 and 240 rows.
    View Field(const MpegStore& s, int c, int parity) const // parity 0 top, 1 bottom
    {
        return View{s.plane[c] + parity * width[c], width[c] * 2, width[c], height[c] / 2};
    }
};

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
    // Four bytes plus the rounding term reach at most 4 * 255 + 2 = 1022, so the 16-bit lanes
    // can't overflow and the final pack doesn't saturate. Chained byte averages would round twice:
    // for 0, 0, 0, 1 they can give 1, where the exact result is (1 + 2) >> 2 = 0.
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
    // With FX set each row reads one byte past the block, and with FY set the last step reads one
    // row below it. The caller must have checked that both lie inside the reference.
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
        // The half-pel result is rounded first and only then averaged with the destination, the
        // same two steps as the scalar path, so both paths give equal bytes.
        if constexpr (AVG)
            p = _mm_avg_epu8(LoadRow<W>(d), p);
        StoreRow<W>(d, p);
    }
}

using RowsFn = void (*)(const std::uint8_t*, int, std::uint8_t*, int, int);
// The order of the entries is the index computed in Predict: fx, plus 2 for fy, plus 4 for
// averaging. Entry 5, for example, is horizontal half-pel with averaging.
template <int W>
constexpr RowsFn kRows[8] = {PredictRows<W, 0, 0, false>, PredictRows<W, 1, 0, false>,
                             PredictRows<W, 0, 1, false>, PredictRows<W, 1, 1, false>,
                             PredictRows<W, 0, 0, true>,  PredictRows<W, 1, 0, true>,
                             PredictRows<W, 0, 1, true>,  PredictRows<W, 1, 1, true>};
#endif

// The plain prediction of a w x h block (see Predict), with the reference's edges clamped.
[[gnu::noinline]] void PredictPlain(const View& ref, std::uint8_t* dst, int dstStride, int x, int y, int w,
                                    int h, int dx, int dy, bool average)
{
    // The shift rounds down and the low bit is the remaining half, which also holds for negative
    // vectors: dx = -3 gives a whole part of -2 and fx = 1, that is -1.5 pixels.
    const int ix = x + (dx >> 1), iy = y + (dy >> 1);
    const int fx = dx & 1, fy = dy & 1;
    // A half-pel fraction needs one more column or row, so it counts towards the limit. With width
    // 720, a 16 wide block at ix = 704 is inside when fx is 0 (720) but not when fx is 1 (721).
    const bool inside = ix >= 0 && iy >= 0 && ix + w + fx <= ref.width && iy + h + fy <= ref.height;
    for (int r = 0; r < h; ++r)
    {
        std::uint8_t* d = dst + std::ptrdiff_t(r) * dstStride;
        if (inside)
        {
            const std::uint8_t* s0 = ref.base + std::ptrdiff_t(iy + r) * ref.stride + ix;
            // Without a vertical fraction s1 stays on the same row, so no pointer to a row beyond
            // the plane is formed for the last line.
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
            // Each sample is clamped by itself, including the right and lower half-pel neighbours,
            // so vectors pointing far outside repeat the edge pixels. For a field view the clamp
            // works in that field's own rows.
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

// Predicts a w x h block at (x, y) of the destination from `ref` with a half-pel vector (dx, dy); reads
// outside the reference are clamped to its edge. With `average` the result is averaged with what the
// destination holds. Blocks 16 or 8 wide whose reads lie inside the reference take the vector rows.
inline void Predict(const View& ref, std::uint8_t* dst, int dstStride, int x, int y, int w, int h, int dx,
                    int dy, bool average)
{
#if defined(__SSE2__)
    // This split and the bounds test must agree with those in PredictPlain, because the vector
    // rows do no clamping of their own.
    const int ix = x + (dx >> 1), iy = y + (dy >> 1);
    const int fx = dx & 1, fy = dy & 1;
    if (ix >= 0 && iy >= 0 && ix + w + fx <= ref.width && iy + h + fy <= ref.height && (w == 16 || w == 8) &&
        MpegKernels().simd)
    {
        const std::uint8_t* s0 = ref.base + std::ptrdiff_t(iy) * ref.stride + ix;
        // For example, fx = 1, fy = 1 with averaging gives 1 + 2 + 4 = 7, the last entry of kRows.
        const int which = fx + 2 * fy + 4 * (average ? 1 : 0);
        (w == 16 ? kRows<16> : kRows<8>)[which](s0, ref.stride, dst, dstStride, h);
        return;
    }
#endif
    // Takes blocks that touch the edge, other widths such as the 8 x 4 chroma halves' exceptions
    // at the border, and runs with the vector kernels switched off.
    PredictPlain(ref, dst, dstStride, x, y, w, h, dx, dy, average);
}

// Chroma vectors of 4:2:0: halved, truncating towards zero.
inline int Half(int v)
{
    // A shift would round down instead: -3 / 2 is -1, but -3 >> 1 is -2. The result is still in
    // half-pel units, now of the chroma plane.
    return v / 2;
}

// Raster position -> index of the block in the transform's stored order.
struct StoredPlaces
{
    std::uint8_t at[64];
    constexpr StoredPlaces() : at()
    {
        // Only the column is remapped; the row stays in the upper bits. The Slice constructor
        // relies on this when it takes the row as at >> 3.
        for (int i = 0; i < 64; ++i)
            at[i] = static_cast<std::uint8_t>((i & ~7) | kMpegIdctSlot[i & 7]);
    }
};
constexpr StoredPlaces kStoredPlaces;

// Decodes a single slice. The constructor prepares the scan tables, then Run reads the header and
// walks the macroblock addresses, calling Skipped for gaps and Macroblock for coded ones.
// Macroblock forms the prediction in the current store first and then has the transform put the
// residual on top of it. The predictors, vectors and quantiser carry over from one macroblock to
// the next, so macroblocks must be handled in address order. An error ends the slice and leaves
// what was already written in place.
struct Slice
{
    // Borrowed from the caller. Its position is where MpegDecodeSlices resumes its search after
    // this slice, so whatever reads through a local window must write the position back.
    MovieByteBits& bits;
    MpegStore& cur;
    MpegState& g;
    int quantiserScale = -1; // quantiser_scale (MPEG-2 value; MPEG-1 codes doubled)
    // By scan position: the intra and non-intra matrix weights times quantiser_scale, and the
    // coefficient's index in `block`.
    int weights[2][64];
    // Keeping both parts in one entry lets Store find the place and mark the row with a single
    // lookup.
    std::uint16_t places[64]; // the index, and its row's bit (1 << row) in the high byte
    // One predictor per component, kept in the coded precision and not yet scaled. Coefficients
    // multiplies it up when it writes the DC value.
    int dcPred[3] = {0, 0, 0};
    // Vector predictors. In frame pictures the vertical part is kept in frame units even after
    // field vectors, so frame and field macroblocks can follow each other.
    int pmv[2][2][2] = {}; // [r][s][t]
    // The last macroblock's prediction (for skipped macroblocks of B pictures).
    int lastType = 0;
    // Skipped macroblocks of B pictures pass this to Prediction along with the vectors still held
    // in mv and mvfs.
    int lastMotionType = kMotionFrame;
    int mv[2][2][2] = {}; // vectors in use [r][s][t] (half-pel; field vertical in field units)
    int mvfs[2][2] = {};  // motion_vertical_field_select [r][s]
    int dmv[2] = {0, 0};  // dmvector
    // The block being decoded, in the transform's order; all zero between blocks.
    alignas(16) std::int16_t block[64] = {};
    // Lets the transform know which rows need work. Any code that writes to `block` must also set
    // the bit of the row it touched.
    unsigned rows = 0; // rows of `block` that may hold a nonzero coefficient

    const MovieVlcTables& t;
    const MovieDctCodes& dctZero;
    const MovieDctCodes& dctOne;

    PlaneSizes sizes;

    // The weights are not filled here; Run calls SetQuantiser before any block is decoded. The
    // scan picked here must be the one SetQuantiser uses, because places and weights are indexed
    // by the same scan position.
    Slice(MpegState& state, MovieByteBits& b, MpegStore& c)
        : bits(b), cur(c), g(state), t(MovieVlcs()), dctZero(MovieDctLookup(false)),
          dctOne(MovieDctLookup(true))
    {
        sizes = PlaneSizes{{g.info.codedWidth, g.chromaWidth, g.chromaWidth},
                           {g.info.codedHeight, g.chromaHeight, g.chromaHeight}};
        const std::uint8_t* scan = g.alternateScan ? kMovAlternateScan : kMovZigzag;
        // The coefficient order is settled once per slice, so it has to remain the order the
        // transform expects until the slice is finished.
        const bool stored = MpegIdctStoredOrder();
        for (int i = 0; i < 64; ++i)
        {
            const int at = stored ? kStoredPlaces.at[scan[i]] : scan[i];
            // For index 13, which lies in row 1, the entry is 13 | (1 << 9) = 525: low byte 13,
            // high byte 2.
            places[i] = static_cast<std::uint16_t>(at | (1 << (8 + (at >> 3))));
        }
    }

    void ResetDc()
    {
        // The reset value is mid-range at every precision: precision 0 gives 128, later scaled by
        // 8, and precision 3 gives 1024, scaled by 1. Both make a DC of 1024.
        const int v = 1 << (7 + g.intraDcPrecision);
        dcPred[0] = dcPred[1] = dcPred[2] = v;
    }
    void ResetPmv() { std::memset(pmv, 0, sizeof pmv); }

    int QuantFromCode(int code) const
    {
        // Doubling the MPEG-1 code puts both standards on the same scale, so Store can use one
        // division by 32.
        if (!g.info.mpeg2)
            return code * 2;
        return g.qScaleType ? kMovNonLinearQuant[code] : code * 2;
    }

    // One motion vector component's delta from its codes; false on an invalid code.
    bool MotionDelta(int fCode, int* delta)
    {
        int code = 0;
        if (!t.motionCode.Read(bits, &code))
            return false;
        // The sign bit follows only a nonzero code; reading it after a zero would take a bit from
        // the next element.
        if (code != 0 && bits.Get1())
            code = -code;
        // The clamp keeps the shift between 0 and 8, whatever f code the headers supplied.
        const int rSize = std::clamp(fCode, 1, 9) - 1;
        if (rSize == 0 || code == 0)
        {
            *delta = code;
            return true;
        }
        const int residual = static_cast<int>(bits.Get(rSize));
        // With fCode = 3, rSize is 2. Code 2 and residual 1 then give (1 << 2) + 1 + 1 = 6,
        // negated if the sign bit was set.
        const int d = ((std::abs(code) - 1) << rSize) + residual + 1;
        *delta = code < 0 ? -d : d;
        return true;
    }

    int Wrap(int v, int fCode) const
    {
        // Vectors wrap around within the range of their f code. For fCode = 1 that is -16 to 15,
        // so 17 becomes -15. A predictor already in range plus a delta of at most 16 * f needs no
        // more than one correction.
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
        // The horizontal component comes first in the stream. For dual prime each component is
        // directly followed by its own dmvector code, so the two reads can't be separated into two
        // loops.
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
            // A field vector is doubled again to keep the predictor in frame units: predictor 10
            // is halved to 5, a delta of 2 makes 7, and 14 is stored while mv gets 7. The
            // predictor also stays free of the full-pel doubling below, since later deltas are
            // coded in the original units.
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
        // A vector in a field picture is in field format to begin with; in frame pictures only the
        // field and dual prime types make it so.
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
            // Dual prime has no select bit because it uses both parities, and a frame vector has
            // none because it reads the whole frame.
            if (fieldFormat && !dual)
                mvfs[0][s] = static_cast<int>(bits.Get1());
            if (!MotionVector(0, s, frame && fieldFormat, dual))
                return false;
            // A single vector sets both predictors, so a following macroblock with two vectors
            // finds a valid predictor for its second one.
            pmv[1][s][0] = pmv[0][s][0];
            pmv[1][s][1] = pmv[0][s][1];
            return true;
        }
        // Each select bit stands directly before its own vector, so the reads must alternate in
        // this order.
        mvfs[0][s] = static_cast<int>(bits.Get1());
        if (!MotionVector(0, s, frame, false))
            return false;
        mvfs[1][s] = static_cast<int>(bits.Get1());
        return MotionVector(1, s, frame, false);
    }

    // The reference field of a field picture for direction s and field select `sel`.
    const MpegStore& FieldRef(int s, int sel) const
    {
        // The second field of a P frame may refer to the first field, which is already decoded in
        // the current store. When a bottom field comes second, select 0 reads the top field from
        // cur and select 1 reads the bottom field of the earlier reference.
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
        // The first direction used overwrites the destination and the second one is averaged with
        // it. A macroblock with only a backward vector therefore still overwrites.
        bool averaged = false;
        for (int s = 0; s < 2; ++s)
        {
            if (!(type & (s == 0 ? kMbForward : kMbBackward)))
                continue;
            const MpegStore& ref = s == 0 ? g.forward : g.backward;
            const bool avg = averaged;
            for (int c = 0; c < 3; ++c)
            {
                // In 4:2:0 a macroblock covers 16 x 16 luma samples but only 8 x 8 in each chroma
                // plane.
                const int bw = c == 0 ? 16 : 8; // block width
                const int x = mbx * bw;
                if (frame)
                {
                    const View dst = sizes.Frame(cur, c);
                    std::uint8_t* d = dst.base + std::ptrdiff_t(mby * bw) * dst.stride + x;
                    if (motionType == kMotionFrame)
                    {
                        const int dx = c ? Half(mv[0][s][0]) : mv[0][s][0];
                        const int dy = c ? Half(mv[0][s][1]) : mv[0][s][1];
                        Predict(sizes.Frame(ref, c), d, dst.stride, x, mby * bw, bw, bw, dx, dy, avg);
                    }
                    else if (motionType == kMotionField)
                    {
                        for (int f = 0; f < 2; ++f) // f: the destination field (top, bottom)
                        {
                            const int dx = c ? Half(mv[f][s][0]) : mv[f][s][0];
                            const int dy = c ? Half(mv[f][s][1]) : mv[f][s][1];
                            // The destination field is reached by starting f rows down and
                            // doubling the stride, and the vertical position is in field rows: for
                            // mby = 3 the luma block starts at field row 24. The source field is
                            // chosen by mvfs and may have the other parity.
                            Predict(sizes.Field(ref, c, mvfs[f][s]), d + f * dst.stride, dst.stride * 2, x,
                                    mby * bw / 2, bw, bw / 2, dx, dy, avg);
                        }
                    }
                    else // dual prime, forward only
                    {
                        // The derived vectors depend only on the macroblock, not on the component;
                        // each component then halves them for itself if it is chroma.
                        int dmvs[2][2];
                        DualPrimeVectors(dmvs);
                        for (int f = 0; f < 2; ++f)
                        {
                            const int dx = c ? Half(mv[0][0][0]) : mv[0][0][0];
                            const int dy = c ? Half(mv[0][0][1]) : mv[0][0][1];
                            const int ex = c ? Half(dmvs[f][0]) : dmvs[f][0];
                            const int ey = c ? Half(dmvs[f][1]) : dmvs[f][1];
                            std::uint8_t* df = d + f * dst.stride;
                            // The prediction from the same parity is written first without
                            // averaging, so that the opposite parity below is averaged with it and
                            // not with old picture data.
                            Predict(sizes.Field(ref, c, f), df, dst.stride * 2, x, mby * bw / 2, bw, bw / 2,
                                    dx, dy, false);
                            Predict(sizes.Field(ref, c, 1 - f), df, dst.stride * 2, x, mby * bw / 2, bw,
                                    bw / 2, ex, ey, true);
                        }
                    }
                }
                else
                {
                    // In a field picture mby counts macroblock rows of the field, so the view with
                    // doubled stride is addressed as if it were a whole picture.
                    const View dst = sizes.Field(cur, c, parity);
                    std::uint8_t* d = dst.base + std::ptrdiff_t(mby * bw) * dst.stride + x;
                    if (motionType == kMotionField)
                    {
                        const int dx = c ? Half(mv[0][s][0]) : mv[0][s][0];
                        const int dy = c ? Half(mv[0][s][1]) : mv[0][s][1];
                        // The select value is used twice: FieldRef picks the store it refers to,
                        // and Field picks the rows of that parity in it.
                        Predict(sizes.Field(FieldRef(s, mvfs[0][s]), c, mvfs[0][s]), d, dst.stride, x,
                                mby * bw, bw, bw, dx, dy, avg);
                    }
                    else if (motionType == kMotion16x8)
                    {
                        for (int half = 0; half < 2; ++half)
                        {
                            const int dx = c ? Half(mv[half][s][0]) : mv[half][s][0];
                            const int dy = c ? Half(mv[half][s][1]) : mv[half][s][1];
                            const int sel = mvfs[half][s];
                            // The second half starts 8 rows down for luma and 4 for chroma. Both
                            // the destination pointer and the vertical position must move, as the
                            // latter locates the block in the reference.
                            Predict(sizes.Field(FieldRef(s, sel), c, sel),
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
                        // A field picture has a single destination field, so only the first
                        // derived vector is needed. As in frame pictures, the same parity goes
                        // first and the opposite one is averaged in.
                        Predict(sizes.Field(FieldRef(0, parity), c, parity), d, dst.stride, x, mby * bw, bw,
                                bw, dx, dy, false);
                        Predict(sizes.Field(FieldRef(0, 1 - parity), c, 1 - parity), d, dst.stride, x,
                                mby * bw, bw, bw, ex, ey, true);
                    }
                }
            }
            // Reached only after a direction has really been predicted, since an unused one leaves
            // the loop body early.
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
            // The transmitted vector spans two field periods, between fields of the same parity.
            // The opposite parity is one or three periods away depending on which field is shown
            // first, hence the factors 1 and 3 followed by a halving.
            const int m0 = g.topFieldFirst ? 1 : 3, m1 = g.topFieldFirst ? 3 : 1;
            // Adding one for positive values makes halves round away from zero: with factor 1, 3
            // becomes 2 and -3 becomes -2. The extra -1 or +1 in the vertical parts makes up for
            // the offset between the lines of the two fields.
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

    // Decodes one block's coefficients into `block` (dequantised, at their places for the
    // transform) and marks their rows. False on a bad code or a run past the 64th coefficient.
    bool Block(int comp, bool intra)
    {
        // A local window on the reader lets its state live in registers through the coefficient loop.
        MovieWindowBits r(bits);
        // The standard and the block kind are chosen once here, so the coefficient loop is
        // compiled separately for each case and doesn't test them for every coefficient.
        const bool ok =
            g.info.mpeg2 ? (intra ? Coefficients<true, true>(r, comp) : Coefficients<true, false>(r, comp))
                         : (intra ? Coefficients<false, true>(r, comp) : Coefficients<false, false>(r, comp));
        // Done on failure as well, so the shared reader reflects what was consumed. While the
        // window is open, `bits` itself must not be read.
        bits.SeekBit(r.Position());
        return ok;
    }

    template <bool mpeg2, bool intra> bool Coefficients(MovieWindowBits& r, int comp)
    {
        const int* weight = weights[intra ? 0 : 1];
        // Running total of the stored coefficients, after saturation; only its parity matters, for
        // the mismatch step at the end.
        int sum = 0;
        int i = 0;
        rows = 0;
        if constexpr (intra)
        {
            int size = 0;
            if (!(comp == 0 ? t.dcLuma : t.dcChroma).Read(r, &size))
            {
                MOVPLAY_error("MPEG: invalid dct_dc_size code\n");
                return false;
            }
            int diff = 0;
            if (size > 0)
            {
                diff = static_cast<int>(r.Get(size));
                // A clear top bit marks a negative difference. With size 3, the bits 101 mean 5,
                // while 010 read as 2 and become 2 - 7 = -5.
                if ((diff & (1 << (size - 1))) == 0)
                    diff -= (1 << size) - 1;
            }
            dcPred[comp] += diff;
            // The predictor itself is left unclamped, and only the value written to the block is
            // limited. At precision 0 the factor is 8, at precision 3 it is 1.
            int dc = dcPred[comp] * (8 >> g.intraDcPrecision);
            if constexpr (mpeg2)
                dc = std::clamp(dc, -2048, 2047);
            block[0] = static_cast<std::int16_t>(std::clamp(dc, -32768, 32767));
            sum = block[0];
            rows = 1;
            i = 1;
        }
        // The second table is used only for intra blocks whose picture asks for it; non-intra
        // blocks use table zero.
        const MovieDctCodes& codes = intra && g.intraVlcFormat ? dctOne : dctZero;
        // Inverse quantisation of a level's magnitude: intra 2|level| w q / 32, non-intra
        // (2|level| + 1) w q / 32, each rounded towards zero before the sign is applied.
        const int odd = intra ? 0 : 1;
        // A non-intra block may start with "1s": run 0, level 1.
        if (!intra && r.Show(1))
        {
            // The second of the two bits is the sign. This short form holds only for the first
            // coefficient; further on, table zero uses the bits 10 for the end of the block.
            const std::uint32_t negative = r.Show(2) & 1;
            r.Skip(2);
            if (r.Ended())
            {
                MOVPLAY_error("MPEG: slice cut inside a block\n");
                return false;
            }
            sum += Store<mpeg2>(0, 1, negative != 0, weight[0], odd);
            i = 1;
        }
        for (;;)
        {
            int run, level;
            bool negative;
            const MovieDct kind = MovieDctRead<mpeg2>(r, codes, &run, &level, &negative);
            if (kind == MovieDct::EndOfBlock)
                break;
            if (kind == MovieDct::Invalid)
            {
                MOVPLAY_error("MPEG: invalid DCT coefficient code\n");
                return false;
            }
            // The run counts the zeros before this coefficient. With i = 1 and a run of 2 the
            // coefficient lands at scan position 3, and the next one starts from 4.
            i += run;
            // Must come before Store, because places and weight have 64 entries and a long run
            // would index past them.
            if (i > 63 || r.Ended())
            {
                MOVPLAY_error(r.Ended() ? "MPEG: slice cut inside a block\n"
                                        : "MPEG: DCT coefficients past the end of a block\n");
                return false;
            }
            // A zero level leaves the block and the sum untouched but still takes up its scan
            // position.
            if (level != 0)
                sum += Store<mpeg2>(i, level, negative, weight[i], odd);
            ++i;
        }
        // MPEG-2 wants the sum of the coefficients to be odd. If it is even, the lowest bit of the
        // last one is flipped: 0 becomes 1, 5 becomes 4. Its row has to be marked too, since it
        // may have been empty until now.
        if (mpeg2 && (sum & 1) == 0)
        {
            block[63] = static_cast<std::int16_t>(block[63] & 1 ? block[63] - 1 : block[63] + 1); // mismatch
            rows |= 0x80;
        }
        return true;
    }

    // Stores the coefficient of scan position i from its level's magnitude and sign; returns it.
    template <bool mpeg2> int Store(int i, int level, bool negative, int weight, int odd)
    {
        // Works on the magnitude, so the shift rounds towards zero. Level 3 with weight 160 gives
        // (7 * 160) >> 5 = 35 for a non-intra block and (6 * 160) >> 5 = 30 for an intra one;
        // MPEG-1 then turns the 30 into 29.
        int m = ((2 * level + odd) * weight) >> 5;
        if (!mpeg2 && m != 0 && (m & 1) == 0)
            --m; // oddification
        // The limits are uneven because the range is -2048 to 2047. The saturated value is
        // returned so that the mismatch sum matches what is stored.
        const int v = negative ? -std::min(m, 2048) : std::min(m, 2047);
        const unsigned at = places[i];
        block[at & 0xFF] = static_cast<std::int16_t>(v);
        rows |= at >> 8;
        return v;
    }

    // Sets quantiser_scale from its code and the weights that follow from it.
    void SetQuantiser(int code)
    {
        const int scale = QuantFromCode(code);
        // Many macroblocks repeat the current scale, so the 128 products are redone only on a
        // change. The initial -1 is no valid scale, which makes the first call in Run fill the
        // tables.
        if (scale == quantiserScale)
            return;
        quantiserScale = scale;
        const std::uint8_t* scan = g.alternateScan ? kMovAlternateScan : kMovZigzag;
        for (int i = 0; i < 64; ++i)
        {
            // The matrices are looked up by raster position but the weights are stored by scan
            // position, so the coefficient loop can use its counter directly.
            weights[0][i] = g.intraMatrix[scan[i]] * scale;
            weights[1][i] = g.nonIntraMatrix[scan[i]] * scale;
        }
    }

    // Skipped macroblock at address `addr`.
    void Skipped(int addr)
    {
        const int mbx = addr % g.mbWidth, mby = addr / g.mbWidth;
        // An intra macroblock after a skipped one starts from the reset DC value, not from the
        // last intra macroblock before the gap.
        ResetDc();
        if (g.pictureType == kMpegP)
        {
            // In P pictures a skipped macroblock is a copy from the same position with a zero
            // vector, and it also clears the predictors for the next coded vector.
            ResetPmv();
            std::memset(mv, 0, sizeof mv);
            const int parity = g.pictureStructure == kMpegBottomField ? 1 : 0;
            mvfs[0][0] = parity;
            Prediction(mbx, mby, kMbForward, g.pictureStructure == kMpegFrame ? kMotionFrame : kMotionField);
        }
        else if (g.pictureType == kMpegB)
        {
            // In B pictures the directions, vectors and field selects of the previous macroblock
            // are used again, and the predictors are left alone.
            int type = lastType & (kMbForward | kMbBackward);
            // No direction is left to repeat, as after an intra macroblock, so a forward copy with
            // a zero vector is formed instead.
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
        const bool frame = g.pictureStructure == kMpegFrame;
        const int mbx = addr % g.mbWidth, mby = addr / g.mbWidth;
        int type = 0;
        // The reads below must keep this order, as it is the order of the stream: type, motion
        // type, DCT type, quantiser, forward vectors, backward vectors, marker, block pattern.
        const MovieVlcTable* tt = g.pictureType == kMpegI   ? &t.mbTypeI
                                  : g.pictureType == kMpegP ? &t.mbTypeP
                                                            : &t.mbTypeB;
        if (!tt->Read(bits, &type))
        {
            MOVPLAY_error("Invalid macroblock_type code\n");
            return false;
        }
        // Stays in force when no motion type is transmitted, which is the case for macroblocks
        // without vectors.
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
        // The bit is present only if the macroblock can have coded blocks and the picture allows
        // both DCT types; otherwise the frame layout is used.
        if (frame && !g.framePredFrameDct && (type & (kMbIntra | kMbPattern)))
            dctType = static_cast<int>(bits.Get1());
        // The new scale stays in force for the following macroblocks of the slice until another
        // one changes it.
        if (type & kMbQuant)
            SetQuantiser(static_cast<int>(bits.Get(5)));
        const bool intra = type & kMbIntra;
        // An intra macroblock may carry a forward vector meant for concealment. It is parsed and
        // updates the predictors, but no prediction is formed from it here.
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
        // An intra macroblock has all six blocks coded, unless its type says that a pattern
        // follows.
        int cbp = intra ? 63 : 0;
        if (type & kMbPattern)
        {
            if (!t.cbp.Read(bits, &cbp))
            {
                MOVPLAY_error("MPEG: invalid coded_block_pattern code\n");
                return false;
            }
        }
        // Checked before anything is written, so a macroblock whose header was cut off doesn't
        // disturb the picture.
        if (bits.Ended())
        {
            MOVPLAY_error("MPEG: slice cut inside a macroblock\n");
            return false;
        }
        if (intra)
        {
            // Without concealment vectors an intra macroblock breaks the chain of vector
            // prediction. With them the predictors just read must survive.
            if (!conceal)
                ResetPmv();
        }
        else
        {
            // A non-intra macroblock breaks the chain of DC prediction.
            ResetDc();
            if (g.pictureType == kMpegP && !(type & kMbForward))
            {
                // No motion compensation: a zero vector from the same parity.
                ResetPmv();
                std::memset(mv, 0, sizeof mv);
                mvfs[0][0] = g.pictureStructure == kMpegBottomField ? 1 : 0;
                motionType = frame ? kMotionFrame : kMotionField;
                // Setting the forward bit makes Prediction form the copy that the residual is
                // added to.
                type |= kMbForward;
            }
            // Must run before the block loop, because the transform adds non-intra residuals to
            // what is already in the destination.
            Prediction(mbx, mby, type, motionType);
            lastType = type;
            lastMotionType = motionType;
        }
        // The blocks.
        const int parity = g.pictureStructure == kMpegBottomField ? 1 : 0;
        for (int b = 0; b < 6; ++b)
        {
            // The highest of the six bits belongs to the first block: b = 0 tests 32 and b = 5
            // tests 1. Blocks 0 to 3 are luma, 4 and 5 the two chroma planes.
            if (!(cbp & (1 << (5 - b))))
                continue;
            const int comp = b < 4 ? 0 : b - 3;
            if (!Block(comp, intra))
            {
                // A failed block may be partly filled. Clearing it restores the rule that `block`
                // is zero between blocks.
                std::memset(block, 0, sizeof block);
                return false;
            }
            std::uint8_t* dst;
            int stride;
            if (comp == 0)
            {
                const View v = frame ? sizes.Frame(cur, 0) : sizes.Field(cur, 0, parity);
                const int x = mbx * 16 + 8 * (b & 1);
                if (frame && dctType)
                {
                    // With field DCT the upper two blocks cover the even rows of the macroblock
                    // and the lower two the odd rows. Block 2 thus starts one row down with a
                    // doubled stride, not eight rows down.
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
                const View v = frame ? sizes.Frame(cur, comp) : sizes.Field(cur, comp, parity);
                dst = v.base + std::ptrdiff_t(mby * 8) * v.stride + mbx * 8;
                stride = v.stride;
            }
            // Non-intra blocks are added to the prediction and intra blocks replace the pixels.
            // Nothing is cleared here afterwards, so the next Block call depends on the transform
            // handing `block` back zeroed.
            MpegIdctPut(block, rows, dst, stride, !intra, g.clip + 384);
        }
        // Recorded so that a skipped macroblock after this one doesn't repeat the directions of an
        // earlier predicted one.
        if (intra)
            lastType = type;
        return true;
    }

    // macroblock_address_increment with escapes and MPEG-1 stuffing; 0 on an invalid code.
    int AddressIncrement()
    {
        int inc = 0;
        // The limit and the end test keep a long run of stuffing or escapes from looping without
        // end.
        for (int guard = 0; guard < 100000 && !bits.Ended(); ++guard)
        {
            int code = 0;
            if (!t.mbaInc.Read(bits, &code))
                return 0;
            if (code == kMbaStuffing)
                continue;
            if (code == kMbaEscape)
            {
                // Each escape adds 33 to the code that finally follows: two escapes and a 5 make
                // 71.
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
        // Start codes count rows from 1, so the caller's check that the code is at least 1 keeps
        // the row from being negative.
        int row = code - 1;
        // Very tall MPEG-2 pictures have more rows than the start code can number. Three extra
        // bits supply the upper part: code 1 with extension 1 is row 128.
        if (g.info.mpeg2 && g.info.verticalSize > 2800)
            row += static_cast<int>(bits.Get(3)) << 7;
        SetQuantiser(static_cast<int>(bits.Get(5)));
        if (g.info.mpeg2)
        {
            if (bits.Get1())
            {
                bits.Get(8); // intra_slice_flag, intra_slice, reserved
                // Each extra information byte is announced by a 1 bit and the list ends with a 0.
                // The end test stops the loop when the data run out.
                while (bits.Get1() && !bits.Ended())
                    bits.Get(8);
            }
        }
        else
        {
            while (bits.Get1() && !bits.Ended())
                bits.Get(8);
        }
        // Tested after the header is read but before any address is derived from the row.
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
        // The first increment counts from the left edge of the row: row 2 of a picture 45
        // macroblocks wide with increment 1 gives address 90. A larger first increment only moves
        // the start; no skipped macroblocks are formed for it.
        int addr = row * g.mbWidth + inc - 1;
        for (;;)
        {
            // Addresses come from the stream, so this check is what keeps Macroblock from writing
            // below the picture.
            if (addr >= total)
            {
                MOVPLAY_error("MPEG: macroblock address %d past the end of the picture\n", addr);
                return;
            }
            if (!Macroblock(addr))
                return;
            // A start code begins with 23 zero bits, which no address increment can match, so they
            // mark the end of the slice.
            if (bits.Left() == 0 || bits.Show(23) == 0)
                return; // next start code
            inc = AddressIncrement();
            if (inc == 0)
            {
                MOVPLAY_error("Invalid macroblock_address_increment code\n");
                return;
            }
            // An increment of 1 means no gap; 3 means two skipped macroblocks. They must be formed
            // before the next Macroblock call, because they use the previous one's vectors and
            // reset the predictors it will start from.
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

void MpegDecodeSlices(MpegState& g, MovieByteBits& bits, MpegStore& cur)
{
    // The two fields share the rows of the frame, so a field picture has half as many macroblock
    // rows.
    const int rows = g.pictureStructure == kMpegFrame ? g.mbHeight : g.mbHeight / 2;
    while (MpegNextStartCode(bits))
    {
        const std::uint32_t code = bits.Show(32) & 0xFF;
        // Any other start code ends the picture data. It has only been looked at, not consumed, so
        // the caller can still read it.
        if (code < 0x01 || code > 0xAF)
            return;
        bits.Skip(32);
        // A fresh object for each slice gives clean predictors and an empty block, so an error in
        // one slice doesn't carry over. The loop then goes on with the next start code.
        Slice slice(g, bits, cur);
        slice.Run(static_cast<int>(code), rows);
    }
}

// Gives access to Predict for a plain plane. dst points at the block itself, while x and y locate
// it in the reference, and dx and dy are in half pixels.
void MovMpegPredict(const std::uint8_t* ref, int refStride, int refWidth, int refHeight, std::uint8_t* dst,
                    int dstStride, int x, int y, int w, int h, int dx, int dy, bool average)
{
    // The cast is needed only because View holds a writable pointer; the prediction reads from the
    // reference and writes to dst.
    Predict(View{const_cast<std::uint8_t*>(ref), refStride, refWidth, refHeight}, dst, dstStride, x, y, w, h,
            dx, dy, average);
}

void MovMpegSetKernels(const MovMpegKernels& kernels)
{
    // Replaces the shared set as a whole. Predict looks at its simd flag for each block, so the
    // change applies from the next prediction on.
    MpegKernels() = kernels;
}
