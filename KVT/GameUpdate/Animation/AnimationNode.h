// AnimationNode: one bone or attachment point of a skeleton: the local matrix that animation
// writes, its bind pose and world matrix, and the node's animatable weights.
//
// A node with weights is a weight carrier (a morph or blend value holder) animated through the
// library's node-weight keys. The tree links and the name come from the skeleton image.
#pragma once

#include "Common/Matrix44.h"

#include <cstdint>

class SkeletonImage;

class AnimationNode
{
public:
    // The node tree of a checked image: NodeCount() nodes from the AnimSys allocator, linked as
    // the image says, names copied into the array's own block (so the tree outlives the image),
    // weight bases counted in pre-order. Null for an image without a tree or when an allocation
    // fails.
    static AnimationNode** CreateNodes(const SkeletonImage& image);
    // Frees every node, its weights, the array and its names.
    static void FreeNodes(AnimationNode** nodes, std::uint32_t count);
    // World matrices from node down: a weight carrier takes its parent's world and stops (its
    // later siblings are not visited); any other node gets local x parent world (local for the
    // root), then its next sibling's subtree, then its first child's. Returns the nodes updated.
    static std::int32_t UpdateWorldMatrices(AnimationNode* node);
    // The world translation for a node with a parent, else the local one.
    static Vec3 GetPosition(const AnimationNode* node);

    AnimationNode();
    virtual ~AnimationNode();
    AnimationNode(const AnimationNode&) = delete;
    AnimationNode& operator=(const AnimationNode&) = delete;

    // count weights, all 0, from the AnimSys allocator; false when that fails (no weights).
    bool SetWeightCount(std::uint32_t count);

    // Euler angles of local.
    virtual void GetRotation(Vec3& out) const;
    virtual void GetTranslation(Vec3& out) const;
    // Lengths of the first three rows of local.
    virtual void GetScale(Vec3& out) const;
    virtual void SetRotationAndScale(const Vec3& euler, const Vec3& scale);
    // Rotation from Euler angles, keeping the row lengths.
    virtual void SetRotation(const Vec3& euler);
    virtual void SetScale(const Vec3& scale);
    virtual void SetTranslation(const Vec3& t);
    virtual void SetVisible(bool visible);
    virtual std::uint32_t GetWeightCount() const;
    // Weight i, or null past the count.
    virtual float* GetWeight(std::uint32_t i);
    // Sets weight i; nothing past the count.
    virtual void SetWeight(std::uint32_t i, float value);
    virtual const char* GetName() const;
    virtual AnimationNode* GetParent() const;
    virtual Matrix44* GetLocalMatrix();

    AnimationNode* parent = nullptr;
    AnimationNode* firstChild = nullptr;
    AnimationNode* nextSibling = nullptr;
    Matrix44 local;
    Matrix44 bindPose;
    Matrix44 world;
    std::uint32_t index = 0;
    std::uint32_t weightCount = 0;
    float* weights = nullptr;
    std::uint32_t weightBase = 0; // position of the first weight in the model's weight list
    const char* name = nullptr;
};
