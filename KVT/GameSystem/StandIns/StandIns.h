// Least stand-ins for the services of subsystems that have not landed yet. Each answers in a
// defined way and keeps what tests need to see; the owning subsystem replaces it through
// GameServices with no change to the core.
#pragma once

#include "Common/RenderComponent.h"
#include "Core/GameServices.h"

class IMemory;
struct GameTickEvent;
struct RenderTickEvent;
struct ResourceIdleEvent;

#include <cstdint>
#include <string>

class DepthOfFieldStandIn final : public DepthOfFieldService
{
public:
    void Set(bool on, float dist, float range) override
    {
        enable = on;
        focusDist = dist;
        focusRange = range;
    }
    void SetEnable(bool on) override { enable = on; }
    bool enable = false;
    float focusDist = 0.0f;
    float focusRange = 0.0f;
};

// Game render: keeps the RENDER heap and starts the texture and material managers and the scene
// on it; Start registers the card texture "kvtcard" in the "system" category and the background's
// and the card's materials; Update draws a frame through the queue: the region "fullscreen" over
// the back buffer, a background of the stand-in colour and the card 1:1 at pixels 16 to 143, then
// the region "overlay" (the back buffer as a 512 x 512 space, not cleared) with its components
// drawn into it. Once the loads are through, a card file that is missing or refused gets one line on
// standard error; the card then shows the placeholder and the run goes on.
//
// The components "velt", "debugrender" and "console" are given Init (RENDER, RENDER and SYSTEM
// heaps) in Init, Subscribe in Start, Unsubscribe in Stop and Shutdown before the managers close;
// every render step calls their Update with the render time, then, in the overlay, their Render
// with view 0 and identity matrices. A slot without a component is passed over.
struct EngineTexture;

class GameRenderStandIn final : public ISystem
{
public:
    static constexpr std::uint32_t kClearColour = 0xFF203050u;
    enum Component
    {
        kVelt,
        kDebugRender,
        kConsole,
        kComponents
    };
    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    EngineTexture* Card() const { return m_card; }
    // Puts a component into its slot (null empties it); takes effect at the next Init.
    void SetComponent(Component slot, RenderComponent* component) { m_components[slot] = component; }
    RenderComponent* GetComponent(Component slot) const { return m_components[slot]; }
    static const char* ComponentName(Component slot);

private:
    void OnResourcesIdle(ResourceIdleEvent* event);
    // The line for a card without its file's image, once; nothing while loads are in flight.
    void CheckCard();

    IMemory* m_heap = nullptr;
    EngineTexture* m_card = nullptr;
    bool m_cardChecked = true;
    bool m_idleSubscribed = false;
    std::int16_t m_background = -1;
    std::int16_t m_cardMaterial = -1;
    RenderComponent* m_components[kComponents] = {};
    bool m_started[kComponents] = {}; // given Init this run
};

// The render bridge: hands its bridge components the clock (the latest game tick's time as the
// snapshot stamp, the latest render tick's as the render time), gives them Init, Subscribe at
// start, and Sync once per render step, before game render draws.
class RenderBridgeStandIn final : public ISystem
{
public:
    static constexpr int kMaxComponents = 4;
    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    // Takes a component in (before Init); false when the table is full.
    bool AddComponent(BridgeComponent* component);
    // The blend factor between two snapshot headers at the latest render time.
    bool GetBlendFactor(bool allowExtrapolation, const BridgeSnapshot& older, const BridgeSnapshot& newer,
                        float& t) const
    {
        return m_clock.GetBlendFactor(allowExtrapolation, older, newer, t);
    }
    const BridgeClock& Clock() const { return m_clock; }
    // Back to no components and a zero clock (tests).
    void Reset();

private:
    void OnGameTick(GameTickEvent* event);
    void OnRenderTick(RenderTickEvent* event);

    BridgeClock m_clock;
    BridgeComponent* m_components[kMaxComponents] = {};
    int m_count = 0;
};

// An ISystem whose operations are empty, with a registration hook for Init.
class EmptySystem : public ISystem
{
public:
    void Init(std::int32_t, char**) override {}
    void Shutdown() override {}
    void Start() override {}
    void Stop() override {}
    void Update() override {}
};

// The stand-ins in use by InstallStandIns (tests read and reset them).
namespace StandIns
{
DepthOfFieldStandIn& DepthOfField();
GameRenderStandIn& GameRender();
RenderBridgeStandIn& RenderBridge();
// Forgets what every stand-in kept.
void Reset();
} // namespace StandIns
