// DofRender: depth of field, the "dof" component of the world pass. The camera is taken as a thin
// lens: from its focus distance, aperture number and the focal length of its field of view come
// the blur of the near plane and of a far reference distance, and from those up to three near and
// three far layers. Each layer is a quad filling the view at its depth, textured with a reduced
// copy of the frame ("DOF") and depth-tested to cover only what lies beyond it (far) or before it
// (near). Full-screen views only, and only while the camera's focus is on.
//
// The `DepthOfField` group's switches are written by other systems through Service(): the
// scheduler while it pauses and resumes, the cameras on a play reset.
#pragma once

#include "Common/RenderComponent.h"
#include "Core/GameServices.h"
#include "Platform/TextureManager.h"

#include <cstdint>

struct DofLayers
{
    float nearDistance[3] = {};
    float nearStrength[3] = {};
    float farDistance[3] = {};
    float farStrength[3] = {};
};

class DofRender final : public RenderComponent
{
public:
    static DofRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // Distances in metres (-1 for a layer that is off), strengths 0..128 before the focus-on scale.
    DofLayers ComputeLayers(const RenderCamera& camera) const;
    void DrawLayer(std::int16_t material, float distance, int strength);
    // A far layer's distance in metres from s, s - f and h (millimetres); -1 (off) when h - (s - f)
    // is 0 within 1e-6, where the layer would lie at infinity.
    static float FarDistance(float s, float lens, float h);
    // trunc(strength × 2 × on), clamped in floating point first (NaN gives 0).
    static int ScaledStrength(float strength, float on);

    // The service the scheduler and the cameras write the switches through.
    DepthOfFieldService& Service() { return m_service; }

    // The command variables.
    std::int32_t enable = 0;
    std::int32_t debug = 0;
    float focusDist = 6.0f;
    float focusRange = 1500.0f;
    float focusFactorOverride = 0.0f;

    static constexpr std::uint32_t kRecordFlags = 0x1FC20;
    static constexpr int kLayer = 40;

private:
    class Switches final : public DepthOfFieldService
    {
    public:
        explicit Switches(DofRender& owner) : m_owner(owner) {}
        void Set(bool on, float dist, float range) override
        {
            m_owner.enable = on ? 1 : 0;
            m_owner.focusDist = dist;
            m_owner.focusRange = range;
        }
        void SetEnable(bool on) override { m_owner.enable = on ? 1 : 0; }
        float FocusRange() override { return m_owner.focusRange; }
        void SetFocusRange(float range) override { m_owner.focusRange = range; }

    private:
        DofRender& m_owner;
    };

    DofRender() : m_service(*this) {}

    Switches m_service;
    TextureHandle m_texture = nullptr;
    std::int16_t m_far = -1;
    std::int16_t m_near = -1;
    bool m_registered = false;
};
