// State of the texture manager shared by its two source files.
#pragma once

#include "Platform/TextureManager.h"

#include <cstdint>

struct TextureContext
{
    char name[EngineTextureManager::kContextName + 1];
    std::int32_t id;
    TextureContext* next;
};

struct TextureManagerState
{
    bool started = false;
    IMemory* heap = nullptr;
    std::uint32_t ids[EngineTextureManager::kIdWords] = {};
    EngineTexture* names[EngineTextureManager::kBuckets] = {};
    TextureContext* contexts[EngineTextureManager::kBuckets] = {};
    std::uint32_t paletteSlots[EngineTextureManager::kPaletteWords] = {};
    int paletteHint = 0;
    int textureCount = 0;
    std::int32_t nextContextId = 0;
    std::int32_t currentContextId = 0;
    char baseContext[EngineTextureManager::kContextText] = {};
    TextureHandle internal[4] = {};
    void* internalBlocks[4] = {};
    std::uint8_t* internalPixels[4] = {};
};

extern TextureManagerState g_textures;

constexpr const char* kTextureSource = "Platform\\texturemanager";

// The key hash: sum of the signed bytes with A-Z folded, low 8 bits.
int TextureKeyHash(const char* text);
// Frees every record of a chain (device objects, name, material lists, sentinel zeroed).
void FreeTextureChain(EngineTexture* first);
// Frees the record's palette copy, then its device objects.
void ReleaseTextureImage(EngineTexture* record);
// Sets the record up with a 32 x 32 internal image (null or bad).
void SetInternalImage(EngineTexture* record, int which);
// Uploads the record's file image; false (image unchanged) when the file is refused.
bool UploadFileImage(EngineTexture* record, bool report);

constexpr int kInternalNo = 0;
constexpr int kInternalNull = 1;
constexpr int kInternalInvalid = 2;
constexpr int kInternalBad = 3;
