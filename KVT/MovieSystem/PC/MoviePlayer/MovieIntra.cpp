// Decoder of the container's intra-frame codec.
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"

#include "Common/ByteReader.h"
#include "Common/MovieBits.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const double kPi = 3.14159265358979323846;

// The AAN scale s(k): 1 for k = 0, else sqrt(2) cos(k pi / 16).
double AanScale(int k)
{
    return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * kPi / 16.0);
}

// The basis with the scale folded in: K[x][u] = C(u) cos((2x + 1) u pi / 16) s(u).
struct Basis
{
    double k[8][8];
    Basis()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
            {
                const double c = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
                k[x][u] = c * std::cos((2 * x + 1) * u * kPi / 16.0) * AanScale(u);
            }
    }
};
const Basis kBasis;

struct Aan
{
    std::uint32_t a[64]; // the last entry, 8192 / s(7)^2, needs more than 16 bits
    Aan()
    {
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                a[8 * i + j] = static_cast<std::uint32_t>(std::lround(8192.0 / (AanScale(i) * AanScale(j))));
    }
};

int Clamp64(int v)
{
    return std::clamp(v, -64, 63);
}
} // namespace

const std::uint32_t* MovieIntraAan()
{
    static const Aan aan;
    return aan.a;
}

bool MovieIntraReadHeader(std::span<const std::uint8_t> payload, MovieIntraHeader* header)
{
    ByteReader r(payload);
    header->width = r.I16();
    header->height = r.I16();
    header->quality = r.U8();
    r.Skip(2);
    header->flags = r.U8();
    return r.Ok();
}

const char* MovieIntraCheckHeader(const MovieIntraHeader& h, std::size_t outputSize)
{
    if (h.width <= 0 || h.height <= 0 || h.width % 16 != 0 || h.height % 16 != 0)
        return "frame size is not a positive multiple of 16";
    if (h.quality < 1 || h.quality > 100)
        return "quality outside 1..100";
    if (std::size_t(h.width) * 4 * std::size_t(h.height) > outputSize)
        return "frame larger than the output buffer";
    return nullptr;
}

void MovieIntraQuantiser(int quality, std::int32_t w[64])
{
    for (int t = 0; t < 64; ++t)
    {
        if (quality == 100)
            w[t] = MovieIntraAan()[t] * 8;
        else
        {
            // Single precision as the format defines it; the products that follow are exact.
            const float p = static_cast<float>(kMovDefaultIntraMatrix[t]) *
                            static_cast<float>(107 - quality) / 16.0f * 65536.0f;
            const std::int64_t pi = static_cast<std::int64_t>(p);
            w[t] = static_cast<std::int32_t>((pi * MovieIntraAan()[t] + 32768) >> 16);
        }
    }
    w[0] = 65536;
}

void MovieIntraIdct(const std::int64_t coef[64], std::int32_t samples[64])
{
    // First along each group of eight coefficients with one horizontal frequency u (the vertical
    // direction), then across: sample = floor(sum K[x][u] K[y][v] coef[8u + v] / 65536).
    double col[8][8]; // [u][y]
    bool used[8];
    for (int u = 0; u < 8; ++u)
    {
        const std::int64_t* g = coef + 8 * u;
        used[u] = g[0] | g[1] | g[2] | g[3] | g[4] | g[5] | g[6] | g[7];
        if (!used[u])
            continue;
        for (int y = 0; y < 8; ++y)
        {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += kBasis.k[y][v] * static_cast<double>(g[v]);
            col[u][y] = s;
        }
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                if (used[u])
                    s += kBasis.k[x][u] * col[u][y];
            const double v = std::floor(s / 65536.0);
            samples[8 * y + x] = static_cast<std::int32_t>(std::clamp(v, -1.0e6, 1.0e6));
        }
}

void MovieIntraColour::Build(int rBits, int rShift, int gBits, int gShift, int bBits, int bShift,
                             int contrastPercent)
{
    redBits = rBits, redShift = rShift, greenBits = gBits, greenShift = gShift, blueBits = bBits,
    blueShift = bShift;
    contrast = contrastPercent;
    for (int i = 0; i < 128; ++i)
    {
        const double c = (i - 64) + 0.5;
        rc[i] = static_cast<std::int16_t>(std::trunc(1.402 * c + 0.5));
        gb[i] = static_cast<std::int16_t>(std::trunc(0.5 - 0.3441 * c));
        gr[i] = static_cast<std::int16_t>(std::trunc(0.5 - 0.7141 * c));
        bc[i] = static_cast<std::int16_t>(std::trunc(1.772 * c + 0.5));
    }
    auto channel = [&](int value, int bits, int shift) -> std::uint32_t
    {
        std::int64_t v = static_cast<std::int64_t>(value) * contrast / 100; // truncates towards zero
        v = std::clamp<std::int64_t>(v, 0, 255);
        if (bits <= 0)
            return 0;
        if (bits < 8)
            v = std::min<std::int64_t>((v + (1 << (7 - bits))) >> (8 - bits), (1 << bits) - 1);
        if (shift < 0 || shift > 31)
            return 0;
        return static_cast<std::uint32_t>(v) << shift;
    };
    for (int i = 0; i < 1024; ++i)
    {
        red[i] = channel(i - 512, redBits, redShift);
        green[i] = channel(i - 512, greenBits, greenShift);
        blue[i] = channel(i - 512, blueBits, blueShift);
    }
}

std::uint32_t MovieIntraColour::Pixel(int ySample, int cbSample, int crSample) const
{
    const int y = Clamp64(ySample - 64), b = Clamp64(cbSample - 64) + 64, r = Clamp64(crSample - 64) + 64;
    const int rv = 113 + 2 * (y + rc[r]);
    const int gv = 113 + 2 * (y + gb[b] + gr[r]);
    const int bv = 113 + 2 * (y + bc[b]);
    return red[rv + 512] | green[gv + 512] | blue[bv + 512];
}

void MovieIntraColour::Row(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int pairs,
                           std::uint8_t* out) const
{
    for (int i = 0; i < pairs; ++i)
    {
        // The chroma's share of each channel index, once for the pair.
        const int b = cb[i] >> 1, r = cr[i] >> 1;
        const int rIndex = 512 + 113 + 2 * rc[r], gIndex = 512 + 113 + 2 * (gb[b] + gr[r]),
                  bIndex = 512 + 113 + 2 * bc[b];
        for (int j = 0; j < 2; ++j)
        {
            const int luma = 2 * ((y[2 * i + j] >> 1) - 64);
            const std::uint32_t p = red[rIndex + luma] | green[gIndex + luma] | blue[bIndex + luma];
            std::uint8_t* o = out + 8 * i + 4 * j;
            o[0] = static_cast<std::uint8_t>(p);
            o[1] = static_cast<std::uint8_t>(p >> 8);
            o[2] = static_cast<std::uint8_t>(p >> 16);
            o[3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
}

const char* MovieIntraResultText(MovieIntraResult r)
{
    switch (r)
    {
        case MovieIntraResult::Ok:
            return "ok";
        case MovieIntraResult::BadHeader:
            return "bad frame header";
        case MovieIntraResult::BadCode:
            return "invalid code";
        case MovieIntraResult::RunPastEnd:
            return "coefficients past the end of a block";
        case MovieIntraResult::CutShort:
            return "data cut inside a block";
    }
    return "?";
}

namespace
{
// Samples reach the colour conversion as bytes holding twice the sample, clamped to 0..255, so
// byte >> 1 is the sample clamped to 0..127, which converts to the same pixel as the sample itself.
// The MPEG decoder's fast transform gives them directly: its input is 8 F(v, u) in raster order
// (row v, column u), its output 2 x the sample, rounded; 4 taken off the DC term moves every output
// down by half, so rounding gives the floor the exact transform takes.
struct FastTables
{
    std::int64_t scale[64]; // by scan position: 8 W[t] s(u) s(v), so level x scale / 2^16 is 8 F(v, u)
    std::uint8_t slot[64];  // the coefficient's place in the transform's block
    std::uint8_t row[64];   // its row v
    std::int32_t bound[64]; // its weight in the row bound, kMpegIdctRowWeight[u]
    std::uint8_t place[8];  // where column u of a row is in the transform's block
    std::uint8_t index[64]; // t = 8u + v, for the exact transform
    bool fast = false;      // the fast transform is in use
};

struct ScaleProducts
{
    double ss[64]; // s(u) s(v) at t = 8u + v
    ScaleProducts()
    {
        for (int t = 0; t < 64; ++t)
            ss[t] = AanScale(t >> 3) * AanScale(t & 7);
    }
};
const ScaleProducts kScaleProducts;

// The row transform's basis, C(u) / 2 cos((2x + 1) u pi / 16) at [u][x].
struct RowBasis
{
    double c[8][8];
    RowBasis()
    {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * kPi / 16.0);
    }
};
const RowBasis kRowBasis;

// Whether a row whose quick bound is over the limit still has its transform within the fast
// transform's range (as a sharp edge across a bright block does).
bool RowInRange(const std::int16_t* row, const std::uint8_t place[8])
{
    for (int x = 0; x < 8; ++x)
    {
        double t = 0;
        for (int u = 0; u < 8; ++u)
            t += row[place[u]] * kRowBasis.c[u][x];
        if (std::abs(t) > kMpegIdctRowRange)
            return false;
    }
    return true;
}

void BuildFastTables(const std::int32_t w[64], FastTables* f)
{
    f->fast = MpegKernels().fastIdct;
    const bool stored = MpegIdctStoredOrder();
    for (int u = 0; u < 8; ++u)
        f->place[u] = stored ? kMpegIdctSlot[u] : static_cast<std::uint8_t>(u);
    for (int k = 0; k < 64; ++k)
    {
        const int raster = kMovZigzag[k]; // row v, column u
        const int v = raster >> 3, u = raster & 7;
        const int t = 8 * u + v;
        f->index[k] = static_cast<std::uint8_t>(t);
        f->row[k] = static_cast<std::uint8_t>(v);
        f->bound[k] = kMpegIdctRowWeight[u];
        f->slot[k] = static_cast<std::uint8_t>(stored ? 8 * v + kMpegIdctSlot[u] : raster);
        f->scale[k] = std::llround(8.0 * double(w[t]) * kScaleProducts.ss[t]);
    }
}

// The clip table MpegIdctPut takes, at value 0 (only its plain path reads it, within -256..255).
struct ClipTable
{
    std::uint8_t v[1024];
    ClipTable()
    {
        for (int i = 0; i < 1024; ++i)
            v[i] = static_cast<std::uint8_t>(std::clamp(i - 384, 0, 255));
    }
};
const ClipTable kClip;

std::uint8_t SampleByte(std::int64_t sample)
{
    return static_cast<std::uint8_t>(2 * std::clamp<std::int64_t>(sample, 0, 127));
}

// One block: DC difference, run/level codes up to the end of block; its samples go as bytes into
// the 8 x 8 at `dst`. `block` is zero on entry and is left zero when the block decodes.
MovieIntraResult DecodeBlock(MovieWordBits& bits, const MovieVlcTable& dcTable, std::int32_t& predictor,
                             const std::int32_t w[64], const FastTables& f, std::int16_t block[64],
                             std::uint8_t* dst, int stride)
{
    const MovieVlcTables& t = MovieVlcs();
    int size = 0;
    if (!dcTable.Read(bits, &size))
        return bits.Ended() ? MovieIntraResult::CutShort : MovieIntraResult::BadCode;
    if (size > 0)
    {
        std::int32_t d = static_cast<std::int32_t>(bits.Get(size));
        if ((d & (1 << (size - 1))) == 0)
            d -= (1 << size) - 1;
        predictor += d;
    }
    // The fast transform's input, with each row's bound (kMpegIdctRowWeight); the levels are kept
    // too for a block that has to take the exact transform.
    const std::int64_t dc = 8 * std::int64_t{predictor} - 4;
    std::int32_t rowBound[8] = {kMpegIdctRowWeight[0] *
                                static_cast<std::int32_t>(std::min<std::int64_t>(std::abs(dc), 32767))};
    unsigned rows = 1;
    bool inRange = dc >= -32767 && dc <= 32767; // every input fits 16 bits
    std::uint8_t acAt[63];
    std::int16_t acLevel[63];
    int acCount = 0;
    int k = 0;
    for (;;)
    {
        int code = 0;
        if (!t.dctZero.Read(bits, &code))
            return bits.Ended() ? MovieIntraResult::CutShort : MovieIntraResult::BadCode;
        if (bits.Ended())
            return MovieIntraResult::CutShort;
        if (code == kDctEndOfBlock)
            break;
        int run = 0, level = 0;
        if (code == kDctEscape)
        {
            run = static_cast<int>(bits.Get(6));
            const int first = static_cast<int>(bits.Get(8));
            if (first == 0)
                level = static_cast<int>(bits.Get(8));
            else if (first == 128)
                level = static_cast<int>(bits.Get(8)) - 256;
            else
                level = static_cast<std::int8_t>(first);
        }
        else
        {
            run = DctRun(code);
            level = DctLevel(code);
            if (bits.Get1())
                level = -level;
        }
        if (bits.Ended())
            return MovieIntraResult::CutShort;
        k += run + 1;
        if (k > 63)
            return MovieIntraResult::RunPastEnd;
        acAt[acCount] = static_cast<std::uint8_t>(k);
        acLevel[acCount++] = static_cast<std::int16_t>(level);
        std::int64_t g = (level * f.scale[k] + 32768) >> 16;
        if (g < -32767 || g > 32767)
        {
            g = std::clamp<std::int64_t>(g, -32767, 32767);
            inRange = false;
        }
        block[f.slot[k]] = static_cast<std::int16_t>(g);
        const int v = f.row[k];
        rowBound[v] += f.bound[k] * static_cast<std::int32_t>(g < 0 ? -g : g);
        rows |= (g != 0 ? 1u : 0u) << v;
    }
    block[0] = static_cast<std::int16_t>(std::clamp<std::int64_t>(dc, -32767, 32767));
    bool fast = f.fast && inRange;
    for (int v = 0; v < 8 && fast && acCount > 0; ++v)
        fast = rowBound[v] <= kMpegIdctRowLimit || RowInRange(block + 8 * v, f.place);
    if (fast)
    {
        MpegIdctPut(block, rows, dst, stride, false, kClip.v + 384);
        return MovieIntraResult::Ok;
    }
    block[0] = 0;
    for (int i = 0; i < acCount; ++i)
        block[f.slot[acAt[i]]] = 0;
    if (acCount == 0)
    {
        // No AC coefficient: every sample is the DC coefficient >> 17, the predictor halved.
        const std::uint8_t b = SampleByte(predictor >> 1);
        for (int y = 0; y < 8; ++y)
            std::memset(dst + y * stride, b, 8);
        return MovieIntraResult::Ok;
    }
    std::int64_t coef[64] = {};
    coef[0] = static_cast<std::int64_t>(predictor) * w[0];
    for (int i = 0; i < acCount; ++i)
    {
        const int index = f.index[acAt[i]];
        coef[index] = static_cast<std::int64_t>(acLevel[i]) * w[index];
    }
    std::int32_t samples[64];
    MovieIntraIdct(coef, samples);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * stride + x] = SampleByte(samples[8 * y + x]);
    return MovieIntraResult::Ok;
}
} // namespace

MovieIntraResult MovieIntraDecode(std::span<const std::uint8_t> payload, const MovieIntraColour& colour,
                                  std::uint8_t* out, std::size_t outSize, int pitch, int* failedMacroblock)
{
    MovieIntraHeader h;
    if (!MovieIntraReadHeader(payload, &h) || MovieIntraCheckHeader(h, outSize) != nullptr ||
        pitch < h.width * 4 ||
        std::size_t(pitch) * std::size_t(h.height - 1) + std::size_t(h.width) * 4 > outSize)
        return MovieIntraResult::BadHeader;
    std::int32_t w[64];
    MovieIntraQuantiser(h.quality, w);
    FastTables fast;
    BuildFastTables(w, &fast);
    ByteReader reader(payload);
    reader.Skip(kIntraHeaderBytes);
    MovieWordBits bits(reader.View(reader.Remaining()));
    const MovieVlcTables& t = MovieVlcs();
    std::int32_t predictor[3] = {0, 0, 0}; // luminance, Cb, Cr; reset every frame
    alignas(16) std::int16_t block[64] = {};
    std::uint8_t y[16 * 16], cb[8 * 8], cr[8 * 8]; // twice the samples, clamped
    const int mbw = h.width / 16, mbh = h.height / 16;
    for (int mb = 0; mb < mbw * mbh; ++mb)
    {
        MovieIntraResult r = MovieIntraResult::Ok;
        for (int b = 0; b < 4 && r == MovieIntraResult::Ok; ++b)
            r = DecodeBlock(bits, t.dcLuma, predictor[0], w, fast, block, y + (b >> 1) * 128 + (b & 1) * 8,
                            16);
        if (r == MovieIntraResult::Ok)
            r = DecodeBlock(bits, t.dcChroma, predictor[1], w, fast, block, cb, 8);
        if (r == MovieIntraResult::Ok)
            r = DecodeBlock(bits, t.dcChroma, predictor[2], w, fast, block, cr, 8);
        if (r != MovieIntraResult::Ok)
        {
            if (failedMacroblock)
                *failedMacroblock = mb;
            return r;
        }
        const int mx = (mb % mbw) * 16, my = (mb / mbw) * 16;
        for (int py = 0; py < 16; ++py)
            colour.Row(y + py * 16, cb + (py >> 1) * 8, cr + (py >> 1) * 8, 8,
                       out + std::size_t(my + py) * std::size_t(pitch) + std::size_t(mx) * 4);
    }
    return MovieIntraResult::Ok;
}
