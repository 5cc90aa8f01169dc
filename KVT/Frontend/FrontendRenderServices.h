// FrontendRenderServices: the game's services of the front-end render component. Each rendered
// frame it runs the particle system on the component's particle state (one tick, whatever the
// frame rate) and queues every particle's quad in screen space on the current render region, under
// one untextured, alpha-blended material registered between Start and Stop; text goes through the
// front-end manager's fonts; every other call goes to the recording services until its owner lands.
#pragma once

#include "Platform/pc/CVELT_RenderServices.h"
#include "VELT/CVELT_ParticleSystem.h"

#include <cstdint>

class FrontendRenderServices final : public CVELT_RenderServices
{
public:
    static FrontendRenderServices& Get();

    void Start() override;
    void Stop() override;
    void UpdateParticles(CVELT_ParticleState& state, std::uint64_t timeMs) override;
    bool HasFont(std::uint32_t fontId) override;
    void DrawText(std::uint32_t fontId, MaterialHandle material, int x, int y, float z,
                  std::uint32_t packedColour, const char16_t* chars, int count) override;
    void SetCameraDefaults(CVELT_RenderCamera& camera) override;
    void CopyCamera(CVELT_RenderCamera& to, const CVELT_RenderCamera& from) override;
    void DrawModel(CVELT_ModelInstance* instance, const Matrix44& world, const CVELT_RenderCamera& camera,
                   std::uint32_t extraFlags) override;
    void DrawModelLit(CVELT_ModelInstance* instance, const Matrix44& world, const CVELT_RenderCamera& camera,
                      const LightSet& lights, std::uint32_t extraFlags) override;
    void DrawCharacter(const float position[3], void* owner, const LightSet& lights) override;
    void DrawCharacterBody(void* character, const CVELT_RenderCamera& camera, const LightSet& lights,
                           std::uint32_t extraFlags) override;

    // Particle updates run and quads handed over so far.
    std::uint64_t Updates() const { return m_updates; }
    std::uint64_t Quads() const { return m_queue.quads; }
    // The particles' material (-1 outside Start and Stop).
    MaterialHandle ParticleMaterial() const { return m_queue.material; }

    static constexpr int kParticleLayer = 30;

private:
    // Builds each quad and queues it inside a frame; counts every quad it is handed.
    struct DrawQueue final : CVELT_ParticleQueue
    {
        void Quad(int slot, const CVELT_ParticleQuad& quad) override;
        std::uint64_t quads = 0;
        MaterialHandle material = -1;
    };

    DrawQueue m_queue;
    std::uint64_t m_updates = 0;
};
