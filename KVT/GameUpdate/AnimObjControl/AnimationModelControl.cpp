/*
 * Holds one model's node array for the animation library and sends the finished pose out as
 * events. BindSkeleton builds the nodes once and stores them in the members only when every
 * allocation has worked; the finders and PublishPose then read the same nodes and nodeCount.
 * PublishPose copies what is already in the nodes' world matrices, so those must be brought up to
 * date before the call.
 */
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"

#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimMatchView.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"

AnimationModelControl::~AnimationModelControl()
{
    // Runs while this object is still whole: virtual calls made from here still reach this class's
    // GetNode and GetNodeCount, which read nodes and nodeCount.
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
    // Kept in a local until the masks exist as well, so a failure leaves nodes null and the
    // control can still be bound later.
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
    // Comes after the members are set, because it is handed this control and reaches the nodes
    // through them.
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
    // A null name ends the loop at once and falls through to the not-found outputs.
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

void AnimationModelControl::PublishPose(std::uint32_t actorId, const AABox& box, std::uint32_t radius,
                                        bool visible, const AnimMatchView* match)
{
    // Zeroed first: the slots of weight carriers and of nodes past the count stay 0.
    AnimPoseEvent event{};
    AnimPoseRecord& r = event.record;
    r.box = box;
    r.nodeCount = nodeCount;
    r.radius = radius;
    r.weightCount = 0;
    r.playbackFactor = playbackFactor;
    r.actorId = actorId;
    r.visible = visible ? 1 : 0;
    for (std::uint32_t i = 0; i < nodeCount; ++i)
    {
        const AnimationNode* node = nodes[i];
        if (!node)
            continue;
        if (node->weightCount != 0)
        {
            for (std::uint32_t j = 0; j < node->weightCount; ++j)
                if (const std::uint32_t at = node->weightBase + j; at < AnimPoseRecord::kMaxWeights)
                    r.weights[at] = node->weights[j];
            // weightCount becomes the highest end of a carrier's range, not the sum of the counts:
            // a carrier with base 10 and count 2 gives 12 even when it is the only one. The cap
            // keeps it within the array, as the test on at does for the writes.
            const std::uint32_t end = node->weightBase + node->weightCount;
            const std::int32_t used = static_cast<std::int32_t>(
                end < AnimPoseRecord::kMaxWeights ? end : AnimPoseRecord::kMaxWeights);
            if (used > r.weightCount)
                r.weightCount = used;
        }
        else if (i < AnimPoseRecord::kMaxNodes)
        {
            const Matrix44& w = node->world;
            // Row 3 holds the translation, as vectors are rows here.
            r.nodes[i].position = Vec4{w.m[3][0], w.m[3][1], w.m[3][2], w.m[3][3]};
            r.nodes[i].rotation = Matrix44_ToQuat(w);
        }
    }
    Router::Raise(event);

    // A beater's bat is posed from the beater's contact matrix.
    std::uint32_t bat = 0;
    Matrix44 contact;
    // The tests run left to right, so contact and bat are read below only after the calls that
    // fill them have succeeded.
    if (!match || !match->IsBeater(actorId) || !match->ContactMatrixNoPose(actorId, contact) ||
        !match->BatActorId(actorId, bat))
        return;
    AnimPoseEvent batEvent{};
    AnimPoseRecord& b = batEvent.record;
    b.box = box;
    b.nodeCount = 1;
    b.radius = 0;
    b.playbackFactor = playbackFactor;
    b.actorId = bat;
    b.visible = r.visible;
    b.nodes[0].position = Vec4{contact.m[3][0], contact.m[3][1], contact.m[3][2], contact.m[3][3]};
    b.nodes[0].rotation = Matrix44_ToQuat(contact);
    Router::Raise(batEvent);
}
