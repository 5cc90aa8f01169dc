/*
 * Makes shape files in two stages: helpers turn RGBA images into chunks, and Serialise turns a
 * model of chunks into bytes. SingleImage shows the usual path: halve the image into levels,
 * gather one palette over them all if the type is indexed, pack each level, then join the levels
 * into an image chunk followed by its palette chunk. Pixels pass between the packing and palette
 * helpers as 0xAARRGGBB words, so both must keep that form. Overrides in the model replace written
 * fields without moving the data.
 */
#include "datawriters/ShapeWriter.h"

#include <squish.h>

#include <algorithm>

namespace
{

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// 0x01020304 is written as 01 02 03 04 when big-endian, and as 04 03 02 01 otherwise.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

// Rounds up to a multiple of 16: 0 stays 0, 1 becomes 16 and 16 stays 16.
std::uint32_t Round16(std::uint32_t v)
{
    return (v + 15) & ~15u;
}

bool IsDxt(std::uint8_t type)
{
    return type == 0x60 || type == 0x61 || type == 0x62;
}

// These must remain the types for which LoaderBits gives 4.
bool IsFourBit(std::uint8_t type)
{
    return type == 0x79 || type == 0x7A || type == 0x01;
}

// The 16 header bytes are type 1, next offset 3, width 2, height 2, a zero word 4 and flags 4.
// Serialise relies on this size for its offsets, so it must match what is written there.
std::uint32_t ChunkBytes(const ShapeChunk& c)
{
    return 16 + static_cast<std::uint32_t>(c.payload.size() + c.extra.size());
}

std::uint32_t Pixel(const ShapeRgbaImage& im, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = &im.rgba[(static_cast<std::size_t>(y) * im.width + x) * 4];
    return (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
           (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

} // namespace

namespace ShapeWriter
{

std::vector<std::uint8_t> Serialise(const ShapeModel& model)
{
    const bool be = model.magic == "SHPG";
    std::vector<std::uint8_t> out;
    // A magic shorter than four characters is filled with zero bytes and a longer one is cut,
    // which keeps the header at 16 bytes.
    for (int i = 0; i < 4; ++i)
        out.push_back(i < static_cast<int>(model.magic.size()) ? static_cast<std::uint8_t>(model.magic[i])
                                                               : 0);
    // Holds the place of the file size, which is known only once all chunks are written.
    Put32(out, 0, false);
    const std::uint32_t count = model.countOverride >= 0 ? static_cast<std::uint32_t>(model.countOverride)
                                                         : static_cast<std::uint32_t>(model.entries.size());
    Put32(out, count, be);
    Put32(out, 0, false);
    // The first chunk follows the 16-byte header and 8 bytes per directory entry, so two entries
    // put it at 32. The real entry count is used even when the written count is overridden.
    std::uint32_t at = 16 + 8 * static_cast<std::uint32_t>(model.entries.size());
    for (const ShapeEntry& e : model.entries)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(i < static_cast<int>(e.tag.size()) ? static_cast<std::uint8_t>(e.tag[i]) : '0');
        Put32(out, e.offsetOverride >= 0 ? static_cast<std::uint32_t>(e.offsetOverride) : at, be);
        // Advances past the whole chain, so the next entry's offset is right even if this one's
        // was overridden.
        for (const ShapeChunk& c : e.chunks)
            at += ChunkBytes(c);
    }
    for (const ShapeEntry& e : model.entries)
    {
        for (std::size_t k = 0; k < e.chunks.size(); ++k)
        {
            const ShapeChunk& c = e.chunks[k];
            // The next offset counts from this chunk's own start, so it equals the chunk's size,
            // extra bytes included; 0 ends the chain.
            std::uint32_t next = k + 1 < e.chunks.size() ? ChunkBytes(c) : 0;
            if (c.nextOverride >= 0)
                next = static_cast<std::uint32_t>(c.nextOverride);
            out.push_back(c.type);
            // The offset has 24 bits beside the type byte; higher bits are dropped.
            if (be)
            {
                out.push_back(static_cast<std::uint8_t>(next >> 16));
                out.push_back(static_cast<std::uint8_t>(next >> 8));
                out.push_back(static_cast<std::uint8_t>(next));
            }
            else
            {
                out.push_back(static_cast<std::uint8_t>(next));
                out.push_back(static_cast<std::uint8_t>(next >> 8));
                out.push_back(static_cast<std::uint8_t>(next >> 16));
            }
            Put16(out, c.width);
            Put16(out, c.height);
            Put32(out, 0, false);
            Put32(out, c.flags, false);
            out.insert(out.end(), c.payload.begin(), c.payload.end());
            out.insert(out.end(), c.extra.begin(), c.extra.end());
        }
    }
    // Little-endian in both variants. It is set before the cut below, so a truncated file still
    // states its full length.
    Set32(out, 4,
          model.sizeOverride >= 0 ? static_cast<std::uint32_t>(model.sizeOverride)
                                  : static_cast<std::uint32_t>(out.size()),
          false);
    if (model.truncateTo >= 0 && static_cast<std::size_t>(model.truncateTo) < out.size())
        out.resize(static_cast<std::size_t>(model.truncateTo));
    return out;
}

std::uint32_t LoaderBits(std::uint8_t type)
{
    switch (type)
    {
        case 0x01:
        case 0x79:
        case 0x7A:
            return 4;
        case 0x02:
        case 0x64:
        case 0x7B:
            return 8;
        case 0x03:
        case 0x78:
        case 0x7E:
            return 16;
        case 0x04:
            return 24;
        case 0x60:
        case 0x61:
        case 0x62:
        case 0x7D:
            return 32;
        default:
            return 0;
    }
}

// A 5 x 5 image of type 0x60 has 2 x 2 blocks of 8 bytes, 32 in all. A 5 x 3 four-bit image takes
// 3 bytes a row, 9 in all, where the plain bit count would give 7.
std::uint32_t UploadBytes(std::uint8_t type, std::uint32_t w, std::uint32_t h)
{
    if (IsDxt(type))
        return ((w + 3) / 4) * ((h + 3) / 4) * (type == 0x60 ? 8 : 16);
    if (IsFourBit(type))
        return ((w + 1) / 2) * h;
    return w * h * LoaderBits(type) / 8;
}

ShapeChunk ImageChunk(std::uint8_t type, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::vector<std::uint8_t>>& levels)
{
    ShapeChunk c;
    c.type = type;
    c.width = static_cast<std::uint16_t>(width);
    c.height = static_cast<std::uint16_t>(height);
    // Three levels store 2 in the top four bits, 0x20000000. The empty case is separate because
    // size() - 1 would wrap.
    c.flags = levels.empty() ? 0 : static_cast<std::uint32_t>(levels.size() - 1) << 28;
    for (std::size_t l = 0; l < levels.size(); ++l)
    {
        const std::uint32_t lw = width >> l;
        const std::uint32_t lh = height >> l;
        // Spacing follows LoaderBits, not the packed size: a 64 x 64 level of type 0x60 holds 2048
        // bytes but takes 16384, and the next level starts after that.
        std::uint32_t room = Round16(lh * lw * LoaderBits(type) / 8);
        // Shifted sides can reach 0 where halved ones stay at 1. For a 4 x 1 image of type 0x7D,
        // level 1 has 8 bytes but a computed room of 0, so as the last level it gets 16.
        if (l + 1 == levels.size())
            room = std::max(room, Round16(static_cast<std::uint32_t>(levels[l].size())));
        std::vector<std::uint8_t> bytes = levels[l];
        bytes.resize(std::max<std::size_t>(room, bytes.size()), 0);
        c.payload.insert(c.payload.end(), bytes.begin(), bytes.end());
    }
    return c;
}

std::vector<std::uint8_t> PackLevel(std::uint8_t type, const ShapeRgbaImage& im,
                                    const std::vector<std::uint32_t>& palette)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t w = im.width;
    const std::uint32_t h = im.height;
    if (IsDxt(type))
    {
        // The squish library takes the RGBA bytes in the order the image stores them, so this path
        // does not go through Pixel.
        const int flags = type == 0x60 ? squish::kDxt1 : type == 0x61 ? squish::kDxt3 : squish::kDxt5;
        out.resize(static_cast<std::size_t>(
            squish::GetStorageRequirements(static_cast<int>(w), static_cast<int>(h), flags)));
        squish::CompressImage(im.rgba.data(), static_cast<int>(w), static_cast<int>(h), out.data(), flags);
        return out;
    }
    // A colour missing from the palette falls back to index 0.
    const auto index = [&palette](std::uint32_t argb)
    {
        const auto it = std::find(palette.begin(), palette.end(), argb);
        return it == palette.end() ? 0u : static_cast<std::uint32_t>(it - palette.begin());
    };
    if (IsFourBit(type))
    {
        const std::uint32_t rowBytes = (w + 1) / 2;
        out.assign(static_cast<std::size_t>(rowBytes) * h, 0);
        // The even pixel goes in the low half of a byte and the odd one in the high half, so
        // indices 3 and 10 make 0xA3. The mask keeps an index from spilling into its neighbour,
        // and an odd width leaves the last high half zero.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                out[y * rowBytes + x / 2] |=
                    static_cast<std::uint8_t>((index(Pixel(im, x, y)) & 15) << (x % 2 ? 4 : 0));
        return out;
    }
    for (std::uint32_t y = 0; y < h; ++y)
    {
        for (std::uint32_t x = 0; x < w; ++x)
        {
            const std::uint32_t p = Pixel(im, x, y);
            const std::uint32_t a = p >> 24;
            const std::uint32_t r = (p >> 16) & 0xFF;
            const std::uint32_t g = (p >> 8) & 0xFF;
            const std::uint32_t b = p & 0xFF;
            switch (type)
            {
                case 0x7D:
                    out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(a)});
                    break;
                case 0x04:
                    out.insert(out.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                           static_cast<std::uint8_t>(r)});
                    break;
                case 0x78:
                    // Five, six and five bits: red 255, green 128, blue 0 give 0xF800 | 0x0400 =
                    // 0xFC00.
                    Put16(out, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                    break;
                case 0x7E:
                    Put16(out, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                    break;
                case 0x03:
                    // The top bit is alpha cut at half: 128 and above set it, 127 and below clear
                    // it.
                    Put16(out, ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                    break;
                case 0x64:
                    out.push_back(static_cast<std::uint8_t>(a));
                    break;
                case 0x7B:
                case 0x02:
                    out.push_back(static_cast<std::uint8_t>(index(p)));
                    break;
                default:
                    return {};
            }
        }
    }
    return out;
}

bool BuildPalette(const std::vector<ShapeRgbaImage>& images, std::uint32_t maxEntries,
                  std::vector<std::uint32_t>& palette)
{
    palette.clear();
    for (const ShapeRgbaImage& im : images)
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x)
            {
                const std::uint32_t p = Pixel(im, x, y);
                if (std::find(palette.begin(), palette.end(), p) != palette.end())
                    continue;
                // On failure the palette keeps the first maxEntries colours found.
                if (palette.size() >= maxEntries)
                    return false;
                palette.push_back(p);
            }
    return true;
}

ShapeChunk PaletteChunk(std::uint8_t type, const std::vector<std::uint32_t>& palette, std::uint32_t count)
{
    ShapeChunk c;
    c.type = type;
    c.width = static_cast<std::uint16_t>(count);
    c.height = 1;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Palette colours past count are dropped.
        const std::uint32_t p = i < palette.size() ? palette[i] : 0;
        if (type == 0x24)
            c.payload.insert(c.payload.end(),
                             {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                              static_cast<std::uint8_t>(p)});
        else
            c.payload.insert(c.payload.end(),
                             {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                              static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)});
    }
    // Width keeps the true entry count; only the payload grows, for example from 15 to 16 bytes
    // for five RGB entries.
    c.payload.resize(Round16(static_cast<std::uint32_t>(c.payload.size())), 0);
    return c;
}

ShapeRgbaImage HalveImage(const ShapeRgbaImage& im)
{
    ShapeRgbaImage out;
    // Rounding up takes 5 to 3 and keeps 1 at 1, so a non-empty image never halves to nothing.
    out.width = (im.width + 1) / 2;
    out.height = (im.height + 1) / 2;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            for (int ch = 0; ch < 4; ++ch)
            {
                std::uint32_t sum = 0;
                std::uint32_t n = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                    {
                        const std::uint32_t sx = 2 * x + dx;
                        const std::uint32_t sy = 2 * y + dy;
                        // At an odd right or bottom edge only the pixels that exist are averaged.
                        // The one at (2x, 2y) is always inside, so n is at least 1.
                        if (sx < im.width && sy < im.height)
                        {
                            sum += im.rgba[(static_cast<std::size_t>(sy) * im.width + sx) * 4 + ch];
                            ++n;
                        }
                    }
                out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + ch] =
                    static_cast<std::uint8_t>((sum + n / 2) / n);
            }
    return out;
}

ShapeModel SingleImage(std::uint8_t type, const ShapeRgbaImage& image, std::uint32_t furtherLevels)
{
    std::vector<ShapeRgbaImage> levels{image};
    for (std::uint32_t l = 0; l < furtherLevels; ++l)
        levels.push_back(HalveImage(levels.back()));
    std::vector<std::uint32_t> palette;
    const bool fourBit = IsFourBit(type);
    const bool indexed = fourBit || type == 0x7B || type == 0x02;
    // The palette covers every level because averaging creates new colours, such as a grey between
    // black and white, and all levels share the one palette chunk.
    if (indexed)
        BuildPalette(levels, fourBit ? 16 : 256, palette);
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const ShapeRgbaImage& l : levels)
        bytes.push_back(PackLevel(type, l, palette));
    ShapeModel m;
    ShapeEntry e;
    e.chunks.push_back(ImageChunk(type, image.width, image.height, bytes));
    // The palette goes in the same entry, right after the image, so the image chunk's next offset
    // leads to it. It has 16 or 256 entries however few colours are used.
    if (indexed)
        e.chunks.push_back(PaletteChunk(type == 0x02 ? 0x24 : 0x2A, palette, fourBit ? 16 : 256));
    m.entries.push_back(std::move(e));
    return m;
}

} // namespace ShapeWriter
