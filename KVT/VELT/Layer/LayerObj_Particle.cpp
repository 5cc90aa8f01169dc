/*
 * Places one emitter and registers it with the particle system at each draw, and withdraws it on
 * release or destruction. The system is handed the address of a member, so the withdrawal has to
 * come before the object's memory goes.
 */
#include "VELT/Layer/LayerObj_Particle.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_ParticleSystem.h"

CVELT_LayerObj_Particle::~CVELT_LayerObj_Particle()
{
    CVELT_LayerObj_Particle::ReleaseResources();
}

std::uint32_t CVELT_LayerObj_Particle::Draw(const CVELT_DrawState& state)
{
    if (resolveTarget)
    {
        // Looked up once per request; with no target found the emitter follows the drawn position.
        target = layer ? layer->FindObjectById(targetId) : nullptr;
        resolveTarget = false;
    }
    emitter.x = target ? target->absolute[0] : state.position[0];
    emitter.y = target ? target->absolute[1] : state.position[1];
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    if (manager && manager->particles)
        CVELT_ParticleSystem::Register(*manager->particles, &emitter);
    return 0;
}

std::uint32_t CVELT_LayerObj_Particle::ReleaseResources()
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    if (manager && manager->particles)
        CVELT_ParticleSystem::Forget(*manager->particles, &emitter);
    return 0;
}
