// EngineTextureManager: every texture of the renderer, named and shared by reference count.
//
// Textures come from ".fsh" shape files through the resource manager (a placeholder image shows
// while the file loads and after it goes away), from pixels the program supplies, or as chains
// that receive copies of a render region's image. Four internal textures stand in when a texture
// is missing, loading, broken or not wanted. The handle callers keep is the record itself; the
// device side of a record is PCScreenTextures.h. Failures are a message through DebugPrint and a
// none handle (null or all ones) or false; nothing throws. Main thread only.
#pragma once

#include "Host/Gfx.h"

#include <cstdint>

class IMemory;
class PooledFileRequest;
struct TexturePalette;
struct RenderRegion;

constexpr std::uint32_t kTextureSentinel = 0x45544558;
constexpr int kTextureMaterialLayers = 96;

struct EngineTexture
{
    std::uint32_t sentinel;
    EngineTexture* next;         // next record of a chain
    std::uint8_t* paletteBuffer; // palette copy the record owns (P8 device textures)
    // Bits 0-5 format in use, 6-11 format asked for (codes of the device side), 12-15 and 16-19
    // log2 of the power-of-two width and height, 20-22 position in its chain, 23-25 levels,
    // 27 region target, 29 palette slot held, 30 DXT on the device, 31 size not a power of two.
    std::uint32_t formatWord;
    // Bit 0 shows its file's image (set by the file's upload, cleared by any later setup), 1 device
    // texture owned by a region, 20 owns its pixel buffer, 21-31 upload flags 16-26.
    std::uint32_t flags;
    std::uint16_t formatCode; // the whole device format code (the format word keeps 6 bits)
    std::uint8_t kindPrefix;  // the byte before the kind byte
    std::uint8_t kind;        // 1, or the upload flags' low byte with 0x20000
    std::uint32_t frameFlags; // bit 0: the copy from its region is done
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t uploadWidth;
    std::uint16_t uploadHeight;
    std::uint16_t id;
    float uScale;
    float vScale;
    std::uint16_t regionRect[4]; // a region target's rectangle: left, top, right, bottom
    std::uint8_t* pixels;        // the pixel source; owned when flags bit 20 is set
    char* name;
    EngineTexture* hashNext;
    std::int16_t* materialLists; // first record of a chain: per layer, the first material, -1 none
    RenderRegion* region;
    std::uint32_t refCount;
    host::GfxTexture* deviceTexture;
    host::GfxSurface* deviceSurface;
    std::int32_t paletteSlot;
    // Upload flags collected; bit 31: materials clamp, bit 29: materials neither bind nor wrap.
    std::uint32_t deviceFlags;
    std::int32_t paletteSizeLog2;  // log2 of the palette's entry count
    std::int32_t paletteEntryBits; // 24 or 32
    PooledFileRequest* request;
    std::uint32_t loadFlags;
};

using TextureHandle = EngineTexture*;

// A handle that is neither null nor all ones and whose record has its sentinel.
bool TextureHandleValid(TextureHandle t);
inline TextureHandle TextureNone()
{
    return reinterpret_cast<TextureHandle>(~std::uintptr_t{0});
}

class EngineTextureManager
{
public:
    static constexpr int kIdWords = 2048;
    static constexpr int kBuckets = 256;
    static constexpr int kPaletteWords = 512;
    static constexpr int kContextText = 256;
    static constexpr int kContextName = 251;

    static bool Init(IMemory* heap);
    static void Close();
    static bool Initialised();
    static IMemory* Heap();

    static TextureHandle Register_Texture(const char* name, std::uint32_t loadFlags);
    static TextureHandle Register_RenderTargetTexture(const char* baseName, const void* pixels,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t formatCode, std::uint32_t uploadFlags);
    // The same for an indexed image: the palette's entries are copied into a block the record owns,
    // and the record keeps no pointer to the pixels, which the caller may free at once.
    static TextureHandle Register_RenderTargetTexture(const char* baseName, const void* pixels,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t formatCode, std::uint32_t uploadFlags,
                                                      const TexturePalette* palette,
                                                      std::uint32_t paletteCode);
    static TextureHandle Register_DynamicTexture(const char* name, int count);
    // scales: null, or two words (U and V scale) for every record.
    static void Set_TexturePixels(TextureHandle chain, int region, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t formatCode, const float* scales, std::uint8_t value);
    static bool AttachRegionTarget(TextureHandle texture, int region, std::uint32_t flags);
    static bool UnRegister_Texture(TextureHandle* handle);
    static void Set_Context(const char* text);
    // Lower-cases text in place before it is hashed.
    static void Set_ContextInPlace(char* text);
    static void DumpTextureList();
    static void ReloadAll();
    static std::int32_t AllocatePaletteSlot();
    // Gives a slot back (its bit set again, the search hint lowered to its word).
    static void FreePaletteSlot(std::int32_t slot);
    static std::uint16_t AllocateTextureID();
    static void FreeTextureID(std::uint16_t id);
    static void On_Register_Texture_Load(void* record);
    static bool On_Register_Texture_UnLoad(void* record);
    static void Clean();

    // The internal textures: "InternalNoTexture", "InternalNullTexture",
    // "InternalInvalidTexture", "InternalBadTexture".
    static TextureHandle NoTexture();
    static TextureHandle NullTexture();
    static TextureHandle InvalidTexture();
    static TextureHandle BadTexture();
    static int TextureCount();
    static std::int32_t CurrentContextId();
    // Test hook: marks every id taken (or none) so exhaustion can be shown.
    static void FillIdsForTest(bool full);
    static TextureHandle Find(const char* key);
    // Whether the texture shows the image of its ".fsh" file (not a placeholder).
    static bool ShowsFileImage(TextureHandle t);
};

// The handle check with its two messages; true for a valid handle.
bool CheckTextureHandle(TextureHandle t);

// A texture made from pixels in memory (null pixels: none uploaded) with one level, or the
// existing one of that name with one more reference.
TextureHandle EngineTextureMem(const char* name, std::uint32_t width, std::uint32_t height,
                               const void* pixels, std::uint32_t pixelBytes, std::uint32_t uploadFlags,
                               std::uint32_t formatCode);
