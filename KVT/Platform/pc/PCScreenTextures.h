// The device side of textures: format codes, format choice, level sizes, creation and filling of
// device textures (direct copy, conversion, 4-bit expansion into P8, software DXT), palettes,
// binding and release of a record's device objects.
//
// Pixels arrive as bounded level views: one view holding every level of a memory source, or one
// view per level of a shape file. Before anything is created every view is checked to hold what
// its fill reads and a palette code's palette to hold its entries; a short source is refused
// with one message. Fills go row by row at the lock's pitch and never write outside the level.
// Without a device every operation does nothing and returns false.
#pragma once

#include "Host/Gfx.h"

#include <cstdint>

struct EngineTexture;

struct TextureLevelView
{
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0; // bytes available from bytes on
};

struct TexturePixels
{
    static constexpr int kMaxViews = 7;
    TextureLevelView views[kMaxViews];
    std::uint32_t count = 0; // 1: every level from one view, in order
};

struct TexturePalette
{
    const std::uint8_t* entries = nullptr;
    std::uint32_t size = 0; // bytes
};

struct TextureFormatBits
{
    int index = 0; // bits of a palette index
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    int bitsPerPixel = 0; // entry size for palette codes
    bool dxt = false;
};

struct TextureLevelLayout
{
    std::uint32_t rowBytes = 0;
    std::uint32_t bytesPerPixel = 0;
    std::uint32_t stride = 0; // source row stride
    std::uint32_t bytes = 0;  // of the level
};

// Upload flags the device side reads.
constexpr std::uint32_t kUploadStride64 = 0x1000000;
constexpr std::uint32_t kUploadKindByte = 0x20000;
// The palette code of 24-bit (red, green, blue) palettes.
constexpr std::uint32_t kPaletteCodeRgb24 = 0x2001;

namespace PCScreen
{

// Fills the record's format fields and, with pixels, uploads them.
void SetupTexture(EngineTexture* record, std::uint32_t width, std::uint32_t formatCode, std::uint32_t height,
                  const TexturePixels* pixels, std::uint32_t paletteCode, const TexturePalette* palette,
                  std::uint32_t uploadFlags, std::uint32_t levels);
bool CreateDeviceTexture(EngineTexture* record, const TexturePixels& pixels, std::uint32_t width,
                         std::uint32_t height, std::uint32_t levels, const TexturePalette* palette,
                         std::uint32_t formatCode, std::uint32_t paletteCode, std::uint32_t uploadFlags);
// The checks CreateDeviceTexture makes before it creates anything, with its messages.
bool CheckTextureSource(const TexturePixels& pixels, std::uint32_t width, std::uint32_t height,
                        std::uint32_t levels, const TexturePalette* palette, std::uint32_t formatCode,
                        std::uint32_t paletteCode, std::uint32_t uploadFlags);
void ReleaseTextureObjects(EngineTexture* record);
void UploadPalette(EngineTexture* record);
void BindTexture(EngineTexture* record);
bool ChooseTextureFormat(std::uint32_t formatCode, std::uint32_t& out);
bool TextureFormatInfo(std::uint32_t formatCode, TextureFormatBits& out);
bool D3DFormatInfo(std::uint32_t format, TextureFormatBits& out);
std::uint32_t TextureFormatToD3D(std::uint32_t formatCode);
std::uint32_t LevelSize(std::uint32_t width, std::uint32_t formatCode, std::uint32_t height,
                        std::uint32_t uploadFlags, TextureLevelLayout* layout = nullptr);
// For tests: every direct-colour conversion through the channel tables, not the vector rows.
void SetPlainConversions(bool plain);
// Masks and positions of red, green, blue, alpha (blue lowest).
void ChannelMasks(int red, int green, int blue, int alpha, std::uint32_t (&masks)[4], int (&positions)[4]);

} // namespace PCScreen
