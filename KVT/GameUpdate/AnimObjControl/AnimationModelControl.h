// AnimationModelControl: the game's animation control of one model, posing the node tree of
// the model's skeleton image.
//
// BindSkeleton builds the nodes from a checked image (their names are the tree's own copies),
// sizes the state's masks for them and takes the skeleton's rotation/scaling store with the
// nodes' bind scales. The library is shut down before the nodes are freed.
#pragma once

#include "Common/AABox.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"

#include <cstdint>

class AnimMatchView;
class AnimationNode;
class SkeletonImage;

class AnimationModelControl final : public CIAnimControl
{
public:
    AnimationModelControl() = default;
    ~AnimationModelControl() override;

    // False (with a WARNING) for an image without a node tree, a control already bound, or when
    // memory runs out; nothing is then kept.
    bool BindSkeleton(const SkeletonImage& image);

    void* GetUserData() override { return m_userWord; }
    std::uint32_t GetNodeCount() override { return nodeCount; }
    AnimationNode* GetNode(std::uint32_t index) override
    {
        return index < nodeCount ? nodes[index] : nullptr;
    }
    bool IsSameModel(const CIAnimControl*) override { return false; }
    void SetAnimBounds(const Vec3&, const Vec3&) override {}
    std::int32_t FindNodeIndex(const AnimationNode* node) override;
    void GetBounds(Vec3&, Vec3&) override {}
    void OnFlagValue(std::uint32_t, std::uint8_t, float) override {}
    void OnFlagByte(std::uint32_t, std::uint8_t, std::uint8_t) override {}

    // The first node of that name (any case) in index order; false with null and -1 when none.
    bool FindNodeByName(const char* name, AnimationNode** outNode, std::int32_t* outIndex) const;

    // Raises AnimPoseEvent with the nodes' world poses (a weight carrier writes its weights at its
    // weight base instead) from a zeroed record; with a match that names actorId a beater whose
    // bat has an actor, a second record poses the bat at the beater's contact matrix.
    void PublishPose(std::uint32_t actorId, const AABox& box, std::uint32_t radius, bool visible,
                     const AnimMatchView* match);

    AnimationNode** nodes = nullptr;
    std::uint16_t nodeCount = 0;
    AnimationNode* root = nullptr;
    std::uint32_t skeletonWord = 0; // the image header's fourth word
    float playbackFactor = 1.0f;

private:
    void* m_userWord = nullptr;
};
