/*
 * Turns a compressed intra-coded image into 32-bit pixels, one macroblock at a time. DecodeFrame
 * checks the sizes, then one Decoder reads six blocks per macroblock: Block decodes and scales the
 * coefficients, Transform makes samples of them, and a scalar or SSE2 converter writes the pixels.
 * The DC predictors live in the Decoder and so start at zero for each image, while the quantiser
 * is a global that outlives it. Macroblocks can only be read in stream order, so after the first
 * failure nothing more is decoded.
 */
#include "Platform/MacroblockDecoder.h"

#include "Common/ByteReader.h"
#include "Common/MovieBits.h"
#include "Platform/MacroblockIdct.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

int g_quantiser = MacroblockDecoder::kStartQuantiser;
bool g_plain = false;

// The saturation table: bytes for -384..639 clamped to 0..255.
struct Saturation
{
    std::uint8_t byte[1024];
    Saturation()
    {
        for (int i = 0; i < 1024; ++i)
            byte[i] = static_cast<std::uint8_t>(std::clamp(i - 384, 0, 255));
    }
    // The clamp keeps the index within 0..1023 and changes no result, as the table is already flat
    // at both ends: 700 becomes 639, index 1023, byte 255.
    std::uint8_t Byte(int v) const { return byte[std::clamp(v, -384, 639) + 384]; }
};

const Saturation& Tables()
{
    static const Saturation s;
    return s;
}

// Dequantised values are clamped to -2048..2047 (the DC too), so the transform's products stay
// inside 32 bits.
int Saturate12(int v)
{
    return std::clamp(v, -2048, 2047);
}

// By scan position: the coefficient's place in a block held in column order (the transform's input,
// see MacroblockIdct::Transform), and its row's bit in the high byte.
struct Places
{
    std::uint16_t at[64];
    Places()
    {
        for (int i = 0; i < 64; ++i)
        {
            // Raster index 10 is row 1, column 2: place 8 * 2 + 1 = 17 with bit 9 set, so 0x0211.
            // Row 7 uses bit 15, the last that fits.
            const int raster = kMovZigzag[i], row = raster >> 3, column = raster & 7;
            at[i] = static_cast<std::uint16_t>((8 * column + row) | (1 << (8 + row)));
        }
    }
};

const Places& ScanPlaces()
{
    static const Places p;
    return p;
}

// One pixel from the transform outputs of its luminance and its 2 x 2 group's chrominance.
std::uint32_t PlainPixel(int yv, int cb, int cr, const Saturation& sat)
{
    // 16.16 fixed point: 76284 is about 1.164, and 32752 rounds. Samples are centred on zero,
    // hence the + 128 after each shift. With yv = 100 and no chrominance, 7661152 >> 16 = 116, so
    // all three channels are 244.
    const int t = yv * 76284 + 32752;
    const std::uint32_t blue = sat.Byte(((t + cb * 132252) >> 16) + 128);
    const std::uint32_t green = sat.Byte(((t - cb * 25625 - cr * 53281) >> 16) + 128);
    const std::uint32_t red = sat.Byte(((t + cr * 104595) >> 16) + 128);
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// Storing byte by byte fixes the order in memory as blue, green, red, alpha on any host and needs
// no alignment.
void PutPixel(std::uint8_t* p, std::uint32_t argb)
{
    p[0] = static_cast<std::uint8_t>(argb);
    p[1] = static_cast<std::uint8_t>(argb >> 8);
    p[2] = static_cast<std::uint8_t>(argb >> 16);
    p[3] = static_cast<std::uint8_t>(argb >> 24);
}

// The 16 x 16 pixels of a macroblock from its six blocks of samples (raster order), alpha 255.
void PlainMacroblock(const std::int16_t (*sample)[64], std::uint8_t* out, std::size_t pitch)
{
    const Saturation& sat = Tables();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const int ci = (y / 2) * 8 + x / 2;
            // Blocks 0 and 1 are the upper luminance pair, 2 and 3 the lower. Pixel x = 9, y = 3
            // takes sample 25 of block 1 and chrominance sample 12.
            PutPixel(out + pitch * static_cast<std::size_t>(y) + 4 * static_cast<std::size_t>(x),
                     PlainPixel(sample[(y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8], sample[4][ci],
                                sample[5][ci], sat));
        }
}

#if defined(__SSE2__)
// The conversion of eight pixels in 16-bit lanes: luminance y and the chrominance of each pixel
// (each sample twice). The products' factors above 2^15 split into whole multiples of 2^16, which
// add to the shifted sum unchanged: (t + 132252 cb) >> 16 = y + 2 cb + ((10748 y + 1180 cb + 32752)
// >> 16), (t - 25625 cb - 53281 cr) >> 16 = y - cr + ((10748 y - 25625 cb + 12255 cr + 32752) >> 16),
// (t + 104595 cr) >> 16 = y + 2 cr + ((10748 y - 26477 cr + 32752) >> 16). Each channel comes out
// as the value + 128 in 16 bits, not yet clamped.
struct Channels
{
    __m128i blue, green, red;
};

// Puts a in the low and b in the high half of each lane, so _mm_madd_epi16 against interleaved
// (first, second) gives a * first + b * second. The uint16_t cast stops a negative a from
// spreading its sign bits over b.
inline __m128i Pair(int a, int b)
{
    return _mm_set1_epi32(
        static_cast<int>((static_cast<std::uint32_t>(b) << 16) | static_cast<std::uint16_t>(a)));
}

// A 32-bit lane shifted right by 16 always fits in 16 bits, so the signed pack never saturates
// here.
inline __m128i High16(__m128i lo, __m128i hi)
{
    return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
}

inline Channels ConvertEight(__m128i y, __m128i cb, __m128i cr)
{
    const __m128i one = _mm_set1_epi16(1), c128 = _mm_set1_epi16(128), round = _mm_set1_epi32(32752);
    const __m128i ybLo = _mm_unpacklo_epi16(y, cb), ybHi = _mm_unpackhi_epi16(y, cb);
    const __m128i yrLo = _mm_unpacklo_epi16(y, cr), yrHi = _mm_unpackhi_epi16(y, cr);
    // Green needs three factors and the rounding term. Pairing cr with 1 lets the rounding
    // constant 32752 ride along as the factor of that 1.
    const __m128i r1Lo = _mm_unpacklo_epi16(cr, one), r1Hi = _mm_unpackhi_epi16(cr, one);
    const __m128i kb = Pair(10748, 1180), kg = Pair(10748, -25625), kgr = Pair(12255, 32752);
    const __m128i kr = Pair(10748, -26477);
    Channels c;
    c.blue = High16(_mm_add_epi32(_mm_madd_epi16(ybLo, kb), round),
                    _mm_add_epi32(_mm_madd_epi16(ybHi, kb), round));
    c.green = High16(_mm_add_epi32(_mm_madd_epi16(ybLo, kg), _mm_madd_epi16(r1Lo, kgr)),
                     _mm_add_epi32(_mm_madd_epi16(ybHi, kg), _mm_madd_epi16(r1Hi, kgr)));
    c.red = High16(_mm_add_epi32(_mm_madd_epi16(yrLo, kr), round),
                   _mm_add_epi32(_mm_madd_epi16(yrHi, kr), round));
    // Transform clips samples to -256..255, so these 16-bit sums cannot wrap.
    const __m128i y128 = _mm_add_epi16(y, c128);
    c.blue = _mm_add_epi16(c.blue, _mm_add_epi16(y128, _mm_add_epi16(cb, cb)));
    c.green = _mm_add_epi16(c.green, _mm_sub_epi16(y128, cr));
    c.red = _mm_add_epi16(c.red, _mm_add_epi16(y128, _mm_add_epi16(cr, cr)));
    return c;
}

// The samples must be 16-byte aligned for the loads; the destination need not be, as the stores
// are unaligned.
void VectorMacroblock(const std::int16_t (*sample)[64], std::uint8_t* out, std::size_t pitch)
{
    const __m128i opaque = _mm_set1_epi8(-1);
    for (int y = 0; y < 16; ++y)
    {
        auto load = [](const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
        const std::int16_t* luma = sample[(y / 8) * 2] + (y % 8) * 8;
        const __m128i cb = load(sample[4] + (y / 2) * 8), cr = load(sample[5] + (y / 2) * 8);
        const Channels left =
            ConvertEight(load(luma), _mm_unpacklo_epi16(cb, cb), _mm_unpacklo_epi16(cr, cr));
        // luma + 64 is the same row of the block to the right, because the blocks lie end to end.
        // The upper halves of cb and cr belong to these eight pixels.
        const Channels right =
            ConvertEight(load(luma + 64), _mm_unpackhi_epi16(cb, cb), _mm_unpackhi_epi16(cr, cr));
        // The unsigned saturating packs clamp to 0..255.
        const __m128i b = _mm_packus_epi16(left.blue, right.blue),
                      g = _mm_packus_epi16(left.green, right.green);
        const __m128i r = _mm_packus_epi16(left.red, right.red);
        // Interleaving bytes gives blue-green and red-alpha pairs; interleaving those as 16-bit
        // units gives whole pixels, four to each store.
        const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        const __m128i raLo = _mm_unpacklo_epi8(r, opaque), raHi = _mm_unpackhi_epi8(r, opaque);
        auto* row = reinterpret_cast<__m128i*>(out + pitch * static_cast<std::size_t>(y));
        _mm_storeu_si128(row, _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(row + 1, _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(row + 2, _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(row + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
}
#endif

// The decoding state of one image; DecodeFrame makes a new one per call.
struct Decoder
{
    explicit Decoder(const MovieByteBits& reader, std::uint32_t flags)
        : bits(reader), codes(MovieDctLookup((flags & MacroblockDecoder::kFlagRows) &&
                                             (flags & MacroblockDecoder::kFlagAltTable))),
          mpeg2Escape((flags & MacroblockDecoder::kFlagRows) && (flags & MacroblockDecoder::kFlagMpeg2Escape))
    {
    }

    MovieWindowBits bits;
    const MovieVlcTables& vlc = MovieVlcs();
    const MovieDctCodes& codes;
    const Places& places = ScanPlaces();
    const bool mpeg2Escape;
    // Running DC values of Y, Cb and Cr. The four luminance blocks share the first, and none is
    // reset between macroblocks.
    int predictor[3] = {};
    // No quantiser is ever -1, so the first macroblock always builds the weights.
    int quantiser = -1; // the quantiser `weight` is for
    int weight[64] = {};
    // The block being decoded, in column order; all zero between blocks.
    alignas(16) std::int16_t coefficients[64] = {};
    // The transform outputs of the macroblock's six blocks, raster order.
    alignas(16) std::int16_t sample[6][64] = {};

    // The default intra matrix times the quantiser, by scan position.
    void Weights()
    {
        quantiser = g_quantiser;
        for (int i = 0; i < 64; ++i)
            weight[i] = kMovDefaultIntraMatrix[kMovZigzag[i]] * quantiser;
    }

    // Decodes block `index` of the macroblock and transforms it into sample[index].
    bool Block(int index)
    {
        const int component = index < 4 ? 0 : index - 3;
        int size = 0;
        if (!(component == 0 ? vlc.dcLuma : vlc.dcChroma).Read(bits, &size))
            return false;
        if (size > 0)
        {
            int diff = static_cast<int>(bits.Get(size));
            // A clear top bit marks a negative difference. With size 3, bits 101 stay 5, while 010
            // is 2, below 4, and becomes 2 - 7 = -5.
            if (diff < (1 << (size - 1)))
                diff -= (1 << size) - 1;
            predictor[component] += diff;
        }
        // The DC is scaled by 8, whatever the quantiser. Only the stored value is clamped; the
        // predictor keeps its full value for the next block.
        coefficients[0] = static_cast<std::int16_t>(Saturate12(predictor[component] * 8));
        // The DC sits in row 0, so that row's bit is set from the start.
        unsigned rows = 1;
        bool ac = false;
        int position = 1;
        for (;;)
        {
            int run = 0, level = 0;
            bool negative = false;
            const MovieDct kind = mpeg2Escape ? MovieDctRead<true>(bits, codes, &run, &level, &negative)
                                              : MovieDctRead<false>(bits, codes, &run, &level, &negative);
            if (kind == MovieDct::EndOfBlock)
                break;
            // This leaves coefficients partly filled, which is harmless because DecodeFrame reads
            // no further macroblock after a failure.
            if (kind == MovieDct::Invalid)
                return false;
            // A 12-bit escape level of 0 or -2048 ends the block (no code gives them otherwise).
            if (mpeg2Escape && (level == 0 || (negative && level == 2048)))
                break;
            // run counts the zero coefficients to skip: from position 1, a run of 2 puts the level
            // at 3. Running past 63 ends the block without an error.
            position += run;
            if (position > 63)
                break;
            // The sign is applied after the shift, so values round towards zero: weight 114 and
            // level 1 give 14 or -14, where shifting -114 would give -15.
            const int magnitude = (weight[position] * level) >> 3;
            const unsigned at = places.at[position];
            coefficients[at & 63] =
                static_cast<std::int16_t>(negative ? -std::min(magnitude, 2048) : std::min(magnitude, 2047));
            // Gathers the rows that hold coefficients; MacroblockIdct::Transform skips work when
            // rows 4 to 7 have none.
            rows |= at >> 8;
            ac = true;
            ++position;
            if (bits.Ended())
                return false;
        }
        Transform(index, rows, ac);
        return !bits.Ended();
    }

    // The samples of block `index`, and the coefficients cleared for the next block.
    void Transform(int index, unsigned rows, bool ac)
    {
        std::int16_t* out = sample[index];
        if (g_plain)
        {
            int block[64];
            // Turns column order back into raster order for Reference: raster 10 comes from place
            // 17.
            for (int i = 0; i < 64; ++i)
                block[i] = coefficients[8 * (i & 7) + (i >> 3)];
            MacroblockIdct::Reference(block);
            for (int i = 0; i < 64; ++i)
                out[i] = static_cast<std::int16_t>(block[i]);
        }
        else if (!ac)
        {
            // Only the DC: every sample is (8 c + 32) >> 6, clipped.
            const auto v = static_cast<std::int16_t>(std::clamp((8 * coefficients[0] + 32) >> 6, -256, 255));
            std::fill(out, out + 64, v);
        }
        else
            MacroblockIdct::Transform(coefficients, rows, out);
        // Block writes only nonzero positions, so leftovers would leak into the next block.
        std::memset(coefficients, 0, sizeof coefficients);
    }

    bool Macroblock(bool last)
    {
        // The type is 1 to keep the current quantiser, or 01 followed by a new 5-bit one; 00 is
        // refused.
        if (!bits.Get1())
        {
            if (!bits.Get1())
                return false; // not an intra macroblock type
            g_quantiser = static_cast<int>(bits.Get(5));
        }
        // The weights are rebuilt only on a change, including the first macroblock, which may
        // inherit its quantiser from the previous image.
        if (quantiser != g_quantiser)
            Weights();
        for (int b = 0; b < 6; ++b)
            if (!Block(b))
                return false;
        // Between macroblocks stands an address increment. Its value is dropped because every
        // macroblock is coded; escape and stuffing codes are passed over until an ordinary one
        // comes. The last macroblock has none after it.
        if (!last)
            for (;;)
            {
                int increment = 0;
                if (!vlc.mbaInc.Read(bits, &increment))
                    return false;
                if (increment != kMbaEscape && increment != kMbaStuffing)
                    break;
                // Bounds the loop when the data runs out among such codes.
                if (bits.Ended())
                    return false;
            }
        return !bits.Ended();
    }
};

} // namespace

namespace MacroblockDecoder
{

int CurrentQuantiser()
{
    return g_quantiser;
}

void ResetForTest()
{
    g_quantiser = kStartQuantiser;
}

void UsePlainKernelsForTest(bool plain)
{
    g_plain = plain;
}

// A failed check before the loop returns with the destination untouched. A failure inside the loop
// still fills every macroblock, the failed one and all later ones in black.
bool DecodeFrame(void* destination, std::size_t destinationBytes, const void* data, std::size_t dataBytes,
                 int width, int height, std::uint32_t flags, int pitch, const Planes* planes)
{
    if (!data || !destination || width < 0 || height < 0 || pitch < 0)
        return false;
    const Saturation& sat = Tables();
    // Rounds up to whole macroblocks: 100 becomes 112, and 112 stays.
    const std::size_t w = (static_cast<std::size_t>(width) + 15) & ~std::size_t{15};
    const std::size_t h = (static_cast<std::size_t>(height) + 15) & ~std::size_t{15};
    if (static_cast<std::size_t>(pitch) < 4 * w || static_cast<std::size_t>(pitch) * h > destinationBytes)
        return false;

    ByteReader header(data, dataBytes);
    header.Skip(4);
    const std::uint32_t word = header.U32();
    const std::size_t size = word & 0xFFFFF;
    // At least 8 bytes also keeps size - 8 below from wrapping.
    if (!header.Ok() || size < 8 || size > dataBytes)
        return false;
    const bool useAlpha = (flags & kFlagAlpha) && !(flags & kFlagRows);
    const bool alpha4 = ((word >> 20) & 3) == 1;
    const std::size_t alphaSize =
        alpha4 ? static_cast<std::size_t>(width) * height / 2 : static_cast<std::size_t>(width) * height;
    if (useAlpha && alphaSize > size - 8)
        return false;
    const ByteReader all(data, size);
    // The alpha plane is the tail of the image; without alpha this span is empty.
    const std::span<const std::uint8_t> plane = all.Data().subspan(size - (useAlpha ? alphaSize : 0));

    Decoder d(MovieByteBits(all.Data().subspan(8)), flags);
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t stride = static_cast<std::size_t>(pitch);
    const std::size_t mbw = w / 16, mbh = h / 16, count = mbw * mbh;
    bool ok = true;
    for (std::size_t n = 0; n < count; ++n)
    {
        // In column order with mbh = 3, n = 4 is column 1, row 1. An empty picture has count 0, so
        // neither division sees a zero.
        const std::size_t mx = (flags & kFlagRows) ? n % mbw : n / mbh;
        const std::size_t my = (flags & kFlagRows) ? n / mbw : n % mbh;
        if (ok && !d.Macroblock(n + 1 == count))
            ok = false;
        std::uint8_t* corner = out + stride * my * 16 + mx * 16 * 4;
        if (!ok)
        {
            for (std::size_t y = 0; y < 16; ++y)
                for (std::size_t x = 0; x < 16; ++x)
                    PutPixel(corner + stride * y + 4 * x, 0xFF000000u);
            continue;
        }
#if defined(__SSE2__)
        if (!g_plain)
            VectorMacroblock(d.sample, corner, stride);
        else
#endif
            PlainMacroblock(d.sample, corner, stride);
        if (!useAlpha && !planes)
            continue;
        for (std::size_t y = 0; y < 16; ++y)
        {
            const std::size_t py = my * 16 + y;
            for (std::size_t x = 0; x < 16; ++x)
            {
                const std::size_t px = mx * 16 + x;
                if (useAlpha)
                {
                    const std::size_t at = alpha4 ? py * w / 2 + px / 2 : py * w + px;
                    const std::uint8_t byte = at < plane.size() ? plane[at] : 0xFF;
                    // The 4-bit mode keeps the even pixel in the high half: 0xA3 gives alpha 0xA0,
                    // then 0x30.
                    corner[stride * y + 4 * x + 3] =
                        static_cast<std::uint8_t>(alpha4 ? (px & 1 ? byte & 0x0F : byte >> 4) * 16u : byte);
                }
                if (planes && planes->y)
                    planes->y[py * w + px] =
                        sat.Byte(d.sample[(y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8] + 128);
                // One chrominance sample serves a 2 x 2 group, so it is written at the group's
                // even x and y only.
                if (planes && planes->cb && !(x & 1) && !(y & 1))
                {
                    const int ci = static_cast<int>((y / 2) * 8 + x / 2);
                    planes->cb[(py / 2) * (w / 2) + px / 2] = sat.Byte(d.sample[4][ci] + 128);
                    planes->cr[(py / 2) * (w / 2) + px / 2] = sat.Byte(d.sample[5][ci] + 128);
                }
            }
        }
    }
    return ok;
}

} // namespace MacroblockDecoder
