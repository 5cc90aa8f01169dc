// GoalRender: the `goal` component. When a goal is scored through a hoop it plays a short effect
// there of three timed layers: a ring and a flare (quads in the hoop's y-z plane) and a spinning
// sphere, each fading in and out and changing size over its window. Tuned by the GoalRender group
// and the stadium effects' "goalfx.cli".
#pragma once

#include "CLI/CLIScriptRequest.h"
#include "Common/Matrix44.h"
#include "Common/RenderComponent.h"
#include "EventSystem/MatchEvents.h"
#include "Platform/MaterialManager.h"

#include <cstdint>

class GoalRender final : public RenderComponent
{
public:
    static constexpr int kHoops = 6;
    static constexpr int kLayers = 3;

    struct Layer
    {
        std::uint32_t kind = 0; // 0 ring, 1 flare, 2 sphere
        float start = 0.1f, end = 0.7f;
        float fadeIn = 0.2f, fadeOut = 0.8f;
        float sizeStart = 1.0f, sizeMid = 1.0f, sizeEnd = 1.0f;
        float mid = 0.5f;
    };

    static GoalRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    bool Active() const { return m_active; }
    // A layer's alpha and size at effect time t; false when the layer draws nothing then.
    bool Evaluate(const Layer& layer, float t, float& alpha, float& size) const;
    Layer& LayerRecord(int i) { return m_layers[i]; }

private:
    GoalRender() = default;
    void RegisterCommands();
    void ReleaseMaterials();
    void OnPlayResume(PlayResumeEvent* event);
    void OnPlacement(HoopEvent* event);
    void OnGoalHoop(GoalHoopEvent* event);

    Matrix44 m_hoops[kHoops];
    std::int32_t m_current = 0;
    std::uint64_t m_start = 0;
    std::uint64_t m_frame = 0;
    bool m_active = false;
    TextureHandle m_textures[kLayers] = {};
    MaterialHandle m_materials[kLayers] = {-1, -1, -1};
    Layer m_layers[kLayers];
    float m_size = 1.0f;
    float m_duration = 4.0f;
    std::uint8_t m_debug = 0;
    float m_rotSpeed = 2.0f;
    CLIScriptRequest m_script;
};
