// CVELT_LayerObj_Camera ('CMRA'): the layer's camera; drawing it makes it the list's camera.
#pragma once

#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_Camera final : public CVELT_LayerObj
{
public:
    // The stream parser keeps its own count for this kind in kTags and sizes its word buffer by
    // kMaxKindWords, also 14, so a new count has to be entered in all three places or ReadKind
    // gets the wrong words.
    static constexpr int kKindWords = 14;

    void ReadKind(const std::uint32_t* w);
    std::uint32_t OnBodyRead() override;
    std::uint32_t Update() override;
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t GetType() const override { return layerobj::Tag("CMRA"); }
    int DescribeKind(char* out, int room) const override;

    float first[3] = {}, second[3] = {}, values[3] = {}, third[3] = {};
    std::uint32_t attachedId = 0, lookAtId = 0;
    CVELT_LayerObj* attached = nullptr;
    CVELT_LayerObj* lookAt = nullptr;
};
