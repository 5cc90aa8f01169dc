// SkyRender: the `skyrender` component. It draws the stadium's "sky" model centred on the view's
// camera, unrotated and unlit, so the sky never comes closer.
#pragma once

#include "Common/RenderComponent.h"
#include "GameRender/Common/ModelRender.h"

class SkyRender final : public RenderComponent
{
public:
    static SkyRender& Get();

    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    ModelInstance& Instance() { return m_sky; }

private:
    SkyRender() = default;
    ModelInstance m_sky;
};
