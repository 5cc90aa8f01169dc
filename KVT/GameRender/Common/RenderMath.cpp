/*
 * Keeps one culling matrix shared by all callers, which must be set before each box is tested.
 */
#include "GameRender/Common/RenderMath.h"

#include "Common/Colour.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <cstddef>

namespace
{

Matrix44 g_culling = Matrix44_Identity();

} // namespace

// The colour word of the 40-byte immediate vertex.
static_assert(sizeof(EngineVertex) == 40 && offsetof(EngineVertex, colour) == 24);

void SetCullingMatrix(const Matrix44& matrix)
{
    g_culling = matrix;
}

const Matrix44& CullingMatrix()
{
    return g_culling;
}

const Matrix44& CurrentViewProjection()
{
    // Static, so the reference returned when there is no camera matrix outlives the call.
    static const Matrix44 identity = Matrix44_Identity();
    const Matrix44* m = RenderRegionManager::CameraMatrix(RenderRegionManager::CurrentRegion(), 1);
    return m ? *m : identity;
}

bool BoxVisible(const AABox& box, std::uint32_t& drawFlag)
{
    std::uint32_t mask = kClipAll;
    const std::uint32_t any = BoxClipCodes(g_culling, box, mask);
    // Far-plane bits are dropped first, so a box that crosses only the far plane still gets 16;
    // crossing any other plane gives 0.
    drawFlag = (any & ~kClipFar) == 0 ? 16u : 0u;
    return mask == 0;
}

void SetVertexColour(EngineVertex* vertex, std::uint32_t renderColour)
{
    if (vertex)
        vertex->colour = ConvertColourToArgb(renderColour);
}
