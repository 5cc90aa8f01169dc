// The MPEG decoder: inverse DCT accuracy, the conversion, display order through the player, syntax
// cases from hand-made streams and the refusal of malformed ones.
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"
#include "datawriters/MovieWriter.h"
#include "support/MovieMpegFixture.h"
#include "support/MovieTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace movietest;

namespace
{
const double kPi = 3.14159265358979323846;

// The reference transforms in double precision, separable: basis[k][n] = C(k) / 2 cos((2n + 1) k pi / 16).
struct RefBasis
{
    double m[8][8];
    RefBasis()
    {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                m[k][n] = (k == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * n + 1) * k * kPi / 16);
    }
};
const RefBasis kRef;

void ForwardDct(const double in[64], double out[64])
{
    double t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u)
        {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += kRef.m[u][x] * in[8 * y + x];
            t[8 * y + u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
        {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += kRef.m[v][y] * t[8 * y + u];
            out[8 * v + u] = s;
        }
}
void InverseDct(const double in[64], double out[64])
{
    double t[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x)
        {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += kRef.m[u][x] * in[8 * v + u];
            t[8 * v + x] = s;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
        {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += kRef.m[v][y] * t[8 * v + x];
            out[8 * y + x] = s;
        }
}

// The accuracy test's random generator.
struct Ieee1180Random
{
    long long randx = 1;
    long Next(long lo, long hi) // lo given as a positive bound: results in -lo..hi
    {
        randx = (randx * 1103515245 + 12345) & 0xFFFFFFFFLL;
        const long long i = randx & 0x7FFFFFFE;
        double x = double(i) / double(0x7FFFFFFF);
        x *= double(lo + hi + 1);
        return long(x) - lo;
    }
};

std::uint32_t Word(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

struct Decoder
{
    std::vector<std::string> messages;
    MpegState g;
    Decoder()
    {
        self = this;
        MOVPLAY_setmessagehook([](const char* t) { self->messages.emplace_back(t); });
        MOVMPEG_setlimit(g, 64u << 20);
        MOVMPEG_init(g, std::malloc, std::free);
    }
    ~Decoder()
    {
        MOVMPEG_release(g);
        MOVPLAY_setmessagehook(nullptr);
    }
    bool Said(const char* part) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }
    static Decoder* self;
};
Decoder* Decoder::self = nullptr;

int LumaAt(int which, int x, int y)
{
    const MovMpegPicture p = MOVMPEG_picture(Decoder::self->g, which);
    return p.y[std::size_t(y) * p.stride + x];
}
} // namespace

// Both transforms: the exact integer one and the fast one the decoder uses.
TEST(MpegIdct, MeetsTheAccuracyOfIeee1180)
{
    struct Range
    {
        long lo, hi;
    };
    const Range kRanges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (auto* MovMpegIdct : {&::MovMpegIdct, &::MovMpegIdctFast})
        for (const Range& range : kRanges)
            for (int sign : {1, -1})
            {
                SCOPED_TRACE(std::to_string(range.hi) + (sign > 0 ? " +" : " -") +
                             (MovMpegIdct == &::MovMpegIdctFast ? " fast" : " exact"));
                Ieee1180Random rnd;
                double err[64] = {}, sq[64] = {};
                int peak = 0;
                for (int b = 0; b < 10000; ++b)
                {
                    double in[64], coef[64], ref[64];
                    for (double& v : in)
                        v = double(rnd.Next(range.lo, range.hi) * sign);
                    ForwardDct(in, coef);
                    std::int16_t block[64];
                    double rounded[64];
                    for (int i = 0; i < 64; ++i)
                    {
                        rounded[i] = std::clamp(std::round(coef[i]), -2048.0, 2047.0);
                        block[i] = std::int16_t(rounded[i]);
                    }
                    InverseDct(rounded, ref);
                    MovMpegIdct(block);
                    for (int i = 0; i < 64; ++i)
                    {
                        const double r = std::clamp(std::round(ref[i]), -256.0, 255.0);
                        const double e = block[i] - r;
                        peak = std::max(peak, int(std::abs(e)));
                        err[i] += e;
                        sq[i] += e * e;
                    }
                }
                double totalErr = 0, totalSq = 0;
                for (int i = 0; i < 64; ++i)
                {
                    EXPECT_LE(sq[i] / 10000, 0.06) << i;
                    EXPECT_LE(std::abs(err[i]) / 10000, 0.015) << i;
                    totalErr += err[i];
                    totalSq += sq[i];
                }
                EXPECT_LE(peak, 1);
                EXPECT_LE(totalSq / 640000, 0.02);
                EXPECT_LE(std::abs(totalErr) / 640000, 0.0015);
            }
    for (auto* transform : {&MovMpegIdct, &MovMpegIdctFast})
    {
        std::int16_t zeros[64] = {};
        transform(zeros);
        for (std::int16_t v : zeros)
            EXPECT_EQ(v, 0);
        // DC only, and extreme blocks saturate to the sample range rather than wrap.
        std::int16_t dc[64] = {-2048};
        transform(dc);
        EXPECT_EQ(dc[0], -256);
        EXPECT_EQ(dc[63], -256);
        std::int16_t full[64];
        for (int i = 0; i < 64; ++i)
            full[i] = i % 3 ? 2047 : -2048;
        transform(full);
        for (std::int16_t v : full)
        {
            EXPECT_GE(v, -256);
            EXPECT_LE(v, 255);
        }
    }
}

// Blocks at the fast transform's row range, the largest the intra codec gives it: every output that
// is not clipped stays within 1 of the formula, through both fast entry points. The row weights
// bound each row's transform.
TEST(MpegIdct, BlocksAtTheRowRangeStayAccurate)
{
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            EXPECT_GE(kMpegIdctRowWeight[u], 1024 * std::abs(kRef.m[u][x])) << u;
    std::uint32_t seed = 99;
    auto next = [&](int n)
    {
        seed = seed * 1103515245 + 12345;
        return int((seed >> 8) % std::uint32_t(n));
    };
    auto rowPeak = [](const double* f)
    {
        double peak = 0;
        for (int x = 0; x < 8; ++x)
        {
            double t = 0;
            for (int u = 0; u < 8; ++u)
                t += f[u] * kRef.m[u][x];
            peak = std::max(peak, std::abs(t));
        }
        return peak;
    };
    std::uint8_t clip[1024];
    for (int i = 0; i < 1024; ++i)
        clip[i] = std::uint8_t(std::clamp(i - 384, 0, 255));
    int compared = 0;
    for (int trial = 0; trial < 2000; ++trial)
    {
        // Two or three full rows, each scaled until its transform just reaches the range, with its
        // signs lined up on one column; the other rows pull the sums of the second pass back into
        // the sample range at some outputs.
        double coef[64] = {};
        const int rowsUsed = 2 + next(2), v0 = next(8);
        for (int r = 0; r < rowsUsed; ++r)
        {
            const int v = (v0 + 3 * r) % 8, x0 = next(8);
            double mag[8];
            for (int u = 0; u < 8; ++u)
                mag[u] = (1 + next(u == 0 || trial % 2 ? 300 : 40)) *
                         (std::cos((2 * x0 + 1) * u * kPi / 16) < 0 ? -1 : 1) * (r % 2 ? -1 : 1);
            double* row = coef + 8 * v;
            for (double scale = kMpegIdctRowRange / rowPeak(mag);; scale *= 0.998)
            {
                for (int u = 0; u < 8; ++u)
                    row[u] = std::trunc(mag[u] * scale);
                if (rowPeak(row) <= kMpegIdctRowRange)
                    break;
            }
        }
        double ref[64];
        InverseDct(coef, ref);
        // The transform loads its rows aligned.
        alignas(16) std::int16_t raster[64];
        alignas(16) std::int16_t stored[64];
        unsigned rows = 0;
        for (int i = 0; i < 64; ++i)
        {
            raster[i] = std::int16_t(coef[i]);
            const int slot = MpegIdctStoredOrder() ? (i & ~7) | kMpegIdctSlot[i & 7] : i;
            stored[slot] = raster[i];
            if (raster[i])
                rows |= 1u << (i >> 3);
        }
        MovMpegIdctFast(raster);
        std::uint8_t put[64];
        MpegIdctPut(stored, rows, put, 8, false, clip + 384);
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_EQ(stored[i], 0);
            if (std::abs(ref[i]) > 250)
                continue;
            ++compared;
            const double r = std::round(ref[i]);
            EXPECT_LE(std::abs(raster[i] - r), 1) << trial << " " << i;
            EXPECT_LE(std::abs(put[i] - std::clamp(r, 0.0, 255.0)), 1) << trial << " " << i;
        }
    }
    EXPECT_GT(compared, 50000);
    // Every row a lone first coefficient at the range, all of one sign: the second pass's sums are at
    // their largest, yet its last output row is back inside the sample range.
    alignas(16) std::int16_t lined[64] = {};
    double coef[64] = {}, ref[64];
    for (int v = 0; v < 8; ++v)
        coef[8 * v] = lined[8 * v] = std::int16_t(kMpegIdctRowRange / kRef.m[0][0]);
    InverseDct(coef, ref);
    MovMpegIdctFast(lined);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(std::abs(ref[i]) > 250 || std::abs(lined[i] - std::round(ref[i])) <= 1)
            << i << ": " << lined[i] << " for " << ref[i];
}

// Sparse blocks take shorter paths through the fast transform (rows without coefficients, the upper
// even or odd rows all zero, a single coefficient): each stays within one of the exact result.
TEST(MpegIdct, SparseBlocksStayWithinOneOfTheReference)
{
    struct Pattern
    {
        const char* name;
        std::uint8_t rows; // bit v: row v may hold coefficients
        int count;         // coefficients set at random places in those rows
    };
    const Pattern kPatterns[] = {
        {"row 0 only", 0x01, 3},       {"rows 0-3", 0x0F, 10},       {"no rows 4 and 6", 0xAF, 12},
        {"no rows 5 and 7", 0x5F, 12}, {"one coefficient", 0xFF, 1}, {"high rows only", 0xF0, 6},
        {"odd rows only", 0xAA, 8},
    };
    std::uint32_t x = 11;
    auto next = [&]
    {
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFF;
    };
    for (const Pattern& p : kPatterns)
    {
        SCOPED_TRACE(p.name);
        int worst = 0;
        for (int b = 0; b < 2000; ++b)
        {
            std::int16_t block[64] = {};
            double coef[64] = {}, ref[64];
            for (int k = 0; k < p.count; ++k)
            {
                int at;
                do
                    at = int(next() % 64);
                while (!(p.rows & (1u << (at >> 3))));
                const int range = b % 2 ? 60 : 600;
                block[at] = static_cast<std::int16_t>(int(next() % (2 * range + 1)) - range);
                coef[at] = block[at];
            }
            InverseDct(coef, ref);
            MovMpegIdctFast(block);
            for (int i = 0; i < 64; ++i)
                worst =
                    std::max(worst, int(std::abs(block[i] - std::clamp(std::round(ref[i]), -256.0, 255.0))));
        }
        EXPECT_LE(worst, 1);
    }
}

// The vector kernels give the plain loops' bytes: prediction in every half-pel case, averaged or
// not, inside the reference and clamped at its edges; conversion of random pictures of odd sizes.
TEST(MpegKernels, VectorKernelsGiveThePlainBytes)
{
    std::uint32_t x = 5;
    auto next = [&]
    {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    };
    const int rw = 48, rh = 40;
    const int kHeights[] = {4, 8, 16};
    std::vector<std::uint8_t> ref(std::size_t(rw) * rh);
    for (std::uint8_t& v : ref)
        v = static_cast<std::uint8_t>(next());
    for (int i = 0; i < 3000; ++i)
    {
        const int w = next() % 2 ? 16 : 8, h = kHeights[next() % 3];
        const int bx = int(next() % 3) * 16, by = int(next() % 3) * 8;
        const int dx = int(next() % 41) - 20, dy = int(next() % 41) - 20;
        const bool average = next() % 2;
        std::uint8_t start[16 * 16], plain[16 * 16], vec[16 * 16];
        for (std::uint8_t& v : start)
            v = static_cast<std::uint8_t>(next());
        std::memcpy(plain, start, sizeof start);
        std::memcpy(vec, start, sizeof start);
        MovMpegSetKernels({false, false});
        MovMpegPredict(ref.data(), rw, rw, rh, plain, 16, bx, by, w, h, dx, dy, average);
        MovMpegSetKernels({});
        MovMpegPredict(ref.data(), rw, rw, rh, vec, 16, bx, by, w, h, dx, dy, average);
        ASSERT_EQ(0, std::memcmp(plain, vec, sizeof plain))
            << w << "x" << h << " at " << bx << "," << by << " vector " << dx << "," << dy << " average "
            << average;
    }
    for (const auto& [w, h] : {std::pair{2, 1}, {7, 3}, {9, 5}, {17, 2}, {33, 9}, {64, 4}})
    {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const int stride = (w + 1) & ~1;
        std::vector<std::uint8_t> y(std::size_t(stride) * h), cb(std::size_t(stride / 2) * ((h + 1) / 2)),
            cr(cb.size());
        for (auto* plane : {&y, &cb, &cr})
            for (std::uint8_t& v : *plane)
                v = static_cast<std::uint8_t>(next());
        const int pitch = (w * 4 + 7) & ~7;
        std::vector<std::uint8_t> plain(std::size_t(pitch) * h + 8, 0xAB), vec(plain);
        MovMpegSetKernels({false, false});
        ASSERT_EQ(MOVMPEG_convert(y.data(), cb.data(), cr.data(), stride, w, h, plain.data(), pitch, 1), 0);
        MovMpegSetKernels({});
        ASSERT_EQ(MOVMPEG_convert(y.data(), cb.data(), cr.data(), stride, w, h, vec.data(), pitch, 1), 0);
        EXPECT_EQ(plain, vec);
    }
    // Every (y, cb, cr) triple at once: a 256-pixel row per cb, cr pair.
    std::vector<std::uint8_t> y(256), cb(128), cr(128);
    for (int i = 0; i < 256; ++i)
        y[std::size_t(i)] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> plain(1024), vec(1024);
    for (int b = 0; b < 256; b += 3)
        for (int r = 0; r < 256; r += 5)
        {
            std::fill(cb.begin(), cb.end(), std::uint8_t(b));
            std::fill(cr.begin(), cr.end(), std::uint8_t(r));
            MovMpegSetKernels({false, false});
            MOVMPEG_convert(y.data(), cb.data(), cr.data(), 256, 256, 1, plain.data(), 1024, 1);
            MovMpegSetKernels({});
            MOVMPEG_convert(y.data(), cb.data(), cr.data(), 256, 256, 1, vec.data(), 1024, 1);
            ASSERT_EQ(plain, vec) << "cb " << b << " cr " << r;
        }
}

TEST(MpegConvert, GivesBlackAndWhiteAndItsCodes)
{
    std::vector<std::uint8_t> y(16 * 4, 16), c(8 * 2, 128);
    alignas(8) std::uint8_t out[16 * 4 * 4 + 8];
    EXPECT_EQ(MOVMPEG_convert(y.data(), c.data(), c.data(), 16, 16, 4, out, 64, 1), 0);
    EXPECT_EQ(Word(out), 0xFF000000u);
    std::fill(y.begin(), y.end(), 235);
    EXPECT_EQ(MOVMPEG_convert(y.data(), c.data(), c.data(), 16, 16, 4, out, 64, 1), 0);
    EXPECT_EQ(Word(out + 60), 0xFFFFFFFFu);

    struct Case
    {
        const char* what;
        int stride, width, height, pitch, mode, offset;
        int want;
    };
    const Case kCases[] = {
        {"mode 9", 16, 16, 4, 64, 9, 0, 1},   {"mode 0", 16, 16, 4, 64, 0, 0, 1},
        {"mode 2", 16, 16, 4, 64, 2, 0, 1},   {"odd stride", 15, 15, 4, 64, 1, 0, 2},
        {"pitch 60", 16, 15, 4, 60, 1, 0, 3}, {"misaligned", 16, 16, 4, 64, 1, 2, 4},
        {"width 1", 16, 1, 4, 64, 1, 0, 0},   {"height 0", 16, 16, 0, 64, 1, 0, 0},
    };
    for (const Case& k : kCases)
    {
        SCOPED_TRACE(k.what);
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(MOVMPEG_convert(y.data(), c.data(), c.data(), k.stride, k.width, k.height, out + k.offset,
                                  k.pitch, k.mode),
                  k.want);
        EXPECT_EQ(out[k.offset], 0xAB); // untouched
    }
    // An odd width converts its last pixel too.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(MOVMPEG_convert(y.data(), c.data(), c.data(), 16, 15, 1, out, 64, 1), 0);
    EXPECT_EQ(Word(out + 14 * 4), 0xFFFFFFFFu);
    EXPECT_EQ(Word(out + 15 * 4), 0u);
}

namespace
{
// Plays chunks through the player and returns the first luminance-derived byte of each shown frame.
std::vector<std::vector<std::uint8_t>> PlayChunks(const std::vector<MovieBytes>& chunks, MovieHarness& h,
                                                  std::size_t outBytes = 64 * 64 * 4)
{
    MovieBytes m;
    for (const MovieBytes& c : chunks)
        MovieAppendChunk(m, "MPCh", c);
    Files().data = m;
    std::vector<std::uint8_t> out(outBytes);
    MOVPLAYPARAMS p = h.Params(out);
    h.Play(p);
    return h.shown;
}

// The grey shown at (x, y) of a frame of width w (green channel).
int Grey(const std::vector<std::uint8_t>& frame, int w, int x, int y)
{
    return frame[(std::size_t(y) * w + x) * 4 + 1];
}
int ToRgb(int luma)
{
    return std::clamp(int(std::lround(1.164 * (luma - 16))), 0, 255);
}
} // namespace

TEST(MpegDisplay, ReferencePicturesShowWithOnePictureOfDelay)
{
    MpegSeq s;
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> coded; // type, luma
        std::vector<int> shown;                 // luma of each shown frame
    };
    const Case kCases[] = {
        {"I0 P1 P2 P3", {{1, 40}, {2, 80}, {2, 120}, {2, 160}}, {40, 40, 80, 120}},
        {"I0 P3 B1 B2", {{1, 40}, {2, 160}, {3, 80}, {3, 120}}, {40, 40, 80, 120}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        MovieHarness h;
        std::vector<MovieBytes> chunks;
        for (std::size_t i = 0; i < c.coded.size(); ++i)
        {
            MpegPic p;
            p.type = c.coded[i].first;
            chunks.push_back(MpegFlatPicture(s, p, c.coded[i].second, i == 0));
        }
        const auto shown = PlayChunks(chunks, h);
        ASSERT_EQ(shown.size(), c.shown.size());
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_NEAR(Grey(shown[k], 32, 5, 5), ToRgb(c.shown[k]), 1) << k;
    }
}

TEST(MpegDisplay, FieldPairsStayTogetherAfterTheDecodeAtCreate)
{
    MpegSeq s;
    s.progressive = false;
    s.height = 32;
    MovieHarness h;
    std::vector<MovieBytes> chunks;
    const int lumas[4] = {40, 80, 120, 160}; // F0 top, F0 bottom, F1 top, F1 bottom
    for (int i = 0; i < 4; ++i)
    {
        MpegPic p;
        p.structure = i % 2 == 0 ? 1 : 2;
        chunks.push_back(MpegFlatPicture(s, p, lumas[i], i == 0));
    }
    const auto shown = PlayChunks(chunks, h);
    ASSERT_EQ(shown.size(), 4u);
    // Frames 0 and 1 hold the first field of F0 only (the other rows still black); 2 and 3 all of F0.
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_NEAR(Grey(shown[k], 32, 3, 0), ToRgb(40), 1);
        EXPECT_EQ(Grey(shown[k], 32, 3, 1), 0);
    }
    for (int k = 2; k < 4; ++k)
    {
        EXPECT_NEAR(Grey(shown[k], 32, 3, 0), ToRgb(40), 1) << k;
        EXPECT_NEAR(Grey(shown[k], 32, 3, 1), ToRgb(80), 1) << k;
    }
}

TEST(MpegDisplay, AFramePictureAfterOneFieldIsReportedAndDecoded)
{
    MpegSeq s;
    s.progressive = false;
    Decoder d;
    MpegPic top;
    top.structure = 1;
    MpegPic frame;
    EXPECT_EQ(MOVMPEG_decode(d.g, 0, MpegFlatPicture(s, top, 50, true)), kMpegPicture);
    EXPECT_EQ(MOVMPEG_decode(d.g, 1, MpegFlatPicture(s, frame, 90, false)), kMpegPicture);
    EXPECT_TRUE(d.Said("odd number of field pictures\n"));
    EXPECT_EQ(LumaAt(0, 4, 4), 90);
}

TEST(MpegSyntax, EscapedIncrementsMidRowSlicesAndStuffing)
{
    for (bool mpeg2 : {true, false})
    {
        SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
        Decoder d;
        MpegSeq s;
        s.mpeg2 = mpeg2;
        s.width = 640; // 40 macroblocks a row
        s.height = 16;
        MpegPic p;
        MpegBits b;
        MpegSequenceHeader(b, s);
        MpegPictureHeader(b, s, p);
        MpegSlice(b, 0, 8);
        if (!mpeg2)
            b.Put("00000001111");    // stuffing
        MpegAddressIncrement(b, 36); // escape + 3: the slice starts at macroblock 35
        const int dc[6] = {200 - 128, 0, 0, 0, 0, 0};
        MpegIntraMacroblock(b, dc);
        EXPECT_EQ(MOVMPEG_decode(d.g, 0, b.Take()), kMpegPicture);
        EXPECT_EQ(LumaAt(0, 35 * 16 + 3, 3), 200);
        EXPECT_EQ(LumaAt(0, 34 * 16 + 3, 3), 16); // untouched: the store's black
        EXPECT_TRUE(d.messages.empty()) << d.messages.front();
    }
}

TEST(MpegSyntax, IntraDcPrecisionsGiveTheSameGrey)
{
    for (int precision = 0; precision < 4; ++precision)
    {
        SCOPED_TRACE(precision);
        Decoder d;
        MpegSeq s;
        MpegPic p;
        p.intraDcPrecision = precision;
        EXPECT_EQ(MOVMPEG_decode(d.g, 0, MpegFlatPicture(s, p, 201, true)), kMpegPicture);
        EXPECT_EQ(LumaAt(0, 7, 9), 201);
    }
}

namespace
{
// A 16 x 16 intra picture with DC 128 and one AC coefficient (an escape) at scan position `pos`.
MovieBytes OneCoefficient(const MpegSeq& s, const MpegPic& p, int pos, int level)
{
    MpegBits b;
    MpegSequenceHeader(b, s);
    MpegPictureHeader(b, s, p);
    MpegSlice(b, 0, 8); // quantiser_scale 16
    MpegAddressIncrement(b, 1);
    b.Put("1");
    MpegDcDiff(b, false, 0);
    b.Put("000001");
    b.Put(std::uint32_t(pos - 1), 6);
    if (s.mpeg2)
        b.Put(std::uint32_t(level) & 0xFFF, 12);
    else if (level >= 128)
    {
        b.Put(0, 8);
        b.Put(std::uint32_t(level), 8);
    }
    else if (level <= -128)
    {
        b.Put(128, 8);
        b.Put(std::uint32_t(level + 256), 8);
    }
    else
        b.Put(std::uint32_t(level) & 0xFF, 8);
    b.Put(p.intraVlc ? "0110" : "10");
    for (int k = 1; k < 6; ++k)
    {
        MpegDcDiff(b, k >= 4, 0);
        b.Put(p.intraVlc ? "0110" : "10");
    }
    return b.Take();
}

// The samples of the first block after dequantising F[raster] = f (and F[0] = 1024).
void ExpectBlock(int raster, int f, int f63)
{
    double in[64] = {}, out[64];
    in[0] = 1024;
    in[raster] = f;
    in[63] = f63;
    InverseDct(in, out);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(LumaAt(0, x, y), std::clamp(std::round(out[8 * y + x]), 0.0, 255.0), 1)
                << x << "," << y;
}
} // namespace

TEST(MpegSyntax, EscapesSaturationAndTheMatrixOrderUnderTheAlternateScan)
{
    struct Case
    {
        const char* what;
        bool mpeg2, alternate, loadMatrix, intraVlc;
        int level;
        int raster; // where scan position 1 lands
        int f;      // the dequantised value
    };
    // quantiser_scale 16, W 16 at raster 1 and 8: F = 2 * level * 16 * 16 / 32 = 16 level.
    const Case kCases[] = {
        {"MPEG-1 escape 200, saturated", false, false, false, false, 200, 1, 2047},
        {"MPEG-1 escape -130", false, false, false, false, -130, 1, -2047},
        {"MPEG-1 escape 100, oddified", false, false, false, false, 100, 1, 1599},
        {"MPEG-2 12-bit escape 1000, saturated", true, false, false, false, 1000, 1, 2047},
        {"MPEG-2 escape -50", true, false, false, false, -50, 1, -800},
        {"MPEG-2 table one", true, false, false, true, 60, 1, 960},
        {"alternate scan, matrix in zigzag order", true, true, true, false, 10, 8, 10 * 2 * 40 * 16 / 32},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Decoder d;
        MpegSeq s;
        s.width = s.height = 16;
        s.mpeg2 = c.mpeg2;
        if (c.loadMatrix)
        {
            // Value 40 at zigzag position 2, which is raster 8, the alternate scan's position 1.
            s.loadIntra = true;
            s.intraZigzag.assign(64, 16);
            s.intraZigzag[0] = 8;
            s.intraZigzag[2] = 40;
        }
        MpegPic p;
        p.alternateScan = c.alternate;
        p.intraVlc = c.intraVlc;
        ASSERT_EQ(MOVMPEG_decode(d.g, 0, OneCoefficient(s, p, 1, c.level)), kMpegPicture);
        EXPECT_TRUE(d.messages.empty()) << d.messages.front();
        // MPEG-2 mismatch control makes F[63] 1 when the sum is even.
        ExpectBlock(c.raster, c.f, c.mpeg2 && (1024 + c.f) % 2 == 0 ? 1 : 0);
    }
}

TEST(MpegMalformed, EveryCaseIsRefusedWithAMessage)
{
    MpegSeq s;
    MpegPic i;
    const MovieBytes good = MpegFlatPicture(s, i, 100, true);
    auto withSize = [&](int w, int h, int chroma = 1)
    {
        MpegSeq t = s;
        t.width = w, t.height = h, t.chroma = chroma;
        return MpegFlatPicture(t, i, 100, true);
    };
    MpegBits scal;
    MpegSequenceHeader(scal, s);
    scal.StartCode(0xB5);
    scal.Put(5, 4);
    scal.Put(2, 2); // temporal scalability
    scal.Put(0, 16);
    const MovieBytes temporal = scal.Take();
    MpegBits pts;
    MpegSequenceHeader(pts, s);
    MpegPictureHeader(pts, s, i);
    pts.StartCode(0xB5);
    pts.Put(10, 4);
    pts.Put(0, 24);
    const MovieBytes pictureTemporal = pts.Take();
    // A slice below the picture, an address past the end, a run past 63, a cut slice.
    auto slice = [&](int row, int inc, bool runPast, bool cut)
    {
        MpegBits b;
        MpegSequenceHeader(b, s);
        MpegPictureHeader(b, s, i);
        MpegSlice(b, row, 8);
        MpegAddressIncrement(b, inc);
        b.Put("1");
        MpegDcDiff(b, false, 0);
        if (runPast)
        {
            b.Put("000001111110000000000001"); // run 62 ...
            b.Put("000001000010000000000001"); // ... then run 2: position 65
        }
        b.Put("10");
        MovieBytes out = b.Take();
        if (cut)
            out.resize(out.size() - 2);
        return out;
    };
    // P picture whose one coded macroblock points 2000 pixels away.
    MpegBits far;
    MpegSequenceHeader(far, s);
    MpegPic pp;
    pp.type = 2;
    pp.fcode = 9;
    MpegPictureHeader(far, s, pp);
    MpegSlice(far, 0, 8);
    MpegAddressIncrement(far, 1);
    far.Put("001");         // motion compensated, not coded
    far.Put("00000011000"); // motion_code 16, positive
    far.Put(0xFF, 8);       // residual
    far.Put("00000011001"); // motion_code -16
    far.Put(0xFF, 8);
    MpegAddressIncrement(far, 3);
    far.Put("001");
    far.Put("1");
    far.Put("1");
    const MovieBytes farVectors = far.Take();

    struct Case
    {
        const char* what;
        MovieBytes payload;
        int want;
        const char* message;
    };
    const Case kCases[] = {
        {"no sequence header", MovieBytes(good.begin() + 12 + 10, good.end()), kMpegNothing,
         "without a sequence header"},
        {"size 0", withSize(0, 32), kMpegStop, "picture size 0x32 refused"},
        {"16383 x 16383", withSize(16383, 16383), kMpegStop, "refused"},
        {"4:2:2", withSize(32, 32, 2), kMpegStop, "chroma format 2 refused"},
        {"temporal scalable extension", temporal, kMpegStop, "temporal scalability not implemented\n"},
        {"picture temporal scalable extension", pictureTemporal, kMpegStop,
         "temporal scalability not supported\n"},
        {"slice row below the picture", slice(5, 1, false, false), kMpegPicture, "below the picture"},
        {"address past the end", slice(1, 5, false, false), kMpegPicture, "past the end of the picture"},
        {"coefficient run past 63", slice(0, 1, true, false), kMpegPicture, "past the end of a block"},
        {"payload cut inside a slice", slice(0, 1, false, true), kMpegPicture,
         "start_of_slice(): MBAinc unsuccessful\n"},
        {"chunk of zeros", MovieBytes(200, 0), kMpegNothing, nullptr},
        {"vectors 2000 pixels outside", farVectors, kMpegPicture, nullptr},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Decoder d;
        if (std::string(c.what) == "vectors 2000 pixels outside")
        {
            ASSERT_EQ(MOVMPEG_decode(d.g, 0, good), kMpegPicture); // a reference to point from
        }
        EXPECT_EQ(MOVMPEG_decode(d.g, 1, c.payload), c.want);
        if (c.message)
        {
            EXPECT_TRUE(d.Said(c.message)) << (d.messages.empty() ? "(none)" : d.messages.back());
        }
    }
    // A later sequence header with another size stops the movie; a second decoder beside it keeps its
    // own sequence and stores.
    Decoder d;
    ASSERT_EQ(MOVMPEG_decode(d.g, 0, good), kMpegPicture);
    MpegState other;
    ASSERT_TRUE(MOVMPEG_init(other, std::malloc, std::free));
    EXPECT_EQ(MOVMPEG_decode(other, 0, withSize(48, 32)), kMpegPicture);
    EXPECT_EQ(MOVMPEG_info(other).codedWidth, 48);
    EXPECT_EQ(MOVMPEG_decode(d.g, 1, withSize(48, 32)), kMpegStop);
    EXPECT_TRUE(d.Said("sequence changes"));
    EXPECT_EQ(MOVMPEG_info(d.g).codedWidth, 32);
    MOVMPEG_release(other);
}

TEST(MpegMalformed, APictureBeforeAnyIPictureSeesBlackReferences)
{
    Decoder d;
    MpegSeq s;
    MpegBits b;
    MpegSequenceHeader(b, s);
    MpegPic p;
    p.type = 2;
    MpegPictureHeader(b, s, p);
    MpegSlice(b, 0, 8);
    MpegAddressIncrement(b, 1);
    b.Put("001"); // copy the reference with a zero vector
    b.Put("1");
    b.Put("1");
    MpegAddressIncrement(b, 3);
    b.Put("001");
    b.Put("1");
    b.Put("1");
    ASSERT_EQ(MOVMPEG_decode(d.g, 0, b.Take()), kMpegPicture);
    EXPECT_EQ(LumaAt(0, 0, 0), 16);
    EXPECT_EQ(MOVMPEG_picture(d.g, 0).cb[0], 128);
}

TEST(MpegSyntax, FieldVectorsOfFramePicturesPredictFromHalfTheStoredVertical)
{
    // Reference: macroblock row 0 grey 50, row 1 grey 150. A P frame picture with field prediction moves
    // each field 4 field rows down in its first macroblock; the second macroblock codes a zero delta,
    // so with the vertical predictor halved it moves the same 4 rows.
    Decoder d;
    MpegSeq s;
    s.progressive = false;
    MpegPic i;
    MpegBits b;
    MpegSequenceHeader(b, s);
    MpegPictureHeader(b, s, i);
    for (int row = 0; row < 2; ++row)
    {
        MpegSlice(b, row, 8);
        for (int m = 0; m < 2; ++m)
        {
            MpegAddressIncrement(b, 1);
            const int dc[6] = {m == 0 ? (row == 0 ? 50 - 128 : 150 - 128) : 0, 0, 0, 0, 0, 0};
            MpegIntraMacroblock(b, dc);
        }
    }
    ASSERT_EQ(MOVMPEG_decode(d.g, 0, b.Take()), kMpegPicture);
    MpegPic p;
    p.type = 2;
    p.framePredFrameDct = false;
    MpegBits q;
    MpegPictureHeader(q, s, p);
    MpegSlice(q, 0, 8);
    for (int m = 0; m < 2; ++m)
    {
        MpegAddressIncrement(q, 1);
        q.Put("001"); // motion compensated, not coded
        q.Put("01");  // field prediction
        for (int f = 0; f < 2; ++f)
        {
            q.Put(std::uint32_t(f), 1);         // field select: top from top, bottom from bottom
            q.Put("1");                         // horizontal 0
            q.Put(m == 0 ? "0000010110" : "1"); // vertical +8 half rows (code 8, positive), then delta 0
        }
    }
    ASSERT_EQ(MOVMPEG_decode(d.g, 1, q.Take()), kMpegPicture);
    EXPECT_TRUE(d.messages.empty()) << d.messages.front();
    for (int x : {3, 19}) // both macroblocks
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(LumaAt(0, x, 0), 50);
        EXPECT_EQ(LumaAt(0, x, 6), 50);
        EXPECT_EQ(LumaAt(0, x, 8), 150);
        EXPECT_EQ(LumaAt(0, x, 15), 150);
    }
}
