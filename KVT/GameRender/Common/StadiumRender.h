// StadiumRender: the `stadium` component. It draws the "stadium" model, or the "crowdbox" model
// (the stand close-up of crowd cut-scenes and the front end), scaled by the pitch scale and raised
// by STADIUM.HEIGHT, unlit. It owns the STADIUM group and the spline information line.
//
// The crowd-box switch (the requested model: 0 stadium, 1 crowd box, anything else nothing) and the
// crowd box's offset are written by the cut-scene staging and the front end; a switch takes effect
// at the first frame whose camera has no cut.
#pragma once

#include "Common/RenderComponent.h"
#include "GameRender/Common/ModelRender.h"
#include "Platform/Font.h"

#include <cstdint>

// What the spline information line shows of team 0's seeker path; set by the match side.
class SplineInfoSource
{
public:
    // False while there is no match mode (the line then keeps its text).
    virtual bool TeamSpline(const char*& name, float& position, float& keyCount) = 0;

protected:
    ~SplineInfoSource() = default;
};

class StadiumRender final : public RenderComponent
{
public:
    static constexpr int kModels = 2;

    static StadiumRender& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    void SetRequestedModel(std::int32_t model) { m_requested = model; }
    std::int32_t RequestedModel() const { return m_requested; }
    std::uint32_t CurrentModel() const { return m_current; }
    void SetCrowdBoxOffset(const Vec4& offset) { m_positions[1] = offset; }
    // STADIUM.HEIGHT, which the path playback adds to its heights too.
    float Height() const { return m_height; }
    void SetSplineInfoSource(SplineInfoSource* source) { m_splineSource = source; }
    const char* SplineText() const { return m_splineText; }
    ModelInstance& Model(int i) { return m_models[i]; }

private:
    StadiumRender() = default;
    void RegisterCLI();
    void ShowSplineInfo();

    std::uint8_t m_splineInfo = 0;
    FONT m_font;
    bool m_fontUp = false;
    std::uint32_t m_current = 0;
    std::int32_t m_requested = 0;
    ModelInstance m_models[kModels];
    Vec4 m_positions[kModels];
    float m_height = 0.0f;
    bool m_live = false;
    char m_splineText[128] = {};
    SplineInfoSource* m_splineSource = nullptr;
};
