// The recording stand-in for the front-end renderer's outside calls.
#include "Platform/pc/CVELT_RenderServices.h"

#include "Platform/pc/PCScreen.h"

namespace
{

// Stands in for the real renderers: a draw call puts nothing on screen but is counted by kind, and
// its arguments are copied over that kind's previous record. The draw methods all go through
// Record, then fill in the fields their call carries. Counts add up across frames until Reset.
CVELT_RecordingRenderServices g_recording;

} // namespace

CVELT_RecordingRenderServices& CVELT_RecordingRenderServices::Get()
{
    return g_recording;
}

// The size of the current display mode, aspect 4/3, near 0.25, far 16383, scale 1, no offsets.
void CVELT_RecordingRenderServices::SetCameraDefaults(CVELT_RenderCamera& camera)
{
    // Starting from a fresh record also clears matrices, lights and flags the caller left in it.
    camera = CVELT_RenderCamera{};
    const host::GfxPresentParams& pp = PCScreen::PresentParams();
    // Only the size follows the display mode; aspect keeps its 4/3 default, so 1920 by 1080 still
    // gives 1.333.
    camera.width = static_cast<float>(pp.backBufferWidth);
    camera.height = static_cast<float>(pp.backBufferHeight);
}

// The reference points into last, so the next call of the same kind overwrites what it shows.
// kKinds is the array size, not a valid kind.
CVELT_RecordingRenderServices::Call& CVELT_RecordingRenderServices::Record(Kind kind, const void* object)
{
    ++calls[kind];
    last[kind] = Call{};
    // Only the address is kept, and the record does not own the object.
    last[kind].object = object;
    return last[kind];
}

void CVELT_RecordingRenderServices::DrawModel(CVELT_ModelInstance* instance, const Matrix44& world,
                                              const CVELT_RenderCamera& camera, std::uint32_t extraFlags)
{
    Call& c = Record(kModel, instance);
    c.world = world;
    c.camera = camera;
    c.extraFlags = extraFlags;
}

void CVELT_RecordingRenderServices::DrawModelLit(CVELT_ModelInstance* instance, const Matrix44& world,
                                                 const CVELT_RenderCamera& camera, const LightSet& lights,
                                                 std::uint32_t extraFlags)
{
    Call& c = Record(kModelLit, instance);
    c.world = world;
    c.camera = camera;
    c.lights = lights;
    c.extraFlags = extraFlags;
}

void CVELT_RecordingRenderServices::DrawCharacter(const float position[3], void* owner,
                                                  const LightSet& lights)
{
    Call& c = Record(kCharacter, owner);
    c.lights = lights;
    for (int i = 0; i < 3; ++i)
        c.position[i] = position[i];
}

void CVELT_RecordingRenderServices::DrawCharacterBody(void* character, const CVELT_RenderCamera& camera,
                                                      const LightSet& lights, std::uint32_t extraFlags)
{
    // World and position stay at identity and zero, as this call passes neither.
    Call& c = Record(kCharacterBody, character);
    c.camera = camera;
    c.lights = lights;
    c.extraFlags = extraFlags;
}

void CVELT_RecordingRenderServices::Reset()
{
    for (int k = 0; k < kKinds; ++k)
    {
        calls[k] = 0;
        last[k] = Call{};
    }
    // UpdateParticles counts outside calls, so the loop misses it.
    particleUpdates = 0;
}
