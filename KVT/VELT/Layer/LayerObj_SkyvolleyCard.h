// CVELT_LayerObj_SkyvolleyCard ('SKYC'): the collectible card, drawn as the list's card record
// on the program-supplied texture "Skyvolley Card".
#pragma once

#include "Common/Quat.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_SkyvolleyCard final : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 3;

    ~CVELT_LayerObj_SkyvolleyCard() override;
    void ReadKind(const std::uint32_t* w);
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t ReleaseResources() override;
    std::uint32_t GetType() const override { return layerobj::Tag("SKYC"); }
    int DescribeKind(char* out, int room) const override;

    std::uint32_t cardWidth = 0, cardHeight = 0, number = 0;
    TextureHandle texture = nullptr;
    MaterialHandle material = -1;
    Quat orientation;
    std::uint8_t useOrientation = 0;
};
