// CVELT_RenderServices: what the front-end renderer calls outside the platform.
//
// The kit's particle update and font list, the game's model and character renderers and the
// renderers' camera record belong to subsystems above this one, so the renderer reaches them
// through this interface. Until their owners land, CVELT_RecordingRenderServices answers: no
// fonts, no particles, and every model and character draw kept as a record for tests to read.
#pragma once

#include "Common/LightSet.h"
#include "Common/Matrix44.h"

#include <cstdint>

using MaterialHandle = std::int16_t;
struct CVELT_ModelInstance;

// The renderers' camera record.
struct CVELT_RenderCamera
{
    Matrix44 view = Matrix44_Identity();
    Matrix44 projection = Matrix44_Identity();
    Matrix44 viewProjection = Matrix44_Identity();
    LightSet lights{};
    float width = 0.0f, height = 0.0f;
    float aspect = 4.0f / 3.0f;
    float zNear = 0.25f, zFar = 16383.0f;
    float scale = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    std::uint32_t flags = 0;
};

// An emitter of front-end particles, as a particle object of a layer holds it: where and what it
// emits. Rates are particles per second, lives seconds, speeds units per second. The update writes
// pending, the particles still to spawn this frame.
struct CVELT_ParticleEmitter
{
    std::uint8_t emitting = 1; // non-zero to emit
    float x = 0.0f, y = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f; // 1.0 = full
    float rateBase = 0.0f, rateRange = 0.0f;
    float lifeBase = 0.0f, lifeRange = 0.0f;
    float solid = 0.0f; // the part of the life at full opacity
    float sizeBase = 0.0f, sizeRange = 0.0f, sizeGrowth = 0.0f;
    float speedBase = 0.0f, speedRange = 0.0f;
    float spinBase = 0.0f, spinRange = 0.0f;
    float directionX = 0.0f, directionY = 0.0f, spread = 0.0f;
    float drag = 0.0f;
    float accelerationX = 0.0f, accelerationY = 0.0f;
    mutable std::int32_t pending = 0;
};

// One particle; the slot is free while emitter is null.
struct CVELT_Particle
{
    const CVELT_ParticleEmitter* emitter = nullptr;
    std::int32_t life = 0;      // ticks left
    std::int32_t fadeTicks = 0; // it fades over its last fadeTicks ticks
    float x = 0.0f, y = 0.0f;   // front-end screen units
    float vx = 0.0f, vy = 0.0f; // per second
    float rotation = 0.0f;      // radians
    float spin = 0.0f;          // radians per second
    float size = 0.0f;          // edge length
};

// The front end's particles, updated by the kit at the start of every front-end render after the
// particle objects registered their emitters for the frame.
struct CVELT_ParticleState
{
    static constexpr int kEmitters = 32;
    static constexpr int kParticles = 128;
    int emitterCount = 0;
    const CVELT_ParticleEmitter* emitters[kEmitters] = {};
    CVELT_Particle particles[kParticles];
};

class CVELT_RenderServices
{
public:
    // The render component's Subscribe and Unsubscribe, between which the material and texture
    // managers are up: services that draw with materials of their own register and release them here.
    virtual void Start() {}
    virtual void Stop() {}

    // The kit's particle update: emits and moves the front end's particles.
    virtual void UpdateParticles(CVELT_ParticleState& state, std::uint64_t timeMs) = 0;

    // Whether the kit's font list holds a font with this id.
    virtual bool HasFont(std::uint32_t fontId) = 0;
    // Draws count UTF-16 characters through that font with its material set to material, at whole
    // units x, y, depth z, scale 1.0 by 1.0, in the packed colour (red low, 1.0 = 128).
    virtual void DrawText(std::uint32_t fontId, MaterialHandle material, int x, int y, float z,
                          std::uint32_t packedColour, const char16_t* chars, int count) = 0;

    // RenderCamera::SetDefaults and RenderCamera::Copy.
    virtual void SetCameraDefaults(CVELT_RenderCamera& camera) = 0;
    virtual void CopyCamera(CVELT_RenderCamera& to, const CVELT_RenderCamera& from) = 0;

    // ModelRender::DrawModel and DrawModelLit: every mesh queued with extraFlags ORed in.
    virtual void DrawModel(CVELT_ModelInstance* instance, const Matrix44& world,
                           const CVELT_RenderCamera& camera, std::uint32_t extraFlags) = 0;
    virtual void DrawModelLit(CVELT_ModelInstance* instance, const Matrix44& world,
                              const CVELT_RenderCamera& camera, const LightSet& lights,
                              std::uint32_t extraFlags) = 0;

    // CharacterAnimationRender::DrawCharacter (through the front end's character renderer) and
    // DrawCharacterBody (the skinned body alone).
    virtual void DrawCharacter(const float position[3], void* owner, const LightSet& lights) = 0;
    virtual void DrawCharacterBody(void* character, const CVELT_RenderCamera& camera, const LightSet& lights,
                                   std::uint32_t extraFlags) = 0;

protected:
    ~CVELT_RenderServices() = default;
};

// The stand-in: no fonts, no particles; model and character draws are counted and the last of
// each kind kept.
class CVELT_RecordingRenderServices final : public CVELT_RenderServices
{
public:
    enum Kind
    {
        kModel,
        kModelLit,
        kCharacter,
        kCharacterBody,
        kKinds
    };
    struct Call
    {
        const void* object = nullptr; // the instance, owner or character
        Matrix44 world = Matrix44_Identity();
        CVELT_RenderCamera camera;
        LightSet lights{};
        float position[3] = {};
        std::uint32_t extraFlags = 0;
    };

    static CVELT_RecordingRenderServices& Get();

    void UpdateParticles(CVELT_ParticleState&, std::uint64_t) override { ++particleUpdates; }
    bool HasFont(std::uint32_t) override { return false; }
    void DrawText(std::uint32_t, MaterialHandle, int, int, float, std::uint32_t, const char16_t*,
                  int) override
    {
    }
    void SetCameraDefaults(CVELT_RenderCamera& camera) override;
    void CopyCamera(CVELT_RenderCamera& to, const CVELT_RenderCamera& from) override { to = from; }
    void DrawModel(CVELT_ModelInstance* instance, const Matrix44& world, const CVELT_RenderCamera& camera,
                   std::uint32_t extraFlags) override;
    void DrawModelLit(CVELT_ModelInstance* instance, const Matrix44& world, const CVELT_RenderCamera& camera,
                      const LightSet& lights, std::uint32_t extraFlags) override;
    void DrawCharacter(const float position[3], void* owner, const LightSet& lights) override;
    void DrawCharacterBody(void* character, const CVELT_RenderCamera& camera, const LightSet& lights,
                           std::uint32_t extraFlags) override;

    // Forgets every record.
    void Reset();

    int calls[kKinds] = {};
    Call last[kKinds];
    int particleUpdates = 0;

private:
    // Counts a call of the kind and starts its record anew.
    Call& Record(Kind kind, const void* object);
};
