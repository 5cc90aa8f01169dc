// GropersComponent: the `gropers` render component and the draw paths every renderer queues its
// static and skinned meshes through with a groper handle. A handle that no material script drives
// draws in one pass with its slot's plain material; nothing is queued for an invalid handle or a
// free slot. The component's Init sets up the GroperDirector; it keeps the groper clock (the render
// time) and the current view's camera.
#pragma once

#include "Common/RenderComponent.h"

#include <cstdint>

struct Primitive;

class GropersComponent final : public RenderComponent
{
public:
    static GropersComponent& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // transform: the record's object-to-view matrix; world (may be null): only environment-mapped
    // passes read it. The draw flags go to the scene with 0xFC00 set.
    void DrawMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                  const Matrix44* world, std::uint32_t flags);
    void DrawMeshColoured(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                          const Matrix44* world, std::uint32_t colour, std::uint32_t flags);
    // The lit path: transform is followed by its light block in the matrix arena.
    void DrawMeshLit(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                     const Matrix44* world, std::uint32_t flags);
    // A skinned mesh, prepared by the scene with the palette and bone list, then queued lit.
    void DrawSkinnedMesh(std::uint16_t handle, const Primitive* primitive, const Matrix44* transform,
                         const Matrix44* palette, std::uint32_t paletteCount, const std::uint8_t* boneList,
                         std::uint32_t flags);

    float Seconds() const { return m_seconds; }
    std::uint32_t Milliseconds() const { return m_milliseconds; }
    const RenderCamera& Camera() const { return m_camera; }

private:
    GropersComponent() = default;

    float m_seconds = 0.0f;
    std::uint32_t m_milliseconds = 0;
    bool m_initialised = false;
    RenderCamera m_camera;
};
