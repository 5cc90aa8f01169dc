/*
 * Simulates and draws a fixed array of particles, one tick per Update. Emitters are registered
 * first; Update then rolls how many particles each wants, and a single pass over the slots steps
 * live particles and spawns into free ones. The emitter list is emptied at the end, so emitters
 * must register again for the next update. Live particles keep a pointer to their emitter and read
 * it at every step, so Forget must run before an emitter is destroyed.
 */
#include "VELT/CVELT_ParticleSystem.h"

#include "Common/Colour.h"
#include "VELT/FrontendRandom.h"

#include <cmath>

namespace
{

int NextEmitter(const CVELT_ParticleState& state, int after)
{
    for (int i = after + 1; i < state.emitterCount; ++i)
        if (state.emitters[i] && state.emitters[i]->pending > 0)
            return i;
    return -1;
}

} // namespace

// The negated test also catches NaN, for which both comparisons are false.
std::int32_t CVELT_ParticleSystem::ToTicks(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return static_cast<std::int32_t>(v);
}

// Registering an emitter twice adds no particles: both entries share one pending count, and the
// second roll replaces the first.
bool CVELT_ParticleSystem::Register(CVELT_ParticleState& state, const CVELT_ParticleEmitter* emitter)
{
    if (!emitter || state.emitterCount < 0 || state.emitterCount >= CVELT_ParticleState::kEmitters)
        return false;
    state.emitters[state.emitterCount++] = emitter;
    return true;
}

void CVELT_ParticleSystem::Forget(CVELT_ParticleState& state, const CVELT_ParticleEmitter* emitter)
{
    // Entries are nulled, not closed up, so the count and the order of the others stand; readers
    // skip null.
    for (CVELT_Particle& p : state.particles)
        if (p.emitter == emitter)
            p = CVELT_Particle{};
    for (int i = 0; i < state.emitterCount && i < CVELT_ParticleState::kEmitters; ++i)
        if (state.emitters[i] == emitter)
            state.emitters[i] = nullptr;
}

void CVELT_ParticleSystem::Update(CVELT_ParticleState& state, CVELT_ParticleQueue& queue)
{
    if (state.emitterCount < 0 || state.emitterCount > CVELT_ParticleState::kEmitters)
        state.emitterCount = 0;
    for (int i = 0; i < state.emitterCount; ++i)
    {
        const CVELT_ParticleEmitter* e = state.emitters[i];
        if (!e)
            continue;
        if (e->emitting)
        {
            const float u = FrontendRandom::Unit();
            // The fraction is not carried over: base 48, range 24 and u 0.5 give 60 / 24 = 2.5, so
            // 2 particles.
            const std::int32_t n = ToTicks((e->rateBase + u * e->rateRange) / 24.0f);
            e->pending = n < 0 ? 0 : n;
        }
        else
            e->pending = 0;
    }
    int current = NextEmitter(state, -1);
    for (int slot = 0; slot < CVELT_ParticleState::kParticles; ++slot)
    {
        CVELT_Particle& p = state.particles[slot];
        if (p.emitter)
        {
            Step(slot, p, queue);
            continue;
        }
        if (current < 0)
            continue;
        const CVELT_ParticleEmitter* e = state.emitters[current];
        // With 2 and 3 pending, the first two free slots go to the first emitter and the next
        // three to the second. Requests left when the slots run out are not saved up.
        if (--e->pending == 0)
            current = NextEmitter(state, current);
        Spawn(p, *e);
        // A new particle moves and is drawn in the update that spawns it.
        Step(slot, p, queue);
    }
    state.emitterCount = 0;
}

// Each random draw has its own statement, which fixes the order in which the shared sequence is
// used; reordering them changes every later value.
void CVELT_ParticleSystem::Spawn(CVELT_Particle& p, const CVELT_ParticleEmitter& e)
{
    p.emitter = &e;
    const float u0 = FrontendRandom::Unit();
    // Life 2 with range 1 and u0 0.75 gives 2.25 s, or 54 ticks; solid 0.5 then makes the last 27
    // ticks fade.
    p.life = ToTicks((e.lifeBase + (u0 - 0.5f) * e.lifeRange) * 24.0f);
    p.fadeTicks = ToTicks((1.0f - e.solid) * static_cast<float>(p.life));
    p.x = e.x;
    p.y = e.y;
    const float u1 = FrontendRandom::Unit();
    float dx = e.directionX + (2.0f * u1 - 1.0f) * e.spread;
    const float u2 = FrontendRandom::Unit();
    float dy = e.directionY + (2.0f * u2 - 1.0f) * e.spread;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A near-zero direction is left unscaled, which avoids dividing by zero and leaves the
    // particle almost still.
    if (length > 0.001f)
    {
        dx = dx / length;
        dy = dy / length;
    }
    const float u3 = FrontendRandom::Unit();
    const float speed = e.speedBase + (u3 - 0.5f) * e.speedRange;
    p.vx = dx * speed;
    p.vy = dy * speed;
    const float u4 = FrontendRandom::Unit();
    p.rotation = (u4 - 0.5f) * 6.28318530718f;
    const float u5 = FrontendRandom::Unit();
    p.spin = e.spinBase + (u5 - 0.5f) * e.spinRange;
    const float u6 = FrontendRandom::Unit();
    p.size = e.sizeBase + (u6 - 0.5f) * e.sizeRange;
}

void CVELT_ParticleSystem::Step(int slot, CVELT_Particle& p, CVELT_ParticleQueue& queue)
{
    // Life is tested before it drops, so a life of 54 is drawn 54 times, the last with life 0. A
    // particle spawned with no life is freed here undrawn.
    if (p.life <= 0)
    {
        p = CVELT_Particle{};
        return;
    }
    --p.life;
    const CVELT_ParticleEmitter& e = *p.emitter;
    p.vx = p.vx + e.accelerationX * kTick;
    p.vy = p.vy + e.accelerationY * kTick;
    // Drag is a factor per tick, not per second: -0.1 keeps 90% of the velocity, and a positive
    // value speeds the particle up.
    p.vx = p.vx * (1.0f + e.drag);
    p.vy = p.vy * (1.0f + e.drag);
    p.x = p.x + p.vx * kTick;
    p.y = p.y + p.vy * kTick;
    p.rotation = p.rotation + p.spin * kTick;
    p.size = p.size + e.sizeGrowth * kTick;
    DrawParticle(slot, p, queue);
}

void CVELT_ParticleSystem::DrawParticle(int slot, const CVELT_Particle& p, CVELT_ParticleQueue& queue)
{
    const CVELT_ParticleEmitter& e = *p.emitter;
    // fadeTicks is above life here, so never 0.
    const float alpha =
        p.life < p.fadeTicks ? static_cast<float>(p.life) / static_cast<float>(p.fadeTicks) : 1.0f;
    CVELT_ParticleQuad q;
    q.colour = PackColour(e.red, e.green, e.blue, alpha);
    const std::uint32_t a = (q.colour >> 24) * 2;
    q.vertexAlpha = a > 255 ? 255 : a;
    // The negated angle turns the quad counterclockwise when y grows downwards: a quarter turn
    // takes the top-left corner to the bottom-left.
    const float c = std::cos(-p.rotation);
    const float s = std::sin(-p.rotation);
    const float cx[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    const float cy[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        const float x = cx[i] * p.size;
        const float y = cy[i] * p.size;
        q.x[i] = x * c - y * s + p.x;
        q.y[i] = x * s + y * c + p.y;
    }
    queue.Quad(slot, q);
}
