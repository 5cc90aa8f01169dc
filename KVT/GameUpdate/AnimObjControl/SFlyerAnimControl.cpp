#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

SFlyerAnimControl::SFlyerAnimControl()
{
    Matrix44_SetIdentity(leanMatrix);
    Matrix44_SetIdentity(contactMatrix);
}

SFlyerAnimControl::~SFlyerAnimControl() = default;

AnimObjLayer* SFlyerAnimControl::Bind(AnimationModel* model)
{
    if (flags & kFlagBound)
        Unbind();
    owner = model;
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
}

void SFlyerAnimControl::Rebind(bool) {}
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
