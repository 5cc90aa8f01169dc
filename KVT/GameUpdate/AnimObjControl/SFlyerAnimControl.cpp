#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "GameUpdate/AnimObjControl/AnimObjLayer.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <new>

namespace
{

constexpr const char* kTag = "GameUpdate\\AnimObjControl\\SFlyerAnimControl";
constexpr std::uint32_t kSubLayersPerChannel = 3;

} // namespace

SFlyerAnimControl::SFlyerAnimControl()
{
    Matrix44_SetIdentity(leanMatrix);
    Matrix44_SetIdentity(contactMatrix);
}

SFlyerAnimControl::~SFlyerAnimControl()
{
    DestroyLayer();
}

AnimObjLayer* SFlyerAnimControl::Bind(AnimationModel* model)
{
    if (flags & kFlagBound)
        Unbind();
    owner = model;
    headLook.SetInitialState();
    CreateLayer();
    flags |= kFlagBound;
    return layer;
}

void SFlyerAnimControl::Unbind()
{
    if (!(flags & kFlagBound))
        return;
    for (std::int32_t i = 0; i < kChannels; ++i)
        StopSlot(i);
    flags &= ~(kFlagThrowWindUp | kFlagSpecialPending | kFlagBound);
    DestroyLayer();
}

// The holder comes from the library's allocator, its channels and sub-layers from the manager's
// heap (the library's while no manager runs).
void SFlyerAnimControl::CreateLayer()
{
    if (!owner)
        return;
    void* at = AnimSys_Alloc(sizeof(AnimObjLayer), kTag, __LINE__);
    if (!at)
        return;
    layer = new (at) AnimObjLayer();
    IMemory* heap = AnimationObjectControl::Get().Heap();
    if (!layer->Create(&owner->animObject, kChannels, kSubLayersPerChannel,
                       heap ? heap : AnimSys_GetAllocator()))
    {
        DestroyLayer();
        return;
    }
    for (std::int32_t i = 0; i < kChannels; ++i)
    {
        AnimObjCh* ch = layer->Channel(i);
        if (i <= 6)
            ch->SetBlendMode(2);
        ch->weight = (i <= 2 || i == 6) ? 1.0f : 0.0f;
    }
}

void SFlyerAnimControl::DestroyLayer()
{
    if (!layer)
        return;
    layer->~AnimObjLayer();
    AnimSys_Free(layer, kTag, __LINE__);
    layer = nullptr;
}

void SFlyerAnimControl::Rebind(bool keepLayer)
{
    if (keepLayer || !(flags & kFlagBound))
        return;
    for (std::int32_t i = 0; i < kChannels; ++i)
        StopSlot(i);
    flags &= ~(kFlagThrowWindUp | kFlagSpecialPending);
    DestroyLayer();
    CreateLayer();
}
void SFlyerAnimControl::Update(float) {}
void SFlyerAnimControl::UpdateCapeAndHair(float) {}
void SFlyerAnimControl::StepBack(float) {}
void SFlyerAnimControl::StopSlot(std::int32_t) {}
void SFlyerAnimControl::RestartFlight() {}
void SFlyerAnimControl::ExecuteRequest(FlyerAnimRequest*) {}
void SFlyerAnimControl::BuildRequestByName(FlyerAnimRequest*, std::int32_t, const char*, bool, float, float)
{
}
void SFlyerAnimControl::StartSpecialAnim(FlyerAnimRequest*, const Vec4&, const Vec4&) {}
void SFlyerAnimControl::FlyingPositionSetup(bool) {}
void SFlyerAnimControl::DisplaceBodyNodes() {}

void SFlyerAnimControl::GetAnimBounds(AABox& out) const
{
    out.min = Vec4{-0.01f, -0.01f, -0.01f, 0.0f};
    out.max = Vec4{0.01f, 0.01f, 0.01f, 0.0f};
}

void SFlyerAnimControl::AddValue(std::int32_t i, float x)
{
    if (i >= 0 && i < kValues)
        values[i] += x;
}

void SFlyerAnimControl::SetValue(std::int32_t i, float x)
{
    if (i >= 0 && i < kValues)
        values[i] = x;
}

float SFlyerAnimControl::GetValue(std::int32_t i) const
{
    return i >= 0 && i < kValues ? values[i] : 0.0f;
}
