// HoopRender: the `hoop` component. It draws the "singlehoop" model at each of the six hoops from
// the match's placements and the bridge's hoop records, lit by the stadium lights (or unlit in the
// record's colour), and keeps each hoop's display state (normal, target, goal) with the HoopRender
// tuning group. The drawing does not read the display states or the glow values.
#pragma once

#include "Common/RenderComponent.h"
#include "EventSystem/MatchEvents.h"
#include "GameRender/Common/ModelRender.h"

#include <cstdint>

struct AttackingTeamEvent;
struct HoopRenderStateEvent;

class HoopRender final : public RenderComponent
{
public:
    static constexpr int kHoops = 6;
    enum State : std::uint8_t
    {
        kNormal = 0,
        kTarget = 1,
        kGoal = 2
    };

    static HoopRender& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    const HoopStateEvent& Record(int hoop) const { return m_records[hoop]; }
    std::uint8_t DisplayState(int hoop) const { return m_states[hoop]; }
    ModelInstance& Instance() { return m_model; }

private:
    HoopRender() = default;
    void OnPlayResume(PlayResumeEvent* event);
    void OnRenderState(HoopRenderStateEvent* event);
    void OnPlacement(HoopEvent* event);
    void OnTargetHoop(AttackingTeamEvent* event);
    void OnGoal(GoalEvent* event);

    HoopStateEvent m_records[kHoops];
    std::uint8_t m_states[kHoops] = {};
    std::uint16_t m_materials[3] = {};
    float m_glow[3] = {4.5f, 9.0f, 12.0f};
    ModelInstance m_model;
};
