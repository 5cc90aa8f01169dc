// CVELT_LayerObj_Slider ('SLDR'): a value between a minimum and a maximum in a number of
// positions, moved by pad events, with five scripts.
#pragma once

#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_Slider final : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 4;

    void ReadKind(const std::uint32_t* w);
    std::uint32_t Init() override;
    std::uint32_t OnPadEvent(const CVELT_Event& event) override;
    std::uint32_t GetType() const override { return layerobj::Tag("SLDR"); }
    int DescribeKind(char* out, int room) const override;

    void SetEntry(std::uint32_t index, std::uint32_t value);
    // Held within 0 to positions - 1; script 4 runs.
    void SetIndex(std::int64_t index);
    // index / (positions - 1) x (maximum - minimum); 0 with fewer than two positions.
    float ComputeValue() const;

    float minimum = 0.0f, maximum = 0.0f, initial = 0.0f;
    std::uint32_t positions = 0;
    std::uint32_t index = 0;
    float value = 0.0f;
    std::uint32_t options = 0;
    std::uint32_t scripts[5] = {};

private:
    void RunSliderScript(std::uint32_t which);
};
