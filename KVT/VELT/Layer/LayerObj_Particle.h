// CVELT_LayerObj_Particle ('PTCL'): an emitter of the front-end particles, registered with the
// particle system each time it is drawn.
#pragma once

#include "Platform/pc/CVELT_RenderServices.h"
#include "VELT/Layer/CVELT_LayerObj.h"

class CVELT_LayerObj_Particle final : public CVELT_LayerObj
{
public:
    ~CVELT_LayerObj_Particle() override;
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t ReleaseResources() override;
    std::uint32_t GetType() const override { return layerobj::Tag("PTCL"); }

    CVELT_ParticleEmitter emitter;
    std::uint32_t targetId = 0;
    CVELT_LayerObj* target = nullptr;
    bool resolveTarget = false;
};
