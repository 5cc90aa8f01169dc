#include "GameSystem/GamePuppetService.h"

#include "Common/Matrix44.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"

#include <numbers>

namespace
{

// The model when the control holds it, else null.
AnimationModel* Held(void* model)
{
    auto* m = static_cast<AnimationModel*>(model);
    return m && AnimationObjectControl::Get().FindSlot(m) >= 0 ? m : nullptr;
}

} // namespace

GamePuppetService& GamePuppetService::Get()
{
    static GamePuppetService service;
    return service;
}

void* GamePuppetService::Create(const char* skeleton, const char* animationSet, int, const unsigned*)
{
    AnimationObjectControl& control = AnimationObjectControl::Get();
    if (!control.Heap() || !skeleton || !animationSet)
        return nullptr;
    return control.CreateFromFiles(skeleton, animationSet, nullptr, nullptr, false);
}

void GamePuppetService::SetTransform(void* model, const float position[3], const float rotation[3],
                                     bool turned)
{
    AnimationModel* m = Held(model);
    if (!m || !m->HasNodes())
        return;
    Matrix44 place;
    Matrix44_SetEuler(place, rotation[0], rotation[1], rotation[2]);
    if (turned)
    {
        Matrix44 half;
        Matrix44_SetRotationY(half, std::numbers::pi_v<float>);
        Matrix44_Multiply(place, half, place);
    }
    place.m[3][0] = position[0];
    place.m[3][1] = position[1];
    place.m[3][2] = position[2];
    m->SetRootNodeMatrix(place);
}

bool GamePuppetService::BonePosition(void* model, const char* bone, float out[3])
{
    AnimationModel* m = Held(model);
    if (!m || !bone || !m->HasNodes())
        return false;
    const std::int32_t node = m->FindNodeIndex(bone);
    if (node < 0)
        return false;
    Matrix44 world = Matrix44_Identity();
    m->GetNodeWorldMatrix(node, world);
    out[0] = world.m[3][0];
    out[1] = world.m[3][1];
    out[2] = world.m[3][2];
    return true;
}

void GamePuppetService::Destroy(void* model)
{
    if (AnimationModel* m = Held(model))
        AnimationObjectControl::Get().DestroyModel(m);
}
