#include "GameUpdate/AnimObjControl/AnimationModelControl.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"

AnimationModelControl::~AnimationModelControl()
{
    Shutdown();
    AnimationNode::FreeNodes(nodes, nodeCount);
    nodes = nullptr;
    root = nullptr;
    nodeCount = 0;
}

bool AnimationModelControl::BindSkeleton(const SkeletonImage& image)
{
    if (nodes)
    {
        AnimSys_Print("AnimationModelControl::BindSkeleton WARNING: the control already has a skeleton\n");
        return false;
    }
    if (!image.HasTree())
    {
        AnimSys_Print("AnimationModelControl::BindSkeleton WARNING: the skeleton image has no node tree\n");
        return false;
    }
    AnimationNode** built = AnimationNode::CreateNodes(image);
    const std::uint32_t count = image.NodeCount();
    if (!built || !state.CreateMasks(count))
    {
        AnimationNode::FreeNodes(built, count);
        AnimSys_Print("AnimationModelControl::BindSkeleton WARNING: out of memory\n");
        return false;
    }
    nodes = built;
    nodeCount = static_cast<std::uint16_t>(count);
    skeletonWord = image.Word();
    root = nodes[0];
    rotationScalingStore = CIModelRotationScalingStore::StoreModelParametersIfNecessary(this, 1);
    return true;
}

std::int32_t AnimationModelControl::FindNodeIndex(const AnimationNode* node)
{
    for (std::uint32_t i = 0; i < nodeCount; ++i)
        if (nodes[i] == node)
            return static_cast<std::int32_t>(i);
    return -1;
}

bool AnimationModelControl::FindNodeByName(const char* name, AnimationNode** outNode,
                                           std::int32_t* outIndex) const
{
    for (std::uint32_t i = 0; i < nodeCount && name; ++i)
        if (nodes[i] && AnimSys_NamesEqual(nodes[i]->GetName(), name))
        {
            if (outNode)
                *outNode = nodes[i];
            if (outIndex)
                *outIndex = static_cast<std::int32_t>(i);
            return true;
        }
    if (outNode)
        *outNode = nullptr;
    if (outIndex)
        *outIndex = -1;
    return false;
}
