// Encoder of the container's intra-frame codec: colour by inverting the decoder's conversion (chroma
// averaged per 2 x 2 group), a double-precision forward DCT matching the decoder's inverse, the
// quantiser W of the frame's quality, zigzag order and MPEG-1's codes with both escapes.
#include "datawriters/MovieCodeTables.h"
#include "datawriters/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// MPEG-1's default intra matrix, which Quantiser scales by the quality.
const std::uint8_t kMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                  19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                  22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                  26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Packs bits most significant first into 32-bit words, which are then stored little-endian. The
// two bits 10 alone become 0x80000000, the bytes 00 00 00 80.
class WordWriter
{
public:
    // Writes the low n bits of value, highest first; bits above them are ignored.
    void Put(std::uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit((value >> i) & 1);
    }
    void Put(const char* bits)
    {
        for (const char* b = bits; *b; ++b)
            Bit(*b == '1');
    }
    // Appends to out and pads the last word with zero bits. Call it once, after the last bit,
    // since the accumulator is not cleared.
    void Finish(MovieBytes& out)
    {
        // count_ is 1 to 31 here, so the shift stays below the word's width.
        if (count_ > 0)
            Word(acc_ << (32 - count_));
        for (std::uint32_t w : words_)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }

private:
    void Bit(bool b)
    {
        acc_ = (acc_ << 1) | (b ? 1u : 0u);
        if (++count_ == 32)
        {
            Word(acc_);
            acc_ = 0;
            count_ = 0;
        }
    }
    void Word(std::uint32_t w) { words_.push_back(w); }
    std::vector<std::uint32_t> words_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

double S(int k)
{
    return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * 3.14159265358979323846 / 16.0);
}

// Each step includes the factor 8192 / (S * S), which cancels the S terms EncodeBlock divides by.
// At quality 100 an AC level is therefore about f itself; at quality 50, t = 1 has the factor 16 *
// 57 / 16 = 57 and the level is about f * 8 / 57.
void Quantiser(int quality, std::int64_t w[64])
{
    for (int t = 0; t < 64; ++t)
    {
        const std::int64_t a = std::lround(8192.0 / (S(t >> 3) * S(t & 7)));
        if (quality == 100)
            w[t] = a * 8;
        else
        {
            const float p =
                static_cast<float>(kMatrix[t]) * static_cast<float>(107 - quality) / 16.0f * 65536.0f;
            w[t] = (static_cast<std::int64_t>(p) * a + 32768) >> 16;
        }
        // EncodeBlock divides by these, and a quality of 107 or more would make them zero or
        // negative.
        w[t] = std::max<std::int64_t>(w[t], 1);
    }
    w[0] = 65536;
}

// Codes one block as DC difference, run/level pairs and end code. `predictor` is the previous DC
// of the same component and is replaced by this block's.
void EncodeBlock(WordWriter& out, const double s[64], const char* const* dcCodes, int& predictor,
                 const std::int64_t w[64])
{
    const double pi = 3.14159265358979323846;
    double basis[8][8];
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
            basis[x][u] = (u == 0 ? 1.0 / std::sqrt(2.0) : 1.0) * std::cos((2 * x + 1) * u * pi / 16.0);
    int level[64] = {};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
        {
            double f = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    f += s[8 * y + x] * basis[x][u] * basis[y][v];
            // A flat block of value s gives a DC of 2 * s. Samples lie in 0 to 127, so the DC is
            // at most 254 and its difference needs at most size 8.
            f /= 16.0;
            // u is the horizontal frequency, so the levels are stored transposed; the AC loop
            // below undoes this when it reads them.
            const int t = 8 * u + v;
            if (t == 0)
                level[0] = static_cast<int>(std::lround(f));
            else
            {
                const double c = f * 65536.0 / (S(u) * S(v));
                // The limits are those of the long escape, which cannot carry a level outside -256
                // to 255.
                level[t] = std::clamp(static_cast<int>(std::lround(c / double(w[t]))), -256, 255);
            }
        }
    // DC difference.
    const int d = level[0] - predictor;
    predictor = level[0];
    int size = 0;
    while ((std::abs(d) >> size) != 0)
        ++size;
    out.Put(dcCodes[size]);
    // Negative differences are sent as d + 2^size - 1: with size 2, -3 is 00, -2 is 01, 2 is 10
    // and 3 is 11. Size 0 has no extra bits.
    if (size > 0)
        out.Put(static_cast<std::uint32_t>(d < 0 ? d + (1 << size) - 1 : d), size);
    // AC in zigzag order at the transposed index.
    int run = 0;
    for (int k = 1; k < 64; ++k)
    {
        const int raster = kMovieZigzag[k];
        // Raster position 1, the first horizontal frequency, is read from t = 8.
        const int t = 8 * (raster & 7) + (raster >> 3);
        const int l = level[t];
        if (l == 0)
        {
            ++run;
            continue;
        }
        if (const char* code = MovieRunLevelBits(run, std::abs(l)))
        {
            out.Put(code);
            out.Put(l < 0 ? 1 : 0, 1);
        }
        else
        {
            // Levels from -127 to 127 take one byte. The bytes 0 and 128 never stand for such a
            // level, so they announce a second byte: 200 is sent as 0, 200 and -200 as 128, 56.
            out.Put("000001");
            out.Put(static_cast<std::uint32_t>(run), 6);
            if (l >= 128)
            {
                out.Put(0, 8);
                out.Put(static_cast<std::uint32_t>(l), 8);
            }
            else if (l <= -128)
            {
                out.Put(128, 8);
                out.Put(static_cast<std::uint32_t>(l + 256), 8);
            }
            else
                out.Put(static_cast<std::uint32_t>(l) & 0xFF, 8);
        }
        run = 0;
    }
    // Ends the block; zeros after the last nonzero level are not written.
    out.Put("10");
}
} // namespace

// `rgb` holds three bytes per pixel, row by row without padding. The result is an 8-byte header,
// sizes little-endian, followed by the bit stream.
MovieBytes MovieIntraEncode(const std::uint8_t* rgb, int width, int height, int quality)
{
    MovieBytes out = {static_cast<std::uint8_t>(width),
                      static_cast<std::uint8_t>(width >> 8),
                      static_cast<std::uint8_t>(height),
                      static_cast<std::uint8_t>(height >> 8),
                      static_cast<std::uint8_t>(quality),
                      0,
                      0,
                      0};
    std::int64_t w[64];
    Quantiser(quality, w);
    // Samples: y + 64, b + 64, r + 64 with the decoder's clamps; the decoder shows
    // R = 113 + 2 (y + 1.402 r + ...), so invert steps 1 to 3 of its conversion.
    std::vector<double> ys(std::size_t(width) * height), bs(ys.size()), rs(ys.size());
    for (std::size_t i = 0; i < ys.size(); ++i)
    {
        const double r = (rgb[3 * i] - 113.0) / 2.0 - 0.7, g = (rgb[3 * i + 1] - 113.0) / 2.0,
                     b = (rgb[3 * i + 2] - 113.0) / 2.0 - 0.9;
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        ys[i] = std::clamp(y, -64.0, 63.0) + 64.0;
        // Chroma is clamped only after the 2 x 2 averaging below, so the average is taken from the
        // full values.
        bs[i] = (b - y) / 1.772;
        rs[i] = (r - y) / 1.402;
    }
    WordWriter bits;
    // One DC predictor each for luma, b and r, carried through the whole frame without a reset.
    int pred[3] = {0, 0, 0};
    // Only whole 16 x 16 groups are coded: a width of 40 gives two columns, and pixels 32 to 39
    // are left out.
    for (int my = 0; my < height / 16; ++my)
        for (int mx = 0; mx < width / 16; ++mx)
        {
            double block[64];
            // Top left, top right, bottom left, bottom right: b >> 1 picks the row and b & 1 the
            // column.
            for (int b = 0; b < 4; ++b)
            {
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        block[8 * y + x] =
                            ys[std::size_t(my * 16 + (b >> 1) * 8 + y) * width + mx * 16 + (b & 1) * 8 + x];
                EncodeBlock(bits, block, kMovieDcLumaBits, pred[0], w);
            }
            for (int c = 0; c < 2; ++c)
            {
                const std::vector<double>& src = c == 0 ? bs : rs;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                    {
                        const std::size_t p = std::size_t(my * 16 + 2 * y) * width + mx * 16 + 2 * x;
                        const double avg = (src[p] + src[p + 1] + src[p + width] + src[p + width + 1]) / 4.0;
                        block[8 * y + x] = std::clamp(avg, -64.0, 63.0) + 64.0;
                    }
                EncodeBlock(bits, block, kMovieDcChromaBits, pred[1 + c], w);
            }
        }
    bits.Finish(out);
    return out;
}
