#include "GameRender/Common/GropersComponent.h"

#include "GameRender/Common/GroperDirector.h"
#include "Platform/pc/Scene.h"

namespace
{

constexpr std::uint32_t kGroperFlags = 0xFC00;

} // namespace

GropersComponent& GropersComponent::Get()
{
    static GropersComponent component;
    return component;
}

void GropersComponent::Init(IMemory* heap)
{
    m_heap = heap;
    GroperDirector::Init(heap);
    m_initialised = true;
}

void GropersComponent::Shutdown()
{
    GroperDirector::Shutdown();
    m_initialised = false;
}

void GropersComponent::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    m_seconds = static_cast<float>(static_cast<double>(*timeMs) * 0.001);
    m_milliseconds = static_cast<std::uint32_t>(*timeMs);
}

void GropersComponent::Render(RenderView* view, const std::uint64_t*)
{
    m_camera.Copy(view->camera);
}

void GropersComponent::DrawMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                                const Matrix44*, std::uint32_t flags)
{
    if (const MaterialHandle m = GroperDirector::GetMaterial(handle))
        Scene::AddDrawRecord(m, primitive, transform, flags | kGroperFlags);
}

void GropersComponent::DrawMeshColoured(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                                        const Matrix44*, std::uint32_t colour, std::uint32_t flags)
{
    if (const MaterialHandle m = GroperDirector::GetMaterial(handle))
        Scene::AddDrawRecordColour(m, primitive, transform, colour, flags | kGroperFlags);
}

void GropersComponent::DrawMeshLit(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                                   const Matrix44*, std::uint32_t flags)
{
    if (const MaterialHandle m = GroperDirector::GetMaterial(handle))
        Scene::AddDrawRecordFlag4(m, primitive, transform, flags | kGroperFlags);
}

void GropersComponent::DrawSkinnedMesh(std::uint16_t handle, const Primitive* primitive,
                                       const Matrix44* transform, const Matrix44* palette,
                                       std::uint32_t paletteCount, const std::uint8_t* boneList,
                                       std::uint32_t flags)
{
    const MaterialHandle m = GroperDirector::GetMaterial(handle);
    if (!m)
        return;
    if (Primitive* prepared = Scene::PrepareMesh(primitive, palette, paletteCount, boneList))
        Scene::AddDrawRecordFlag4(m, prepared, transform, flags | kGroperFlags);
}
