// The intra-frame codec: quantiser, coefficient index, DC prediction, escapes, the inverse transform,
// the colour conversion and the refusal of malformed frames.
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"
#include "datawriters/MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Bits for a hand-made frame: 32-bit little-endian words, most significant bit first.
class Words
{
public:
    void Put(const std::string& bits)
    {
        for (char c : bits)
            Bit(c == '1');
    }
    // Writes the low n bits of v, highest first, and drops what lies above them; n = 0 writes
    // nothing.
    void Put(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit((v >> i) & 1);
    }
    // Puts the 8-byte header before the bits: width and height as little-endian 16-bit values, the
    // quality, then three zero bytes. The words are copied first, so the unfinished word is padded
    // only in the copy and more bits can follow after the call.
    MovieBytes Frame(int w, int h, int quality)
    {
        MovieBytes out = {std::uint8_t(w),
                          std::uint8_t(w >> 8),
                          std::uint8_t(h),
                          std::uint8_t(h >> 8),
                          std::uint8_t(quality),
                          0,
                          0,
                          0};
        std::vector<std::uint32_t> words = words_;
        // The pending bits move to the top of the word with zeros below them. With 5 pending the
        // shift is 27; with none it would be 32, which is undefined for a 32-bit value, hence the
        // test.
        if (count_)
            words.push_back(acc_ << (32 - count_));
        // The low byte goes out first, so the first bit written ends up in the fourth byte: a lone
        // 1 gives 00 00 00 80.
        for (std::uint32_t x : words)
            for (int i = 0; i < 4; ++i)
                out.push_back(std::uint8_t(x >> (8 * i)));
        return out;
    }

private:
    void Bit(bool b)
    {
        acc_ = (acc_ << 1) | (b ? 1 : 0);
        if (++count_ == 32)
        {
            words_.push_back(acc_);
            acc_ = 0;
            count_ = 0;
        }
    }
    std::vector<std::uint32_t> words_;
    // Holds the bits not yet flushed, count_ of them at the low end; between calls count_ is 0 to
    // 31.
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

const char* kLumaDc0 = "100";
const char* kChromaDc0 = "00";

// A block whose DC difference is `d` (luminance code), then `ac` bits, then the end of block.
void LumaBlock(Words& w, int d, const std::string& ac = "")
{
    if (d == 0)
        w.Put(kLumaDc0);
    else
    {
        // The size is the bit length of the absolute difference, 8 for 128 and 2 for -3. It
        // indexes kCodes, so differences must stay within -2047 to 2047.
        int size = 0;
        while ((std::abs(d) >> size) != 0)
            ++size;
        static const char* const kCodes[12] = {"100",     "00",       "01",        "101",
                                               "110",     "1110",     "11110",     "111110",
                                               "1111110", "11111110", "111111110", "111111111"};
        w.Put(kCodes[size]);
        // A positive difference is written as it is, a negative one with 2^size - 1 added, so the
        // top bit tells the sign: 3 gives 11, and -3 gives -3 + 4 - 1 = 0, written 00.
        w.Put(std::uint32_t(d < 0 ? d + (1 << size) - 1 : d), size);
    }
    w.Put(ac);
    // The end-of-block code; without it the decoder would read the next block's bits as more
    // coefficients.
    w.Put("10");
}
// Same layout as LumaBlock, but with the chrominance size codes: a size of 8 is 11111110 here and
// 1111110 there. The bits carry no mark of the block type, so a wrong choice would put the decoder
// out of step.
void ChromaBlock(Words& w, int d, const std::string& ac = "")
{
    if (d == 0)
        w.Put(kChromaDc0);
    else
    {
        int size = 0;
        while ((std::abs(d) >> size) != 0)
            ++size;
        static const char* const kCodes[12] = {"00",       "01",        "10",         "110",
                                               "1110",     "11110",     "111110",     "1111110",
                                               "11111110", "111111110", "1111111110", "1111111111"};
        w.Put(kCodes[size]);
        w.Put(std::uint32_t(d < 0 ? d + (1 << size) - 1 : d), size);
    }
    w.Put(ac);
    w.Put("10");
}

// An escape: run, then the level in the one- or two-byte form.
std::string Escape(int run, int level)
{
    auto bits = [](int v, int n)
    {
        std::string s;
        for (int i = n - 1; i >= 0; --i)
            s += (v >> i) & 1 ? '1' : '0';
        return s;
    };
    // A zero byte or 128 in the level's place says that a second byte follows, so level 0 has no
    // escape and callers must avoid it. Levels -127 to 127 take one byte in two's complement, so
    // -4 is 0xFC. 200 is 0x00 0xC8, and -200 is 0x80 and then -200 + 256 = 0x38. The second byte
    // limits levels to -256 to 255.
    std::string e = "000001" + bits(run, 6);
    if (level >= 128)
        return e + bits(0, 8) + bits(level, 8);
    if (level <= -128)
        return e + bits(128, 8) + bits(level + 256, 8);
    return e + bits(level & 0xFF, 8);
}

MovieIntraColour Colour(int contrast = 100)
{
    MovieIntraColour c;
    // Red, green and blue are each given as a bit count and a shift: 8 bits at 16, 8 and 0. A
    // contrast of 100 leaves the channels as they are.
    c.Build(8, 16, 8, 8, 8, 0, contrast);
    return c;
}

std::uint32_t PixelAt(const std::vector<std::uint8_t>& out, int pitch, int x, int y)
{
    const std::uint8_t* p = out.data() + std::size_t(y) * pitch + std::size_t(x) * 4;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The conversion evaluated step by step.
std::uint32_t DirectPixel(int ys, int cbs, int crs, int contrast, const int bits[3], const int shifts[3])
{
    const int y = std::clamp(ys - 64, -64, 63), b = std::clamp(cbs - 64, -64, 63),
              r = std::clamp(crs - 64, -64, 63);
    // trunc rounds toward zero, which differs from floor for negative values. At the centre the
    // 0.5 offsets leave rc = 1, gb = 0, gr = 0 and bc = 1, which makes mid-grey 115, 113, 115
    // rather than three equal channels.
    const int rc = int(std::trunc(1.402 * (r + 0.5) + 0.5));
    const int gb = int(std::trunc(0.5 - 0.3441 * (b + 0.5)));
    const int gr = int(std::trunc(0.5 - 0.7141 * (r + 0.5)));
    const int bc = int(std::trunc(1.772 * (b + 0.5) + 0.5));
    const int ch[3] = {113 + 2 * (y + rc), 113 + 2 * (y + gb + gr), 113 + 2 * (y + bc)};
    std::uint32_t px = 0;
    for (int i = 0; i < 3; ++i)
    {
        int v = std::clamp(int(std::trunc(double(ch[i]) * contrast / 100.0)), 0, 255);
        // Adds half a step before the shift and then limits the result: for 5 bits, 241 gives (241
        // + 4) >> 3 = 30, while 255 gives 32, which would spill into the next channel without the
        // limit of 31.
        if (bits[i] < 8)
            v = std::min((v + (1 << (7 - bits[i]))) >> (8 - bits[i]), (1 << bits[i]) - 1);
        px |= std::uint32_t(v) << shifts[i];
    }
    return px;
}
} // namespace

TEST(MovieIntra, QuantiserAtQualities50And100)
{
    const std::uint32_t* a = MovieIntraAan();
    const std::uint32_t row[8] = {8192, 5906, 6270, 6967, 8192, 10426, 15137, 29692};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], row[i]);
    // The highest frequency's scale does not fit 16 bits: round(8192 / s(7)^2).
    EXPECT_EQ(a[63], 107619u);
    std::int32_t w[64];
    MovieIntraQuantiser(100, w);
    EXPECT_EQ(w[0], 65536);
    // At quality 100 the AC entries are only rescaled from a unit of 8192 to one of 65536: W[1] =
    // 5906 * 8 = 47248.
    for (int t = 1; t < 64; ++t)
        EXPECT_EQ(w[t], a[t] * 8) << t;
    MovieIntraQuantiser(50, w);
    EXPECT_EQ(w[0], 65536);
    // W[1] = round(trunc(16 * 57 / 16 * 65536) * 5906 / 65536) = round(57 * 5906) = 336642.
    EXPECT_EQ(w[1], 336642);
    // The transposed matrix entry: index 8 (u = 1, v = 0) uses M[8] = 16 too.
    EXPECT_EQ(w[8], 336642);
    // 19 * 57 / 16 = 67.6875, times 6270 is 424400.625, and the added half rounds it to 424401.
    // The product needs 64 bits before the shift.
    EXPECT_EQ(w[2], (std::int64_t(float(19) * 57.0f / 16.0f * 65536.0f) * a[2] + 32768) >> 16);
    EXPECT_EQ(w[63], (std::int64_t(float(83) * 57.0f / 16.0f * 65536.0f) * 107619 + 32768) >> 16);
}

TEST(MovieIntra, AllDcFrameShowsMidGreyAndPredictorsCarryAcrossMacroblocks)
{
    // 32 x 32: four macroblocks. The first luminance block brings the predictor to 128, then every
    // difference is 0; Cb and Cr likewise: every pixel shows (115, 113, 115).
    Words w;
    // Six blocks make a macroblock: four of luminance, one Cb and one Cr. Each component has a
    // predictor of its own, so each needs its own first 128.
    for (int mb = 0; mb < 4; ++mb)
    {
        for (int b = 0; b < 4; ++b)
            LumaBlock(w, mb == 0 && b == 0 ? 128 : 0);
        ChromaBlock(w, mb == 0 ? 128 : 0);
        ChromaBlock(w, mb == 0 ? 128 : 0);
    }
    const MovieBytes f = w.Frame(32, 32, 50);
    std::vector<std::uint8_t> out(32 * 32 * 4);
    ASSERT_EQ(MovieIntraDecode(f, Colour(), out.data(), out.size(), 128), MovieIntraResult::Ok);
    // Steps of 7 and 5 still touch each 8 x 8 block of the picture.
    for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 32; x += 5)
            EXPECT_EQ(PixelAt(out, 128, x, y), 0x00737173u) << x << "," << y;
    // A second frame decoded with the same blocks starts its predictors at 0 again.
    std::vector<std::uint8_t> again(out.size());
    ASSERT_EQ(MovieIntraDecode(f, Colour(), again.data(), again.size(), 128), MovieIntraResult::Ok);
    EXPECT_EQ(again, out);
}

TEST(MovieIntra, CoefficientsGoToTheTransposedIndex)
{
    // One AC coefficient at scan position 1 (row 0, column 1: horizontal frequency 1) varies across x;
    // at scan position 2 (row 1, column 0) it varies down y.
    for (int pos : {1, 2})
    {
        SCOPED_TRACE(pos);
        Words w;
        // run pos-1, level 20 by escape: 000001, run 6 bits, level 8 bits.
        std::string ac = "000001";
        for (int i = 5; i >= 0; --i)
            ac += ((pos - 1) >> i) & 1 ? '1' : '0';
        ac += "00010100";
        LumaBlock(w, 128, ac);
        for (int b = 1; b < 4; ++b)
            LumaBlock(w, 0);
        ChromaBlock(w, 128);
        ChromaBlock(w, 128);
        const MovieBytes f = w.Frame(16, 16, 50);
        std::vector<std::uint8_t> out(16 * 16 * 4);
        ASSERT_EQ(MovieIntraDecode(f, Colour(), out.data(), out.size(), 64), MovieIntraResult::Ok);
        const int left = (PixelAt(out, 64, 0, 3) >> 8) & 0xFF, right = (PixelAt(out, 64, 7, 3) >> 8) & 0xFF;
        const int top = (PixelAt(out, 64, 3, 0) >> 8) & 0xFF, bottom = (PixelAt(out, 64, 3, 7) >> 8) & 0xFF;
        if (pos == 1)
        {
            EXPECT_GT(std::abs(left - right), 20);
            // Exact equality holds because the block has no frequency in the other direction.
            EXPECT_EQ(top, bottom);
        }
        else
        {
            EXPECT_GT(std::abs(top - bottom), 20);
            EXPECT_EQ(left, right);
        }
    }
}

TEST(MovieIntra, EscapesGiveTheirLevels)
{
    // Level byte 0 then 0xC8 is 200; 128 then 0x38 is -200: the two blocks are mirror images.
    auto decode = [](const std::string& level)
    {
        Words w;
        // 000001 is the escape and the next six zeros are a run of 0, so the level lands at scan
        // position 1, a horizontal frequency.
        LumaBlock(w, 128, "000001000000" + level);
        for (int b = 1; b < 4; ++b)
            LumaBlock(w, 0);
        ChromaBlock(w, 128);
        ChromaBlock(w, 128);
        std::vector<std::uint8_t> out(16 * 16 * 4);
        EXPECT_EQ(MovieIntraDecode(w.Frame(16, 16, 100), Colour(), out.data(), out.size(), 64),
                  MovieIntraResult::Ok);
        return out;
    };
    const auto plus = decode("0000000011001000"), minus = decode("1000000000111000");
    const int gl = (PixelAt(plus, 64, 0, 0) >> 8) & 0xFF, gr = (PixelAt(plus, 64, 7, 0) >> 8) & 0xFF;
    const int ml = (PixelAt(minus, 64, 0, 0) >> 8) & 0xFF, mr = (PixelAt(minus, 64, 7, 0) >> 8) & 0xFF;
    // A positive level at this frequency brightens the left edge and darkens the right. The
    // opposite sign swaps the edges, and the tolerance of 2 is one sample step, since a channel
    // moves by two for each step of luminance.
    EXPECT_GT(gl, gr);
    EXPECT_NEAR(gl, mr, 2);
    EXPECT_NEAR(gr, ml, 2);
}

TEST(MovieIntra, InverseTransformIsWithinOneOfTheFormula)
{
    const double pi = 3.14159265358979323846;
    // The coefficients are expected with s(u) * s(v) already divided out, as in the quantiser's
    // scale table, so the formula below multiplies it back in.
    auto s = [&](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16); };
    auto c = [&](int k) { return k == 0 ? 1.0 / std::sqrt(2.0) : 1.0; };
    std::uint32_t seed = 12345;
    for (int trial = 0; trial < 200; ++trial)
    {
        std::int64_t coef[64];
        for (int i = 0; i < 64; ++i)
        {
            seed = seed * 1103515245 + 12345;
            // The DC term is drawn in each trial and about one AC term in four, from -2000 to 2000
            // in units of 1/16 (4096 / 65536). A DC of 2000 alone gives 125 * 1/2 = 62.5 at each
            // pixel.
            coef[i] = (i == 0 || (seed >> 28) < 4) ? (std::int64_t((seed >> 8) % 4001) - 2000) * 4096 : 0;
        }
        std::int32_t got[64];
        MovieIntraIdct(coef, got);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                double sum = 0;
                for (int u = 0; u < 8; ++u)
                    for (int v = 0; v < 8; ++v)
                        sum += c(u) * c(v) * (double(coef[8 * u + v]) * s(u) * s(v) / 65536.0) *
                               std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                EXPECT_LE(std::abs(got[8 * y + x] - sum), 1.0);
            }
    }
}

TEST(MovieIntra, ColourTablesMatchTheStepsForEverySampleTriple)
{
    struct Format
    {
        int bits[3], shifts[3];
    };
    const Format kFormats[] = {{{8, 8, 8}, {16, 8, 0}}, {{5, 6, 5}, {11, 5, 0}}};
    for (const Format& f : kFormats)
        for (int contrast : {50, 100, 150})
        {
            SCOPED_TRACE(contrast);
            MovieIntraColour col;
            col.Build(f.bits[0], f.shifts[0], f.bits[1], f.shifts[1], f.bits[2], f.shifts[2], contrast);
            // Mismatches are counted instead of checked one by one: a single contrast runs about
            // 650000 triples, and one wrong table would flood the log.
            int mismatches = 0;
            for (int y = -4; y <= 132; y += (y < 0 || y > 127) ? 1 : 1)
                for (int b = -4; b <= 132; b += 2)
                    for (int r = -4; r <= 132; r += 2)
                        mismatches += col.Pixel(y, b, r) != DirectPixel(y, b, r, contrast, f.bits, f.shifts);
            EXPECT_EQ(mismatches, 0);
        }
    // The decoder's row conversion from samples held as bytes (twice the sample) gives Pixel's
    // pixels; a pair shares its chroma.
    {
        const MovieIntraColour col = Colour(120);
        std::uint8_t y[256], cb[128], cr[128], out[256 * 4];
        for (int i = 0; i < 256; ++i)
            y[i] = std::uint8_t(i);
        int mismatches = 0;
        for (int b = 0; b < 256; b += 3)
            for (int r = 1; r < 256; r += 3)
            {
                std::fill(cb, cb + 128, std::uint8_t(b));
                std::fill(cr, cr + 128, std::uint8_t(r));
                col.Row(y, cb, cr, 128, out);
                for (int i = 0; i < 256; ++i)
                {
                    const std::uint32_t p = out[4 * i] | out[4 * i + 1] << 8 | out[4 * i + 2] << 16 |
                                            std::uint32_t(out[4 * i + 3]) << 24;
                    // A byte holds twice the sample, so bytes 200 and 201 must both give the pixel
                    // of sample 100.
                    mismatches += p != col.Pixel(i >> 1, b >> 1, r >> 1);
                }
            }
        EXPECT_EQ(mismatches, 0);
    }
    // Extremes of luminance: 127 or more is the brightest, 0 or less the darkest.
    const MovieIntraColour col = Colour();
    EXPECT_EQ(col.Pixel(127, 64, 64), col.Pixel(400, 64, 64));
    // With neutral chroma the top is 113 + 2 * (63 + 1) = 241 = 0xF1 for red and blue and 113 + 2
    // * 63 = 239 = 0xEF for green.
    EXPECT_EQ(col.Pixel(127, 64, 64), 0x00F1EFF1u);
    EXPECT_EQ(col.Pixel(0, 64, 64), col.Pixel(-300, 64, 64));
}

TEST(MovieIntra, MalformedFramesAreRefusedAndDecodedMacroblocksStay)
{
    std::vector<std::uint8_t> rgb(32 * 32 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t((i * 37) ^ (i >> 5)); // texture, so every macroblock takes many bits
    const MovieBytes good = MovieIntraEncode(rgb.data(), 32, 32, 50);
    // Rewrites only the header fields of the good frame, so a refusal comes from the header and
    // not from the body. A width of -16 is stored as 0xFFF0.
    auto header = [&](int w, int h, int q)
    {
        MovieBytes f = good;
        f[0] = std::uint8_t(w), f[1] = std::uint8_t(w >> 8), f[2] = std::uint8_t(h),
        f[3] = std::uint8_t(h >> 8);
        f[4] = std::uint8_t(q);
        return f;
    };
    Words run64;
    // The DC is position 0, so a run of 63 would put the next coefficient at 0 + 63 + 1 = 64, one
    // past the last index.
    LumaBlock(run64, 128,
              "000001111111"
              "00000001"); // run 63 to position 64
    Words badCode;
    badCode.Put("100");
    badCode.Put("0000000000000001"); // no coefficient code starts like this
    struct Case
    {
        const char* what;
        MovieBytes frame;
        std::size_t buffer;
        MovieIntraResult want;
    };
    // The buffers fit the intended frames exactly: 32 * 32 * 4 = 4096 and 16 * 16 * 4 = 1024
    // bytes. The 4096 x 4096 row would need 64 MB.
    const Case kCases[] = {
        {"width 0", header(0, 32, 50), 4096, MovieIntraResult::BadHeader},
        {"width -16", header(-16, 32, 50), 4096, MovieIntraResult::BadHeader},
        {"width 24", header(24, 32, 50), 4096, MovieIntraResult::BadHeader},
        {"4096 x 4096 over the buffer", header(4096, 4096, 50), 4096, MovieIntraResult::BadHeader},
        {"quality 0", header(32, 32, 0), 4096, MovieIntraResult::BadHeader},
        {"quality 101", header(32, 32, 101), 4096, MovieIntraResult::BadHeader},
        {"run to position 64", run64.Frame(16, 16, 50), 1024, MovieIntraResult::RunPastEnd},
        {"invalid code", badCode.Frame(16, 16, 50), 1024, MovieIntraResult::BadCode},
        {"cut mid-block", MovieBytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)), 4096,
         MovieIntraResult::CutShort},
        {"header only", MovieBytes(good.begin(), good.begin() + 5), 4096, MovieIntraResult::BadHeader},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> out(c.buffer, 0xAB);
        // The cast to int16_t brings back the sign of a stored width, and the maximum keeps the
        // pitch positive for widths of 0 and -16.
        const int w = c.frame.size() >= 2 ? std::max(1, int(std::int16_t(c.frame[0] | c.frame[1] << 8))) : 16;
        EXPECT_EQ(MovieIntraDecode(c.frame, Colour(), out.data(), out.size(), w * 4), c.want);
    }
    // A frame cut after its first macroblock keeps that macroblock.
    std::vector<std::uint8_t> out(32 * 32 * 4, 0xAB);
    int failed = -1;
    EXPECT_EQ(MovieIntraDecode(MovieBytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
                               Colour(), out.data(), out.size(), 128, &failed),
              MovieIntraResult::CutShort);
    // An index of at least 1 means the first macroblock was finished. The last byte of the buffer
    // belongs to the last macroblock and must keep its 0xAB fill.
    EXPECT_GE(failed, 1);
    EXPECT_NE(out[0], 0xAB);
    EXPECT_EQ(out[out.size() - 1], 0xAB);
}

// The decoder runs the MPEG decoder's fast transform, and the exact one for blocks beyond the fast
// one's range: both give the same pictures to within one step of a sample (two of a channel from
// luminance, four more from the chroma), DC-only blocks exactly.
TEST(MovieIntra, FastTransformGivesTheExactPicturesWithinOneStep)
{
    // The kernel choice outlives the test, and a failed ASSERT below leaves the function at once.
    // The destructor runs on that path too and puts the default back for later tests.
    struct KernelsBack
    {
        ~KernelsBack() { MovMpegSetKernels({}); }
    } back;
    std::uint32_t seed = 7;
    auto next = [&](int n)
    {
        // The low bits of this kind of generator repeat after short periods, so 8 of them are
        // dropped before the modulo.
        seed = seed * 1103515245 + 12345;
        return int((seed >> 8) % std::uint32_t(n));
    };
    // Encoded pictures: a texture with hard edges.
    std::vector<std::uint8_t> rgb(128 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(std::size_t(y) * 128 + x) * 3 + c] =
                    std::uint8_t(((x / 5 + y / 3 + c) % 4 == 0 ? 250 : 10) ^ (x * y * (c + 1)) % 37);
    // Hand-made blocks: DC only with large differences (DC kind 0), a few escapes of any level
    // (kind 1, mostly past the fast transform's range at quality 1), or small levels (kind 2).
    auto wild = [&](int quality, bool dcOnly = false)
    {
        Words w;
        for (int mb = 0; mb < 8 * 4; ++mb)
            for (int b = 0; b < 6; ++b)
            {
                const int kind = dcOnly ? 0 : next(3);
                std::string ac;
                // k is the position of the last coefficient written. The largest step is 7 + 1
                // from 54, which gives 62, so no run passes position 63.
                for (int k = 0, n = kind == 0 ? 0 : 1 + next(6); n > 0 && k < 55; --n)
                {
                    const int run = next(8);
                    // Kind 1 draws -256 to 254, within what Escape can write, and 0 is replaced
                    // because no escape stands for it.
                    int level = kind == 1 ? next(511) - 256 : next(9) - 4;
                    if (level == 0)
                        level = 1;
                    ac += Escape(run, level);
                    k += run + 1;
                }
                const int d = kind == 0 ? next(1001) - 500 : next(41) - 20;
                if (b < 4)
                    LumaBlock(w, d, ac);
                else
                    ChromaBlock(w, d, ac);
            }
        return w.Frame(128, 64, quality);
    };
    struct Case
    {
        const char* what;
        MovieBytes frame;
        bool same = false;
    };
    const Case kCases[] = {
        {"encoded at 1", MovieIntraEncode(rgb.data(), 128, 64, 1)},
        {"encoded at 50", MovieIntraEncode(rgb.data(), 128, 64, 50)},
        {"encoded at 100", MovieIntraEncode(rgb.data(), 128, 64, 100)},
        {"hand-made at 1", wild(1)},
        {"hand-made at 80", wild(80)},
        {"hand-made at 100", wild(100)},
        {"DC only", wild(50, true), true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> fast(128 * 64 * 4), exact(fast.size());
        MovMpegSetKernels({});
        ASSERT_EQ(MovieIntraDecode(c.frame, Colour(), fast.data(), fast.size(), 512), MovieIntraResult::Ok);
        MovMpegSetKernels({true, false});
        ASSERT_EQ(MovieIntraDecode(c.frame, Colour(), exact.data(), exact.size(), 512), MovieIntraResult::Ok);
        int worst = 0, differing = 0;
        for (std::size_t i = 0; i < fast.size(); ++i)
        {
            worst = std::max(worst, std::abs(fast[i] - exact[i]));
            differing += fast[i] != exact[i];
        }
        EXPECT_LE(worst, c.same ? 0 : 6);
        // Fewer than 3276 of the 32768 bytes may differ, so a small bias over the whole picture
        // fails even when no byte is off by more than 6.
        EXPECT_LT(differing, int(fast.size() / 10));
    }
}
