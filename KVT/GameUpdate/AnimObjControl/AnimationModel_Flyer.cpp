/*
 * Adapts the model interface to the rider animation object flyer, once for riders in a match and
 * once for riders in scenes. The match model turns playback, update and pose calls into calls on
 * flyer, whose lean matrix PrePose writes into the root node. The scene model plays on the layer
 * that flyer.Bind returns and mixes its first two channels by weights that Update moves. Both
 * release the model's resources first and unbind flyer after that.
 */
#include "GameUpdate/AnimObjControl/AnimationModel.h"

#include "Common/MathFunctions.h"
#include "Common/Random.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimObjLayer.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <cmath>

namespace
{
// Where the next scene rider's wobble starts: riders bound one after another wobble out of step.
float g_wobbleStagger = 0.0f;

// (pitch, yaw, 0) of a direction.
Vec4 DirectionAngles(const Vec3& d)
{
    // Yaw is measured from +z towards +x, and an upward direction has negative pitch: (0, 1, 1)
    // gives pitch -pi/4 and yaw 0, and (1, 0, 0) gives yaw pi/2.
    return Vec4{-std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), std::atan2(d.x, d.z), 0.0f, 0.0f};
}

// Index 0 is the medium table, the one SetOPosStartFrame edits; null and any other skeleton file
// give -1.
std::int32_t TableIndexOf(const char* skeletonFile)
{
    if (!skeletonFile)
        return -1;
    if (AnimSys_NamesEqual(skeletonFile, "med_common.skl"))
        return 0;
    if (AnimSys_NamesEqual(skeletonFile, "sma_common.skl"))
        return 1;
    return -1;
}
} // namespace

// ---- shared -------------------------------------------------------------------------------

FlyerModel::FlyerModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                       const char* animPackage, bool waitForRenderModel)
    : AnimationModel(skeletonFile, animFile, skeletonPackage, animPackage, waitForRenderModel)
{
}

FlyerModel::~FlyerModel()
{
    // ReleaseResources has already unbound the flyer when the manager destroys a model, so Unbind
    // must accept a second call.
    flyer.Unbind();
}

void FlyerModel::PlaySpecialAnim(FlyerAnimRequest* request, const Vec3& facing, const Vec3& target,
                                 const Vec4& input, std::int32_t kind, std::int32_t subArgument,
                                 Vec4* contactOffset, std::int32_t timeToContact, bool noRotate)
{
    if (IsBound())
        flyer.StartSpecialAnim(request, input, kind, subArgument, DirectionAngles(facing), contactOffset,
                               timeToContact, noRotate, DirectionAngles(target));
}

// Flight restarts even on an unbound model; stopping the slots and clearing the wind-up flag need
// the binding. MatchFlyerModel::StopAnims differs: it stops all kChannels slots, also clears
// kFlagSpecialPending and does not restart flight.
void FlyerModel::StopAllAnims()
{
    flyer.RestartFlight();
    if (!IsBound())
        return;
    for (std::int32_t slot = 0; slot < 3; ++slot)
        flyer.StopSlot(slot);
    flyer.flags &= ~SFlyerAnimControl::kFlagThrowWindUp;
}

// ---- match flyer --------------------------------------------------------------------------

MatchFlyerModel::MatchFlyerModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                                 const char* animPackage, bool waitForRenderModel)
    : FlyerModel(skeletonFile, animFile, skeletonPackage, animPackage, waitForRenderModel)
{
    team = 0;
    flyer.tableIndex = TableIndexOf(skeletonFile);
}

void MatchFlyerModel::OnBound()
{
    attachNodeA = 0;
    attachNodeB = 2;
    flyer.Bind(this);
}

void MatchFlyerModel::ReleaseResources()
{
    AnimationModel::ReleaseResources();
    flyer.Unbind();
}

void MatchFlyerModel::ResetAnims()
{
    flyer.Rebind(false);
}

void MatchFlyerModel::StopAnims()
{
    if (!IsBound())
        return;
    for (std::int32_t slot = 0; slot < SFlyerAnimControl::kChannels; ++slot)
        flyer.StopSlot(slot);
    flyer.flags &= ~(SFlyerAnimControl::kFlagThrowWindUp | SFlyerAnimControl::kFlagSpecialPending);
}

void MatchFlyerModel::PlayRequest(FlyerAnimRequest* request)
{
    flyer.ExecuteRequest(request);
    // Read after ExecuteRequest, so a code changed there counts. Codes 2, 3 and 4 give motion
    // states 0, 2 and 1; other codes, and a null request as -1, give 3.
    const std::int32_t code = request ? request->code : -1;
    motionState = code == 2 ? 0 : code == 3 ? 2 : code == 4 ? 1 : 3;
}

// Wraps the name in a request and plays it through PlayRequest, so motionState follows as well.
// Only bit 0 of flags is used, and the end callback is ignored, so the caller is not told when the
// animation ends.
void MatchFlyerModel::PlayAnim(const char* name, std::uint32_t flags, float speed, float start,
                               AnimEndCallback)
{
    if (!IsBound())
        return;
    FlyerAnimRequest request;
    flyer.BuildRequestByName(&request, 0, name, (flags & 1u) != 0, speed, start);
    PlayRequest(&request);
}

void MatchFlyerModel::Pause()
{
    if (!IsBound())
        return;
    AnimationModel::Pause();
    for (std::int32_t c = 0; flyer.layer && c < SFlyerAnimControl::kChannels; ++c)
        if (AnimObjCh* ch = flyer.layer->Channel(c))
            ch->Pause();
}

void MatchFlyerModel::Resume()
{
    if (!IsBound())
        return;
    AnimationModel::Resume();
    for (std::int32_t c = 0; flyer.layer && c < SFlyerAnimControl::kChannels; ++c)
        if (AnimObjCh* ch = flyer.layer->Channel(c))
            ch->Resume();
}

bool MatchFlyerModel::IsAnimating()
{
    return flyer.IsBusy();
}

// The slot index, actor id, active flag and transform mode are kept twice, in the model and in
// flyer. Change them through these setters, or flyer goes on working with the old value.
void MatchFlyerModel::SetSlotIndex(std::int32_t i)
{
    AnimationModel::SetSlotIndex(i);
    flyer.modelSlotIndex = i;
}

void MatchFlyerModel::GetWorldMatrix(Matrix44& out)
{
    out = flyer.leanMatrix;
}

void MatchFlyerModel::PrePose()
{
    if (transformMode != 1 || !HasNodes())
        return;
    Matrix44 placement;
    // Works on a copy of the lean matrix, so the offset added below does not build up from frame
    // to frame.
    GetWorldMatrix(placement);
    // The offset turned by the placement's rotation: the row vector (0, y, 0) times its 3x3.
    const float y = MODEL_OFFSET_Y;
    placement.m[3][0] += y * placement.m[1][0];
    placement.m[3][1] += y * placement.m[1][1];
    placement.m[3][2] += y * placement.m[1][2];
    Matrix44_From4x3(control->root->local, placement);
}

void MatchFlyerModel::PostPose()
{
    flyer.DisplaceBodyNodes();
}

void MatchFlyerModel::GetBounds(AABox& out)
{
    flyer.GetAnimBounds(out);
}

void MatchFlyerModel::SetActorId(std::int32_t id)
{
    AnimationModel::SetActorId(id);
    flyer.actorId = id;
}

void MatchFlyerModel::SetActive(bool active)
{
    AnimationModel::SetActive(active);
    flyer.flags =
        active ? flyer.flags | SFlyerAnimControl::kFlagActive : flyer.flags & ~SFlyerAnimControl::kFlagActive;
}

void MatchFlyerModel::SetTransformMode(std::int32_t mode)
{
    AnimationModel::SetTransformMode(mode);
    flyer.modelMode = mode;
}

void MatchFlyerModel::Update(float stepMs)
{
    if (stepMs >= 0.0f)
        flyer.Update(stepMs);
    else
    {
        // Time runs backwards through StepBack alone; Update then gets a zero step, so it never
        // sees a negative one.
        flyer.StepBack(stepMs);
        flyer.Update(0.0f);
    }
}

// ---- scene flyer --------------------------------------------------------------------------

SceneFlyerModel::SceneFlyerModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                                 const char* animPackage, bool waitForRenderModel)
    : FlyerModel(skeletonFile, animFile, skeletonPackage, animPackage, waitForRenderModel)
{
}

void SceneFlyerModel::ResetWobbleStagger()
{
    g_wobbleStagger = 0.0f;
}

void SceneFlyerModel::OnBound()
{
    layer = flyer.Bind(this);
    FlyerHeadLook& look = flyer.headLook;
    if (look.state != 3)
    {
        look.state = 3;
        look.mode = 2;
        look.modeFlags &= static_cast<std::uint8_t>(~3u);
        look.StartLookAhead();
        look.aimKind = 0;
        look.blend = 0.0f;
        look.mode = 0;
        look.modeFlags &= static_cast<std::uint8_t>(~3u);
    }
    // Each rider starts 30 degrees further on than the one bound before it, and the start wraps
    // after a full turn, so about twelve riders differ before the phases repeat.
    look.wobblePhase = g_wobbleStagger;
    look.blendRate = 0.5f;
    g_wobbleStagger += kMathPi / 6.0f;
    if (g_wobbleStagger > 2.0f * kMathPi)
        g_wobbleStagger -= 2.0f * kMathPi;
    if (layer)
        for (std::int32_t c = 0; c < 2; ++c)
            if (AnimObjCh* ch = layer->Channel(c))
            {
                ch->SetBlendMode(2);
                ch->weight = c == 0 ? 1.0f : 0.0f;
            }
    idleWeight = 0.1f;
    // Equal to idleWeight, so the first Update draws a new target at once.
    idleTarget = 0.1f;
    idleRate = 0.2f;
    fadeWeight = 0.0f;
    fadeTarget = 0.0f;
    fadeRate = 0.0f;
}

void SceneFlyerModel::ReleaseResources()
{
    AnimationModel::ReleaseResources();
    flyer.Unbind();
    layer = nullptr;
}

void SceneFlyerModel::GetBounds(AABox& out)
{
    flyer.GetAnimBounds(out);
}

void SceneFlyerModel::Update(float stepMs)
{
    flyer.UpdateCapeAndHair(stepMs);
    if (stepMs >= 0.0f && layer)
        layer->Update(stepMs);
    const float dt = stepMs / 1000.0f;
    // A negative step holds both weights where they are, while the cape and hair, animObject and
    // the head look still get the signed step.
    const float forward = dt > 0.0f ? dt : 0.0f;

    // The front end's fade of the idle channel: the rate carries its direction.
    if (fadeWeight != fadeTarget && fadeRate != 0.0f)
    {
        fadeWeight += forward * fadeRate;
        // Stops an overshoot: at 0.95 with rate 2 and a step of 0.05 s, the sum 1.05 falls back to
        // a target of 1. A rate pointing away from the target jumps to it at once.
        if ((fadeRate > 0.0f && fadeWeight > fadeTarget) || (fadeRate < 0.0f && fadeWeight < fadeTarget))
            fadeWeight = fadeTarget;
    }
    const float move = forward * idleRate;
    if (idleWeight < idleTarget)
        idleWeight = idleWeight + move < idleTarget ? idleWeight + move : idleTarget;
    else if (idleWeight > idleTarget)
        idleWeight = idleWeight - move > idleTarget ? idleWeight - move : idleTarget;
    // The clamps above land exactly on the target, so this equality is reached. A draw of 16384
    // gives a new target of about 0.25, which a weight of 0.05 reaches in one second at a rate of
    // 0.2.
    if (idleWeight == idleTarget)
        idleTarget = static_cast<float>(Random_Next()) / 32767.0f * 0.5f;

    if (layer && layer->channelCount >= 2)
    {
        const float idle = idleWeight * fadeWeight;
        // The two weights sum to 1: idleWeight 0.4 at fadeWeight 0.5 gives 0.2 for channel 1 and
        // 0.8 for channel 0.
        layer->channels[1].weight = idle;
        layer->channels[0].weight = 1.0f - idle;
    }
    animObject.Update(true, dt);
    flyer.headLook.Update(stepMs);
}

// Returns the animation's handle, or the null handle when the name, the layer or the channel is
// missing. Mode 0 cross-fades over kCrossFadeMs; modes 1 and 2 start it with Play and differ only
// in its first argument.
std::uint32_t SceneFlyerModel::PlayOnChannel(const char* name, std::uint32_t flags, std::int32_t mode,
                                             AnimObjChEndListener* listener, float speed, float start,
                                             std::int32_t channel, std::int32_t slot)
{
    const std::uint32_t anim = control ? control->FindAnim(name) : kAnimNullHandle;
    AnimObjCh* ch = layer ? layer->Channel(channel) : nullptr;
    if (anim == kAnimNullHandle || !ch)
        return kAnimNullHandle;
    switch (mode)
    {
        case 0:
            layer->CrossFadeByIndex(channel, anim, flags, speed, kCrossFadeMs, start, nullptr);
            break;
        case 1:
        case 2:
            ch->Play(mode == 1, layer->pool, anim, speed, flags, start, nullptr);
            break;
        default:
            break;
    }
    if (listener)
        ch->SetEndListener(slot, listener, 1, anim);
    return anim;
}
