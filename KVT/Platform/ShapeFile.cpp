/*
 * Parses a shape file held in memory and chooses the pixel levels a texture is built from. Load
 * checks the magic, the header and the directory, then walks the chunk chain of each entry, using
 * the type table to tell images from palettes and to size the mip levels. TextureLevels works on
 * the descriptor that Load filled. Both results point into the caller's buffer, which must
 * therefore outlive them.
 */
#include "Platform/ShapeFile.h"

#include "Common/ByteReader.h"
#include "Platform/DebugPrint.h"

namespace
{

// One row of the type table: kind steers Load, bits feeds GetLevelSize and format is handed out by
// GetDeviceFormat.
struct TypeInfo
{
    std::uint8_t kind;
    std::uint8_t bits;
    std::uint16_t format;
};

// Kind, bits per pixel and device format code of the types the table names; types with bit 7 set
// that it does not name are images of 0 bits.
TypeInfo Lookup(std::uint8_t type)
{
    using namespace cSHAPE;
    switch (type)
    {
        case 0x01:
            return {kKindImage, 4, 0x14};
        case 0x02:
            return {kKindImage, 8, 0x13};
        case 0x03:
            return {kKindImage, 16, 2};
        case 0x04:
            return {kKindImage, 24, 1};
        case 0x05:
            return {kKindImage, 32, 0};
        case 0x10:
            return {kKindImage, 4, 0};
        case 0x11:
            return {kKindImage, 8, 1};
        case 0x12:
            return {kKindImage, 8, 2};
        case 0x13:
            return {kKindImage, 16, 3};
        case 0x14:
            return {kKindImage, 16, 4};
        case 0x15:
            return {kKindImage, 16, 5};
        case 0x16:
            return {kKindImage, 32, 6};
        case 0x18:
            return {kKindImage, 4, 8};
        case 0x19:
            return {kKindImage, 8, 9};
        case 0x1A:
            return {kKindImage, 16, 10};
        case 0x1E:
            return {kKindImage, 4, 14};
        case 0x20:
        case 0x21:
        case 0x2A:
            return {kKindPalette, 0, 0};
        case 0x24:
            return {kKindPalette, 0, 0x2001};
        case 0x30:
            return {kKindPalette, 0, 3};
        case 0x31:
            return {kKindPalette, 0, 4};
        case 0x32:
            return {kKindPalette, 0, 5};
        case 0x33:
            return {kKindPalette, 0, 0};
        case 0x60:
            return {kKindImage, 32, 12};
        case 0x61:
            return {kKindImage, 32, 14};
        case 0x62:
            return {kKindImage, 32, 15};
        case 0x64:
            return {kKindImage, 8, 0x19};
        case 0x65:
            return {kKindImage, 16, 0x1A};
        case 0x67:
            return {kKindImage, 16, 0x27};
        case 0x68:
            return {kKindImage, 32, 0x24};
        case 0x6D:
            return {kKindImage, 16, 0x39};
        case 0x6F:
            return {kKindText, 0, 0};
        case 0x78:
            return {kKindImage, 16, 5};
        case 0x79:
        case 0x7A:
            return {kKindImage, 4, 10};
        case 0x7B:
            return {kKindImage, 8, 11};
        case 0x7C:
            return {kKindPosition, 0, 0};
        case 0x7D:
            return {kKindImage, 32, 6};
        case 0x7E:
            return {kKindImage, 16, 3};
        case 0x7F:
            return {kKindImage, 16, 0};
        case 0x80:
            return {kKindImage, 32, 0};
        default:
            // Type 0x85 becomes an image of 0 bits: Load stores it, but its levels have size 0 and
            // start at the same address. Type 0x40 becomes kKindNone and Load steps over it.
            return {static_cast<std::uint8_t>(type & 0x80 ? kKindImage : kKindNone), 0, 0};
    }
}

// Rounds up to a multiple of 16, so 2049 becomes 2064 and 2048 stays. The sum is done in 64 bits
// so that adding 15 cannot wrap.
std::uint32_t Round16(std::uint64_t v)
{
    return static_cast<std::uint32_t>((v + 15) & ~std::uint64_t{15});
}

// The message needs d.size, so it is printed before the descriptor is emptied. Returning false
// lets Load pass the result straight on.
bool Refuse(cSHAPEDescriptor& d, const char* what, std::uint32_t at)
{
    DebugPrint("cSHAPE::Load : ERROR : %s at offset %u lies outside the file (%u bytes)\n", what, at, d.size);
    d = cSHAPEDescriptor{};
    return false;
}

} // namespace

namespace cSHAPE
{

std::uint32_t TypeBits(std::uint8_t type)
{
    return Lookup(type).bits;
}
std::uint16_t TypeFormat(std::uint8_t type)
{
    return Lookup(type).format;
}
int TypeKind(std::uint8_t type)
{
    return Lookup(type).kind;
}

// Width, height and flags are read low byte first whatever the magic says; bytes 00 01 give 256.
std::uint16_t ChunkWidth(const std::uint8_t* h)
{
    return static_cast<std::uint16_t>(h[4] | (h[5] << 8));
}
std::uint16_t ChunkHeight(const std::uint8_t* h)
{
    return static_cast<std::uint16_t>(h[6] | (h[7] << 8));
}
std::uint32_t ChunkFlags(const std::uint8_t* h)
{
    // The bytes are widened before shifting, since h[15] << 24 as an int could reach the sign bit.
    return static_cast<std::uint32_t>(h[12]) | (static_cast<std::uint32_t>(h[13]) << 8) |
           (static_cast<std::uint32_t>(h[14]) << 16) | (static_cast<std::uint32_t>(h[15]) << 24);
}

std::uint16_t GetDeviceFormat(const std::uint8_t* chunkHeader)
{
    return chunkHeader ? TypeFormat(chunkHeader[0]) : 0;
}

std::uint32_t GetLevelSize(const std::uint8_t* chunkHeader, std::uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined, so such levels count as empty.
    if (!chunkHeader || level >= 32)
        return 0;
    const std::uint32_t w = ChunkWidth(chunkHeader) >> level;
    const std::uint32_t h = ChunkHeight(chunkHeader) >> level;
    // A 64 x 32 image of 4 bits has 32 x 16 x 4 / 8 = 256 bytes at level 1. The product is formed
    // in 64 bits because two 16-bit sides times the bits can exceed 32.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) * w * TypeBits(chunkHeader[0]) / 8);
}

int GetChunkKind(const std::uint8_t* chunkHeader)
{
    return chunkHeader ? TypeKind(chunkHeader[0]) : kKindNone;
}

bool Load(const void* data, std::uint32_t size, cSHAPEDescriptor& d)
{
    // Cleared first, so a reused descriptor keeps nothing of the previous file.
    d = cSHAPEDescriptor{};
    if (!data)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    d.data = bytes;
    d.size = size;
    ByteReader r(data, size);
    if (size < 4)
    {
        DebugPrint("cSHAPE::Load : ERROR : file of %u bytes holds no shape header\n", size);
        d = cSHAPEDescriptor{};
        return false;
    }
    const std::uint32_t magic = r.U32();
    // Packs four characters with the first in the low byte, matching the little-endian read of the
    // magic.
    const auto tag = [](const char* t)
    {
        return static_cast<std::uint32_t>(t[0]) | (static_cast<std::uint32_t>(t[1]) << 8) |
               (static_cast<std::uint32_t>(t[2]) << 16) | (static_cast<std::uint32_t>(t[3]) << 24);
    };
    if (magic == tag("SHPS") || magic == tag("SHPX") || magic == tag("SHPI"))
        d.bigEndian = false;
    else if (magic == tag("SHPG"))
        d.bigEndian = true;
    else
    {
        const char reversed[5] = {static_cast<char>(bytes[3]), static_cast<char>(bytes[2]),
                                  static_cast<char>(bytes[1]), static_cast<char>(bytes[0]), 0};
        DebugPrint("cSHAPE::Load : ERROR : Unsupported shape file type %s\n", reversed);
        d = cSHAPEDescriptor{};
        return false;
    }
    for (int i = 0; i < 4; ++i)
        d.magic[i] = static_cast<char>(bytes[i]);
    if (size < 16)
        return Refuse(d, "the header", 0);
    r.Seek(8);
    const std::uint32_t count = d.bigEndian ? r.U32BE() : r.U32();
    if (count == 0)
    {
        DebugPrint("cSHAPE::Load : ERROR : ShapeCount is Zero\n");
        d = cSHAPEDescriptor{};
        return false;
    }
    // Computed in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass the
    // test.
    if (static_cast<std::uint64_t>(count) * 8 + 16 > size)
        return Refuse(d, "the directory", 16);
    d.count = count;
    bool warnedImages = false;
    int current = 0; // the image a palette belongs to; -1 after an image past the limit
    std::uint32_t images = 0;
    for (std::uint32_t e = 0; e < count; ++e)
    {
        // The 4 skips the entry's tag; entry 2 has its offset at 16 + 16 + 4 = 36.
        r.Seek(16 + 8 * e + 4);
        std::uint64_t chunk = d.bigEndian ? r.U32BE() : r.U32();
        // next is unsigned and a 0 ends the chain, so chunk grows on every pass and the bounds
        // test stops even a malformed chain.
        for (;;)
        {
            if (chunk + 16 > size)
                return Refuse(d, "a chunk header", static_cast<std::uint32_t>(chunk));
            const std::uint8_t* h = bytes + chunk;
            // Bytes 00 01 20 mean 0x120 in a big-endian file and 0x200100 in a little-endian one.
            const std::uint32_t next = d.bigEndian
                                           ? (static_cast<std::uint32_t>(h[1]) << 16) | (h[2] << 8) | h[3]
                                           : h[1] | (h[2] << 8) | (static_cast<std::uint32_t>(h[3]) << 16);
            const int kind = GetChunkKind(h);
            const std::uint64_t dataStart = chunk + 16;
            const std::uint64_t dataEnd = next ? chunk + next : size;
            if (kind == kKindImage)
            {
                if (images >= cSHAPEDescriptor::kMaxImages)
                {
                    if (!warnedImages)
                        DebugPrint("cSHAPE:: Warning more than 32 images\n");
                    warnedImages = true;
                    // With current at -1, palettes that follow a surplus image are skipped instead
                    // of replacing the palette of image 31. The walk goes on, so later chunks are
                    // still checked.
                    current = -1;
                }
                else
                {
                    // A palette that came before the first image stays with it.
                    cSHAPEImage& img = d.image[images];
                    // Only slot 0 can hold a palette at this point, because later palettes go to
                    // an image that has already been read.
                    const cSHAPEImage kept = img;
                    img = cSHAPEImage{};
                    for (int i = 0; i < 16; ++i)
                        img.paletteHeader[i] = kept.paletteHeader[i];
                    img.palette = kept.palette;
                    img.paletteBytes = kept.paletteBytes;
                    img.headerOffset = static_cast<std::uint32_t>(chunk);
                    img.entry = e;
                    std::uint32_t levels = ChunkFlags(h) >> 28;
                    // The field is 4 bits wide and can say 15; 6 further levels plus the first
                    // fill the 7 elements of levels.
                    if (levels > 6)
                    {
                        DebugPrint("cSHAPE:: Warning MipMaps > 6\n");
                        levels = 6;
                    }
                    std::uint64_t at = dataStart;
                    // For 64 x 64 at 8 bits the levels start 0, 4096 and 5120 bytes into the data.
                    // A start equal to the file size passes and gives a level of 0 bytes.
                    for (std::uint32_t l = 0; l <= levels; ++l)
                    {
                        if (at > size)
                            return Refuse(d, "an image level", static_cast<std::uint32_t>(at));
                        img.levels[l] = bytes + at;
                        at += Round16(GetLevelSize(h, l));
                    }
                    // Needs a second pass because a level's length depends on where the next one
                    // starts. The last level runs to the end of the file, so chunks behind it are
                    // counted too.
                    for (std::uint32_t l = 0; l <= levels; ++l)
                    {
                        const std::uint64_t end =
                            l < levels ? static_cast<std::uint64_t>(img.levels[l + 1] - bytes) : size;
                        img.levelBytes[l] = static_cast<std::uint32_t>(end - (img.levels[l] - bytes));
                    }
                    img.levelCount = levels + 1;
                    current = static_cast<int>(images);
                    ++images;
                    d.images = images;
                }
            }
            else if (kind == kKindPalette && current >= 0)
            {
                // The palette goes to the image read last, even one from an earlier directory
                // entry, and a later palette replaces an earlier one.
                cSHAPEImage& img = d.image[current];
                for (int i = 0; i < 16; ++i)
                    img.paletteHeader[i] = h[i];
                const std::uint64_t end = dataEnd < size ? dataEnd : size;
                img.palette = bytes + dataStart;
                // A next offset below 16 puts the end before the data's start; that gives 0 bytes
                // instead of a wrapped count.
                img.paletteBytes = end > dataStart ? static_cast<std::uint32_t>(end - dataStart) : 0;
            }
            if (next == 0)
                break;
            chunk += next;
        }
    }
    // A file without any image also gets here, with images at 0; TextureLevels then returns no
    // levels.
    return true;
}

cSHAPELevels TextureLevels(const cSHAPEDescriptor& d)
{
    cSHAPELevels out;
    if (d.images == 0 || d.image[0].levelCount == 0)
        return out;
    if (d.count <= 1)
    {
        out.count = d.image[0].levelCount;
        for (std::uint32_t l = 0; l < out.count; ++l)
        {
            out.levels[l] = d.image[0].levels[l];
            out.bytes[l] = d.image[0].levelBytes[l];
        }
        return out;
    }
    const std::uint8_t* h = d.Header(0);
    std::uint32_t side = ChunkWidth(h) > ChunkHeight(h) ? ChunkWidth(h) : ChunkHeight(h);
    // Counts the halvings down to 1: a 32 x 8 image goes 32, 16, 8, 4, 2, 1 and allows 6 levels.
    std::uint32_t chain = 1;
    for (; side > 1; side /= 2)
        ++chain;
    // The smallest limit wins: 10 entries with 10 images and a first image of 16 x 16 give 5
    // levels.
    std::uint32_t n = d.count;
    if (n > d.images)
        n = d.images;
    if (n > chain)
        n = chain;
    if (n > static_cast<std::uint32_t>(cSHAPEDescriptor::kMaxLevels))
        n = cSHAPEDescriptor::kMaxLevels;
    out.count = n;
    for (std::uint32_t l = 0; l < n; ++l)
    {
        out.levels[l] = d.image[l].levels[0];
        // When the image has mip levels of its own, its first level ends where the second starts.
        out.bytes[l] = d.image[l].levelCount > 1
                           ? static_cast<std::uint32_t>(d.image[l].levels[1] - d.image[l].levels[0])
                           : d.image[l].levelBytes[0];
    }
    return out;
}

} // namespace cSHAPE
