/*
 * Holds a skeleton node's transform and its weights. Rotation, translation and scale have no
 * fields of their own: getters derive them from the local matrix and setters write into it, so
 * changes through the matrix pointer show up in the getters.
 */
#include "GameUpdate/Animation/AnimationNode.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

namespace
{
constexpr const char* kNodeTag = "GameUpdate\\Animation\\AnimationNode";
}

AnimationNode::AnimationNode()
{
    Matrix44_SetIdentity(local);
    Matrix44_SetIdentity(bindPose);
    Matrix44_SetIdentity(world);
}

AnimationNode::~AnimationNode()
{
    AnimSys_Free(weights, kNodeTag, 18);
}

bool AnimationNode::SetWeightCount(std::uint32_t count)
{
    // The old weights go first, so a refused count or failed allocation leaves the node with none,
    // and pointers from GetWeight become invalid.
    AnimSys_Free(weights, kNodeTag, 23);
    weights = nullptr;
    weightCount = 0;
    if (count == 0)
        return true;
    // The largest accepted count takes 0xFFFFFFFC bytes; one more would wrap the 32-bit size to 0.
    if (count > 0x3FFFFFFFu)
        return false;
    weights = static_cast<float*>(AnimSys_Alloc(count * 4, kNodeTag, 30));
    if (!weights)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        weights[i] = 0.0f;
    // Set only once the array exists and is zeroed, so the index checks below never admit an
    // access to a null array.
    weightCount = count;
    return true;
}

void AnimationNode::GetRotation(Vec3& out) const
{
    out = Matrix44_ToEuler(local);
}

void AnimationNode::GetTranslation(Vec3& out) const
{
    // Row 3 of the matrix holds the translation.
    out.x = local.m[3][0];
    out.y = local.m[3][1];
    out.z = local.m[3][2];
    out.w = 0.0f;
}

void AnimationNode::GetScale(Vec3& out) const
{
    out = Matrix44_GetRowScale(local);
}

void AnimationNode::SetRotationAndScale(const Vec3& euler, const Vec3& scale)
{
    Matrix44_SetRotationFromEuler(local, euler, scale);
}

void AnimationNode::SetRotation(const Vec3& euler)
{
    // Rotation and scale share the same matrix rows, so the current scale has to be carried over.
    Matrix44_SetEulerKeepScale(local, euler.x, euler.y, euler.z);
}

void AnimationNode::SetScale(const Vec3& scale)
{
    Matrix44_SetRowScale(local, scale.x, scale.y, scale.z);
}

void AnimationNode::SetTranslation(const Vec3& t)
{
    local.m[3][0] = t.x;
    local.m[3][1] = t.y;
    local.m[3][2] = t.z;
    local.m[3][3] = 1.0f;
}

void AnimationNode::SetVisible(bool) {}

std::uint32_t AnimationNode::GetWeightCount() const
{
    return weightCount;
}

float* AnimationNode::GetWeight(std::uint32_t i)
{
    return i < weightCount ? &weights[i] : nullptr;
}

void AnimationNode::SetWeight(std::uint32_t i, float value)
{
    if (i < weightCount)
        weights[i] = value;
}

const char* AnimationNode::GetName() const
{
    return name;
}

AnimationNode* AnimationNode::GetParent() const
{
    return parent;
}

Matrix44* AnimationNode::GetLocalMatrix()
{
    return &local;
}
