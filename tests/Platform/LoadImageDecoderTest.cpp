/*
 * Tests the macroblock decoder on streams built by hand and on pictures from LoadImageWriter. Bits
 * turns strings of codes into image data, Decode runs the decoder over a prefilled buffer, and
 * Picture keeps pixels and result for comparison. The decoder holds its quantiser from one image
 * to the next, so Decode resets it unless told otherwise. The hand-built cases pin exact samples,
 * escapes, clamping and refusals; the later ones cover round trips, damaged data and the agreement
 * of vector and plain kernels.
 */
#include "Common/Random.h"
#include "Platform/MacroblockDecoder.h"
#include "datawriters/LoadImageWriter.h"
#include "datawriters/MovieCodeTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Image data built bit by bit: the 8-byte header, then codes written as strings of '0' and '1'.
class Bits
{
public:
    // Characters other than '0' and '1' are skipped, so spaces can set the codes apart.
    Bits& operator<<(const std::string& code)
    {
        for (char c : code)
            if (c == '0' || c == '1')
                bits_.push_back(c == '1');
        return *this;
    }
    Bits& Value(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back((v >> i) & 1);
        return *this;
    }
    std::vector<std::uint8_t> Image(std::uint32_t alphaMode = 0,
                                    const std::vector<std::uint8_t>& tail = {}) const
    {
        // The codes start at byte 8 and fill each byte from its top bit down; unused bits of the
        // last byte stay 0.
        std::vector<std::uint8_t> out(8 + (bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i])
                out[8 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        out.insert(out.end(), tail.begin(), tail.end());
        // The size counts header, codes and tail. It shares the word with the alpha mode at bit
        // 20, so it must stay below 1 << 20. With 29 bits of codes and a 128-byte plane it is 8 +
        // 4 + 128 = 140, and mode 1 makes the word 0x0010008C.
        const std::uint32_t word = static_cast<std::uint32_t>(out.size()) | (alphaMode << 20);
        for (int i = 0; i < 4; ++i)
            out[4 + i] = static_cast<std::uint8_t>(word >> (8 * i));
        return out;
    }

private:
    std::vector<bool> bits_;
};

// The five blocks after the first of a macroblock, each DC difference 0 and end of block.
Bits& RestOfMacroblock(Bits& b)
{
    // DC size 0 is 100 in the luminance table and 00 in the chrominance table, and 10 ends a
    // block. The three remaining luminance blocks come first, then the two chrominance blocks.
    return b << "100 10"
             << "100 10"
             << "100 10"
             << "00 10"
             << "00 10";
}

// Decoded pixels with the size that was asked for. Rows are as long as the width rounded up to 16,
// so At steps by 512 pixels for a width of 500. Bytes lie in the order blue, green, red, alpha,
// which At returns as 0xAARRGGBB. Equality ignores the size, so compare only pictures of the same
// one.
struct Picture
{
    int width, height;
    std::vector<std::uint8_t> pixels;
    bool ok;
    std::uint32_t At(int x, int y) const
    {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * ((width + 15) & ~15) + x) * 4];
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    bool operator==(const Picture& o) const { return pixels == o.pixels && ok == o.ok; }
};

Picture Decode(const std::vector<std::uint8_t>& data, int w, int h, std::uint32_t flags = 0,
               bool reset = true)
{
    if (reset)
        MacroblockDecoder::ResetForTest();
    Picture p{w, h, {}, false};
    const int rw = (w + 15) & ~15, rh = (h + 15) & ~15;
    // The fill value marks pixels that the decoder did not write. The buffer covers whole
    // macroblocks.
    p.pixels.assign(static_cast<std::size_t>(rw) * rh * 4, 0xCD);
    p.ok = MacroblockDecoder::DecodeFrame(p.pixels.data(), p.pixels.size(), data.data(), data.size(), w, h,
                                          flags, rw * 4);
    return p;
}

// One macroblock whose first luminance block holds only the coefficient coded by `ac`.
std::vector<std::uint8_t> OneCoefficient(const std::string& ac)
{
    // `ac` must bring its own end of block, because some tests end the block with an escape
    // instead.
    Bits b;
    b << "1"
      << "100" << ac;
    return RestOfMacroblock(b).Image();
}

// Width and height must be at least 2, since the ramps divide by w - 1 and h - 1.
ImageRgba Gradient(std::uint32_t w, std::uint32_t h)
{
    ImageRgba im;
    im.width = w;
    im.height = h;
    im.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
        {
            std::uint8_t* p = &im.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<std::uint8_t>((x + y) * 255 / (w + h - 2));
            p[3] = 255;
        }
    return im;
}

std::vector<std::uint8_t> Encoded(const ImageRgba& im, const LoadImageOptions& o = {})
{
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_TRUE(LoadImageWriter::Encode(im, o, out, error)) << error;
    return out;
}

} // namespace

TEST(LoadImage, QuantiserCarriesIntoTheNextImage)
{
    Bits b;
    // Macroblock type 01 carries a 5-bit quantiser, here 00011 = 3. Type 1, used for the second
    // image, carries none and keeps the current value.
    b << "01"
      << "00011"
      << "100 10";
    const std::vector<std::uint8_t> data = RestOfMacroblock(b).Image();
    const Picture p = Decode(data, 16, 16);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(MacroblockDecoder::CurrentQuantiser(), 3);
    // Zero predictors: every sample 0, shown as 128 in each channel.
    EXPECT_EQ(p.At(0, 0), 0xFF808080u);
    EXPECT_EQ(p.At(15, 15), 0xFF808080u);
    Bits plain;
    plain << "1"
          << "100 10";
    Decode(RestOfMacroblock(plain).Image(), 16, 16, 0, false);
    EXPECT_EQ(MacroblockDecoder::CurrentQuantiser(), 3);
    MacroblockDecoder::ResetForTest();
    EXPECT_EQ(MacroblockDecoder::CurrentQuantiser(), 6);
}

TEST(LoadImage, DcOnlyBlockIsThePredictorEverywhere)
{
    // Luminance DC size 3 ("101"), difference 5: coefficient 40, samples (8 x 40 + 32) >> 6 = 5.
    Bits b;
    b << "1"
      << "101"
      << "101"
      << "10";
    const Picture p = Decode(RestOfMacroblock(b).Image(), 16, 16);
    ASSERT_TRUE(p.ok);
    // t = 5 x 76284 + 32752, (t >> 16) + 128 = 134 in each channel of the first block.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(p.At(x, y), 0xFF868686u);
    // The other luminance blocks inherit the predictor (difference 0).
    EXPECT_EQ(p.At(12, 12), 0xFF868686u);
}

TEST(LoadImage, FourBitAlphaNibbles)
{
    Bits b;
    b << "1"
      << "100 10";
    RestOfMacroblock(b);
    // Two pixels share a byte, high nibble first. The nibble becomes the top half of the alpha
    // value and the low half stays 0, so 0x5A gives 0x50 and 0xA0, and 0xF gives 0xF0, not 0xFF.
    std::vector<std::uint8_t> plane(16 * 16 / 2, 0xFF);
    plane[0] = 0x5A;
    const Picture p = Decode(b.Image(1, plane), 16, 16, MacroblockDecoder::kFlagAlpha);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.At(0, 0) >> 24, 0x50u);
    EXPECT_EQ(p.At(1, 0) >> 24, 0xA0u);
    EXPECT_EQ(p.At(2, 0) >> 24, 0xF0u);
    // Row order ignores the plane.
    const Picture rows =
        Decode(b.Image(1, plane), 16, 16, MacroblockDecoder::kFlagAlpha | MacroblockDecoder::kFlagRows);
    EXPECT_EQ(rows.At(0, 0) >> 24, 0xFFu);
}

// An escape is 000001, a 6-bit run and the level. Each one is decoded next to the plain code for
// run 0 and level 5, and the pictures must be equal. In the last case the run is 63: counted on
// from the DC at position 0 it lands on 64, one past the end.
TEST(LoadImage, EscapesMatchTheirPlainCodes)
{
    const std::string plus5 = std::string(MovieRunLevelBits(0, 5)) + "0";
    const std::string minus5 = std::string(MovieRunLevelBits(0, 5)) + "1";
    const Picture reference = Decode(OneCoefficient(plus5 + "10"), 16, 16);
    const Picture negative = Decode(OneCoefficient(minus5 + "10"), 16, 16);
    ASSERT_TRUE(reference.ok);
    EXPECT_NE(reference, negative);
    // MPEG-1 escapes: an 8-bit level, or 0 / 128 and a further byte.
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 00000101 10"), 16, 16), reference);
    // 11111011 is 251 and stands for 251 - 256 = -5. In the longer form a first byte of 128
    // announces a negative level, and the second byte is read the same way.
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 11111011 10"), 16, 16), negative);
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 00000000 00000101 10"), 16, 16), reference);
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 10000000 11111011 10"), 16, 16), negative);
    // The 12-bit escape with row order and bit 2; bits 2 and 3 do nothing without bit 1.
    const std::uint32_t mpeg2 = MacroblockDecoder::kFlagRows | MacroblockDecoder::kFlagMpeg2Escape;
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 000000000101 10"), 16, 16, mpeg2), reference);
    // The 12-bit level is in two's complement: 4091 - 4096 = -5.
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 111111111011 10"), 16, 16, mpeg2), negative);
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 00000101 10"), 16, 16, 4 | 8), reference);
    // A 12-bit level of 0 or -2048 ends the block, as the end-of-block code does.
    const Picture empty = Decode(OneCoefficient("10"), 16, 16);
    // No end-of-block code follows here. The escape itself has to end the block, or the codes of
    // the next luminance block would be read as more coefficients of this one.
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 000000000000"), 16, 16, mpeg2), empty);
    EXPECT_EQ(Decode(OneCoefficient("000001 000000 100000000000"), 16, 16, mpeg2), empty);
    // A run past position 63 ends the block.
    EXPECT_EQ(Decode(OneCoefficient("000001 111111 00000101"), 16, 16), empty);
}

TEST(LoadImage, CoefficientsClampAt2047And2048)
{
    // Position 1 (matrix 16) at quantiser 6: 12 x level, so 200 and 255 both clamp.
    const auto level = [](int v)
    {
        // Levels up to 127 fit in one byte; from 128 on a zero byte must come first. So 100 is
        // written 01100100, and 200 is 00000000 11001000.
        std::string bits = "000001 000000 ";
        if (v >= 128)
            bits += "00000000 ";
        for (int i = 7; i >= 0; --i)
            bits += ((v >> i) & 1) ? '1' : '0';
        return OneCoefficient(bits + " 10");
    };
    // 12 x 200 = 2400 and 12 x 255 = 3060 both pass 2047 and end up equal. 12 x 100 = 1200 does
    // not reach the limit, so the next pair must differ.
    EXPECT_EQ(Decode(level(200), 16, 16), Decode(level(255), 16, 16));
    EXPECT_NE(Decode(level(100), 16, 16), Decode(level(200), 16, 16));
    // The largest DC saturates white instead of overflowing the transform.
    Bits b;
    // Nine ones are DC size 11 and the eleven ones after them are the difference 2047, which times
    // 8 is 16376 before any limit.
    b << "1"
      << "111111111"
      << "11111111111"
      << "10";
    const Picture white = Decode(RestOfMacroblock(b).Image(), 16, 16);
    EXPECT_EQ(white.At(0, 0), 0xFFFFFFFFu);
}

TEST(LoadImage, RefusesBadHeadersAndDestinations)
{
    Bits b;
    b << "1"
      << "100 10";
    const std::vector<std::uint8_t> good = RestOfMacroblock(b).Image();
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xCD);
    const auto run =
        [&](const std::vector<std::uint8_t>& d, std::size_t destBytes, int pitch, std::uint32_t flags)
    {
        return MacroblockDecoder::DecodeFrame(pixels.data(), destBytes, d.data(), d.size(), 16, 16, flags,
                                              pitch);
    };
    EXPECT_TRUE(run(good, pixels.size(), 64, 0));
    // Byte 4 is the low byte of the size. The good image has 12 bytes, so `over` claims one byte
    // more than is passed in, and `under` claims less than the 8-byte header.
    std::vector<std::uint8_t> over = good, under = good;
    over[4] = static_cast<std::uint8_t>(good.size() + 1);
    under[4] = 7;
    // The accepted call above has painted the buffer. It is marked afresh so that the checks below
    // can show that a refused call writes nothing.
    std::fill(pixels.begin(), pixels.end(), 0xCD);
    EXPECT_FALSE(run(over, pixels.size(), 64, 0));
    EXPECT_FALSE(run(under, pixels.size(), 64, 0));
    EXPECT_FALSE(run(good, pixels.size(), 64, MacroblockDecoder::kFlagAlpha)); // no room for 256 alpha bytes
    EXPECT_FALSE(run(good, pixels.size(), 60, 0));                             // pitch below 4 x 16
    EXPECT_FALSE(run(good, pixels.size() - 1, 64, 0));                         // too small for 16 rows
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 0xCD; }));
    EXPECT_FALSE(MacroblockDecoder::DecodeFrame(pixels.data(), pixels.size(), nullptr, 0, 16, 16, 0, 64));
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 0xCD; }));
}

TEST(LoadImage, EncoderRoundTripAndRoundedSize)
{
    // A 500 x 500 picture decodes as 512 x 512, close to the source.
    const ImageRgba im = Gradient(500, 500);
    LoadImageOptions o;
    o.quant = 4;
    const Picture p = Decode(Encoded(im, o), 500, 500);
    ASSERT_TRUE(p.ok);
    double squares = 0;
    for (std::uint32_t y = 0; y < 500; ++y)
        for (std::uint32_t x = 0; x < 500; ++x)
        {
            // At steps along rows of 512 pixels and the source along rows of 500, so each is
            // indexed by its own width. The padding is not compared.
            const std::uint32_t v = p.At(static_cast<int>(x), static_cast<int>(y));
            const std::uint8_t* s = &im.rgba[(y * 500 + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                const double d = static_cast<double>((v >> (16 - 8 * c)) & 0xFF) - s[c];
                squares += d * d;
            }
        }
    EXPECT_LT(squares / (500.0 * 500 * 3), 10.0); // above 38 dB
    // Row order, quantiser steps, both MPEG-2 options and an 8-bit alpha plane all read back.
    const ImageRgba small = Gradient(32, 32);
    // The reference is itself a lossy decode in the default order, so the variants need only come
    // within 24 of it in each byte.
    const Picture columns = Decode(Encoded(small), 32, 32);
    for (LoadImageOptions v :
         {LoadImageOptions{6, true}, LoadImageOptions{6, false, false, true, true, true}})
    {
        const Picture q = Decode(Encoded(small, v), 32, 32, LoadImageWriter::FlagsFor(v));
        ASSERT_TRUE(q.ok);
        int off = 0;
        for (std::size_t i = 0; i < q.pixels.size(); ++i)
            off = std::max(off, std::abs(q.pixels[i] - columns.pixels[i]));
        EXPECT_LE(off, 24);
    }
    std::vector<std::uint8_t> alpha(32 * 32);
    for (std::size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = static_cast<std::uint8_t>(i);
    LoadImageOptions a;
    a.alpha = &alpha;
    const Picture withAlpha = Decode(Encoded(small, a), 32, 32, LoadImageWriter::FlagsFor(a));
    ASSERT_TRUE(withAlpha.ok);
    // Pixel (5, 1) is number 1 x 32 + 5 = 37 in the plane, and each alpha byte holds its own index
    // modulo 256.
    EXPECT_EQ(withAlpha.At(5, 1) >> 24, 37u);
}

// Every cut of a small image and a thousand single-byte changes: each gives false or a picture,
// never a read outside the data (the sanitizer run shows it), and a failed decode is black after
// the point of failure.
TEST(LoadImage, CutAndChangedImagesNeverReadOutside)
{
    const std::vector<std::uint8_t> good = Encoded(Gradient(48, 32));
    for (std::size_t n = 0; n < good.size(); ++n)
    {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        // The size is set to the cut length, so that the decoder gets past the header check and
        // runs out of data among the codes. Below 8 bytes there is no complete size field to set.
        if (n >= 8)
        {
            const std::uint32_t size = static_cast<std::uint32_t>(n);
            for (int i = 0; i < 4; ++i)
                cut[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
        const Picture p = Decode(cut, 48, 32);
        if (n < good.size() - 1)
        {
            EXPECT_FALSE(p.ok) << n;
        }
        // (47, 31) is the last pixel of the last macroblock, so it shows whether the rest was
        // blackened. A cut to 8 bytes has no codes and is left out.
        if (!p.ok && n > 8)
        {
            EXPECT_EQ(p.At(47, 31), 0xFF000000u) << n;
        }
    }
    Random_Seed(1);
    for (int i = 0; i < 1000; ++i)
    {
        std::vector<std::uint8_t> changed = good;
        const std::size_t at = static_cast<std::size_t>(Random_Next()) % changed.size();
        changed[at] = static_cast<std::uint8_t>(Random_Next());
        // The result is ignored, since a changed image may decode or fail. The flags are drawn at
        // random too and need not suit the image.
        Decode(changed, 48, 32, static_cast<std::uint32_t>(Random_Next() & 15));
    }
}

// The vector kernels give the plain kernels' bytes, pixels and planes, for pictures of every
// option and quantiser, and for changed ones that fail part way.
TEST(LoadImage, VectorKernelsGiveThePlainBytes)
{
    struct Run
    {
        // The planes are compared as well as the pixels, so a difference that rounding hides in
        // the colour conversion still shows.
        std::vector<std::uint8_t> pixels, y, cb, cr;
        bool ok;
        bool operator==(const Run&) const = default;
    };
    const auto decode =
        [](const std::vector<std::uint8_t>& data, int w, int h, std::uint32_t flags, bool plain)
    {
        // Both kernels start from the same quantiser and equally filled buffers, so whatever a
        // failed decode leaves unwritten compares equal.
        MacroblockDecoder::UsePlainKernelsForTest(plain);
        MacroblockDecoder::ResetForTest();
        const int rw = (w + 15) & ~15, rh = (h + 15) & ~15;
        Run r;
        r.pixels.assign(static_cast<std::size_t>(rw) * rh * 4, 0xCD);
        r.y.assign(static_cast<std::size_t>(rw) * rh, 0);
        // There is one sample of each chrominance plane for four of luminance: 960 against 3840 at
        // 80 x 48.
        r.cb.assign(r.y.size() / 4, 0);
        r.cr.assign(r.y.size() / 4, 0);
        const MacroblockDecoder::Planes planes{r.y.data(), r.cb.data(), r.cr.data()};
        r.ok = MacroblockDecoder::DecodeFrame(r.pixels.data(), r.pixels.size(), data.data(), data.size(), w,
                                              h, flags, rw * 4, &planes);
        // The switch outlives this call. It is set back before the caller's ASSERT can leave the
        // test, so later tests do not run on the plain kernels by accident.
        MacroblockDecoder::UsePlainKernelsForTest(false);
        return r;
    };
    // A busy picture: gradients with a checkerboard of hard edges, which fill whole blocks with
    // large coefficients.
    ImageRgba busy = Gradient(80, 48);
    // The cells are 3 pixels wide and 5 high. In every other cell each pixel has one channel
    // inverted, picked by x % 3.
    for (std::uint32_t y = 0; y < busy.height; ++y)
        for (std::uint32_t x = 0; x < busy.width; ++x)
            if (((x / 3) + (y / 5)) & 1)
                busy.rgba[(y * busy.width + x) * 4 + (x % 3)] ^= 0xFF;
    std::vector<std::uint8_t> alpha(80 * 48);
    for (std::size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<LoadImageOptions> options;
    for (int q : {1, 2, 6, 17, 31})
    {
        LoadImageOptions o;
        o.quant = q;
        options.push_back(o);
    }
    options.push_back(LoadImageOptions{6, true});
    options.push_back(LoadImageOptions{6, false, true});
    options.push_back(LoadImageOptions{1, false, false, true, true, true});
    options.push_back(LoadImageOptions{4, true, false, true, false, true});
    LoadImageOptions withAlpha;
    // The options hold a pointer, so `alpha` must outlive the last Encoded call in the loop below.
    withAlpha.alpha = &alpha;
    options.push_back(withAlpha);
    withAlpha.alpha4 = true;
    options.push_back(withAlpha);
    Random_Seed(5);
    for (const LoadImageOptions& o : options)
    {
        const std::vector<std::uint8_t> good = Encoded(busy, o);
        const std::uint32_t flags = LoadImageWriter::FlagsFor(o);
        const Run plain = decode(good, 80, 48, flags, true);
        ASSERT_TRUE(plain.ok) << o.quant;
        ASSERT_TRUE(plain == decode(good, 80, 48, flags, false)) << o.quant;
        for (int i = 0; i < 200; ++i)
        {
            std::vector<std::uint8_t> changed = good;
            // Offsets start at 8 to leave the header whole. The damage then falls on the codes or
            // the alpha plane, where a decode can fail part way instead of being refused at the
            // start.
            const std::size_t at = 8 + static_cast<std::size_t>(Random_Next()) % (changed.size() - 8);
            changed[at] = static_cast<std::uint8_t>(Random_Next());
            ASSERT_TRUE(decode(changed, 80, 48, flags, true) == decode(changed, 80, 48, flags, false)) << at;
        }
    }
}
