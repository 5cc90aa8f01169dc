#include "Frontend/FrontendRenderServices.h"

namespace
{
CVELT_RecordingRenderServices& Recording()
{
    return CVELT_RecordingRenderServices::Get();
}
} // namespace

FrontendRenderServices& FrontendRenderServices::Get()
{
    static FrontendRenderServices services;
    return services;
}

void FrontendRenderServices::UpdateParticles(CVELT_ParticleState& state, std::uint64_t)
{
    ++m_updates;
    CVELT_ParticleSystem::Update(state, m_queue);
}

bool FrontendRenderServices::HasFont(std::uint32_t fontId)
{
    return Recording().HasFont(fontId);
}

void FrontendRenderServices::DrawText(std::uint32_t fontId, MaterialHandle material, int x, int y, float z,
                                      std::uint32_t packedColour, const char16_t* chars, int count)
{
    Recording().DrawText(fontId, material, x, y, z, packedColour, chars, count);
}

void FrontendRenderServices::SetCameraDefaults(CVELT_RenderCamera& camera)
{
    Recording().SetCameraDefaults(camera);
}

void FrontendRenderServices::CopyCamera(CVELT_RenderCamera& to, const CVELT_RenderCamera& from)
{
    Recording().CopyCamera(to, from);
}

void FrontendRenderServices::DrawModel(CVELT_ModelInstance* instance, const Matrix44& world,
                                       const CVELT_RenderCamera& camera, std::uint32_t extraFlags)
{
    Recording().DrawModel(instance, world, camera, extraFlags);
}

void FrontendRenderServices::DrawModelLit(CVELT_ModelInstance* instance, const Matrix44& world,
                                          const CVELT_RenderCamera& camera, const LightSet& lights,
                                          std::uint32_t extraFlags)
{
    Recording().DrawModelLit(instance, world, camera, lights, extraFlags);
}

void FrontendRenderServices::DrawCharacter(const float position[3], void* owner, const LightSet& lights)
{
    Recording().DrawCharacter(position, owner, lights);
}

void FrontendRenderServices::DrawCharacterBody(void* character, const CVELT_RenderCamera& camera,
                                               const LightSet& lights, std::uint32_t extraFlags)
{
    Recording().DrawCharacterBody(character, camera, lights, extraFlags);
}
