// The least form of the character renderer's and the power-ups' model instances.
//
// A ModelSlot requests its ".FPM" file by name and category; once the file has arrived it counts
// as loaded and gives the bounds of its model header (read through the bounded reader; a file
// whose header does not lie inside it stays unloaded). The skinned draw of a slot's meshes is not
// built yet, so the draw calls queue nothing.
#pragma once

#include "Common/AABox.h"
#include "Common/LightSet.h"
#include "Common/Matrix44.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

struct RenderCamera;

class ModelSlot final : public ResourceRequest
{
public:
    ModelSlot();
    ~ModelSlot() override;
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    bool Loaded() const { return m_loaded; }
    const AABox& Bounds() const { return m_bounds; }
    // Half the diagonal of the bounds; 0 until loaded.
    float Radius() const { return m_radius; }
    std::uint32_t ModelFlags() const { return m_flags; }
    std::int32_t ActorId() const { return m_actorId; }

    float hiSize = 0.5f;
    float lodSize = 0.25f;

private:
    friend void ModelSeam_Load(ModelSlot&, std::uint32_t, const char*, const char*, std::int32_t);
    friend void ModelSeam_Unload(ModelSlot&);
    void Forget();

    AABox m_bounds;
    float m_radius = 0.0f;
    std::uint32_t m_flags = 0;
    std::int32_t m_actorId = -1;
    bool m_active = false;
    bool m_loaded = false;
    char m_fileName[128] = {};
};

// Requests name + ".FPM" in the category (any earlier request of the slot released first).
void ModelSeam_Load(ModelSlot& slot, std::uint32_t flags, const char* name, const char* category,
                    std::int32_t actorId);
// Releases the request and forgets the model.
void ModelSeam_Unload(ModelSlot& slot);
// The skinned draw of a character's body with distance level of detail: lights null for the
// unlit form, centre null for the centre of the bounds; false (nothing queued) until the model
// renderer walks the meshes.
bool ModelSeam_DrawSkinned(const ModelSlot& slot, const Matrix44& base, const Matrix44& object,
                           const RenderCamera& camera, const LightSet* lights, std::uint32_t nodeCount,
                           const Matrix44* palette, const float* weights, const AABox& bounds,
                           const Vec4* centre, std::uint32_t flags);
// The mip-map bias of the slot's materials; the number of materials changed (0 until drawn).
int ModelSeam_ApplyMipBias(ModelSlot& slot, float bias);
