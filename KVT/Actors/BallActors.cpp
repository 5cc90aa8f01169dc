/*
 * Gives the one ball kind that has a body its model: creation asks the animation object control
 * for a prop, updates copy the actor's current matrix into it once it is bound, and release
 * destroys it and clears the pointer so that creation can run again.
 */
#include "Actors/BallActors.h"

#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"

namespace
{

// The role by which the manager finds the small ball's prop.
constexpr std::int32_t kSmallBallPropRole = 2;

} // namespace

AnimationModel* CBallActor::GetAnimModel()
{
    return model;
}

void CBallActor::CreateAnimModel(const AnimModelParams& params, std::int32_t)
{
    if (model || kind != kActorGlintet)
        return;
    AnimationModel* created =
        AnimationObjectControl::Get().CreateModel(AnimationObjectControl::kProp, params.skeletonFile,
                                                  params.animationFile, nullptr, nullptr, params.flag != 0);
    // The cast below is valid only for a prop; otherwise model stays null and update and release
    // do nothing.
    if (!created || !created->IsProp())
        return;
    model = static_cast<PropModel*>(created);
    model->SetActorId(static_cast<std::int32_t>(params.descIndex));
    model->propRole = kSmallBallPropRole;
}

void CBallActor::UpdateAnimModel()
{
    if (model && model->IsBound())
        model->SetWorldMatrix(current.matrix);
}

void CBallActor::ReleaseAnimModel()
{
    if (!model)
        return;
    AnimationObjectControl::Get().DestroyModel(model);
    model = nullptr;
}
