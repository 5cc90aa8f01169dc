/*
 * Runs a prop with one animation channel of its own and decides where the prop stands. Placement
 * has two homes: roles 3 to 6 keep it in the root node itself, other roles in worldMatrix. For
 * role 2, PrePose carries the placement into the nodes before the world matrices are computed,
 * either from worldMatrix or from a node of the role-3 prop.
 */
#include "GameUpdate/AnimObjControl/AnimationModel.h"

#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/Animation/AnimSys/Code/CFModelAnim.h"
#include "GameUpdate/Animation/AnimationNode.h"

namespace
{
constexpr float kFramesPerMs = 30.0f / 1000.0f;

bool PlacedThroughRoot(std::int32_t role)
{
    return role >= 3 && role <= 6;
}
} // namespace

PropModel::PropModel(const char* skeletonFile, const char* animFile, const char* skeletonPackage,
                     const char* animPackage, bool waitForRenderModel)
    : AnimationModel(skeletonFile, animFile, skeletonPackage, animPackage, waitForRenderModel)
{
}

void PropModel::OnBound()
{
    std::uint32_t layer = kAnimNullHandle;
    if (control->state.CreateLayer(&layer, control->triggerManager, "AnimObjLayer", kAnimNullHandle))
        if (CIAnimLayer* l = control->state.Layer(layer); !l || !l->CreateChannel(&propChannel, "AnimObjCh"))
            propChannel = kAnimNullHandle;
    attachNodeA = 0;
    attachNodeB = 1;
}

void PropModel::StopAnims()
{
    animObject.Stop(propChannel);
}

void PropModel::PlayAnim(const char* name, std::uint32_t flags, float speed, float start,
                         AnimEndCallback callback)
{
    if (!IsBound() || !control)
        return;
    const std::uint32_t anim = control->FindAnim(name);
    // An unknown name returns before Stop, so the current animation keeps playing.
    if (anim == kAnimNullHandle)
        return;
    propFlags |= kPropPlaced | kPropStarted;
    animObject.Stop(propChannel);
    animObject.Play(propChannel, anim, flags, speed, start, callback, nullptr, nullptr);
}

void PropModel::GetWorldMatrix(Matrix44& out)
{
    if (PlacedThroughRoot(propRole) && HasNodes())
        out = control->root->local;
    else
        out = worldMatrix;
}

void PropModel::SetWorldMatrix(const Matrix44& m)
{
    // For roles 3 to 6 a matrix set before the nodes exist is dropped, so such a prop must be
    // placed after it is bound.
    if (PlacedThroughRoot(propRole))
    {
        if (HasNodes())
            Matrix44_From4x3(control->root->local, m);
    }
    else
        worldMatrix = m;
}

void PropModel::Update(float stepMs)
{
    if (stepMs < 0.0f)
    {
        CIAnimChannel* c = control ? control->state.Channel(animObject.lastChannel) : nullptr;
        if (!c || !c->Head())
            return;
        const std::uint32_t frames = animObject.GetFrameCount(animObject.lastAnim);
        // The last valid frame: 40 frames clamp the time to 0..39. A step of -100 ms moves it 3
        // frames back, so time 2 ends at 0.
        const float last = frames ? static_cast<float>(frames - 1) : 0.0f;
        float t = c->cursor.time + stepMs * kFramesPerMs;
        t = t < 0.0f ? 0.0f : (t > last ? last : t);
        c->SetTime(t);
        return;
    }
    animObject.Update(false, stepMs / 1000.0f);
    const CIAnimChannel* c = control ? control->state.Channel(propChannel) : nullptr;
    const AnimQueueEntry* head = c ? c->Head() : nullptr;
    // Looping entries play on; a non-looping head marked kCallbackPending stops the channel, after
    // animObject.Update has run for this step.
    if (head && (head->flags & AnimEntry::kCallbackPending) && !(head->flags & AnimEntry::kLoop))
        animObject.Stop(propChannel);
}

void PropModel::PrePose()
{
    if (propRole != 2 || !HasNodes())
        return;
    if (transformMode == 1)
    {
        Matrix44 placement;
        GetWorldMatrix(placement);
        Matrix44_From4x3(control->root->local, placement);
        return;
    }
    if (transformMode != 2)
        return;
    // Attached: node 0 follows node 2 of the role-3 prop, which may have fewer nodes.
    AnimationModel* holder = AnimationObjectControl::Get().FindPropByRole(3);
    if (!holder || !holder->HasNodes() || !holder->animObject.Node(2))
        return;
    // The holder may sit in a later slot and not be posed yet this frame, so its world matrices
    // are brought up to date here before node 2 is read.
    AnimationNode::UpdateWorldMatrices(holder->control->root);
    Matrix44 attach;
    holder->GetNodeWorldMatrix(2, attach);
    SetNodeLocalMatrix(0, attach);
}
