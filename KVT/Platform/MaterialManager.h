// EngineMaterialManager: the render state of each kind of draw, shared by key.
//
// A material is a texture, a draw layer, a blend mode, alpha and depth tests, filtering,
// addressing, a stencil mode and a colour-write mask. Callers register a (layer, texture, user)
// triple and get a MaterialHandle; equal triples share one material by reference count. The draw
// queue asks ApplyMaterial to send a material's state, only the states that changed, through the
// PCStateCache seam. Failures are a message through DebugPrint and the default handle or false.
// Main thread only.
#pragma once

#include "Platform/TextureManager.h"

#include <cstdint>

class IMemory;

using MaterialHandle = std::int16_t;

constexpr std::uint32_t kMaterialSentinel = 0x454D4154;
constexpr int kMaxMaterials = 896;
constexpr int kMaterialLayers = 96;
constexpr int kMaterialRegions = 6;

struct DrawRecord;

struct EngineMaterial
{
    std::uint32_t sentinel;
    // Bit 3 reserved, 4 bind its own texture, 5 fog, 6 alpha blend.
    std::uint32_t word1;
    std::uint32_t word2; // bits 0-4: blend mode
    // Bit 0 alpha test, 1-3 alpha function, 4-11 alpha reference, 12-15 reserved, 16 depth test,
    // 17-19 depth function.
    std::uint32_t word3;
    // Bit 0 clamp U, 1 clamp V, 2 depth write, 4-6 filter, 9 reserved (Set_Flag200), 12 stencil,
    // 13 border addressing, 3 and 11 reserved.
    std::uint32_t word4;
    std::uint32_t word5;          // bits 26-29: depth bias
    std::uint32_t mipBias;        // bit pattern of a float
    std::uint32_t colourWriteOff; // ARGB: RGB non-zero = no colour writes, alpha non-zero = no alpha
    std::uint32_t valueA;
    std::uint8_t mipCount;
    std::uint8_t layer;
    std::uint16_t refCount; // bits 0-9: registrations; 10-15 belong to the registering code
    TextureHandle texture;
    std::uint16_t textureId;
    std::int16_t handle;
    std::int16_t nextWithTexture;
    std::int16_t nextInLayer;
    std::uint32_t valueB;
    char* key;
    std::int16_t regionLinks[kMaterialRegions];
    DrawRecord* regionHeads[kMaterialRegions];
    DrawRecord* regionTails[kMaterialRegions];
    std::uint32_t vertexProgram;
    std::uint8_t destAlphaMode;
};

class EngineMaterialManager
{
public:
    static void Init(IMemory* heap);
    static void Close();
    static bool Initialised();
    static MaterialHandle Register_Material(TextureHandle texture, int layer, std::uint32_t user,
                                            const char* file, int line);
    static bool UnRegister_Material(MaterialHandle* handle);
    static bool CheckHandle(MaterialHandle handle);
    static void Clean();
    static void ResetStateCache();
    static void ApplyMaterial(EngineMaterial* material);
    static void ApplyMaterialFull(EngineMaterial* material);

    static void Set_BlendMode(MaterialHandle h, int mode);
    static void Set_FilterMode(MaterialHandle h, int index);
    static void Set_ZFunc(MaterialHandle h, int index);
    static void Set_ZTest(MaterialHandle h, bool on);
    static void Set_Flag200(MaterialHandle h, bool on);
    static void Set_UseTexture(MaterialHandle h, bool on);
    static void Set_AlphaBlend(MaterialHandle h, bool on);
    static void Set_TextureWrap(MaterialHandle h, int wrap);
    static void Set_ColourWriteMask(MaterialHandle h, std::uint32_t mask);
    static void Set_AlphaTest(MaterialHandle h, bool on);
    static void Set_AlphaFunc(MaterialHandle h, int index);
    static void Set_DepthAlphaState(MaterialHandle h, bool alphaTest, int alphaFunc, int alphaRef, int bits12,
                                    bool bit14, bool bit15, bool depthTest, int depthFunc);
    static void Set_Value20(MaterialHandle h, std::uint32_t value);
    static void Set_Value34(MaterialHandle h, std::uint32_t value);

    // The record of a valid handle, else null (no message).
    static EngineMaterial* Get(MaterialHandle h);
    static MaterialHandle DefaultHandle();
    static int Count();
    static MaterialHandle LayerHead(int layer);
    // The global fog switch (off; nothing in the game turns it on).
    static void SetFog(bool on);
    // The texture loaded anew: its mip count into every material of its lists.
    static void RefreshMipCount(TextureHandle texture);
};
