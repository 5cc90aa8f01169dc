// ImageFile: the picture files of the tools. Reads and writes 8-bit RGB and RGBA PNG, PAM
// (RGB_ALPHA, and RGB when reading), PPM (P6, maxval 255) and PGM (P5, read as grey RGB); reads DDS files of
// DXT1, DXT3 and DXT5 with their mip levels (blocks kept as they are). Writes replace the file atomically.
// Every reader is bounded: a malformed file is refused with a reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageRgba
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // 4 bytes a pixel, rows top first
};

struct DdsImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fourCC = 0;                      // "DXT1", "DXT3" or "DXT5" as a little-endian u32
    std::vector<std::vector<std::uint8_t>> levels; // blocks of each mip level
};

enum class ImageKind
{
    Png,
    Pam,
    Ppm,
    Pgm,
    Dds,
    Unknown
};

// The kind of a file from its first bytes.
ImageKind ImageKindOf(const std::vector<std::uint8_t>& bytes);

bool ImageDecode(const std::vector<std::uint8_t>& bytes, ImageRgba& out, std::string& error);
bool ImageRead(const std::string& path, ImageRgba& out, std::string& error);
bool DdsDecode(const std::vector<std::uint8_t>& bytes, DdsImage& out, std::string& error);

// alpha false: 8-bit RGB, the alpha bytes dropped.
std::vector<std::uint8_t> PngEncode(const ImageRgba& image, bool alpha = true);
std::vector<std::uint8_t> PamEncode(const ImageRgba& image);
std::vector<std::uint8_t> PpmEncode(const ImageRgba& image); // alpha dropped
// One grey byte a pixel, rows top first (short data is padded with zeros).
std::vector<std::uint8_t> PgmEncode(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint8_t>& grey);
// By the kind: "png", "png-rgb" (alpha dropped), "pam" or "ppm".
bool ImageWrite(const std::string& path, const ImageRgba& image, const std::string& kind, std::string& error);

// The whole file; false with the system's reason.
bool ImageReadFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
// Temporary file beside path, then rename.
bool ImageWriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);
