// TubeRender: the `tube` render component. It draws a thin triangular prism between two points in
// one colour when asked (debug displays); it draws nothing by itself.
#pragma once

#include "Common/RenderComponent.h"
#include "Common/Vector.h"
#include "Platform/MaterialManager.h"

#include <cstdint>

struct TubeSegment
{
    Vec4 start;
    Vec4 end;
    float size = 0.0f;        // side of the cross-section triangle
    std::uint32_t colour = 0; // packed, red low, alpha 0..128
};

class TubeRender final : public RenderComponent
{
public:
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;

    static TubeRender& Get();

    // Registers the untextured material at layer 29.
    void Init(IMemory* heap) override;
    void Shutdown() override;

    // Queues one prism for the view: its three side faces as quads of one primitive.
    void DrawTube(const RenderView& view, const TubeSegment& segment);

    MaterialHandle Material() const { return m_material; }

private:
    TubeRender() = default;
    MaterialHandle m_material = -1;
};
