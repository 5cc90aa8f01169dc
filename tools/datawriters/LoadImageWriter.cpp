/*
 * Codes an RGBA picture as a stream of intra macroblocks and wraps the result in a shape file.
 * Encode checks the options, converts the picture to padded Y, Cb and Cr planes, then passes four
 * luma and two chroma blocks per macroblock through one Coder. Its bit position and DC predictors
 * run on across the whole picture, so the blocks have to be coded in the order the decoder reads
 * them. The header is filled in last, once the total size is known.
 */
#include "LoadImageWriter.h"

#include "Common/MovieBits.h"
#include "MovieCodeTables.h"
#include "ShapeWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

namespace
{

// The decoder's colour conversion in units of 1/65536.
constexpr double kY = 76284.0 / 65536.0;
constexpr double kBlueCb = 132252.0 / 65536.0;
constexpr double kGreenCb = 25625.0 / 65536.0;
constexpr double kGreenCr = 53281.0 / 65536.0;
constexpr double kRedCr = 104595.0 / 65536.0;

// Fills each byte from its top bit down, so Put(5, 3) on an empty writer leaves 0xA0. Unused low
// bits of the last byte stay 0.
class BitWriter
{
public:
    void Put(std::uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit((value >> i) & 1);
    }
    void Code(const char* bits)
    {
        for (const char* p = bits; *p; ++p)
            Bit(*p == '1');
    }
    std::vector<std::uint8_t> bytes;

private:
    void Bit(std::uint32_t b)
    {
        if (used_ == 0)
            bytes.push_back(0);
        if (b)
            bytes.back() |= static_cast<std::uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
    }
    int used_ = 0;
};

// The code of a run/level pair in the alternative table, from the decoder's own list.
const char* AltTableBits(int run, int level)
{
    static const std::map<int, const char*> codes = []
    {
        std::map<int, const char*> m;
        for (const MovieVlcCode& c : MovieDctCodeList(true))
            if (c.value >= 0)
                m[c.value] = c.code;
        return m;
    }();
    // The run takes the low 6 bits and the level magnitude the bits above, so run 2 with level 3
    // is key 194. A null result means the pair has to be escaped.
    const auto it = codes.find(run | (level << 6));
    return it == codes.end() ? nullptr : it->second;
}

// Samples of one plane, edges replicated.
struct Plane
{
    int width = 0, height = 0;
    std::vector<double> v;
    double At(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
};

// The 8 x 8 forward DCT in double, separably: F(u, v) = C(u) C(v) / 4 sum f(x, y) cos cos.
void ForwardDct(const double in[64], double out[64])
{
    // The factor is C(u) / 2, so the two passes together give C(u) C(v) / 4, and a flat block of
    // value s yields out[0] = 8s.
    static const auto basis = []
    {
        std::array<double, 64> b{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[u * 8 + x] = (u ? 0.5 : 0.5 * std::numbers::sqrt2 / 2) *
                               std::cos((2 * x + 1) * u * std::numbers::pi / 16);
        return b;
    }();
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u)
        {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += in[y * 8 + x] * basis[u * 8 + x];
            rows[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
        {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += rows[y * 8 + u] * basis[v * 8 + y];
            out[v * 8 + u] = s;
        }
}

// Counts the bits of the magnitude: 0 gives 0, while 5 and -5 both give 3.
int DcSize(int diff)
{
    int m = std::abs(diff), size = 0;
    while (m)
    {
        ++size;
        m >>= 1;
    }
    return size;
}

struct Coder
{
    const LoadImageOptions& o;
    BitWriter bits;
    int predictor[3] = {};

    // Writes a run/level pair that has no table code. The level must not be 0, which would fall
    // into the last branch; Block skips zeros before it gets here.
    void Escape(int run, int level)
    {
        bits.Code("000001");
        bits.Put(static_cast<std::uint32_t>(run), 6);
        if (o.rows && o.mpeg2Escape)
            bits.Put(static_cast<std::uint32_t>(level) & 0xFFF, 12);
        else if (level >= 1 && level <= 127)
            bits.Put(static_cast<std::uint32_t>(level), 8);
        else if (level <= -1 && level >= -127)
            bits.Put(static_cast<std::uint32_t>(level + 256), 8);
        else if (level >= 128)
        {
            // Magnitudes beyond 127 take a second byte after a marker of 0 or 128: 200 is written
            // as 0, 200 and -200 as 128, 56.
            bits.Put(0, 8);
            bits.Put(static_cast<std::uint32_t>(level), 8);
        }
        else
        {
            bits.Put(128, 8);
            bits.Put(static_cast<std::uint32_t>(level + 256), 8);
        }
    }

    void Block(const double samples[64], int component, int quant)
    {
        double f[64];
        ForwardDct(samples, f);
        // f[0] is 8 times the block's mean, so dc is the rounded mean. With both values clamped to
        // 255 in magnitude, diff stays within 510 and size within 9.
        const int dc = std::clamp(static_cast<int>(std::lround(f[0] / 8.0)), -255, 255);
        const int diff = dc - predictor[component];
        predictor[component] = dc;
        const int size = DcSize(diff);
        bits.Code(component == 0 ? kMovieDcLumaBits[size] : kMovieDcChromaBits[size]);
        // A negative difference is stored as its magnitude with the bits inverted: 5 is 101, and
        // -5 is -5 + 8 - 1 = 2, or 010. A difference of 0 has no extra bits.
        if (size)
            bits.Put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
        const bool alt = o.rows && o.altTable;
        // The largest magnitude the chosen escape form can carry.
        const int maxLevel = o.rows && o.mpeg2Escape ? 2047 : 255;
        int run = 0;
        if (!o.dcOnly)
            for (int k = 1; k < 64; ++k)
            {
                const int raster = kMovieZigzag[k];
                // With a matrix entry of 16 and quant 6 the step is 12, so a coefficient of 30
                // gives 2.5 and rounds to level 3.
                const double step = kMovDefaultIntraMatrix[raster] * quant / 8.0;
                int level = static_cast<int>(std::lround(f[raster] / step));
                level = std::clamp(level, -maxLevel, maxLevel);
                if (level == 0)
                {
                    ++run;
                    continue;
                }
                const int magnitude = std::abs(level);
                const char* code = alt ? AltTableBits(run, magnitude) : MovieRunLevelBits(run, magnitude);
                if (code)
                {
                    bits.Code(code);
                    bits.Put(level < 0 ? 1 : 0, 1);
                }
                else
                    Escape(run, level);
                run = 0;
            }
        // End of block. It also stands for the zeros still counted in run, which are not written.
        bits.Code(alt ? "0110" : "10");
    }
};

Plane MakePlane(int width, int height)
{
    Plane p;
    p.width = width;
    p.height = height;
    p.v.assign(static_cast<std::size_t>(width) * height, 0.0);
    return p;
}

} // namespace

namespace LoadImageWriter
{

// Bit 0 is tied to column order because Encode refuses alpha together with rows. The 4-bit alpha
// format has no flag here: Encode records it in bit 20 of the size word.
std::uint32_t FlagsFor(const LoadImageOptions& o)
{
    std::uint32_t f = 0;
    if (o.alpha && !o.rows)
        f |= 1;
    if (o.rows)
        f |= 2 | (o.mpeg2Escape ? 4 : 0) | (o.altTable ? 8 : 0);
    return f;
}

bool Encode(const ImageRgba& image, const LoadImageOptions& o, std::vector<std::uint8_t>& out,
            std::string& error)
{
    if (o.quant < 1 || o.quant > 31)
    {
        error = "the quantiser must lie in 1..31";
        return false;
    }
    if ((o.mpeg2Escape || o.altTable) && !o.rows)
    {
        error = "MPEG-2 escapes and the alternative table need row order";
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096)
    {
        error = "the picture must be 1 to 4096 pixels a side";
        return false;
    }
    if (o.alpha)
    {
        if (o.rows)
        {
            error = "an alpha plane needs column order";
            return false;
        }
        // The alpha plane is appended unpadded, so its sides must already equal the coded ones.
        if (image.width % 16 || image.height % 16)
        {
            error = "an alpha plane needs sides that are multiples of 16";
            return false;
        }
        if (o.alpha->size() != static_cast<std::size_t>(image.width) * image.height)
        {
            error = "the alpha plane is not the picture's size";
            return false;
        }
    }
    // Rounds up to whole macroblocks: 100 becomes 112, where columns 100 to 111 repeat column 99,
    // and 96 stays 96.
    const int w = static_cast<int>((image.width + 15) & ~15u),
              h = static_cast<int>((image.height + 15) & ~15u);
    Plane y = MakePlane(w, h), cb = MakePlane(w / 2, h / 2), cr = MakePlane(w / 2, h / 2);
    // Putting Cb = (B - kY*Y) / kBlueCb and Cr = (R - kY*Y) / kRedCr into G = kY*Y - kGreenCb*Cb -
    // kGreenCr*Cr leaves Y as the one unknown: G + k1*B + k2*R = kY*Y*(1 + k1 + k2).
    const double k1 = kGreenCb / kBlueCb, k2 = kGreenCr / kRedCr;
    Plane pcb = MakePlane(w, h), pcr = MakePlane(w, h);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const std::size_t sx = std::min<std::size_t>(px, image.width - 1);
            const std::size_t sy = std::min<std::size_t>(py, image.height - 1);
            const std::uint8_t* p = &image.rgba[(sy * image.width + sx) * 4];
            // Centred on 0, so white (127, 127, 127) gives a Y of about 109.1 and no chroma.
            const double r = p[0] - 128.0, g = p[1] - 128.0, b = p[2] - 128.0;
            const double yy = (g + k1 * b + k2 * r) / (kY * (1 + k1 + k2));
            const std::size_t i = static_cast<std::size_t>(py) * w + px;
            y.v[i] = yy;
            pcb.v[i] = (b - kY * yy) / kBlueCb;
            pcr.v[i] = (r - kY * yy) / kRedCr;
        }
    for (int py = 0; py < h / 2; ++py)
        for (int px = 0; px < w / 2; ++px)
        {
            double sb = 0, sr = 0;
            for (int d = 0; d < 4; ++d)
            {
                sb += pcb.At(2 * px + (d & 1), 2 * py + d / 2);
                sr += pcr.At(2 * px + (d & 1), 2 * py + d / 2);
            }
            cb.v[static_cast<std::size_t>(py) * (w / 2) + px] = sb / 4;
            cr.v[static_cast<std::size_t>(py) * (w / 2) + px] = sr / 4;
        }

    Coder coder{o, {}, {}};
    const int mbw = w / 16, mbh = h / 16, count = mbw * mbh;
    int quant = -1;
    for (int n = 0; n < count; ++n)
    {
        // In a picture 3 macroblocks wide and 2 high, n = 3 is column 1, row 1 in column order but
        // column 0, row 1 in row order.
        const int mx = o.rows ? n % mbw : n / mbh;
        const int my = o.rows ? n / mbw : n % mbh;
        // The steps cycle through quant - 1, quant and quant + 1: 6 gives 5, 6, 7, 5 and so on,
        // while the clamp turns 1 into 1, 1, 2.
        const int q = o.quantSteps ? std::clamp(o.quant + (n % 3) - 1, 1, 31) : o.quant;
        if (q != quant)
        {
            // Type 01 is an intra macroblock with a new 5-bit quantiser; type 1 keeps the last
            // one.
            coder.bits.Code("01");
            coder.bits.Put(static_cast<std::uint32_t>(q), 5);
            quant = q;
        }
        else
            coder.bits.Code("1");
        double s[64];
        for (int b = 0; b < 4; ++b)
        {
            for (int i = 0; i < 64; ++i)
                s[i] = y.At(mx * 16 + (b & 1) * 8 + i % 8, my * 16 + (b / 2) * 8 + i / 8);
            coder.Block(s, 0, q);
        }
        for (int c = 0; c < 2; ++c)
        {
            const Plane& pl = c ? cr : cb;
            for (int i = 0; i < 64; ++i)
                s[i] = pl.At(mx * 8 + i % 8, my * 8 + i / 8);
            coder.Block(s, 1 + c, q);
        }
        if (n + 1 < count)
            coder.bits.Code("1"); // macroblock_address_increment 1
    }

    // Reserves the header. Its first four bytes stay 0 and the size word goes into the other four
    // below.
    out.assign(8, 0);
    out.insert(out.end(), coder.bits.bytes.begin(), coder.bits.bytes.end());
    if (o.alpha)
    {
        // Two pixels share a byte, the first in the high half: 0xAB and 0xCD become 0xAC. Sides
        // that are multiples of 16 make the count even, so no pixel is left over.
        if (o.alpha4)
            for (std::size_t i = 0; i + 1 < o.alpha->size(); i += 2)
                out.push_back(static_cast<std::uint8_t>(((*o.alpha)[i] & 0xF0) | ((*o.alpha)[i + 1] >> 4)));
        else
            out.insert(out.end(), o.alpha->begin(), o.alpha->end());
    }
    if (out.size() > 0xFFFFF)
    {
        error = "the coded image is larger than the header's 20-bit size (1 MB); raise --quant";
        out.clear();
        return false;
    }
    // The size counts header, coded data and alpha, and goes out low byte first: 0x1234 with 4-bit
    // alpha is 0x101234, stored as 34 12 10 00.
    const std::uint32_t word = static_cast<std::uint32_t>(out.size()) | (o.alpha && o.alpha4 ? 1u << 20 : 0u);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return true;
}

// Takes image data that is already coded; width and height are stored as given, so they have to be
// the size passed to Encode.
std::vector<std::uint8_t> ImageShape(const std::vector<std::uint8_t>& image, std::uint16_t width,
                                     std::uint16_t height, const std::string& tag)
{
    ShapeModel m;
    m.magic = "SHPS";
    ShapeEntry e;
    e.tag = tag;
    ShapeChunk c;
    c.type = 0x81;
    c.width = width;
    c.height = height;
    c.payload = image;
    e.chunks.push_back(std::move(c));
    m.entries.push_back(std::move(e));
    return ShapeWriter::Serialise(m);
}

ImageRgba BootPicture()
{
    ImageRgba im;
    im.width = im.height = 512;
    im.rgba.resize(512 * 512 * 4);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const double t = y / 511.0;
            double r = 18 + 70 * t, g = 30 + 20 * t, b = 90 - 40 * t;
            // A hoop: a golden ring on its post, lit from the top left.
            const double dx = x - 256.0, dy = y - 220.0, d = std::sqrt(dx * dx + dy * dy);
            const double ring = std::abs(d - 120.0);
            // The ring covers distances up to 134 from (256, 220), so its lowest point is y = 354,
            // where the post takes over.
            if (ring < 14.0)
            {
                const double light = 0.75 + 0.25 * (-dx - dy) / (d + 1.0);
                // Softens the last pixel at the rim: a ring value of 13.5 mixes half ring colour
                // with half background.
                const double edge = std::clamp(14.0 - ring, 0.0, 1.0);
                r += (230 * light - r) * edge;
                g += (180 * light - g) * edge;
                b += (60 * light - b) * edge;
            }
            else if (std::abs(dx) < 8.0 && y > 354)
            {
                r = 120;
                g = 95;
                b = 60;
            }
            std::uint8_t* p = &im.rgba[(static_cast<std::size_t>(y) * 512 + x) * 4];
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
            p[3] = 255;
        }
    return im;
}

// The default options leave rows and alpha off, which is what makes FlagsFor give 0. The 512 x 512
// passed on has to match BootPicture.
std::vector<std::uint8_t> BootShape()
{
    std::vector<std::uint8_t> data;
    std::string error;
    LoadImageOptions o;
    o.quant = 12;
    Encode(BootPicture(), o, data, error);
    return ImageShape(data, 512, 512);
}

} // namespace LoadImageWriter
