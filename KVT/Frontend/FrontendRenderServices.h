// FrontendRenderServices: the game's services of the front-end render component. Each rendered
// frame it runs the particle system on the component's particle state (one tick, whatever the
// frame rate); every other call goes to the recording services until its owner lands. The quads go
// to a queue that counts them: drawing them into the render region comes with the layers that
// register emitters.
#pragma once

#include "Platform/pc/CVELT_RenderServices.h"
#include "VELT/CVELT_ParticleSystem.h"

#include <cstdint>

class FrontendRenderServices final : public CVELT_RenderServices
{
public:
    static FrontendRenderServices& Get();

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

    // Particle updates run and quads queued so far.
    std::uint64_t Updates() const { return m_updates; }
    std::uint64_t Quads() const { return m_queue.quads; }

private:
    struct CountingQueue final : CVELT_ParticleQueue
    {
        void Quad(int, const CVELT_ParticleQuad&) override { ++quads; }
        std::uint64_t quads = 0;
    };

    CountingQueue m_queue;
    std::uint64_t m_updates = 0;
};
