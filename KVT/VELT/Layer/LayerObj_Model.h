// CVELT_LayerObj_Model ('MODL'): a model of the screen's resource tables, drawn as a model
// record at the object's own position and rotation.
#pragma once

#include "Common/Quat.h"
#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_Model final : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 2;

    void ReadKind(const std::uint32_t* w);
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t GetType() const override { return layerobj::Tag("MODL"); }
    int DescribeKind(char* out, int room) const override;
    // The normalised direction to the looked-at object (w 0), else the stored direction.
    void GetFacing(float out[4]) const;

    std::uint32_t modelId = 0, lookAtId = 0;
    Quat orientation;
    std::uint8_t useOrientation = 0;
    float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
};
