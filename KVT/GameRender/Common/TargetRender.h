// TargetRender: the `targets` component. It draws the (at most two) challenge targets of the
// bridge's target records: a ring whose material and size follow the target's state, a timer ring
// that grows as its time runs out, and a shock wave that expands with the target's progress. A
// cut-scene hides every target from its start to its end.
//
// Of the bridge's record: the state ring's state and the active flag as named; the travel
// direction is `index`; the timer fraction and the progress are the float bits of `parameterA`
// and `parameterB`.
#pragma once

#include "Common/Matrix44.h"
#include "Common/RenderComponent.h"
#include "EventSystem/RenderStateEvents.h"

#include <cstdint>

struct CutSceneEvent;

class TargetRender final : public RenderComponent
{
public:
    static constexpr int kTargets = 2;
    static constexpr int kStates = 5;

    static TargetRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    bool Hidden() const { return m_hidden; }
    std::uint64_t ChangeTime(int slot) const { return m_slots[slot].changed; }

private:
    TargetRender() = default;
    void OnState(TargetRenderStateEvent* event);
    void OnCutScene(CutSceneEvent* event);
    void Quad(const RenderView& view, const Matrix44& m, float halfSize, std::uint16_t material,
              std::uint32_t colour);
    void ReleaseMaterials();

    struct Slot
    {
        bool has = false;
        TargetRenderStateEvent record;
        std::uint64_t changed = 0;
    };
    Slot m_slots[kTargets];
    bool m_hidden = false;
    std::uint64_t m_frame = 0;
    float m_sizes[kStates][2] = {};
    std::uint16_t m_materials[kStates] = {};
    std::uint16_t m_expander = 0, m_timer = 0;
    float m_timerSize[2] = {1.5f, 4.0f};
    float m_shockSize[2] = {0.1f, 15.0f};
};
