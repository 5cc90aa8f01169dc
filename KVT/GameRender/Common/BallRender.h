// BallRender: the "ball" component. For each of a match's four balls it draws, from the ball's
// latest render state, the ball's model lit by the stadium light set and a camera-facing glow
// square in an effect material chosen by the ball's kind and state. The small ball's model is the
// character renderer's; only its glow is drawn here, and only while the seeker chase shows it.
#pragma once

#include "Common/RenderComponent.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "GameRender/Common/ModelRender.h"

#include <cstdint>

class BallRender final : public RenderComponent
{
public:
    static constexpr int kBalls = 4;
    static constexpr int kKinds = 3; // 0 Lobbet, 1 Ramball, 2 Glintet
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;

    struct Glow
    {
        float sizeAtZero = 0.0f;
        float sizeAtOne = 0.0f;
        std::uint16_t handle = 0;
    };

    static BallRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    const ModelInstance& Model(int kind) const { return m_models[kind]; }
    const Glow& LobbetGlow(int state) const { return m_lobbet[state]; }
    const Glow& RamballGlow(int state) const { return m_ramball[state]; }
    const Glow& GlintetGlow(int state) const { return m_glintet[state]; }
    bool ChaseShown() const;

    // A glow the last Render queued: the ball, its state's material name, render colour and
    // half-size.
    struct QueuedGlow
    {
        int ball = 0;
        const char* state = "";
        std::uint32_t colour = 0;
        float halfSize = 0.0f;
        std::uint16_t handle = 0;
    };
    int QueuedGlows() const { return m_queuedCount; }
    const QueuedGlow& Queued(int i) const { return m_queued[i]; }

private:
    BallRender() = default;
    void OnBall(BallRenderStateEvent* event);
    void OnChase(SeekerChaseEvent* event);
    void OnPlayReset(PlayResetEvent* event);
    void DrawGlow(const BallRenderStateEvent& state, const RenderView& view, const Glow& glow,
                  const char* name, float halfSize, std::uint32_t colour);

    ModelInstance m_models[kKinds];
    const BallRenderStateEvent* m_states[kBalls] = {};
    Glow m_ramball[2];
    Glow m_lobbet[4];
    Glow m_glintet[2];
    SeekerChaseEvent m_chase;
    bool m_chaseOn = false;
    const std::int32_t* m_skipSeekerGame = nullptr;
    QueuedGlow m_queued[kBalls];
    int m_queuedCount = 0;
};
