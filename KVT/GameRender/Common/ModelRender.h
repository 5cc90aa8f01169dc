// ModelRender: model instances and their drawing. Every renderer of a static ".FPM" model holds a
// ModelInstance: LoadModel requests the file; when it arrives the instance measures the model's
// image (ModelFileTypes) and acquires one groper handle per model material; DrawModel and its
// coloured and lit forms pick each group's level of detail, cull each primitive against the
// current region's view and queue the visible ones through the groper draw paths.
//
// The model flags given to LoadModel are the model's draw-layer base: a material draws in layer
// flags + its own layer offset. Instances are embedded by value in their renderers; the file stays
// the resource manager's. Main thread only.
#pragma once

#include "Common/AABox.h"
#include "Common/LightSet.h"
#include "Common/Matrix44.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

struct ModelImage;
struct ModelImageMaterial;
struct RenderCamera;
class IMemory;
class ModelInstance;

// The instance's file request: it hands arrivals and departures to its owner.
class ModelRequest final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;
    ModelInstance* owner = nullptr;
};

class ModelInstance
{
public:
    static constexpr std::uint32_t kSeen = 1u << 0;
    static constexpr std::uint32_t kValid = 1u << 1;
    static constexpr std::uint32_t kModelFlagsShift = 2;
    static constexpr std::uint32_t kModelFlagsMask = 0x1FFFFFFFu; // 29 bits
    static constexpr std::uint32_t kDrawable = 1u << 31;

    ModelInstance();
    virtual ~ModelInstance();
    ModelInstance(const ModelInstance&) = delete;
    ModelInstance& operator=(const ModelInstance&) = delete;

    // Releases what a load acquired: the groper handles (with ModelDrawnEvent {id, 0} for a valid
    // model with an actor id) and their array; the instance is then unloaded.
    virtual void Unload();
    // The request's file has arrived: checks and measures it and acquires its materials.
    virtual void OnLoaded();

    bool Loaded() const { return (flags & kDrawable) != 0; }
    std::uint32_t ModelFlags() const { return (flags >> kModelFlagsShift) & kModelFlagsMask; }
    const ModelImage* Image() const { return image; }

    AABox bounds;
    Vec4 centre;
    std::uint32_t flags = 0;
    float radius = 0.0f;
    float sizeMeasure = 0.0f; // S: the sum of the extents minus the largest
    float hiSize = 0.5f;
    float lodSize = 0.25f; // F = HiSize²
    std::uint32_t lodCount = 0;
    const void* data = nullptr;
    std::uint32_t size = 0;
    ModelImage* image = nullptr;
    const char* name = nullptr;
    const char* textureContext = "";
    const char* category = nullptr;
    ModelRequest request;
    std::uint32_t requestActive = 0;
    std::uint16_t* handles = nullptr; // one per material
    IMemory* handleHeap = nullptr;    // the heap the handle array came from
    std::int32_t actorId = -1;
};

namespace ModelRender
{

// Starts loading "<name>.FPM" of category into the instance (an earlier request is released).
void LoadModel(std::uint32_t modelFlags, const char* name, ModelInstance* instance, const char* category,
               std::int32_t actorId);
// Withdraws the instance's request (what a load acquired stays until Unload).
void ReleaseRequest(ModelInstance* instance);

// modelView: world × the region's view; world places the model. False (nothing queued) when the
// instance is not loaded.
bool DrawModel(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
               const RenderCamera& camera, std::uint32_t extraFlags);
bool DrawModelColoured(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
                       const RenderCamera& camera, std::uint32_t colour, std::uint32_t extraFlags);
// The draw-form light set is pushed once for each group that queues something.
bool DrawModelLit(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
                  const RenderCamera& camera, const LightSet& lights, std::uint32_t extraFlags);

// The header's box while model data is present, else the empty box.
AABox GetBounds(const ModelInstance& instance);
// Half the header box's diagonal; 0 without model data.
float GetRadius(const ModelInstance& instance);
// max - min per axis (w 0); zero when min exceeds max on any axis.
Vec4 GetExtents(const AABox& box);
// 0.583 log2(measure) + 6.1.
float MaterialMipBias(const ModelImageMaterial& material);
float MaterialMipBias(float measure);
// Each material's bias plus bias on its groper handle; the material count, 0 when not loaded.
std::uint32_t ApplyMipBias(ModelInstance& instance, float bias);

// The two shared platform materials of model drawing (the render system's Start and Stop).
void RegisterMaterials();
void ReleaseMaterials();

} // namespace ModelRender
