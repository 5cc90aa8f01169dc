// The draw-queue frame the drawing benchmarks share: 10,000 records over 100 materials in 6
// layers and 2 regions ("fullscreen" 128 x 128 and "second" 64 x 64, both on the back buffer),
// half of them screen-space, a quarter lit, the rest 3D. The platform (device, both managers and
// Scene::Init) must be up.
#pragma once

#include "Common/LightSet.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <cstdint>
#include <vector>

namespace kvtbench
{

class DrawQueueFrame
{
public:
    static constexpr int kRecords = 10000;
    static constexpr int kMaterials = 100;

    // The materials, on one dynamic texture, with five blend modes.
    DrawQueueFrame()
    {
        TextureHandle tex = EngineTextureManager::Register_DynamicTexture("bench", 1);
        for (int i = 0; i < kMaterials; ++i)
        {
            const MaterialHandle h = EngineMaterialManager::Register_Material(
                tex, i % 6, static_cast<std::uint32_t>(i), __FILE__, __LINE__);
            EngineMaterialManager::Set_BlendMode(h, (i % 5) * 3 + 1);
            m_materials.push_back(h);
        }
        m_lights.ambient[0] = m_lights.ambient[1] = m_lights.ambient[2] = 0.2f;
        m_lights.colour[0][0] = 1.0f;
        m_lights.direction[0][2] = -1.0f;
    }

    // Scene::Begin and the two regions.
    void Begin()
    {
        Scene::Begin();
        m_full = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, 0x16, 0, 48, 0, 0);
        m_second = RenderRegionManager::CreateRegion("second", 0, 0, 64, 64, 0x10, 0, 48, 0, 0);
    }

    // Begin and Submit: the frame queued, ready for Scene::End.
    void Queue()
    {
        Begin();
        Submit();
    }

    // The frame's records, fifty at a time in each region.
    void Submit()
    {
        Primitive* quad = MakeQuad();
        const Matrix44* lit = Scene::PushMatrixAndLights(Matrix44_Identity(), m_lights);
        const Matrix44* plain = Scene::PushMatrix(Matrix44_Identity());
        for (int i = 0; i < kRecords; ++i)
        {
            RenderRegionManager::SetActiveRenderRegion((i / 50) & 1 ? m_second : m_full);
            const MaterialHandle m = m_materials[static_cast<std::size_t>(i % kMaterials)];
            if (i % 2 == 0)
                Scene::AddDrawRecordScreen(m, quad, 0);
            else if (i % 4 == 1)
                Scene::AddDrawRecordFlag4(m, quad, lit, 0);
            else
                Scene::AddDrawRecord(m, quad, plain, 0);
        }
    }

private:
    static Primitive* MakeQuad()
    {
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition | kEngineNormal | kEngineColour | kEngineTexCoords);
        EngineVertex v[4] = {};
        v[1].y = 1.0f;
        v[2].x = 1.0f;
        v[2].y = 1.0f;
        v[3].x = 1.0f;
        Scene::DrawQuad(v, b);
        Scene::CommitVertices();
        return b.primitive;
    }

    std::vector<MaterialHandle> m_materials;
    LightSet m_lights{};
    int m_full = 0;
    int m_second = 0;
};

} // namespace kvtbench
