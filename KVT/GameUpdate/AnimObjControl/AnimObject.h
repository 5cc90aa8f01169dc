// AnimObject: the single-channel animation operations of one model, over the model's animation
// control. Every model embeds one; the logical channels of AnimObjLayer play through it too.
//
// Channels and animations are named by library handles (AnimState.h); a null, stale or foreign
// handle does nothing (false, 0 or the default). Node indices outside the skeleton do nothing.
// Times are library frames; the steps of Update are seconds. Main thread only.
#pragma once

#include "Common/AABox.h"
#include "Common/Matrix44.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimState.h"

#include <cstddef>
#include <cstdint>

class AnimationModelControl;
class AnimationNode;

class AnimObject
{
public:
    AnimObject() = default;
    virtual ~AnimObject() = default;
    AnimObject(const AnimObject&) = delete;
    AnimObject& operator=(const AnimObject&) = delete;

    // Queues anim on the channel, then sets the channel's time to start (flags bit 6: seeking the
    // triggers on the way) when the animation became the channel's head; remembered as the last
    // play.
    void Play(std::uint32_t channel, std::uint32_t anim, std::uint32_t flags, float speed, float start,
              AnimEndCallback callback, void* callbackData, const char* stopSetName);
    // Empties the channel's queue.
    void Stop(std::uint32_t channel);
    // With flags bit 6 the triggers between the current time and frame are sought first; the time
    // is clamped to the head animation.
    void SetChannelTime(std::uint32_t channel, float frame, std::uint32_t flags);
    // Forward: the state runs up to the target so triggers fire. Backward: the last play starts
    // again and runs forward to the target. The pose is applied either way.
    void SeekFrame(std::uint32_t channel, float target);
    bool IsPlaying(std::uint32_t channel) const;
    // The head's animation; false with the null handle when the queue is empty.
    bool GetCurrentAnim(std::uint32_t channel, std::uint32_t* out) const;
    float GetChannelTime(std::uint32_t channel) const;
    // last - first + 1 frames; 0 for no animation.
    std::uint32_t GetFrameCount(std::uint32_t anim) const;
    // (last - first) / frame rate seconds; 0 for no animation or rate.
    float GetDuration(std::uint32_t anim) const;
    // The head animation's box, a corner beyond ±10000 replaced by the ±0.01 default; false (the
    // default box) when nothing plays.
    bool GetBounds(std::uint32_t channel, AABox& out) const;
    // reduce: node weights drop by MorphTargetReduceAmount first; dt > 0 advances the state; with
    // a set bound the weights, flags and pose are applied.
    void Update(bool reduce, float dt);
    // The pose part of Update without advancing time.
    void ApplyPoseOnly();
    void ResetToBindPose();
    void ClearNodeWeights();
    // Every non-zero weight moves toward 0 by amount, reaching 0 when |w| <= amount.
    void ReduceNodeWeights(float amount);
    // The node of that name (any case), -1 when none.
    std::int32_t FindNodeIndex(const char* name) const;
    void SetNodeLocalMatrix(std::int32_t index, const Matrix44& m);
    void GetNodeWorldMatrix(std::int32_t index, Matrix44& out) const;

    // The node at index, null outside the skeleton.
    AnimationNode* Node(std::int32_t index) const;

    std::uint32_t lastAnim = kAnimNullHandle;
    std::uint32_t lastChannel = kAnimNullHandle;
    std::uint32_t lastFlags = 0;
    float lastSpeed = 0.0f;
    float lastStart = 0.0f; // frames
    AnimationModelControl* control = nullptr;
};

// Labels of contact nodes ("%02d RHand" ... "%02d Head" for 0..4) and contact objects ("%02d
// Lobbet", "%02d Glintet", "%02d Bat" for 0..2); any other number is "%02d *** Unknown ***".
void ContactNode_FormatName(char* out, std::size_t size, int node);
void ContactObject_FormatName(char* out, std::size_t size, int object);
