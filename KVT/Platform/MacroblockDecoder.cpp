#include "Platform/MacroblockDecoder.h"

#include "Common/ByteReader.h"
#include "Common/MovieBits.h"

#include <algorithm>
#include <cstring>

namespace
{

int g_quantiser = MacroblockDecoder::kStartQuantiser;

// The saturation tables: bytes for -384..639 clamped to 0..255, and -512..511 clamped to
// -256..255 (the column pass's clip).
struct Saturation
{
    std::uint8_t byte[1024];
    std::int16_t clip[1024];
    Saturation()
    {
        for (int i = 0; i < 1024; ++i)
        {
            byte[i] = static_cast<std::uint8_t>(std::clamp(i - 384, 0, 255));
            clip[i] = static_cast<std::int16_t>(std::clamp(i - 512, -256, 255));
        }
    }
    std::uint8_t Byte(int v) const { return byte[std::clamp(v, -384, 639) + 384]; }
    int Clip(std::int64_t v) const { return clip[std::clamp<std::int64_t>(v, -512, 511) + 512]; }
};

const Saturation& Tables()
{
    static const Saturation s;
    return s;
}

// The integer 8 x 8 inverse DCT of the MPEG reference decoder (Chen-Wang), rows then columns, with
// its shortcut for rows and columns whose AC terms are all zero.
constexpr int W1 = 2841; // 2048 sqrt(2) cos(1 pi / 16)
constexpr int W2 = 2676;
constexpr int W3 = 2408;
constexpr int W5 = 1609;
constexpr int W6 = 1108;
constexpr int W7 = 565;

// A row pass output kept in an int (far beyond what the column pass can still clip usefully).
int Narrow(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
}

// The passes compute in 64 bits: coefficients a corrupt image makes (each at most 2048) can carry
// the reference's 32-bit sums past their range; valid pictures give the same results.
void IdctRow(int* b)
{
    std::int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (!((x1 = std::int64_t{b[4]} * 2048) | (x2 = b[6]) | (x3 = b[2]) | (x4 = b[1]) | (x5 = b[7]) |
          (x6 = b[5]) | (x7 = b[3])))
    {
        const int v = b[0] * 8;
        for (int i = 0; i < 8; ++i)
            b[i] = v;
        return;
    }
    x0 = std::int64_t{b[0]} * 2048 + 128;
    x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    b[0] = Narrow((x7 + x1) >> 8);
    b[1] = Narrow((x3 + x2) >> 8);
    b[2] = Narrow((x0 + x4) >> 8);
    b[3] = Narrow((x8 + x6) >> 8);
    b[4] = Narrow((x8 - x6) >> 8);
    b[5] = Narrow((x0 - x4) >> 8);
    b[6] = Narrow((x3 - x2) >> 8);
    b[7] = Narrow((x7 - x1) >> 8);
}

void IdctColumn(int* b, const Saturation& s)
{
    std::int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (!((x1 = std::int64_t{b[8 * 4]} * 256) | (x2 = b[8 * 6]) | (x3 = b[8 * 2]) | (x4 = b[8 * 1]) |
          (x5 = b[8 * 7]) | (x6 = b[8 * 5]) | (x7 = b[8 * 3])))
    {
        const int v = s.Clip((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i)
            b[8 * i] = v;
        return;
    }
    x0 = std::int64_t{b[0]} * 256 + 8192;
    x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    b[8 * 0] = s.Clip((x7 + x1) >> 14);
    b[8 * 1] = s.Clip((x3 + x2) >> 14);
    b[8 * 2] = s.Clip((x0 + x4) >> 14);
    b[8 * 3] = s.Clip((x8 + x6) >> 14);
    b[8 * 4] = s.Clip((x8 - x6) >> 14);
    b[8 * 5] = s.Clip((x0 - x4) >> 14);
    b[8 * 6] = s.Clip((x3 - x2) >> 14);
    b[8 * 7] = s.Clip((x7 - x1) >> 14);
}

// Dequantised values are clamped to -2048..2047 (the DC too), so the transform's products stay
// inside 32 bits.
int Saturate12(int v)
{
    return std::clamp(v, -2048, 2047);
}

struct Decoder
{
    MovieByteBits bits;
    const MovieVlcTables& vlc = MovieVlcs();
    std::uint32_t flags = 0;
    int predictor[3] = {};
    int block[6][64] = {};
    bool failed = false;

    bool Block(int index)
    {
        int* c = block[index];
        std::memset(c, 0, sizeof block[index]);
        const int component = index < 4 ? 0 : index - 3;
        int size = 0;
        if (!(component == 0 ? vlc.dcLuma : vlc.dcChroma).Read(bits, &size))
            return false;
        if (size > 0)
        {
            int diff = static_cast<int>(bits.Get(size));
            if (diff < (1 << (size - 1)))
                diff -= (1 << size) - 1;
            predictor[component] += diff;
        }
        c[0] = Saturate12(predictor[component] * 8);

        const bool rows = (flags & MacroblockDecoder::kFlagRows) != 0;
        const bool mpeg2Escape = rows && (flags & MacroblockDecoder::kFlagMpeg2Escape);
        const MovieVlcTable& table =
            rows && (flags & MacroblockDecoder::kFlagAltTable) ? vlc.dctOne : vlc.dctZero;
        int position = 1;
        for (;;)
        {
            int code = 0;
            if (!table.Read(bits, &code))
                return false;
            if (code == kDctEndOfBlock)
                break;
            int run = 0, level = 0;
            if (code == kDctEscape)
            {
                run = static_cast<int>(bits.Get(6));
                if (mpeg2Escape)
                {
                    level = static_cast<int>(bits.Get(12));
                    if (level >= 2048)
                        level -= 4096;
                    if (level == 0 || level == -2048)
                        break;
                }
                else
                {
                    level = static_cast<int>(bits.Get(8));
                    if (level == 0)
                        level = static_cast<int>(bits.Get(8));
                    else if (level == 128)
                        level = static_cast<int>(bits.Get(8)) - 256;
                    else if (level > 128)
                        level -= 256;
                }
            }
            else
            {
                run = DctRun(code);
                level = DctLevel(code);
                if (bits.Get1())
                    level = -level;
            }
            position += run;
            if (position > 63)
                break;
            const int raster = kMovZigzag[position];
            const int magnitude = (kMovDefaultIntraMatrix[raster] * g_quantiser * std::abs(level)) >> 3;
            c[raster] = level < 0 ? -std::min(magnitude, 2048) : std::min(magnitude, 2047);
            ++position;
            if (bits.Ended())
                return false;
        }
        return !bits.Ended();
    }

    bool Macroblock(bool last)
    {
        if (!bits.Get1())
        {
            if (!bits.Get1())
                return false; // not an intra macroblock type
            g_quantiser = static_cast<int>(bits.Get(5));
        }
        const Saturation& s = Tables();
        for (int b = 0; b < 6; ++b)
        {
            if (!Block(b))
                return false;
            for (int r = 0; r < 8; ++r)
                IdctRow(block[b] + 8 * r);
            for (int col = 0; col < 8; ++col)
                IdctColumn(block[b] + col, s);
        }
        if (!last)
            for (;;)
            {
                int increment = 0;
                if (!vlc.mbaInc.Read(bits, &increment))
                    return false;
                if (increment != kMbaEscape && increment != kMbaStuffing)
                    break;
                if (bits.Ended())
                    return false;
            }
        return !bits.Ended();
    }
};

void PutPixel(std::uint8_t* p, std::uint32_t argb)
{
    p[0] = static_cast<std::uint8_t>(argb);
    p[1] = static_cast<std::uint8_t>(argb >> 8);
    p[2] = static_cast<std::uint8_t>(argb >> 16);
    p[3] = static_cast<std::uint8_t>(argb >> 24);
}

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

bool DecodeFrame(void* destination, std::size_t destinationBytes, const void* data, std::size_t dataBytes,
                 int width, int height, std::uint32_t flags, int pitch, const Planes* planes)
{
    if (!data || !destination || width < 0 || height < 0 || pitch < 0)
        return false;
    const Saturation& sat = Tables();
    const std::size_t w = (static_cast<std::size_t>(width) + 15) & ~std::size_t{15};
    const std::size_t h = (static_cast<std::size_t>(height) + 15) & ~std::size_t{15};
    if (static_cast<std::size_t>(pitch) < 4 * w || static_cast<std::size_t>(pitch) * h > destinationBytes)
        return false;

    ByteReader header(data, dataBytes);
    header.Skip(4);
    const std::uint32_t word = header.U32();
    const std::size_t size = word & 0xFFFFF;
    if (!header.Ok() || size < 8 || size > dataBytes)
        return false;
    const bool useAlpha = (flags & kFlagAlpha) && !(flags & kFlagRows);
    const bool alpha4 = ((word >> 20) & 3) == 1;
    const std::size_t alphaSize =
        alpha4 ? static_cast<std::size_t>(width) * height / 2 : static_cast<std::size_t>(width) * height;
    if (useAlpha && alphaSize > size - 8)
        return false;
    const ByteReader all(data, size);
    const std::span<const std::uint8_t> plane = all.Data().subspan(size - (useAlpha ? alphaSize : 0));

    Decoder d;
    d.bits = MovieByteBits(all.Data().subspan(8));
    d.flags = flags;
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t mbw = w / 16, mbh = h / 16, count = mbw * mbh;
    bool ok = true;
    for (std::size_t n = 0; n < count; ++n)
    {
        const std::size_t mx = (flags & kFlagRows) ? n % mbw : n / mbh;
        const std::size_t my = (flags & kFlagRows) ? n / mbw : n % mbh;
        if (ok && !d.Macroblock(n + 1 == count))
            ok = false;
        for (std::size_t y = 0; y < 16; ++y)
        {
            const std::size_t py = my * 16 + y;
            std::uint8_t* row = out + static_cast<std::size_t>(pitch) * py + mx * 16 * 4;
            for (std::size_t x = 0; x < 16; ++x)
            {
                const std::size_t px = mx * 16 + x;
                if (!ok)
                {
                    PutPixel(row + 4 * x, 0xFF000000u);
                    continue;
                }
                const int yv = d.block[(y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8];
                const int ci = (y / 2) * 8 + x / 2;
                const int cb = d.block[4][ci], cr = d.block[5][ci];
                const int t = yv * 76284 + 32752;
                const std::uint32_t blue = sat.Byte(((t + cb * 132252) >> 16) + 128);
                const std::uint32_t green = sat.Byte(((t - cb * 25625 - cr * 53281) >> 16) + 128);
                const std::uint32_t red = sat.Byte(((t + cr * 104595) >> 16) + 128);
                std::uint32_t a = 255;
                if (useAlpha)
                {
                    const std::size_t at = alpha4 ? py * w / 2 + px / 2 : py * w + px;
                    const std::uint8_t byte = at < plane.size() ? plane[at] : 0xFF;
                    a = alpha4 ? (px & 1 ? byte & 0x0F : byte >> 4) * 16u : byte;
                }
                PutPixel(row + 4 * x, (a << 24) | (red << 16) | (green << 8) | blue);
                if (planes && planes->y)
                    planes->y[py * w + px] = sat.Byte(yv + 128);
                if (planes && planes->cb && !(x & 1) && !(y & 1))
                {
                    planes->cb[(py / 2) * (w / 2) + px / 2] = sat.Byte(cb + 128);
                    planes->cr[(py / 2) * (w / 2) + px / 2] = sat.Byte(cr + 128);
                }
            }
        }
    }
    return ok;
}

} // namespace MacroblockDecoder
