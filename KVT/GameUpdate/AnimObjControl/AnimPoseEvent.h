// Pose records: what the animation pass publishes of every posed model, and the render side's
// word that an actor's render model is set up.
//
// AnimPoseEvent is raised by the pose pass for each model that has bounds and is animating;
// the renderer, team play and cut-scenes read it. Node transforms are world space; a node that
// carries weights writes its weights in place of a transform. The record lives on the raiser's
// stack; subscribers copy what they keep.
#pragma once

#include "Common/AABox.h"
#include "Common/Quat.h"
#include "Common/Vector.h"

#include <cstdint>

struct AnimPoseNode
{
    Vec4 position; // world translation, w as in the matrix
    Quat rotation; // rotation of the world matrix
};

struct AnimPoseRecord
{
    static constexpr int kMaxNodes = 40;
    static constexpr int kMaxWeights = 40;

    AnimPoseNode nodes[kMaxNodes];
    AABox box;
    std::uint32_t nodeCount = 0;
    std::uint32_t radius = 0;     // the model's bounds radius word (its skeleton word), carried as is
    std::int32_t weightCount = 0; // highest weight position used + 1
    float playbackFactor = 1.0f;
    std::uint32_t actorId = 0;
    std::uint8_t visible = 0;
    float weights[kMaxWeights];
};

struct AnimPoseEvent
{
    AnimPoseRecord record;
};

// Raised by the model renderer: drawn 1 when an actor's render model is set up, 0 when released.
struct ModelDrawnEvent
{
    std::uint32_t actorId = 0;
    std::uint8_t drawn = 0;
};
