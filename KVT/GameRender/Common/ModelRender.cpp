/*
 * Connects file arrivals to drawable instances and queues their visible primitives. LoadModel
 * fills the instance before submitting its request; an arrival then runs OnLoaded, which finds the
 * image built for that buffer and takes the material handles, and a departure runs Unload, which
 * gives them back. The draw calls share one routine that refuses an instance until kDrawable is
 * set. The image belongs to the file handler, so an instance only borrows the pointer and must
 * drop it when the file leaves. Two further materials, unrelated to any instance, live in static
 * slots with their own register and release pair.
 */
#include "GameRender/Common/ModelRender.h"

#include "Common/RenderComponent.h"
#include "Common/RenderMath.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "GameRender/Common/RenderMath.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "Memory/IMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\ModelRender";
constexpr std::uint32_t kNoActor = 0xFFFFFFFFu;

char g_fileName[256];
char g_emptyContext[1] = {0};
// -1 marks an empty slot; ReleaseMaterials relies on it to skip slots that hold nothing.
MaterialHandle g_materials[2] = {-1, -1};

// An actorId of -1 becomes 0xFFFFFFFF in the cast, so instances without an actor raise no event.
void RaiseDrawn(std::int32_t actorId, std::uint8_t drawn)
{
    if (static_cast<std::uint32_t>(actorId) == kNoActor)
        return;
    Router::Raise(ModelDrawnEvent{static_cast<std::uint32_t>(actorId), drawn});
}

// The truncated 4 × bias in the user key's top byte, clamped first (NaN 0).
std::uint32_t BiasByte(float bias)
{
    // Clamping comes before the integer cast because casting an out-of-range float is undefined. A
    // bias of 6.1 gives 24.4, truncated to 24 (0x18); -1.3 gives -5.2, truncated to -5 (0xFB);
    // minus infinity ends at -128 (0x80).
    float v = 4.0f * bias;
    if (!(v == v))
        v = 0.0f;
    v = v < -128.0f ? -128.0f : (v > 127.0f ? 127.0f : v);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xFF;
}

// Selects both what is pushed to the scene (matrix alone, or matrix with lights) and which groper
// call queues the primitive.
enum class Path
{
    Plain,
    Coloured,
    Lit
};

// False means only that the instance is not loaded; a model culled completely still returns true.
// Path::Lit dereferences lights, so it must not be null there.
bool Draw(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
          const RenderCamera& camera, Path path, std::uint32_t colour, const LightSet* lights,
          std::uint32_t extraFlags)
{
    if (!instance.Loaded() || !instance.image)
        return false;
    Scene::GetID();
    const Matrix44 view = modelView;
    const ModelImage& image = *instance.image;
    GropersComponent& gropers = GropersComponent::Get();
    for (std::uint32_t g = 0; g < image.groupCount; ++g)
    {
        const ModelImageGroup& group = image.groups[g];
        if (group.lodCount == 0)
            continue;
        std::uint32_t lod = 0;
        if (group.lodCount > 1)
        {
            // The level is chosen per group from the world position of its box centre, so groups
            // of one model can draw at different levels. A group with a single level skips the
            // selection and uses index 0.
            const Vec4 c = AABox_Centre(group.box);
            const Vec4 at = Matrix44_TransformPoint(world, c.x, c.y, c.z);
            lod = SelectLodIndex(camera, group.lodCount, at, instance.sizeMeasure, instance.lodSize);
        }
        Matrix44 culling;
        Matrix44_Multiply(world, CurrentViewProjection(), culling);
        const ModelImageLod& entry = group.lods[lod];
        Matrix44* copy = nullptr;
        for (std::uint32_t p = 0; p < entry.primitiveCount; ++p)
        {
            ModelImagePrimitive& prim = entry.primitives[p];
            // The mask goes in with all clip planes set; any bit still set after the call drops
            // the primitive.
            std::uint32_t mask = kClipAll;
            const std::uint32_t any = BoxClipCodes(culling, prim.box, mask);
            if (mask != 0)
                continue;
            // Bit 16 is added when the box touches no clip plane other than the far one, so a box
            // crossing just the far plane still gets it. Of the primitive's own flags only 0x20
            // passes through.
            const std::uint32_t drawFlags =
                (prim.flags & 0x20u) | ((any & (kClipAll & ~kClipFar)) == 0 ? 16u : 0u) | extraFlags;
            // Pushed on the first visible primitive and shared by the rest of the group, so a
            // fully culled group uses no scene storage. If the push returns null, drawing ends
            // here and whatever was queued earlier stays queued.
            if (!copy)
            {
                copy =
                    path == Path::Lit ? Scene::PushMatrixAndLights(view, *lights) : Scene::PushMatrix(view);
                if (!copy)
                    return true;
            }
            // A material index beyond the table falls back to handle 0. The handles array needs no
            // null test, because OnLoaded clears kDrawable when it could not be allocated.
            const std::uint16_t handle =
                prim.material < image.materialCount ? instance.handles[prim.material] : 0;
            switch (path)
            {
                case Path::Plain:
                    gropers.DrawMesh(handle, &prim.draw, copy, &world, drawFlags);
                    break;
                case Path::Coloured:
                    gropers.DrawMeshColoured(handle, &prim.draw, copy, &world, colour, drawFlags);
                    break;
                case Path::Lit:
                    gropers.DrawMeshLit(handle, &prim.draw, copy, &world, drawFlags);
                    break;
            }
        }
    }
    return true;
}

} // namespace

void ModelRequest::OnLoad(void* loaded, std::uint32_t loadedSize)
{
    // Stored before the owner is told, since OnLoaded reads data and size from the request.
    data = loaded;
    size = loadedSize;
    if (owner)
        owner->OnLoaded();
}

bool ModelRequest::OnUnload()
{
    if (!owner)
        return true;
    // Only kDrawable is cleared here. kValid must stay set, because Unload releases the handles
    // and raises the event only while it is set. Unload also reads the image's material count, so
    // the image has to exist until this returns.
    owner->flags &= ~ModelInstance::kDrawable;
    if (owner->data)
    {
        owner->Unload();
        owner->data = nullptr;
    }
    return true;
}

ModelInstance::ModelInstance()
{
    AABox_Reset(bounds);
    // The request points back at this object, which is why an instance must stay at a fixed
    // address and cannot be copied.
    request.owner = this;
}

ModelInstance::~ModelInstance() = default;

void ModelInstance::OnLoaded()
{
    if (flags & kValid)
    {
        // Arrived again without leaving: what the earlier arrival acquired goes first.
        const std::int32_t id = actorId;
        // Unload resets actorId to -1, so the id is carried across it; otherwise the new arrival
        // would raise no event.
        Unload();
        actorId = id;
    }
    ResourceManager::SetCategory(category);
    data = request.data;
    size = request.size;
    flags |= kSeen;
    image = data ? ModelFileHandler::Get().FindMutable(data) : nullptr;
    const bool valid =
        image && image->groupCount && image->groups && image->materialCount && image->materials;
    flags = valid ? flags | kValid | kDrawable : flags & ~(kValid | kDrawable);
    if (!valid)
        return;
    bounds = image->box;
    centre = AABox_Centre(bounds);
    const Vec4 e = ModelRender::GetExtents(bounds);
    radius = 0.5f * std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const float largest = std::fmax(e.x, std::fmax(e.y, e.z));
    // The sum of the two smaller extents: a box of 4 by 2 by 10 gives 16 - 10 = 6, and its radius
    // is half of sqrt(120), about 5.48.
    sizeMeasure = e.x + e.y + e.z - largest;
    // The largest level count among groups that have more than one: counts 1, 3, 2 give 3, while
    // 1, 1 leave 0.
    lodCount = 0;
    for (std::uint32_t g = 0; g < image->groupCount; ++g)
        if (image->groups[g].lodCount > 1 && image->groups[g].lodCount > lodCount)
            lodCount = image->groups[g].lodCount;

    IMemory* heap = GameRender::RenderHeap();
    handles =
        heap ? static_cast<std::uint16_t*>(heap->Alloc(2u * image->materialCount, kSource, 724)) : nullptr;
    // Kept because the array must go back to the heap it came from.
    handleHeap = handles ? heap : nullptr;
    for (std::uint32_t i = 0; i < image->materialCount; ++i)
    {
        const ModelImageMaterial& m = image->materials[i];
        EngineTextureManager::Set_ContextInPlace(g_emptyContext);
        // The sum is cut to 16 bits: model flags 40 with offset 3 give layer 43.
        const auto layer = static_cast<std::uint16_t>(ModelFlags() + m.layerOffset);
        const float bias = ModelRender::MaterialMipBias(m);
        // From the top byte down: bias, spare, flags, blend mode. Bias byte 0x18, spare 0, flags 5
        // and blend mode 2 give 0x18000502.
        const std::uint32_t key =
            BiasByte(bias) << 24 | static_cast<std::uint32_t>(m.flags | m.spare << 8) << 8 | m.blendMode;
        // The name is a view into the file without a terminator, so it is copied to get one;
        // anything past 255 characters is cut.
        char name[256];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(m.name.size()), m.name.data());
        const std::uint16_t handle = GroperDirector::Acquire(key, name, layer);
        // A handle that names no live slot leaves the settings undone: material 0 is the
        // manager's default material, shared by everything that has none.
        const MaterialHandle p = GroperDirector::GetMaterial(handle);
        if (p > 0)
        {
            EngineMaterialManager::Set_TextureWrap(p, m.flags & 3);
            EngineMaterialManager::Set_BlendMode(p, m.blendMode);
            EngineMaterialManager::Set_AlphaTest(p, (m.flags & 4) != 0);
            EngineMaterialManager::Set_Flag200(p, true);
            if (m.flags & 8)
            {
                if (EngineMaterial* rec = EngineMaterialManager::Get(p))
                    rec->word4 &= ~4u;
                EngineMaterialManager::Set_Value34(p, 128);
            }
            if (m.flags & 16)
                EngineMaterialManager::Set_FilterMode(p, 5);
        }
        // The key holds the bias only in truncated quarter steps (6.1 becomes 24 quarters, or
        // 6.0), so the full value is set on the handle separately.
        GroperDirector::SetMipBias(handle, bias);
        // Without an array there is nowhere to keep the handle, so it is released at once to
        // balance the Acquire.
        if (handles)
            handles[i] = handle;
        else
            GroperDirector::Release(handle);
    }
    if (!handles)
    {
        // Data and image stay set, so GetBounds and GetRadius still answer for an instance that
        // cannot draw.
        flags &= ~(kValid | kDrawable);
        return;
    }
    // This writes to the image, not to the instance. Repeating it is harmless, as the same mask
    // leaves the same bits.
    for (std::uint32_t i = 0; i < image->primitiveCount; ++i)
        image->primitives[i].flags &= 0x20;
    // Raised last, so a listener finds the handles and measurements complete.
    RaiseDrawn(actorId, 1);
}

// Handles are released before their array is freed, and the event goes out before actorId is
// reset. The model flags and the request survive. A second call releases nothing and raises
// nothing, since the flags and pointers are already cleared.
void ModelInstance::Unload()
{
    if ((flags & kValid) && image)
    {
        for (std::uint32_t i = 0; i < image->materialCount && handles; ++i)
            GroperDirector::Release(handles[i]);
        RaiseDrawn(actorId, 0);
    }
    if (handles)
    {
        handleHeap->Free(handles, kSource, 215);
        handles = nullptr;
        handleHeap = nullptr;
    }
    flags &= ~(kSeen | kValid | kDrawable);
    data = nullptr;
    image = nullptr;
    actorId = -1;
}

namespace ModelRender
{

// The name and category pointers are stored, not copied, so both strings must outlive their use by
// the instance; OnLoaded reads category on arrival.
void LoadModel(std::uint32_t modelFlags, const char* name, ModelInstance* instance, const char* category,
               std::int32_t actorId)
{
    if (!instance || !name || !category)
        return;
    // Replaces only the 29-bit field and keeps the status bits: 0x80000003 with model flags 5
    // becomes 0x80000017.
    instance->flags =
        (instance->flags & ~(ModelInstance::kModelFlagsMask << ModelInstance::kModelFlagsShift)) |
        (modelFlags & ModelInstance::kModelFlagsMask) << ModelInstance::kModelFlagsShift;
    instance->name = name;
    instance->textureContext = "";
    instance->category = category;
    instance->actorId = actorId;
    instance->hiSize = 0.5f;
    // The square of hiSize. Draw reads only this value, so changing hiSize alone does not affect
    // level selection.
    instance->lodSize = 0.25f;
    std::snprintf(g_fileName, sizeof g_fileName, "%s%s", name, ".FPM");
    // Submitted after the fields above are filled, because OnLoaded depends on the category, actor
    // id and model flags.
    ResourceManager::SubmitRequest(&instance->request, category, g_fileName);
    instance->requestActive = 1;
}

// Null, or an instance with no active request, is ignored, so repeated calls are harmless.
void ReleaseRequest(ModelInstance* instance)
{
    if (instance && instance->requestActive)
    {
        ResourceManager::ReleaseFile(&instance->request);
        instance->request.submitted = 0;
        instance->requestActive = 0;
    }
}

bool DrawModel(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
               const RenderCamera& camera, std::uint32_t extraFlags)
{
    return Draw(instance, modelView, world, camera, Path::Plain, 0, nullptr, extraFlags);
}

bool DrawModelColoured(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
                       const RenderCamera& camera, std::uint32_t colour, std::uint32_t extraFlags)
{
    return Draw(instance, modelView, world, camera, Path::Coloured, colour, nullptr, extraFlags);
}

bool DrawModelLit(ModelInstance& instance, const Matrix44& modelView, const Matrix44& world,
                  const RenderCamera& camera, const LightSet& lights, std::uint32_t extraFlags)
{
    return Draw(instance, modelView, world, camera, Path::Lit, 0, &lights, extraFlags);
}

AABox GetBounds(const ModelInstance& instance)
{
    if (instance.image && instance.data)
        return instance.image->box;
    AABox empty;
    AABox_Reset(empty);
    return empty;
}

// Computed from the image rather than the radius field, which keeps its old value after Unload.
float GetRadius(const ModelInstance& instance)
{
    if (!instance.image || !instance.data)
        return 0.0f;
    const Vec4 e = GetExtents(instance.image->box);
    return 0.5f * std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
}

Vec4 GetExtents(const AABox& box)
{
    // An inverted box, such as one with min 1 and max -1 on an axis, would otherwise yield
    // negative extents.
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z)
        return Vec4{};
    return Vec4{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z, 0.0f};
}

// Each doubling of the measure adds 0.583: 1 gives 6.1 and 4 gives 7.266.
float MaterialMipBias(float measure)
{
    return 0.583f * std::log2(measure) + 6.1f;
}

float MaterialMipBias(const ModelImageMaterial& material)
{
    return MaterialMipBias(material.measure);
}

// The bias is added to the material's own value, not to the current setting, so calls do not
// accumulate: measure 1 with bias -1 gives 5.1 however often it is applied, and bias 0 restores
// 6.1.
std::uint32_t ApplyMipBias(ModelInstance& instance, float bias)
{
    if (!instance.Loaded() || !instance.image || !instance.handles)
        return 0;
    for (std::uint32_t i = 0; i < instance.image->materialCount; ++i)
        GroperDirector::SetMipBias(instance.handles[i], MaterialMipBias(instance.image->materials[i]) + bias);
    return instance.image->materialCount;
}

void RegisterMaterials()
{
    // Empties the slots first, so registering twice does not lose the earlier handles.
    ReleaseMaterials();
    ResourceManager::SetCategory("stadium");
    MaterialHandle& stadium = g_materials[0];
    stadium = EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 2, 0, kSource, 129);
    EngineMaterialManager::Set_UseTexture(stadium, true);
    EngineMaterialManager::Set_AlphaBlend(stadium, false);
    ResourceManager::SetCategory("misc");
    MaterialHandle& misc = g_materials[1];
    misc = EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 55, 0, kSource, 133);
    EngineMaterialManager::Set_UseTexture(misc, false);
    EngineMaterialManager::Set_AlphaBlend(misc, true);
    if (EngineMaterial* m = EngineMaterialManager::Get(misc))
        m->word4 &= ~4u;
}

void ReleaseMaterials()
{
    for (MaterialHandle& m : g_materials)
        if (m != -1)
        {
            EngineMaterialManager::UnRegister_Material(&m);
            m = -1;
        }
}

} // namespace ModelRender
