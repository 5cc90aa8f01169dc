// DynGeomRender: the "dynamic_geom" component, the last of the world pass. It takes ".GOT" files
// from the resource manager into DynGeomManager and, every view, builds each visible instance's
// shape at the render time in the dynamic buffers and queues it under its template's material.
#pragma once

#include "Common/RenderComponent.h"
#include "GameRender/Common/DynamicGeomSystem/DynGeomManager.h"
#include "Resource/ResourceManager.h"

#include <cstdint>

struct Primitive;

class DynGeomFileHandler final : public FileTypeHandler
{
public:
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
};

class DynGeomRender final : public RenderComponent
{
public:
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;
    static constexpr int kMaxBands = 32;

    static DynGeomRender& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    void DrawRect(const RenderView& view, const DynGeomInstance& instance, std::uint64_t now);
    void DrawRect2D(const RenderView& view, const DynGeomInstance& instance, std::uint64_t now);
    void DrawEllipsoid(const RenderView& view, const DynGeomInstance& instance, std::uint64_t now);

    // The shared sphere (BuildSphereMesh) of n bands with a template's band rule: null when n is
    // below 1 or nothing could be built; n above 32 is cut to 32.
    static Primitive* SphereMesh(float radiusY, float radiusH, std::uint32_t colour, std::int32_t bands,
                                 float us, float vs, float ue, float ve);

    // What the last Render queued.
    int LastRecords() const { return m_lastRecords; }

private:
    DynGeomRender() = default;
    void QueueQuad(const RenderView& view, const DynGeomTemplate& t, const DynGeomState& s,
                   const Vec4 corners[4]);

    DynGeomFileHandler m_handler;
    int m_lastRecords = 0;
};
