// LensFlareRender: the `flare` component. While the camera looks within 45 degrees of the sun (the
// stadium set's first direction, its height scaled by LensFlareRender.Height) it draws a sun disc
// 1500 units away and two flare sprites on the line from just in front of the camera towards it,
// fading in and out over two seconds.
#pragma once

#include "Common/RenderComponent.h"
#include "Platform/MaterialManager.h"

#include <cstdint>

class LensFlareRender final : public RenderComponent
{
public:
    static LensFlareRender& Get();

    void Subscribe() override;
    void Unsubscribe() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // What the last Render found: whether it got past the detail check (then the cosine and the
    // fade time), and whether it got past the view threshold (then the three alphas).
    struct Report
    {
        bool looked = false;
        float d = 0.0f;
        float fade = 0.0f;
        bool drew = false;
        std::uint32_t alphas[3] = {};
    };
    const Report& LastReport() const { return m_report; }
    void ClearReport() { m_report = Report{}; }
    // The element's alpha: the view factor times its growth, the intensity and 192, clamped to
    // 0..96 in floating point (NaN 0) before truncation.
    static std::uint32_t Alpha(float d, float growth, float intensity);

private:
    LensFlareRender() = default;
    void ReleaseMaterials();

    TextureHandle m_textures[4] = {};
    MaterialHandle m_materials[4] = {-1, -1, -1, -1};
    float m_fade = 0.0f;
    float m_previous = 0.0f;
    float m_intensity = 0.5f;
    float m_height = 1.0f;
    Report m_report;
};
