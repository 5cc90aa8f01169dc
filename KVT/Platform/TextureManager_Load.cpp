/*
 * Puts the image held in a texture record's file buffer on the device, and takes it off again. The
 * load callback tests the handle and the file buffer, then hands the record to UploadFileImage;
 * the unload callback frees the record's chain and falls back to the internal null image.
 * ReloadAll sends the records of the name table through the same upload, without messages.
 * UploadFileImage does its parsing, checks and allocation before it releases the current image, so
 * nearly every failure leaves the record showing what it showed before.
 */
#include "Platform/TextureManager.h"

#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/MaterialManager.h"
#include "Platform/ShapeFile.h"
#include "Platform/TextureManager_local.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Resource/ResourceManager.h"

#include <cstring>

namespace
{

constexpr std::uint32_t kUploadConvert = 0x80000;
constexpr std::uint32_t kUploadConverted = 0x2000000;
constexpr std::uint32_t kImageConverted = 1u << 13;
constexpr std::uint32_t kFlagFileImage = 1u << 0;

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, while 96 & 95 is
// 64. Zero would pass that test, so it is ruled out first.
bool PowerOfTwo(std::uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// The format codes whose palette UploadFileImage copies and passes on. For any other code
// SetupTexture gets no palette, even when the file holds one.
bool IsPaletteCode(std::uint32_t code)
{
    return code == 10 || code == 11 || code == 19 || code == 20;
}

// What an upload of a file image needs, read from the shape descriptor.
struct FileImage
{
    cSHAPEDescriptor shape;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t code = 0;
    std::uint32_t levels = 0;
    std::uint32_t paletteCode = 0;
    TexturePixels pixels;
    TexturePalette palette;
};

} // namespace

// Uploads the record's file image (steps: parse, size test, checks, release, upload). With report
// the failures print their messages.
bool UploadFileImage(EngineTexture* record, bool report)
{
    PooledFileRequest* request = record->request;
    // ReloadAll comes here without the load callback's tests, so the request, its buffer and the
    // size are tested again before anything is parsed.
    if (!request || !request->data || request->size <= 16)
        return false;
    FileImage img;
    if (!cSHAPE::Load(request->data, request->size, img.shape) || img.shape.images == 0)
        return false;
    const std::uint8_t* header = img.shape.Header(0);
    img.width = cSHAPE::ChunkWidth(header);
    img.height = cSHAPE::ChunkHeight(header);
    // With report set, this is the one refusal that drops the current image, in favour of the
    // internal bad one. Without it the record is left alone.
    if (!PowerOfTwo(img.width) || !PowerOfTwo(img.height))
    {
        if (report)
        {
            ReleaseTextureImage(record);
            SetInternalImage(record, kInternalBad);
            DebugPrint("EngineTextureManager:: On_Register_Texture_Load WARNING - %s has bad size(%d x %d) - "
                       "replaced "
                       "with NULL\n",
                       record->name, static_cast<int>(img.width), static_cast<int>(img.height));
        }
        return false;
    }
    img.code = cSHAPE::GetDeviceFormat(header);
    const cSHAPELevels levels = cSHAPE::TextureLevels(img.shape);
    img.levels = levels.count;
    img.pixels.count = levels.count;
    for (std::uint32_t l = 0; l < levels.count; ++l)
        img.pixels.views[l] = {levels.levels[l], levels.bytes[l]};
    const cSHAPEImage& first = img.shape.image[0];
    if (first.palette)
    {
        img.paletteCode = cSHAPE::GetDeviceFormat(first.paletteHeader);
        img.palette = {first.palette, first.paletteBytes};
    }
    std::uint32_t flags = record->loadFlags;
    const bool converted = (cSHAPE::ChunkFlags(header) & kImageConverted) != 0;
    // Leaves exactly one of the two upload flags set, whatever loadFlags held: kUploadConverted
    // for an image already marked as converted, kUploadConvert for any other.
    flags = converted ? (flags | kUploadConverted) & ~kUploadConvert
                      : (flags | kUploadConvert) & ~kUploadConverted;
    // The image is checked before the current one is released: a refused file keeps it.
    if (!PCScreen::CheckTextureSource(img.pixels, img.width, img.height, img.levels,
                                      first.palette ? &img.palette : nullptr, img.code, img.paletteCode,
                                      flags & 0x07FF0000u))
        return false;
    // Palette entries are copied into a block the record owns: the device may keep them.
    TexturePalette copy;
    if (IsPaletteCode(img.code) && first.palette)
    {
        TextureFormatBits bits;
        PCScreen::TextureFormatInfo(img.code, bits);
        // The format's index bits give the number of entries: 8 bits with 3-byte entries make 256
        // * 3 = 768 bytes, with 4-byte entries 1024.
        const std::uint32_t bytes = (1u << bits.index) * (img.paletteCode == kPaletteCodeRgb24 ? 3u : 4u);
        auto* block = static_cast<std::uint8_t*>(g_textures.heap->Alloc(bytes, kTextureSource, __LINE__));
        // Still ahead of the release below, so a failed allocation also keeps the current image.
        if (!block)
            return false;
        std::memcpy(block, first.palette, bytes);
        copy = {block, bytes};
    }
    ReleaseTextureImage(record);
    PCScreen::SetupTexture(record, img.width, img.code, img.height, &img.pixels, img.paletteCode,
                           copy.entries ? &copy : nullptr, flags, img.levels);
    // A block that SetupTexture did not keep as the record's paletteBuffer has no owner and is
    // freed here. A kept one is freed later by ReleaseTextureImage.
    if (copy.entries && record->paletteBuffer != copy.entries)
        g_textures.heap->Free(const_cast<std::uint8_t*>(copy.entries), kTextureSource, __LINE__);
    record->flags |= kFlagFileImage;
    // The one write into file data: the image's flag that its pixels were converted in place.
    if ((record->flags >> 21) & (kUploadConverted >> 16))
    {
        // The test above looks at bit 30 of the record's flags (0x200 shifted up by 21). The byte
        // written gets 0x20, which is bit 13 of the image's flags, so a later upload from the same
        // buffer takes the converted branch and does not convert the pixels twice.
        static_cast<std::uint8_t*>(request->data)[first.headerOffset + 13] |= kImageConverted >> 8;
        record->loadFlags = flags & ~kUploadConvert;
    }
    return true;
}

// Repeats the first tests of UploadFileImage so that each cause gets its own message. The mip
// count is refreshed only after a successful upload.
void EngineTextureManager::On_Register_Texture_Load(void* user)
{
    auto* record = static_cast<EngineTexture*>(user);
    if (!TextureHandleValid(record))
    {
        DebugPrint("EngineTextureManager::On_Register_Texture_Load - WARNING texture unregistered?\n");
        return;
    }
    PooledFileRequest* request = record->request;
    const std::uint32_t size = request ? request->size : 0;
    // A record without a request counts as size 0 and gets the same message as an empty file.
    if (size == 0)
    {
        DebugPrint("EngineTextureManager::On_Register_Texture_Load : Texture Was Not Found? %s\n",
                   record->name);
        return;
    }
    if (size <= 16)
    {
        DebugPrint(
            "EngineTextureManager::On_Register_Texture_Load : Texture Seems to be Corrupt (filesize too "
            "small!) %s\n",
            record->name);
        return;
    }
    if (!request->data)
    {
        DebugPrint("EngineTextureManager::On_Register_Texture_Load : %s Resource.GetpBuffer returned NULL\n",
                   record->name);
        return;
    }
    if (UploadFileImage(record, true))
        EngineMaterialManager::RefreshMipCount(record);
}

bool EngineTextureManager::ShowsFileImage(TextureHandle t)
{
    return TextureHandleValid(t) && (t->flags & kFlagFileImage) != 0;
}

// Returns true for an invalid handle as well, after printing a message and touching nothing.
bool EngineTextureManager::On_Register_Texture_UnLoad(void* user)
{
    auto* record = static_cast<EngineTexture*>(user);
    if (!TextureHandleValid(record))
    {
        DebugPrint("EngineTextureManager::On_Register_Texture_UnLoad - texture is corrupt!\n");
        return true;
    }
    // A texture kept only for its materials also goes back to the placeholder: the name table and
    // the materials still point at it, so it is freed by its last unregistration or by Clean.
    FreeTextureChain(record->next);
    // The chained records are gone by now; a link left in place would make the next unload free
    // them again.
    record->next = nullptr;
    ReleaseTextureImage(record);
    SetInternalImage(record, kInternalNull);
    return true;
}

// Does nothing until the manager has started. A record whose file is missing or refused keeps its
// image and only has its palette uploaded again.
void EngineTextureManager::ReloadAll()
{
    if (!g_textures.started)
        return;
    for (EngineTexture* head : g_textures.names)
        for (EngineTexture* t = head; t; t = t->hashNext)
            if (!UploadFileImage(t, false))
                PCScreen::UploadPalette(t);
}
