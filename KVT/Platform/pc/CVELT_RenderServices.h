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

// The front end's particles, updated by the kit at the start of every front-end render.
struct CVELT_Particle
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float age = 0.0f; // seconds; below 0 the particle is free
};

struct CVELT_ParticleState
{
    static constexpr int kEmitters = 32;
    static constexpr int kParticles = 128;
    void* emitters[kEmitters] = {};
    int emitterCount = 0;
    CVELT_Particle particles[kParticles];
};

class CVELT_RenderServices
{
public:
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
