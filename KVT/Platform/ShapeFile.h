// cSHAPE: the reader of ".fsh" shape files, the texture container of the game.
//
// A shape file is a directory of entries, each a chain of chunks: images with their mip levels,
// palettes, and kinds the renderer skips. Load reads a file that is already in memory without
// copying or writing it: the descriptor holds offsets and bounded views into the caller's data.
// Every offset is checked against the data's size; a malformed file is refused with a message
// through DebugPrint and the descriptor is left empty.
//
// Layout: magic "SHPI", "SHPS" or "SHPX" (little-endian) or "SHPG" (count, directory offsets and
// next-chunk offsets big-endian); u32 size (not read); u32 entry count; 4 bytes; then 8 bytes per
// entry (tag, u32 offset of the first chunk). A chunk is a 16-byte header (type; 24-bit offset of
// the next chunk from this one, 0 = last; u16 width; u16 height; 4 bytes; u32 flags, bits 28-31
// the levels after the first, bit 13 converted in place) and its data. Image levels follow one
// another, each starting on a multiple of 16 bytes from the data's start.
#pragma once

#include <cstdint>

struct cSHAPEImage
{
    std::uint32_t headerOffset = 0;      // of the image chunk, from the start of the file
    std::uint8_t paletteHeader[16] = {}; // copy of the palette chunk's header
    const std::uint8_t* levels[7] = {};  // levels 0 to 6
    std::uint32_t levelBytes[7] = {};    // bytes up to the next level or the end of the data
    std::uint32_t levelCount = 0;        // levels stored (declared count + 1, at most 7)
    const std::uint8_t* palette = nullptr;
    std::uint32_t paletteBytes = 0; // up to the next chunk or the end of the data
    std::uint32_t entry = 0;        // directory entry the image came from
};

struct cSHAPEDescriptor
{
    static constexpr int kMaxImages = 32;
    static constexpr int kMaxLevels = 7;

    std::uint32_t count = 0;  // directory entries
    std::uint32_t images = 0; // image entries filled
    cSHAPEImage image[kMaxImages];
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    bool bigEndian = false;
    char magic[5] = {};

    // The image chunk's header of image i (null when i was not filled).
    const std::uint8_t* Header(std::uint32_t i) const
    {
        return i < images ? data + image[i].headerOffset : nullptr;
    }
};

// The levels a texture is made of: with one directory entry the image's own levels, with more
// level k is image k's level 0, capped at the images loaded, at 7 and at 1 + log2 of the first
// image's larger side.
struct cSHAPELevels
{
    std::uint32_t count = 0;
    const std::uint8_t* levels[cSHAPEDescriptor::kMaxLevels] = {};
    std::uint32_t bytes[cSHAPEDescriptor::kMaxLevels] = {};
};

namespace cSHAPE
{

enum ChunkKind : int
{
    kKindNone = 0,
    kKindImage = 1,
    kKindPalette = 2,
    kKindPosition = 3,
    kKindText = 4
};

// True when the file was read; on false the descriptor is empty and one message was printed.
bool Load(const void* data, std::uint32_t size, cSHAPEDescriptor& descriptor);
// The device pixel-format code of a chunk's type (0: none).
std::uint16_t GetDeviceFormat(const std::uint8_t* chunkHeader);
// (height >> level) x (width >> level) x bits / 8, before the 16-byte rounding.
std::uint32_t GetLevelSize(const std::uint8_t* chunkHeader, std::uint32_t level);
int GetChunkKind(const std::uint8_t* chunkHeader);
// Bits per pixel of a type, for level sizes (0 for types that are not images).
std::uint32_t TypeBits(std::uint8_t type);
std::uint16_t TypeFormat(std::uint8_t type);
int TypeKind(std::uint8_t type);

std::uint16_t ChunkWidth(const std::uint8_t* chunkHeader);
std::uint16_t ChunkHeight(const std::uint8_t* chunkHeader);
std::uint32_t ChunkFlags(const std::uint8_t* chunkHeader);

cSHAPELevels TextureLevels(const cSHAPEDescriptor& descriptor);

} // namespace cSHAPE
