/*
 * Looks a model up by id in the resource list at each draw and fills one model record from the
 * object's own fields, not from the draw state it is handed. No pointer to the resource is kept
 * between draws, so a model that is absent is skipped and looked for again next time. The facing
 * query stands apart and works from positions alone.
 */
#include "VELT/Layer/LayerObj_Model.h"

#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Resource/ModelSlots.h"

#include <cmath>
#include <cstdio>

void CVELT_LayerObj_Model::ReadKind(const std::uint32_t* w)
{
    modelId = w[0];
    lookAtId = w[1];
}

std::uint32_t CVELT_LayerObj_Model::Draw(const CVELT_DrawState&)
{
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
    const CVELT_ResourceEntry* e = resources ? resources->FindEntry(layer->Owner(), modelId) : nullptr;
    // The type has to be checked before the cast below, since the handle carries no type of its
    // own.
    if (!e || e->type != CVELT_ResourceEntry::kModel || !e->handle)
        return 0;
    CVELT_LayerDrawList* list = DrawList();
    CVELT_DrawModel* m = list ? list->AddModel() : nullptr;
    if (!m)
        return 0;
    m->id = id;
    m->instance = &static_cast<CVELT_ModelSlot*>(e->handle)->instance;
    m->x = position[0];
    m->y = position[1];
    m->z = position[2];
    for (int i = 0; i < 3; ++i)
        m->euler[i] = rotation[i];
    m->orientation = orientation;
    m->useQuat = useOrientation;
    m->word1 = drawOrder;
    m->flags = lookAtId;
    return 0;
}

void CVELT_LayerObj_Model::GetFacing(float out[4]) const
{
    const CVELT_LayerObj* target = layer && lookAtId ? layer->FindObjectById(lookAtId) : nullptr;
    if (!target)
    {
        for (int i = 0; i < 4; ++i)
            out[i] = direction[i];
        return;
    }
    float d[3];
    float len = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        d[i] = target->position[i] - position[i];
        len += d[i] * d[i];
    }
    len = std::sqrt(len);
    // An offset of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8); a target at the same place
    // gives zeros instead of a division by zero.
    for (int i = 0; i < 3; ++i)
        out[i] = len > 0.0f ? d[i] / len : 0.0f;
    out[3] = 0.0f;
}

int CVELT_LayerObj_Model::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room), "model=0x%08X,lookat=0x%08X", modelId,
                         lookAtId);
}
