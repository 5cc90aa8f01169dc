// CVELT_ParticleSystem: the front end's 2D particles, 128 slots fed by up to 32 emitters.
//
// The particle objects of the layers register their emitters for the frame; the front-end render
// component then runs one update, which always advances one tick of 1/24 s: each emitter that is
// emitting wants trunc((rate + u × rate range) / 24) new particles, free slots are filled from the
// emitters in order, and every live particle moves, ages and is drawn as a rotated quad. A particle
// whose life runs out frees its slot without being drawn. Arithmetic is single precision in a fixed
// order; float-to-integer conversions give 0 for NaN and values outside the 32-bit range, so any
// emitter values give defined particles. Random numbers come from FrontendRandom.
#pragma once

#include "Platform/pc/CVELT_RenderServices.h"

#include <cstdint>

// One particle's quad: corners top-left, top-right, bottom-right, bottom-left (before rotation) in
// front-end units, the packed colour (1.0 = 128) and the vertex alpha (the packed alpha doubled,
// at most 255). Texture coordinates span the texture: 0 to 4096 in 4.12 fixed point.
struct CVELT_ParticleQuad
{
    float x[4] = {};
    float y[4] = {};
    std::uint32_t colour = 0;
    std::uint32_t vertexAlpha = 0;
};

// Where the quads go: the draw queue of the current render region, or a recording.
class CVELT_ParticleQueue
{
public:
    virtual void Quad(int slot, const CVELT_ParticleQuad& quad) = 0;

protected:
    ~CVELT_ParticleQueue() = default;
};

namespace CVELT_ParticleSystem
{

constexpr float kTick = 1.0f / 24.0f;

// Adds an emitter for this frame; false when 32 are registered.
bool Register(CVELT_ParticleState& state, const CVELT_ParticleEmitter* emitter);
// The frame's update; the emitter list is empty afterwards.
void Update(CVELT_ParticleState& state, CVELT_ParticleQueue& queue);
// Frees the particles of an emitter that goes away (its particles would otherwise read it).
void Forget(CVELT_ParticleState& state, const CVELT_ParticleEmitter* emitter);

void Spawn(CVELT_Particle& p, const CVELT_ParticleEmitter& e);
// Ages, moves and draws a live particle; frees it when its life had run out.
void Step(int slot, CVELT_Particle& p, CVELT_ParticleQueue& queue);
void DrawParticle(int slot, const CVELT_Particle& p, CVELT_ParticleQueue& queue);

// trunc(v), or 0 for NaN and values outside the 32-bit range.
std::int32_t ToTicks(float v);

} // namespace CVELT_ParticleSystem
