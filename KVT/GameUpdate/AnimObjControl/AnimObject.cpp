/*
 * Forwards play, stop, seek and query calls for one model to its animation control, and guards
 * access to the skeleton's nodes. Queries find the channel in the control's state and read its
 * queue head, so an unknown channel and an empty queue give the same answer. Play keeps its
 * arguments as the last play, and a backward SeekFrame starts again from them. The loops over
 * nodes all step through Node() and end at its first null. Two label formatters for contacts stand
 * apart from the class.
 */
#include "GameUpdate/AnimObjControl/AnimObject.h"

#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/Code/CFModelAnim.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr std::uint32_t kSeekTriggers = 1u << 6;
constexpr float kBoundsLimit = 10000.0f;
constexpr float kDefaultHalfSize = 0.01f;
} // namespace

void AnimObject::Play(std::uint32_t channel, std::uint32_t anim, std::uint32_t flags, float speed,
                      float start, AnimEndCallback callback, void* callbackData, const char* stopSetName)
{
    // Recorded before the control is tested, so the last play is kept even when there is no
    // control to play it.
    lastAnim = anim;
    lastChannel = channel;
    lastFlags = flags;
    lastSpeed = speed;
    lastStart = start;
    if (!control)
        return;
    const CIAnimChannel* c = control->state.Channel(channel);
    // Must be read before PlayAnim, which can itself fill the queue; afterwards an animation
    // starting now could not be told from one waiting behind another.
    const bool startsAtOnce = c && !c->Head();
    control->PlayAnim(channel, anim, flags, speed, callback, callbackData, stopSetName);
    // An animation queued behind a playing one starts at its own first frame when its turn
    // comes; the start frame must not move the one playing now.
    if (startsAtOnce)
        SetChannelTime(channel, start, flags);
}

void AnimObject::Stop(std::uint32_t channel)
{
    if (control && channel != kAnimNullHandle)
        control->FlushChannel(channel);
}

void AnimObject::SetChannelTime(std::uint32_t channel, float frame, std::uint32_t flags)
{
    if (control)
        control->SetChannelTime(channel, frame, (flags & kSeekTriggers) != 0);
}

void AnimObject::SeekFrame(std::uint32_t channel, float target)
{
    const CIAnimChannel* c = control ? control->state.Channel(channel) : nullptr;
    const AnimQueueEntry* head = c ? c->Head() : nullptr;
    if (!head)
        return;
    // Copied out of the queue entry now, because Stop below empties the queue while speed and fps
    // are still needed.
    const float time = c->cursor.time;
    const float fps = head->anim->frameRate;
    const float speed = head->speed;
    if (target >= time)
    {
        // Running the state to the target fires the triggers on the way.
        if (fps > 0.0f)
            control->state.Update(control, control->triggerManager, control->userId, (target - time) / fps);
        // Pins the time to the target wherever the run ended; flags 0 keeps this call from seeking
        // triggers again.
        SetChannelTime(channel, target, 0);
        ApplyPoseOnly();
        return;
    }
    // The queue is emptied first so that Play finds no head and applies lastStart; otherwise the
    // replay would only wait behind the current animation. The replay carries no callback and no
    // stop set.
    Stop(channel);
    Play(lastChannel, lastAnim, lastFlags, lastSpeed, lastStart, nullptr, nullptr, nullptr);
    ApplyPoseOnly();
    // A channel that does not move forward (speed or rate 0 or less) only takes the time.
    const float rate = speed * fps;
    // Target 60 at speed 2 and 30 frames per second gives rate 60 and one step of 1 second.
    if (rate > 0.0f)
        control->state.Update(control, control->triggerManager, control->userId, target / rate);
    SetChannelTime(channel, target, 0);
    ApplyPoseOnly();
}

bool AnimObject::IsPlaying(std::uint32_t channel) const
{
    const CIAnimChannel* c =
        control && channel != kAnimNullHandle ? control->state.Channel(channel) : nullptr;
    return c && c->Head();
}

bool AnimObject::GetCurrentAnim(std::uint32_t channel, std::uint32_t* out) const
{
    const CIAnimChannel* c = control ? control->state.Channel(channel) : nullptr;
    const AnimQueueEntry* head = c ? c->Head() : nullptr;
    if (out)
        *out = head ? head->animHandle : kAnimNullHandle;
    return head != nullptr;
}

float AnimObject::GetChannelTime(std::uint32_t channel) const
{
    const CIAnimChannel* c = control ? control->state.Channel(channel) : nullptr;
    return c ? c->cursor.time : 0.0f;
}

std::uint32_t AnimObject::GetFrameCount(std::uint32_t anim) const
{
    const CFModelAnim* a = control ? control->GetAnim(anim) : nullptr;
    return a ? a->lastFrame - a->firstFrame + 1 : 0;
}

float AnimObject::GetDuration(std::uint32_t anim) const
{
    const CFModelAnim* a = control ? control->GetAnim(anim) : nullptr;
    if (!a || !(a->frameRate > 0.0f))
        return 0.0f;
    // Counts the intervals between frames, one less than GetFrameCount: frames 0 to 30 at rate 30
    // are 31 frames but last 1 second.
    return static_cast<float>(a->lastFrame - a->firstFrame) / a->frameRate;
}

bool AnimObject::GetBounds(std::uint32_t channel, AABox& out) const
{
    // Written before any lookup, so a false return still leaves a complete box.
    out.min = Vec4{-kDefaultHalfSize, -kDefaultHalfSize, -kDefaultHalfSize, 0.0f};
    out.max = Vec4{kDefaultHalfSize, kDefaultHalfSize, kDefaultHalfSize, 0.0f};
    const CIAnimChannel* c =
        control && channel != kAnimNullHandle ? control->state.Channel(channel) : nullptr;
    const AnimQueueEntry* head = c ? c->Head() : nullptr;
    if (!head)
        return false;
    Vec3 min;
    Vec3 max;
    head->anim->GetBounds(min, max);
    // Each corner is taken or dropped whole: a min of (-20000, 0, 0) leaves all of out.min at
    // -0.01, while a max within the limit is still used.
    if (!(min.x < -kBoundsLimit || min.y < -kBoundsLimit || min.z < -kBoundsLimit))
        out.min = Vec4{min.x, min.y, min.z, 0.0f};
    if (!(max.x > kBoundsLimit || max.y > kBoundsLimit || max.z > kBoundsLimit))
        out.max = Vec4{max.x, max.y, max.z, 0.0f};
    return true;
}

void AnimObject::Update(bool reduce, float dt)
{
    if (!control)
        return;
    // The amount is taken once per call and not scaled by dt, so the fade follows the number of
    // updates, not the time passed.
    if (reduce)
        ReduceNodeWeights(MorphTargetReduceAmount);
    control->Update(dt);
}

void AnimObject::ApplyPoseOnly()
{
    if (control)
        control->Update(0.0f);
}

void AnimObject::ResetToBindPose()
{
    // Only local matrices change here; the world matrices keep their old values.
    for (std::int32_t i = 0; AnimationNode* n = Node(i); ++i)
        n->local = n->bindPose;
}

void AnimObject::ClearNodeWeights()
{
    for (std::int32_t i = 0; AnimationNode* n = Node(i); ++i)
        for (std::uint32_t j = 0; j < n->weightCount; ++j)
            n->weights[j] = 0.0f;
}

void AnimObject::ReduceNodeWeights(float amount)
{
    for (std::int32_t i = 0; AnimationNode* n = Node(i); ++i)
        for (std::uint32_t j = 0; j < n->weightCount; ++j)
        {
            float& w = n->weights[j];
            if (w == 0.0f)
                continue;
            // The snap to 0 stops a small weight from swinging past zero. With amount 0.1 a weight
            // of 0.25 goes to 0.15, 0.05, then 0; -0.25 mirrors it.
            if (std::fabs(w) <= amount)
                w = 0.0f;
            else
                w += w > 0.0f ? -amount : amount;
        }
}

std::int32_t AnimObject::FindNodeIndex(const char* name) const
{
    std::int32_t index = -1;
    if (control)
        control->FindNodeByName(name, nullptr, &index);
    return index;
}

void AnimObject::SetNodeLocalMatrix(std::int32_t index, const Matrix44& m)
{
    if (AnimationNode* n = Node(index))
        n->local = m;
}

void AnimObject::GetNodeWorldMatrix(std::int32_t index, Matrix44& out) const
{
    // For an index outside the skeleton, out keeps what the caller put in it.
    if (const AnimationNode* n = Node(index))
        out = n->world;
}

AnimationNode* AnimObject::Node(std::int32_t index) const
{
    // The null at nodeCount is what ends the node loops above, and without a control they end
    // before the first node.
    if (!control || index < 0 || index >= static_cast<std::int32_t>(control->nodeCount))
        return nullptr;
    return control->nodes[index];
}

void ContactNode_FormatName(char* out, std::size_t size, int node)
{
    static const char* const kNames[] = {"RHand", "LHand", "RFoot", "LFoot", "Head"};
    // The limit must match the length of kNames. Node 2 gives "02 RFoot", node 7 gives "07 ***
    // Unknown ***".
    if (node >= 0 && node < 5)
        std::snprintf(out, size, "%02d %s", node, kNames[node]);
    else
        std::snprintf(out, size, "%02d *** Unknown ***", node);
}

void ContactObject_FormatName(char* out, std::size_t size, int object)
{
    static const char* const kNames[] = {"Lobbet", "Glintet", "Bat"};
    // Tied to the three names above in the same way; a new name needs a new limit.
    if (object >= 0 && object < 3)
        std::snprintf(out, size, "%02d %s", object, kNames[object]);
    else
        std::snprintf(out, size, "%02d *** Unknown ***", object);
}
