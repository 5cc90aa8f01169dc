// The payloads of the particle system's template entries: how a particle moves and is born
// (ParticleBehaviour), one emitter's settings (ParticleDescriptor) and a periodic modulation of
// colour or alpha (ParticleWaveform), with the defaults a block starts from. Durations are in
// seconds, angles in radians, colours packed with red in the low byte and alpha 0..128.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

struct ParticleHashEntry;

struct ParticleBehaviour
{
    enum Flags : std::uint32_t
    {
        kRotate = 1,
        kReverse = 2,
        kRadial = 4,
    };
    Vec4 accBase{}, accVariance{};
    Vec4 posBase{}, posVariance{};
    Vec4 velBase{}, velVariance{};
    Vec4 ringRadius{};
    Vec4 accClampMin{}, posClampMin{}, velClampMin{};
    Vec4 accClampMax{1000.0f, 1000.0f, 1000.0f, 0.0f};
    Vec4 posClampMax{1000.0f, 1000.0f, 1000.0f, 0.0f};
    Vec4 velClampMax{1000.0f, 1000.0f, 1000.0f, 0.0f};
    float velThresh = 0.0f;
    float alphaFadeIn = 0.0f;
    float alphaFadeOut = 1.0f;
    float sizeBase = 1.0f, sizeVariance = 0.0f;
    float sizeVelBase = 0.0f, sizeVelVariance = 0.0f;
    float sizeAccBase = 0.0f, sizeAccVariance = 0.0f;
    float sizeClampMin = 0.0f, sizeClampMax = 100.0f;
    float emissionRateBase = 1.0f / 24.0f, emissionRateVariance = 0.0f;
    float emissionRateClampMin = 0.0f;
    float emissionRateClampMax = 10.0f; // set from Screen.FxDetail when the entry is made
    float emissionRateVelScale = 0.0f;
    float lifeBase = 1.0f, lifeVariance = 0.0f;
    float lifeClampMin = 0.0f, lifeClampMax = 1.0f;
    float rotBase = 0.0f, rotVariance = 0.0f;
    float rotVelBase = 0.0f, rotVelVariance = 0.0f;
    float rotAccBase = 0.0f, rotAccVariance = 0.0f;
    float rotVelClamp = 0.0f, rotAccClamp = 0.0f;
    float scalerAdd = 0.0f, scalerMul = 1.0f, scalerClampMin = 0.0f, scalerClampMax = 1.0f;
    std::uint32_t flags = 0;
};

struct ParticleWaveform
{
    enum Type : std::uint32_t
    {
        kNone = 0,
        kNoise = 1,
        kSaw = 2,
        kSawInv = 3,
        kSquare = 4,
        kSin = 5,
        kTriangle = 6,
    };
    std::uint32_t type = kNone;
    float base = 0.0f;
    float phase = 0.0f; // cycles
    float freq = 1.0f;  // cycles per second of particle age
    float amp = 1.0f;   // kept; not used by the evaluation
    float clampMin = 0.0f, clampMax = 1.0f;

    // The modulation at a particle age in seconds.
    float Evaluate(float age) const;
};

struct ParticleDescriptor
{
    enum Flags : std::uint32_t
    {
        kLighting = 1,
        kIntensity = 2,
        kRepeat = 4,
        kCellRender = 8,
        kDynamicPlacement = 16,
        kIgnoreRot = 32,
    };
    ParticleHashEntry* behaviour = nullptr;     // a BEHAVIOUR entry
    ParticleHashEntry* material = nullptr;      // a MATERIAL entry
    ParticleHashEntry* waveformRgb = nullptr;   // a WAVEFORM entry
    ParticleHashEntry* waveformAlpha = nullptr; // a WAVEFORM entry
    ParticleHashEntry* locator = nullptr;       // a LOCATOR entry
    ParticleHashEntry* trigger = nullptr;       // a TRIGGER entry
    ParticleHashEntry* scaler = nullptr;        // a SCALER entry
    std::uint32_t rgba = 0x80808080u;
    std::uint32_t unlitRgba = 0x80808080u; // the colour before the stadium lights
    float pauseTime = 0.0f;
    float emitterLifeBase = 1.0f;
    float emitterLifeVariance = 0.0f;
    std::uint8_t emitterLifeInfinite = 1;
    float repeatTime = 0.0f; // 0 until set: DO_REPEAT without a period emits as without it
    std::int32_t priority = 0;
    float cellSize = 0.0f; // 0 until set: CELL_RENDER_FLAG without a size draws plain billboards
    std::uint32_t flags = 0;
    std::uint32_t litGeneration = 0; // the stadium lights' change count it was lit with (0: never)
};
