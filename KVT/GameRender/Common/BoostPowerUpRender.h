// BoostPowerUpRender: the "power_ups" component. Each boost power-up of a match shows as a swarm of
// sparks: while it is active sparks are born on a ring about it and fly into its centre; when it
// stops being active (picked up) its sparks are flung outwards and age out. The sparks are
// camera-facing sprites in the material "flare2", tinted by the power-up's kind and fading over
// their 0.75 s life. The pool of 512 sparks is fixed and persists across matches.
//
// The component registers the event type the render bridge publishes the power-ups on.
#pragma once

#include "Common/RenderComponent.h"
#include "EventSystem/RenderStateEvents.h"
#include "GameRender/Common/ModelRender.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"

#include <cstdint>

class BoostPowerUpRender final : public RenderComponent
{
public:
    static constexpr int kPowerUps = PowerUpRenderStateEvent::kPowerUps;
    static constexpr int kMaxSparks = 512;
    static constexpr int kMaxEmission = 20;
    static constexpr float kLife = 0.75f;
    static constexpr float kRing = 0.5f;
    static constexpr float kJitter = 0.02f;
    static constexpr float kRate = 250.0f;
    static constexpr float kSize = 0.2f;
    static constexpr float kBurstPush = 2.0f;
    static constexpr float kBurstFactor = 25.0f;
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;

    struct SparkMotion
    {
        Vec4 velocity;
        float age = 0.0f;
        std::int32_t owner = 0;
        std::int32_t colourIndex = 0;
    };

    static BoostPowerUpRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    int SparkCount() const { return m_count; }
    // Sparks owned by power-up i.
    int SparksOf(int owner) const;
    const SparkMotion& Motion(int i) const { return m_motion[i]; }
    const BillboardPoint& Sprite(int i) const { return m_sprites[i]; }
    // Tests and benchmarks: place a spark directly (false when the pool is full).
    bool AddSpark(const Vec4& position, const Vec4& velocity, float age, int owner, int colourIndex);
    void ClearSparks() { m_count = 0; }
    const PowerUpRenderRecord& Record(int i) const { return m_records[i]; }
    const ModelInstance& Pickup() const { return m_pickup; }

    // Seconds of a u64 millisecond count, from its two 32-bit words.
    static double TimeMsToSeconds(const std::uint64_t* timeMs);

private:
    BoostPowerUpRender() = default;
    void OnPowerUps(PowerUpRenderStateEvent* event);
    void Emit(int index, int count);
    void Burst(int index);

    PowerUpRenderRecord m_records[kPowerUps];
    std::uint8_t m_wasActive[kPowerUps] = {};
    double m_lastEmission[kPowerUps] = {};
    SparkMotion m_motion[kMaxSparks];
    BillboardPoint m_sprites[kMaxSparks] = {};
    int m_count = 0;
    double m_previous = 0.0;
    double m_dt = 0.0;
    float m_colours[6][3] = {};
    TextureHandle m_texture = nullptr;
    std::int16_t m_material = -1;
    ModelInstance m_pickup; // loaded while subscribed; not drawn here
};
