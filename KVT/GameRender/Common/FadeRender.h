// FadeRender ("fade", overlay pass): darkens the view to black and back. FadeEvent asks for a
// fade in a direction over a duration; each Update moves the level (0 black, 1 clear) and each
// Render over the full-screen view queues a black screen quad whose opacity follows the level,
// on material layer 88, or 56 while the game is paused.
//
// VolFogRender ("volumetric_fog", world pass) only registers VolFog.Enable and draws nothing.
#pragma once

#include "Common/RenderComponent.h"

#include <cstdint>

struct FadeEvent;
struct PauseEvent;

class FadeRender final : public RenderComponent
{
public:
    static FadeRender& Get();
    // The DataStore field that suppresses the fade while present and not 0.
    static constexpr std::uint32_t kSuppressField = 0x7DA5B162u;
    static constexpr int kPlayLayer = 88;
    static constexpr int kPauseLayer = 56;
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    void OnFade(FadeEvent* event);
    void OnPause(PauseEvent* event);

    float Level() const { return m_state.level; }
    float Rate() const { return m_state.rate; }
    bool Paused() const { return m_state.paused != 0; }
    std::int16_t PlayMaterial() const { return m_playMaterial; }
    std::int16_t PauseMaterial() const { return m_pauseMaterial; }

private:
    struct State
    {
        std::uint64_t lastTime = 0;
        float level = 0.0f;
        float rate = 0.0f;     // level per second; 0 when still
        float lastStep = 1.0f; // seconds
        std::uint8_t paused = 0;
        std::uint8_t clockStarted = 0; // set by the first Update
    };
    State m_state;
    std::int16_t m_playMaterial = -1;
    std::int16_t m_pauseMaterial = -1;
};

class VolFogRender final : public RenderComponent
{
public:
    static VolFogRender& Get();
    void Init(IMemory* heap) override;
    int Enable() const { return m_enable; }

private:
    std::int32_t m_enable = 0;
};
