/*
 * Drives nine bridge components through one life cycle and owns the clock they share. The tick
 * handlers write the clock's two times; the components stamp their copies with the first, and
 * Update has each component blend its copies and raise its events. Init has to run before Start,
 * since it fills the component table that the other methods walk, skipping empty entries.
 */
#include "GameRender/Common/RenderBridge.h"

#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/RenderBridgeComponents.h"
#include "Platform/pc/CVELT_SceneBridge.h"

RenderBridge& RenderBridge::Get()
{
    static RenderBridge instance;
    return instance;
}

BridgeComponent* RenderBridge::Component(int slot) const
{
    return slot >= 1 && slot <= kComponents ? m_components[slot - 1] : nullptr;
}

void RenderBridge::Init(std::int32_t, char**)
{
    // Array order is slot order: BallBridge is slot 1 and PowerUpBridge slot 9, found by Component
    // at index slot - 1.
    BridgeComponent* const components[kComponents] = {
        &BallBridge::Get(), &FlyerBridge::Get(),       &CameraBridge::Get(),
        &PoseBridge::Get(), &CVELT_SceneBridge::Get(), &TimeBridge::Get(),
        &HoopBridge::Get(), &TargetBridge::Get(),      &PowerUpBridge::Get(),
    };
    m_clock = BridgeClock{};
    for (int i = 0; i < kComponents; ++i)
    {
        m_components[i] = components[i];
        m_components[i]->SetClock(&m_clock);
        m_components[i]->Init();
    }
    m_timing = CycleStats{};
}

void RenderBridge::Shutdown()
{
    for (BridgeComponent* c : m_components)
        if (c)
        {
            c->Shutdown();
            // The pointer in the table stays, but without a clock BlendFactor gives false and
            // nothing is blended.
            c->SetClock(nullptr);
        }
}

void RenderBridge::Start()
{
    m_subscribed = Router::Subscribe<GameTickEvent>(this, &RenderBridge::OnGameTick);
    // The call stands left of the ||, so a successful first subscription cannot short-circuit it
    // away.
    m_subscribed = Router::Subscribe<RenderTickEvent>(this, &RenderBridge::OnRenderTick) || m_subscribed;
    for (BridgeComponent* c : m_components)
        if (c)
            c->Subscribe();
}

void RenderBridge::Stop()
{
    if (m_subscribed)
    {
        Router::Unsubscribe<GameTickEvent>(this, &RenderBridge::OnGameTick);
        Router::Unsubscribe<RenderTickEvent>(this, &RenderBridge::OnRenderTick);
    }
    m_subscribed = false;
    for (BridgeComponent* c : m_components)
        if (c)
            c->Unsubscribe();
}

void RenderBridge::Update()
{
    m_timing.Begin(CycleCounterLow());
    for (BridgeComponent* c : m_components)
        if (c)
            c->Sync();
    CycleStats::Stop(m_timing, CycleCounterLow());
}

void RenderBridge::UpdateComponents(std::uint32_t argument)
{
    std::uint32_t arg = argument;
    for (BridgeComponent* c : m_components)
        if (c)
            c->Update(&arg);
}

void RenderBridge::OnGameTick(GameTickEvent* event)
{
    m_clock.snapshotMs = event->current;
}

void RenderBridge::OnRenderTick(RenderTickEvent* event)
{
    m_clock.renderMs = event->current;
}
