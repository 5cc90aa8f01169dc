// ShapeWriter: serialises a model of a ".fsh" shape file, deterministically.
//
// A model is the magic, directory entries (tag and chunk chain) and chunks (type, size, flags,
// payload, raw extra bytes). Little-endian, or "SHPG" with big-endian count, directory offsets
// and next offsets. For malformed fixtures every field can be overridden. The helpers build image
// payloads with each level where the loader computes it, pack RGBA8 into each type's layout,
// build palettes and encode DXT with libsquish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShapeChunk
{
    std::uint8_t type = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t flags = 0; // bits 28-31: levels after the first
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> extra; // raw bytes after the payload
    std::int64_t nextOverride = -1;  // next-chunk offset written instead of the real one
};

struct ShapeEntry
{
    std::string tag = "0000";
    std::vector<ShapeChunk> chunks;
    std::int64_t offsetOverride = -1;
};

struct ShapeModel
{
    std::string magic = "SHPI";
    std::vector<ShapeEntry> entries;
    std::int64_t countOverride = -1;
    std::int64_t sizeOverride = -1;
    std::int64_t truncateTo = -1; // cut the file after this many bytes
};

struct ShapeRgbaImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // 4 bytes a pixel, rows top first
};

namespace ShapeWriter
{

std::vector<std::uint8_t> Serialise(const ShapeModel& model);

// Bits per pixel the loader uses for a type's level sizes (32 for the DXT types).
std::uint32_t LoaderBits(std::uint8_t type);
// Bytes the upload reads of one level of a type (DXT by blocks, 4-bit rows rounded up).
std::uint32_t UploadBytes(std::uint8_t type, std::uint32_t width, std::uint32_t height);

// An image chunk from ready level bytes: level k at the loader's 16-byte step, the last level
// padded to hold what the upload reads; flags get the level count.
ShapeChunk ImageChunk(std::uint8_t type, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::vector<std::uint8_t>>& levels);

// Level bytes of an RGBA image in a type's layout (0x7D, 0x04, 0x78, 0x7E, 0x03, 0x64; high bits
// kept); indexed types (0x7B, 0x02, 0x79, 0x01) take indices from the palette; DXT types
// (0x60, 0x61, 0x62) encode with libsquish. Empty for a type it cannot pack.
std::vector<std::uint8_t> PackLevel(std::uint8_t type, const ShapeRgbaImage& image,
                                    const std::vector<std::uint32_t>& palette = {});
// Colours (as 0xAARRGGBB) in order of first appearance over the images; false when more than
// maxEntries.
bool BuildPalette(const std::vector<ShapeRgbaImage>& images, std::uint32_t maxEntries,
                  std::vector<std::uint32_t>& palette);
// A palette chunk: type 0x2A with 32-bit BGRA entries, 0x24 with RGB entries; entries padded
// with zeros to count.
ShapeChunk PaletteChunk(std::uint8_t type, const std::vector<std::uint32_t>& palette, std::uint32_t count);
// Halves an image by 2 x 2 averaging (sides rounded up).
ShapeRgbaImage HalveImage(const ShapeRgbaImage& image);

// One image of one type with its levels (made by halving) and palette where it needs one.
ShapeModel SingleImage(std::uint8_t type, const ShapeRgbaImage& image, std::uint32_t furtherLevels = 0);

} // namespace ShapeWriter
