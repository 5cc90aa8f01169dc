// CVELT_LayerObj_Sprite ('SPRT'): one image of the screen's resource tables, drawn as a sprite
// record with its own material.
#pragma once

#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_Sprite : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 10;
    ~CVELT_LayerObj_Sprite() override;

    void ReadKind(const std::uint32_t* w);
    void GetSize(float out[4]) override;
    std::uint32_t AcquireResources() override;
    std::uint32_t ReleaseResources() override;
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t GetType() const override { return layerobj::Tag("SPRT"); }
    void ApplyAnchor(float v[4]) override;
    int DescribeKind(char* out, int room) const override;

    // The texture's size, or 0 without one.
    float ImageWidth() const;
    float ImageHeight() const;

    std::uint32_t imageId = 0;
    std::uint8_t blend = 0, alpha = 0, depthCompare = 0, depthTest = 0, textureFlag = 0;
    std::int16_t pivotX = 0, pivotY = 0;
    std::int16_t anchor = 0;
    TextureHandle texture = nullptr;
    MaterialHandle material = -1;
    bool hasMaterial = false;
};

// Registers the material of an image with the kit's states (sprites and animated sprites).
MaterialHandle RegisterLayerMaterial(TextureHandle texture, std::uint32_t order, const char* source,
                                     std::uint8_t blend, std::uint8_t alpha, std::uint8_t depthCompare,
                                     std::uint8_t depthTest, std::uint8_t textureFlag);
// The texture of an image id in the layer's screen tables, or null.
TextureHandle FindLayerTexture(const CVELT_Layer* layer, std::uint32_t imageId);
