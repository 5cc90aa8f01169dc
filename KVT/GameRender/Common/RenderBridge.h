// RenderBridge: the update-to-render bridge. Its nine components keep the last two game-tick
// copies (snapshots) of every bridged record; once per rendered frame each blends its copies to
// the render time and raises the render-state events (EventSystem/RenderStateEvents.h).
//
// The bridge owns one BridgeClock (the latest game tick's time stamps a copy, the latest render
// tick's time is what blends refer to) and hands it to each component. All storage is static:
// fixed snapshot pairs per record, no allocation per tick or per frame.
#pragma once

#include "Common/RenderComponent.h"
#include "Core/CycleStats.h"
#include "Core/ISystem.h"

struct GameTickEvent;
struct RenderTickEvent;

class RenderBridge final : public ISystem
{
public:
    static constexpr int kComponents = 9; // slots 1 to 9

    static RenderBridge& Get();

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override;
    void Stop() override;
    // Sync of components 1 to 9 in order.
    void Update() override;
    // Update of every component with one argument; nothing calls it.
    virtual void UpdateComponents(std::uint32_t argument);

    // The component of a slot 1..9; null outside.
    BridgeComponent* Component(int slot) const;
    const BridgeClock& Clock() const { return m_clock; }
    const CycleStats& Timing() const { return m_timing; }

private:
    RenderBridge() = default;
    void OnGameTick(GameTickEvent* event);
    void OnRenderTick(RenderTickEvent* event);

    BridgeClock m_clock;
    BridgeComponent* m_components[kComponents] = {};
    CycleStats m_timing; // "BRIDGE"
    bool m_subscribed = false;
};
