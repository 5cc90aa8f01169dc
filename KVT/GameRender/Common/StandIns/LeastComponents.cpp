/*
 * Hands out a plain RenderComponent from a static array for the three ids listed in HasLeast, and
 * null for other ids, including those out of range.
 */
#include "GameRender/Common/StandIns/LeastComponents.h"

#include "Common/RenderComponent.h"
#include "GameRender/Common/RenderComponentTable.h"

namespace
{

RenderComponent g_least[kRenderComponents];

bool HasLeast(int id)
{
    switch (id)
    {
        case RC_FXLIGHTS:
        case RC_TUBE:
        case RC_TRAILS:
            return true;
        default:
            return false;
    }
}

} // namespace

RenderComponent* LeastRenderComponent(int id)
{
    return id >= 0 && id < kRenderComponents && HasLeast(id) ? &g_least[id] : nullptr;
}
