/*
 * Makes a puppet from a resource entry's name once the object's body has been read, passes its
 * transform to the puppet service on each update, and adds a record that points at it on each
 * draw. The service's model belongs to this object and is given back in the destructor. If the
 * service, entry or name is absent, the model stays null and the updates do nothing.
 */
#include "VELT/Layer/LayerObj_Puppet.h"

#include "Core/FrontendPuppetService.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Resource/CVELT_ResourceList.h"

#include <cstdio>

CVELT_LayerObj_Puppet::~CVELT_LayerObj_Puppet()
{
    if (model)
        if (FrontendPuppetService* service = FrontendPuppetService::Installed())
            service->Destroy(model);
    model = nullptr;
    object.character = nullptr;
}

void CVELT_LayerObj_Puppet::ReadKind(const std::uint32_t* w)
{
    modelId = w[0];
    second = w[1];
    words[0] = w[2];
    words[1] = w[3];
    words[2] = w[4];
    // The table swaps the first two choices: word 0 gives control 1, word 1 gives 0, and 2 to 4
    // stay as they are. From 5 up the default 1 is used, which also keeps the index inside the
    // table.
    static const int kControls[5] = {1, 0, 2, 3, 4};
    control = words[0] < 5 ? kControls[words[0]] : 1;
}

std::uint32_t CVELT_LayerObj_Puppet::OnBodyRead()
{
    FrontendPuppetService* service = FrontendPuppetService::Installed();
    CVELT_FrontendManager* manager = layer ? layer->Manager() : nullptr;
    CVELT_ResourceList* resources = manager ? manager->Resources() : nullptr;
    const CVELT_ResourceEntry* e = resources ? resources->FindEntry(layer->Owner(), modelId) : nullptr;
    if (!service || !e || e->name.empty())
        return 0;
    char skeleton[300], set[300];
    // An entry named "hero" asks for hero.skl and hero.fas.
    std::snprintf(skeleton, sizeof skeleton, "%s.skl", e->name.c_str());
    std::snprintf(set, sizeof set, "%s.fas", e->name.c_str());
    model = service->Create(skeleton, set, control, &words[1]);
    object.character = model;
    return 0;
}

std::uint32_t CVELT_LayerObj_Puppet::Update()
{
    FrontendPuppetService* service = FrontendPuppetService::Installed();
    if (model && service)
        service->SetTransform(model, overrideTransform ? overridePosition : position, rotation,
                              (flags & layerobj::kTurned) != 0);
    return 0;
}

std::uint32_t CVELT_LayerObj_Puppet::Draw(const CVELT_DrawState&)
{
    CVELT_LayerDrawList* list = DrawList();
    CVELT_DrawPuppet* p = list ? list->AddPuppet() : nullptr;
    if (!p)
        return 0;
    p->id = id;
    p->pose = 1;
    // The same choice as in Update, so the record and the service get the same position.
    const float* at = overrideTransform ? overridePosition : position;
    p->x = at[0];
    p->y = at[1];
    p->z = at[2];
    p->orientation =
        Quat{overrideOrientation[0], overrideOrientation[1], overrideOrientation[2], overrideOrientation[3]};
    // Without a model the record is still added, with a null object.
    p->object = model ? &object : nullptr;
    return 0;
}

int CVELT_LayerObj_Puppet::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room), "model=0x%08X,second=0x%08X,control=%d",
                         modelId, second, control);
}
