#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimObjLayer.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <cmath>
#include <new>

namespace
{

constexpr const char* kTag = "GameUpdate\\AnimObjControl\\SFlyerAnimControl";
constexpr std::uint32_t kSubLayersPerChannel = 3;

} // namespace

SFlyerAnimControl::SFlyerAnimControl()
{
    Matrix44_SetIdentity(worldMatrix);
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
void SFlyerAnimControl::Update(float)
{
    leanMatrix = worldMatrix;
    smoothedPosition = targetPosition;
    smoothedAngles = targetAngles;
}

void SFlyerAnimControl::BlendFactor(float x)
{
    const float d = FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;
    const float c = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    flyFactor = d * flyFactor + (1.0f - d) * c;
}

void SFlyerAnimControl::BankFactor(float x)
{
    const float d = FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;
    const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    bankFactor = d * bankFactor + (1.0f - d) * c;
}

void SFlyerAnimControl::SetTargetOrientation(const Matrix44& world)
{
    worldMatrix = world;
    targetPosition = Vec4{world.m[3][0], world.m[3][1], world.m[3][2], world.m[3][3]};
    const Vec3 f{world.m[2][0], world.m[2][1], world.m[2][2], 0.0f};
    const Vec3 u{world.m[1][0], world.m[1][1], world.m[1][2], 0.0f};
    Vec3 c;
    Vec3_Cross(c, f, u);
    targetAngles = Vec4{-std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z)), std::atan2(f.x, f.z),
                        -std::atan2(c.y, std::sqrt(c.x * c.x + c.z * c.z)), world.m[3][3]};
}

void SFlyerAnimControl::ResetBodyMotion(const Matrix44& world)
{
    SetTargetOrientation(world);
    smoothedPosition = targetPosition;
    smoothedAngles = targetAngles;
    leanMatrix = worldMatrix;
    leanVector = Vec4{};
    seekerVisualVelocity = Vec4{};
    leanSmoothing = 0;
    leanFactor = 0.0f;
    leanVelocity = 0.0f;
}

void SFlyerAnimControl::ContactPoint(Matrix44& out)
{
    contactMatrix = worldMatrix;
    out = contactMatrix;
}

void SFlyerAnimControl::PlayBoost(bool) {}

void SFlyerAnimControl::BuildRequest(FlyerAnimRequest* request, std::int32_t code, std::int32_t, bool)
{
    if (!request)
        return;
    request->code = code;
    request->row = -1;
}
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
