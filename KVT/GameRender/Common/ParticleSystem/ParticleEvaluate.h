// Particle evaluation: a particle keeps only its birth time (and, for some emitters, its birth
// frame); its position, rotation, size and colour at any moment are computed afresh from the birth
// time, the behaviour, the descriptor and a random sequence seeded from the birth time and the
// particle's slot.
#pragma once

#include "GameRender/Common/ParticleSystem/ParticleTemplates.h"
#include "Platform/pc/Scene.h"

#include <cstdint>

struct Matrix44;

// What the evaluation gives one particle: the billboard record the drawer takes (world position,
// packed colour, rotation, size as the half-size, and 1.0 in the last word).
using ParticleState = BillboardPoint;

// The linear congruential sequence of the particle system: x = x·69069 + 41, a draw is the low
// 16 bits of the state after the step over 65535, so it lies in [0, 1].
struct ParticleRandom
{
    std::uint32_t state = 0;
    float Draw()
    {
        state = state * 69069u + 41u;
        return static_cast<float>(state & 0xFFFF) / 65535.0f;
    }
    // The draw that Draw would give, without stepping.
    float Peek() const { return static_cast<float>((state * 69069u + 41u) & 0xFFFF) / 65535.0f; }
};

// The six waveform tables of 512 entries (index 0 the NOISE table ... 5 TRIANGLE), built once.
const float* ParticleWaveformTable(std::uint32_t type);

// A particle's age in seconds at now: the signed 32-bit difference of the low words, / 1000.
float ParticleAge(std::uint64_t now, std::uint64_t birth);

// Evaluates the particle born at birth, with the sequence seeded by seed, at now, in the frame
// (rows x, y, z axis and position). waveformRgb and waveformAlpha may be null. False when the
// particle is not alive (state untouched).
bool ParticleEvaluate(ParticleState& state, std::uint64_t now, std::uint64_t birth, std::uint32_t seed,
                      const ParticleBehaviour& behaviour, const ParticleDescriptor& descriptor,
                      const ParticleWaveform* waveformRgb, const ParticleWaveform* waveformAlpha,
                      const Matrix44& frame);
