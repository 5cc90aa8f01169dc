// GropersComponent: the `gropers` render component and the draw paths every renderer queues its
// static and skinned meshes through with a groper handle. A handle bound to a material script
// queues one pass per stage, in stage order, each with its stage-frame material, texture matrix
// and colour; a handle that no script drives draws in one pass with its slot's plain material;
// nothing is queued for an invalid handle or a free slot. The component's Init sets up the groper
// material list, the ".GRO" file type and the GroperDirector; it keeps the groper clock (the
// render time) and the current view's camera, which environment-mapped passes reflect.
#pragma once

#include "Common/RenderComponent.h"
#include "Resource/ResourceManager.h"

#include <cstdint>

struct Primitive;

// The ".GRO" handler: every file is accepted; loading adds its materials in the category of the
// file handed over and binds the handles that name them, unloading removes them again.
class GroperFileHandler final : public FileTypeHandler
{
public:
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
};

// The inverse of a world matrix made of a rotation, a scale per axis and a translation.
Matrix44 GroperInverseWorld(const Matrix44& world);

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
    // A skinned mesh, prepared by the scene with the palette and bone list: queued lit with the plain
    // material, or one pass per stage of a bound material (looping frames, coloured stages
    // unscrolled).
    void DrawSkinnedMesh(std::uint16_t handle, const Primitive* primitive, const Matrix44* transform,
                         const Matrix44* palette, std::uint32_t paletteCount, const std::uint8_t* boneList,
                         std::uint32_t flags);

    float Seconds() const { return m_seconds; }
    std::uint32_t Milliseconds() const { return m_milliseconds; }
    const RenderCamera& Camera() const { return m_camera; }

private:
    GropersComponent() = default;
    enum class Path
    {
        Mesh,
        Coloured,
        Lit,
    };
    void DrawPasses(Path path, std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                    const Matrix44* world, std::uint32_t colour, std::uint32_t flags);
    const Matrix44* PrepareEnvMap(const Matrix44* transform, const Matrix44* world) const;
    void DrawSkinnedPasses(std::uint16_t handle, const Primitive* primitive, const Matrix44* transform,
                           const Matrix44* palette, std::uint32_t paletteCount, const std::uint8_t* boneList,
                           std::uint32_t flags);

    GroperFileHandler m_handler;
    float m_seconds = 0.0f;
    std::uint32_t m_milliseconds = 0;
    bool m_initialised = false;
    RenderCamera m_camera;
};
