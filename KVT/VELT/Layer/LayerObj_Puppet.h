// CVELT_LayerObj_Puppet ('PUPT'): an animated model made through the front end's puppet service
// once its body has been read, drawn as a puppet record.
#pragma once

#include "Platform/pc/CVELT_DrawList.h"
#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_Puppet final : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 5;

    ~CVELT_LayerObj_Puppet() override;
    void ReadKind(const std::uint32_t* w);
    std::uint32_t OnBodyRead() override;
    std::uint32_t Update() override;
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t GetType() const override { return layerobj::Tag("PUPT"); }
    int DescribeKind(char* out, int room) const override;

    struct AnimationSlot
    {
        std::uint32_t script = 0, sequence = 0, count = 0, endScript = 0;
    };

    std::uint32_t modelId = 0, second = 0, words[3] = {};
    int control = 1;
    void* model = nullptr;
    CVELT_PuppetObject object;
    AnimationSlot slots[8];
    bool overrideTransform = false;
    bool overridePath = false; // the puppet path wrote the override
    float overridePosition[4] = {};
    float overrideOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
