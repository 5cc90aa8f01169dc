/*
 * Loads a camera's settings, turns it towards a puppet's bone on each update and enters its id in
 * the draw list. ReadKind stores the object ids that OnBodyRead resolves to pointers, so it has to
 * run first.
 */
#include "VELT/Layer/LayerObj_Camera.h"

#include "Core/FrontendPuppetService.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Layer/LayerObj_Puppet.h"

#include <cmath>
#include <cstdio>

namespace
{
float Fixed(std::uint32_t w)
{
    // Signed 16.16 fixed point: 0x00018000 gives 1.5 and 0xFFFF0000 gives -1.
    return static_cast<float>(static_cast<std::int32_t>(w)) / 65536.0f;
}
} // namespace

void CVELT_LayerObj_Camera::ReadKind(const std::uint32_t* w)
{
    for (int i = 0; i < 3; ++i)
    {
        first[i] = Fixed(w[i]);
        second[i] = Fixed(w[3 + i]);
        third[i] = Fixed(w[9 + i]);
    }
    values[0] = Fixed(w[6]);
    values[1] = Fixed(w[7]);
    values[2] = Fixed(w[8]);
    if (values[2] < 0.25f)
        values[2] = 0.25f;
    attachedId = w[12];
    lookAtId = w[13];
}

std::uint32_t CVELT_LayerObj_Camera::OnBodyRead()
{
    if (layer)
    {
        attached = layer->FindObjectById(attachedId);
        lookAt = layer->FindObjectById(lookAtId);
    }
    return 0;
}

std::uint32_t CVELT_LayerObj_Camera::Update()
{
    // The type check is what makes the downcast below valid.
    if (!lookAt || lookAt->GetType() != layerobj::Tag("PUPT"))
        return 0;
    auto* puppet = static_cast<CVELT_LayerObj_Puppet*>(lookAt);
    FrontendPuppetService* service = FrontendPuppetService::Installed();
    float bone[3] = {};
    if (!puppet->model || !service || !service->BonePosition(puppet->model, "BroomControl", bone))
        return 0;
    // The angle is in radians, from the offsets on axes 1 and 2; equal positive offsets give a
    // quarter of pi. Without a bone position the previous angle stays.
    third[2] = std::atan2(bone[1] - position[1], bone[2] - position[2]);
    return 0;
}

std::uint32_t CVELT_LayerObj_Camera::Draw(const CVELT_DrawState&)
{
    if (CVELT_LayerDrawList* list = DrawList())
        list->SetCamera(id);
    return 0;
}

int CVELT_LayerObj_Camera::DescribeKind(char* out, int room) const
{
    return std::snprintf(out, static_cast<std::size_t>(room), "attached=0x%08X,lookat=0x%08X", attachedId,
                         lookAtId);
}
