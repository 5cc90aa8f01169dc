/*
 * Plays queued animations on a model and writes the resulting pose to its nodes. A state owns
 * layers, a layer owns channels, and a channel owns a queue whose entry 0, the head, is the one
 * playing. Update cuts the time step into slices that stop at the next trigger or animation end;
 * in each slice it moves the cursors, fires triggers and then handles ends. RecomputeMasks gathers
 * which nodes the heads animate and has to follow a change of head, because ApplyPose uses those
 * masks to choose the nodes it seeds and writes. ApplyPose, ApplyNodeWeights and ReportNodeFlags
 * read the cursor times that Update left.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimState.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyTrackGroup.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <span>

namespace
{

constexpr const char* kStateTag = "GameUpdate\\Animation\\AnimSys\\Code\\AnimState";
// A fixed size, as CreateChannel is given no model whose node count it could ask for.
constexpr std::uint32_t kChannelMaskBits = 512;
// Slices in a row that leave the remaining step unchanged before an update gives up the rest
// of its step: only a callback that keeps queueing zero-length work gets there.
constexpr int kMaxStillSlices = 4096;

// The pose workspace: one vector per node of rotations, translations and scales.
Vec3 g_rotations[kAnimMaxNodes];
// The three arrays are shared by all states, so one ApplyPose has to finish before another begins.
// They keep their values between calls.
Vec3 g_translations[kAnimMaxNodes];
Vec3 g_scales[kAnimMaxNodes];

// Gives null when memory runs out. Objects made here must go through DeleteObject, since their
// memory comes from the AnimSys allocator and not from operator new.
template <typename T> T* NewObject(int line)
{
    void* p = AnimSys_Alloc(sizeof(T), kStateTag, line);
    return p ? new (p) T() : nullptr;
}

// Null is accepted, so the destructors can walk slot arrays that have holes.
template <typename T> void DeleteObject(T* object, int line)
{
    if (!object)
        return;
    object->~T();
    AnimSys_Free(object, kStateTag, line);
}

void OrInto(NodeBitSet* to, const NodeBitSet* from)
{
    if (!to || !from || to->wordCount == 0)
        return;
    const std::uint32_t n = std::min(to->wordCount, from->wordCount);
    for (std::uint32_t i = 0; i < n; ++i)
        to->words[i] |= from->words[i];
    // The source may be longer than the target, for example a 512-bit channel mask going into a
    // smaller set, so bits past the target's last node are cleared.
    to->words[to->wordCount - 1] &= to->lastWordMask;
}

// to |= a & ~b
void OrMissing(NodeBitSet* to, const NodeBitSet& a, const NodeBitSet* b)
{
    if (!to || to->wordCount == 0)
        return;
    const std::uint32_t n = std::min(to->wordCount, a.wordCount);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // A missing b, or words past its end, cover nothing. With a = 0110 and b = 0100 the bit
        // that is added is 0010.
        const std::uint32_t covered = b && i < b->wordCount ? b->words[i] : 0u;
        to->words[i] |= a.words[i] & ~covered;
    }
    to->words[to->wordCount - 1] &= to->lastWordMask;
}

void ClearSet(NodeBitSet* s)
{
    if (s)
        s->ClearAll();
}

// A frozen head stands still, either at its end because of kHold or as a loop of no length. It
// stays in the queue and still contributes to the pose.
bool Frozen(const AnimQueueEntry& e)
{
    return (e.flags & AnimEntry::kFrozen) != 0;
}

// A paused channel neither advances nor ends and sets no event time, but its head still
// contributes to the pose.
bool Paused(const CIAnimChannel& c)
{
    return (c.cursor.cursorFlags & 1u) != 0;
}

// The weight node of an animation through its binding, -1 for none.
std::int32_t MappedWeightNode(const AnimQueueEntry& e)
{
    std::uint32_t node;
    if (!e.anim || !e.anim->GetWeightNode(node))
        return -1;
    if (e.binding)
        return e.binding->Map(node);
    return static_cast<std::int32_t>(node);
}

void Scaled(Vec3& v, const Vec3& scale)
{
    v.x *= scale.x;
    v.y *= scale.y;
    v.z *= scale.z;
}

// v / scale per axis; an axis of scale 0 is left as it is.
void Unscaled(Vec3& v, const Vec3& scale)
{
    if (scale.x != 0.0f)
        v.x /= scale.x;
    if (scale.y != 0.0f)
        v.y /= scale.y;
    if (scale.z != 0.0f)
        v.z /= scale.z;
}

} // namespace

// ---- channel ------------------------------------------------------------------------------

CIAnimChannel::CIAnimChannel()
{
    // The trigger manager is given the cursor's address as well, so a channel has to stay at the
    // same address while it plays.
    cursor.owner = this;
}

CIAnimChannel::~CIAnimChannel()
{
    FreeMaskGroup(masks);
}

// Seconds until the entry reaches its end in the direction it plays. At 30 frames per second,
// speed 1 and last frame 60, time 45 leaves 15 / 30 = 0.5. At speed -1 with first frame 0 it
// leaves -45 / -30 = 1.5. Speed 0 never ends and gives FLT_MAX; a time already past the end gives
// 0.
float CIAnimChannel::TimeToEnd(const AnimQueueEntry& e, float t)
{
    if (!e.anim)
        return 0.0f;
    const float divisor = e.anim->frameRate * e.speed;
    if (divisor == 0.0f)
        return FLT_MAX;
    const float end = static_cast<float>(e.speed >= 0.0f ? e.anim->lastFrame : e.anim->firstFrame);
    const float left = (end - t) / divisor;
    return left > 0.0f ? left : 0.0f;
}

// Runs whenever an entry arrives at the front of the queue, whether it was added to an empty queue
// or moved up. It expects a head to be there.
void CIAnimChannel::StartHead(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model)
{
    AnimQueueEntry& e = m_aAnimQueue[0];
    // A bound animation numbers the nodes of another model, so its masks are translated into the
    // channel's own first; RecomputeMasks below reads those for bound heads.
    if (e.binding)
        MapMaskGroup(masks, e.binding->table, e.binding->nodeCount, e.anim->masks);
    e.flags &= ~AnimEntry::kEndInSlice;
    // The stop set belonged to the previous head; PlayAnim arms a new one after this call if it
    // was given a name.
    stopSetId = -1;
    cursor.time =
        static_cast<float>((e.flags & AnimEntry::kReverse) ? e.anim->lastFrame : e.anim->firstFrame);
    state.RecomputeMasks(model);
    // The state's re-read: nothing above calls out of the library.
    AnimQueueEntry& head = m_aAnimQueue[0];
    tm.AcceptTriggerLists(head.anim, layer, &cursor, state.first, (head.flags >> 5) & 1u);
}

bool CIAnimChannel::PlayAnim(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                             CFModelAnim* anim, std::uint32_t animHandle, std::uint32_t flags, float speed,
                             AnimEndCallback callback, void* callbackData, const char* stopSetName,
                             CIModelToModelMapping* binding)
{
    AnimQueueEntry e;
    e.flags = flags;
    // The sign of the stored speed carries the direction that TimeToEnd and Advance use, while
    // kReverse only selects the start frame. Speed 1.5 with kReverse is stored as -1.5.
    e.speed = (flags & AnimEntry::kReverse) ? -speed : speed;
    e.anim = anim;
    e.animHandle = animHandle;
    e.callback = callback;
    e.callbackData = callbackData;
    e.binding = binding;
    if (!m_aAnimQueue.Add(e))
        return false;
    // An entry behind others waits until it moves up to the front. The stop set name is therefore
    // used only for an entry that starts at once.
    if (m_aAnimQueue.count != 1)
        return true;
    StartHead(state, tm, model);
    if (stopSetName)
    {
        AnimQueueEntry& head = m_aAnimQueue[0];
        head.flags |= AnimEntry::kStopArmed;
        const bool forward = head.speed >= 0.0f;
        // The start boundary is -1 forwards and one past the last frame backwards, 61 for a last
        // frame of 60. Resume passes the current time instead.
        const float boundary = forward ? -1.0f : static_cast<float>(anim->lastFrame) + 1.0f;
        tm.ArmStop(stopSetName, &stopSetId, &cursor, boundary, forward);
    }
    return true;
}

void CIAnimChannel::Advance()
{
    AnimQueueEntry* e = Head();
    if (!e || Frozen(*e))
        return;
    const CFModelAnim& a = *e->anim;
    // Seconds become frames here: time 10 with speed 1, a step of 0.1 and 30 frames per second
    // gives 13.
    cursor.time = cursor.time + e->speed * cursor.step * a.frameRate;
    const float first = static_cast<float>(a.firstFrame);
    const float last = static_cast<float>(a.lastFrame);
    cursor.step = 0.0f;
    // Whether the end is reached was decided by FindNextEvent and is not tested again on the new
    // time, so rounding can neither miss an end nor produce one too early. Without the mark the
    // time is only kept inside the frame range.
    if (!(e->flags & AnimEntry::kEndInSlice))
    {
        cursor.time = std::clamp(cursor.time, first, last);
        return;
    }
    // Set to the exact end frame, so that the last pose does not depend on rounding.
    cursor.time = e->speed >= 0.0f ? last : first;
    e->flags &= ~AnimEntry::kEndInSlice;
    // With kHold the entry stays at the front, frozen on its end frame. Otherwise kEnded leaves it
    // to ProcessEnds to loop or remove it. Both ways make the end callback due.
    if (e->flags & AnimEntry::kHold)
        e->flags |= AnimEntry::kFrozen | AnimEntry::kCallbackPending;
    else
        e->flags |= AnimEntry::kEnded | AnimEntry::kCallbackPending;
}

// Empties the queue without calling the end callbacks. With resolveWeightNode false the state's
// masks are not rebuilt, and they keep the flushed animation's nodes until the next
// RecomputeMasks.
bool CIAnimChannel::FlushQueue(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                               bool resolveWeightNode, std::int32_t* outNode)
{
    if (outNode)
        *outNode = -1;
    zeroLoopHeld = false;
    if (m_aAnimQueue.count == 0)
        return false;
    if (resolveWeightNode && outNode)
        *outNode = MappedWeightNode(m_aAnimQueue[0]);
    // The head's animation and cursor identify its triggers, so they are dropped before the queue
    // is emptied.
    tm.RemoveHeadActivations(m_aAnimQueue[0].anim, &cursor, state.first);
    m_aAnimQueue.Resize(0);
    if (resolveWeightNode)
        state.RecomputeMasks(model);
    return true;
}

bool CIAnimChannel::RemoveAnimSetAnims(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                                       std::uint32_t setIndex, bool resolveWeightNode, std::int32_t* outNode)
{
    if (outNode)
        *outNode = -1;
    bool removed = false;
    bool headRemoved = false;
    // Walked from the back, so a removal does not shift entries still to be visited and the head
    // is handled last. In a queue with sets 3, 5, 3, removing set 3 takes entry 2, keeps entry 1
    // and takes entry 0; the entry of set 5 is then the head.
    for (std::uint32_t i = m_aAnimQueue.count; i-- > 0;)
    {
        if (AnimHandle_SetIndex(m_aAnimQueue[i].animHandle) != setIndex)
            continue;
        if (i == 0)
        {
            if (resolveWeightNode && outNode)
                *outNode = MappedWeightNode(m_aAnimQueue[0]);
            tm.RemoveHeadActivations(m_aAnimQueue[0].anim, &cursor, state.first);
            headRemoved = true;
            zeroLoopHeld = false;
        }
        m_aAnimQueue.RemoveAt(i);
        removed = true;
    }
    // The entry that moved up is started with its own time, masks and triggers.
    if (headRemoved && m_aAnimQueue.count != 0)
        StartHead(state, tm, model);
    else if (removed && resolveWeightNode)
        state.RecomputeMasks(model);
    return removed;
}

// Each output may be null. With an empty queue flags and speed are not written, so a caller has to
// look at the count or the handle before using them.
void CIAnimChannel::GetStatus(std::uint32_t* count, float* timeToEnd, std::uint32_t* animHandle,
                              std::uint32_t* flags, float* speed) const
{
    const AnimQueueEntry* e = Head();
    if (!e)
    {
        if (count)
            *count = 0;
        if (timeToEnd)
            *timeToEnd = 0.0f;
        if (animHandle)
            *animHandle = kAnimNullHandle;
        return;
    }
    if (count)
        *count = m_aAnimQueue.count;
    if (timeToEnd)
        *timeToEnd = TimeToEnd(*e, cursor.time);
    if (animHandle)
        *animHandle = e->animHandle;
    if (flags)
        *flags = e->flags;
    if (speed)
        *speed = e->speed;
}

// Only the cursor moves: no trigger is fired or rearmed here, and a frozen head stays frozen.
void CIAnimChannel::SetTime(float t)
{
    const AnimQueueEntry* e = Head();
    if (!e)
        return;
    const float first = static_cast<float>(e->anim->firstFrame);
    const float last = static_cast<float>(e->anim->lastFrame);
    // A NaN lands on the first frame.
    cursor.time = t >= first ? std::min(t, last) : first;
}

bool CIAnimChannel::Resume(CITriggerManager& tm)
{
    AnimQueueEntry* e = Head();
    if (!e || !Frozen(*e))
        return false;
    // Armed again from where the cursor stands now, not from the start of the animation.
    if (e->flags & AnimEntry::kStopArmed)
        tm.ArmStop(nullptr, &stopSetId, &cursor, cursor.time, e->speed >= 0.0f);
    // A head still on its end frame has 0 seconds left, so an Update that does not find it paused
    // ends it again in a slice of length 0. SetTime can give it something to play first.
    e->flags &= ~AnimEntry::kFrozen;
    zeroLoopHeld = false;
    return true;
}

// ---- layer --------------------------------------------------------------------------------

CIAnimLayer::~CIAnimLayer()
{
    // The channels are freed without telling the trigger manager; DestroyLayer flushes them
    // through DestroyAllChannels before it comes to this.
    for (CIAnimChannel* c : m_apAnimChannels)
        DeleteObject(c, 300);
    m_apAnimChannels.Destroy();
}

bool CIAnimLayer::CreateChannel(std::uint32_t* outHandle, const char* channelName)
{
    // The lowest empty slot is reused, so with slots a, empty, c the new channel gets 1. Existing
    // channels are never moved, because their handles contain the slot number.
    std::uint32_t slot = m_apAnimChannels.count;
    for (std::uint32_t i = 0; i < m_apAnimChannels.count; ++i)
        if (!m_apAnimChannels[i])
        {
            slot = i;
            break;
        }
    if (slot >= kAnimNoIndex)
        return false;
    CIAnimChannel* c = NewObject<CIAnimChannel>(318);
    if (!c)
        return false;
    bool ok = CreateMaskGroup(c->masks, kChannelMaskBits) && c->name.Set(channelName ? channelName : "");
    // The array grows by an empty slot and the channel is stored only once everything has
    // succeeded, so a failure has just the channel itself to delete.
    if (ok && slot == m_apAnimChannels.count)
        ok = m_apAnimChannels.Add(nullptr);
    if (!ok)
    {
        DeleteObject(c, 325);
        return false;
    }
    m_apAnimChannels[slot] = c;
    c->layer = this;
    // Built from the layer index and the slot alone, so a reused slot gives the same handle value
    // again. Holders have to drop a handle when its channel is destroyed.
    c->handle = ChannelHandle_Make(index, slot);
    if (outHandle)
        *outHandle = c->handle;
    return true;
}

bool CIAnimLayer::DestroyChannel(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                                 std::uint32_t i)
{
    CIAnimChannel* c = Channel(i);
    if (!c)
        return false;
    // Flushed before the delete, because the head's triggers refer to the cursor inside the
    // channel.
    c->FlushQueue(state, tm, model, false, nullptr);
    m_apAnimChannels[i] = nullptr;
    DeleteObject(c, 343);
    // Only empty slots at the end are cut off; holes in the middle stay, so that the other handles
    // remain valid. With slots a, empty, c, destroying c shrinks the array to a alone.
    while (m_apAnimChannels.count && !m_apAnimChannels[m_apAnimChannels.count - 1])
        m_apAnimChannels.Resize(m_apAnimChannels.count - 1);
    if (m_apAnimChannels.count == 0)
        m_apAnimChannels.Destroy();
    return true;
}

void CIAnimLayer::DestroyAllChannels(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model)
{
    // From the back, as DestroyChannel shortens the array while the loop runs.
    for (std::uint32_t i = m_apAnimChannels.count; i-- > 0;)
        DestroyChannel(state, tm, model, i);
}

void CIAnimLayer::FlushAll(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model)
{
    for (CIAnimChannel* c : m_apAnimChannels)
        if (c)
            c->FlushQueue(state, tm, model, false, nullptr);
}

void CIAnimLayer::RemoveAnimSetAnims(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                                     std::uint32_t setIndex)
{
    for (std::uint32_t i = 0; i < m_apAnimChannels.count; ++i)
        if (CIAnimChannel* c = m_apAnimChannels[i])
        {
            // Stays -1 when no head with a weight node was removed, and BeginWeightFade ignores
            // that. If several channels give a node, the last one is faded.
            std::int32_t node = -1;
            c->RemoveAnimSetAnims(state, tm, model, setIndex, true, &node);
            state.BeginWeightFade(node);
        }
}

// ---- state --------------------------------------------------------------------------------

CIAnimState::~CIAnimState()
{
    for (CIAnimLayer* l : m_apLayers)
        DeleteObject(l, 383);
    m_apLayers.Destroy();
    FreeMaskGroup(masks);
    FreeMaskGroup(uncovered);
}

// The old masks are freed first, so this can be called again for another node count.
// RecomputeMasks has to run afterwards to fill the new ones.
bool CIAnimState::CreateMasks(std::uint32_t nodeCount)
{
    FreeMaskGroup(masks);
    FreeMaskGroup(uncovered);
    return CreateMaskGroup(masks, nodeCount) && CreateMaskGroup(uncovered, nodeCount);
}

CIAnimLayer* CIAnimState::Layer(std::uint32_t handle) const
{
    const std::uint32_t i = Handle_LayerIndex(handle);
    return i < m_apLayers.count ? m_apLayers[i] : nullptr;
}

CIAnimChannel* CIAnimState::Channel(std::uint32_t channelHandle) const
{
    const CIAnimLayer* l = Layer(channelHandle);
    return l ? l->Channel(Handle_ChannelIndex(channelHandle)) : nullptr;
}

// Gives null past the last layer, which is how ProcessEnds learns that its walk is over.
CIAnimLayer* CIAnimState::LayerAt(std::uint32_t position) const
{
    CIAnimLayer* l = first;
    for (std::uint32_t i = 0; l && i < position; ++i)
        l = l->next;
    return l;
}

// Positions run from 0 in list order and change when layers move, unlike the index in the handle,
// which is the slot in m_apLayers.
void CIAnimState::Renumber()
{
    std::uint32_t p = 0;
    for (CIAnimLayer* l = first; l; l = l->next)
        l->position = p++;
}

bool CIAnimState::CreateLayer(std::uint32_t* outHandle, CITriggerManager& tm, const char* layerName,
                              std::uint32_t beforeLayer)
{
    std::uint32_t slot = m_apLayers.count;
    for (std::uint32_t i = 0; i < m_apLayers.count; ++i)
        if (!m_apLayers[i])
        {
            slot = i;
            break;
        }
    if (slot >= kAnimNoIndex)
        return false;
    CIAnimLayer* l = NewObject<CIAnimLayer>(436);
    if (!l)
        return false;
    bool ok = l->name.Set(layerName ? layerName : "");
    if (ok && slot == m_apLayers.count)
        ok = m_apLayers.Add(nullptr);
    if (!ok)
    {
        DeleteObject(l, 443);
        return false;
    }
    m_apLayers[slot] = l;
    l->index = slot;
    const std::uint32_t handle = LayerHandle_Make(slot);
    // MoveLayer does the linking for a new layer too, so list order and positions are maintained
    // in one place.
    MoveLayer(tm, handle, beforeLayer);
    if (outHandle)
        *outHandle = handle;
    return true;
}

bool CIAnimState::MoveLayer(CITriggerManager& tm, std::uint32_t layerHandle, std::uint32_t beforeLayer)
{
    CIAnimLayer* l = Layer(layerHandle);
    if (!l)
        return false;
    // A null handle, and also one that names no layer, puts the layer at the end of the list.
    CIAnimLayer* before = beforeLayer == kAnimNullHandle ? nullptr : Layer(beforeLayer);
    if (before == l)
        return true;
    // 0xFFFFFFFF stands for a layer that is not in the list yet and has no neighbours to unlink.
    const bool placed = l->position != 0xFFFFFFFFu;
    // Already in place, which includes being last when the end was asked for.
    if (placed && l->next == before)
        return true;
    if (placed)
    {
        (l->prev ? l->prev->next : first) = l->next;
        (l->next ? l->next->prev : last) = l->prev;
        l->prev = l->next = nullptr;
    }
    if (before)
    {
        l->prev = before->prev;
        l->next = before;
        (before->prev ? before->prev->next : first) = l;
        before->prev = l;
    }
    else
    {
        l->prev = last;
        (last ? last->next : first) = l;
        last = l;
    }
    Renumber();
    // Activations are put in order again, because the layer positions have just changed.
    tm.ResortActivations();
    return true;
}

bool CIAnimState::DestroyLayer(CITriggerManager& tm, CIAnimControl* model, std::uint32_t i, bool tearingDown)
{
    CIAnimLayer* l = i < m_apLayers.count ? m_apLayers[i] : nullptr;
    if (!l)
        return false;
    // Done while the layer is still in the list, because each flush hands the list's first layer
    // to the trigger manager.
    l->DestroyAllChannels(*this, tm, model);
    if (l->position != 0xFFFFFFFFu)
    {
        (l->prev ? l->prev->next : first) = l->next;
        (l->next ? l->next->prev : last) = l->prev;
    }
    m_apLayers[i] = nullptr;
    DeleteObject(l, 503);
    while (m_apLayers.count && !m_apLayers[m_apLayers.count - 1])
        m_apLayers.Resize(m_apLayers.count - 1);
    if (m_apLayers.count == 0)
        m_apLayers.Destroy();
    Renumber();
    // Skipped during a full teardown, where each rebuild would be replaced or dropped with the
    // next layer.
    if (!tearingDown)
        RecomputeMasks(model);
    return true;
}

void CIAnimState::DestroyAllLayers(CITriggerManager& tm, CIAnimControl* model)
{
    for (std::uint32_t i = m_apLayers.count; i-- > 0;)
        DestroyLayer(tm, model, i, true);
}

// Starts a fade at full weight and replaces one still running for another node. The node's weights
// are not touched before FadeWeightNode runs.
void CIAnimState::BeginWeightFade(std::int32_t node)
{
    if (node < 0)
        return;
    weightNode = node;
    weightNodeWeight = 1.0f;
}

void CIAnimState::PlayAnim(std::uint32_t channelHandle, CFModelAnim* anim, std::uint32_t animHandle,
                           CIModelToModelMapping* binding, CITriggerManager& tm, std::uint32_t entryFlags,
                           CIAnimControl* model, float speed, AnimEndCallback callback, void* callbackData,
                           const char* stopSetName)
{
    // Bits the library keeps for its own bookkeeping are removed from what the caller passed.
    entryFlags &= ~AnimEntry::kLibraryBits;
    if (Handle_LayerIndex(channelHandle) == kAnimNoIndex || !anim)
        return;
    CIAnimChannel* c = Channel(channelHandle);
    if (!c)
        return;
    c->PlayAnim(*this, tm, model, anim, animHandle, entryFlags, speed, callback, callbackData, stopSetName,
                binding);
    std::uint32_t node;
    // A new animation with a weight node ends a running fade at once: the faded node's weights
    // drop to 0 and the fade is switched off, whichever node the new animation uses.
    if (weightNodeWeight != 0.0f && anim->GetWeightNode(node))
    {
        FadeWeightNode(model, 0.0f, true, 0.0f);
        weightNode = -1;
        weightNodeWeight = 0.0f;
    }
}

// Gives the seconds to the nearest trigger or animation end, which may lie beyond the remaining
// step. The result is false only when no channel has a head; frozen and paused heads count as
// playing but contribute no time.
bool CIAnimState::FindNextEvent(float remaining, CITriggerManager& tm, float* outNext)
{
    float next = tm.NextTriggerTime();
    bool any = false;
    for (CIAnimLayer* l = first; l; l = l->next)
        for (CIAnimChannel* c : l->m_apAnimChannels)
        {
            const AnimQueueEntry* e = c ? c->Head() : nullptr;
            if (!e)
                continue;
            any = true;
            if (Frozen(*e) || Paused(*c))
                continue;
            const float t = CIAnimChannel::TimeToEnd(*e, c->cursor.time);
            if (t < next)
                next = t;
        }
    if (!any)
        return false;
    if (next < FLT_MAX)
        tm.MarkDue(next, remaining);
    // Every end at exactly this instant, inside the step, falls in this slice (a trigger at the
    // same instant included).
    if (next < remaining)
        for (CIAnimLayer* l = first; l; l = l->next)
            for (CIAnimChannel* c : l->m_apAnimChannels)
            {
                AnimQueueEntry* e = c ? c->Head() : nullptr;
                // The cursors have not moved since the first pass, so the same call gives the same
                // value, and comparing with == finds the entry that set next along with those tied
                // with it.
                if (e && !Frozen(*e) && !Paused(*c) && CIAnimChannel::TimeToEnd(*e, c->cursor.time) == next)
                    e->flags |= AnimEntry::kEndInSlice;
            }
    *outNext = next;
    return true;
}

void CIAnimState::ProcessEnds(CIAnimControl* control, CITriggerManager& tm)
{
    // The layers are walked by position. While nothing has called out of the library the next
    // layer is the current one's successor; after a callback, a started entry or new masks it is
    // found again from the first.
    CIAnimLayer* l = first;
    for (std::uint32_t pos = 0;; ++pos)
    {
        if (!l)
            return;
        bool calledOut = false;
        for (std::uint32_t ci = 0; ci < l->m_apAnimChannels.count; ++ci)
        {
            CIAnimChannel* c = l->m_apAnimChannels[ci];
            AnimQueueEntry* e = c ? c->Head() : nullptr;
            if (!e || Paused(*c))
                continue;
            if (e->callback && (e->flags & AnimEntry::kCallbackPending))
            {
                // Cleared before the call, and the values it needs are copied, because the
                // callback may remove this entry or empty the queue.
                e->flags &= ~AnimEntry::kCallbackPending;
                const AnimEndCallback callback = e->callback;
                void* data = e->callbackData;
                // The upper 14 bits come from the channel's handle and the lower 18 from the
                // animation's, so the callback receives both in one value.
                const std::uint32_t handle = (c->handle & 0xFFFC0000u) | (e->animHandle & 0x3FFFFu);
                const std::uint32_t entryFlags = e->flags;
                callback(data, handle, 1, entryFlags);
                calledOut = true;
                // The callback may have changed anything: read the layer, channel and queue again.
                l = LayerAt(pos);
                if (!l)
                    return;
                if (ci >= l->m_apAnimChannels.count)
                    break;
                c = l->m_apAnimChannels[ci];
                e = c ? c->Head() : nullptr;
                if (!e || Paused(*c))
                    continue;
            }
            if (e->flags & AnimEntry::kEnded)
            {
                const CFModelAnim& a = *e->anim;
                // A loop repeats only while nothing waits behind it. As soon as another entry is
                // queued, the loop's next end removes it like any other animation.
                if ((e->flags & AnimEntry::kLoop) && c->m_aAnimQueue.count == 1)
                {
                    e->flags &= ~AnimEntry::kEndInSlice;
                    c->stopSetId = -1;
                    c->cursor.time =
                        static_cast<float>((e->flags & AnimEntry::kReverse) ? a.lastFrame : a.firstFrame);
                    // The cursor jumped back, so its triggers are armed again for the new pass.
                    tm.RearmCursor(&c->cursor);
                    // A loop of no length would end again at once: it holds until the next update.
                    if (a.firstFrame == a.lastFrame)
                    {
                        e->flags |= AnimEntry::kFrozen;
                        c->zeroLoopHeld = true;
                    }
                }
                else
                {
                    // The fade and the trigger removal both read the head's animation, so they
                    // come before RemoveAt.
                    BeginWeightFade(MappedWeightNode(*e));
                    tm.RemoveHeadActivations(e->anim, &c->cursor, first);
                    c->m_aAnimQueue.RemoveAt(0);
                    if (c->m_aAnimQueue.count == 0)
                    {
                        RecomputeMasks(control);
                        calledOut = true;
                        break; // the layer's other channels end in the next slice
                    }
                    // The next entry starts in the middle of the step and plays what is left of
                    // it. If the old head ended after 0.04 of a 0.1 step, the new one gets the
                    // other 0.06 in the slices that follow.
                    c->StartHead(*this, tm, control);
                    calledOut = true;
                }
            }
            // For a loop that went back to its start, this is where the end mark is removed.
            if (AnimQueueEntry* h = c->Head())
                h->flags &= ~AnimEntry::kEnded;
        }
        l = calledOut ? LayerAt(pos + 1) : l->next;
    }
}

void CIAnimState::Update(CIAnimControl* control, CITriggerManager& tm, std::int32_t userId, float dt)
{
    // Written as a negated test so that a NaN is turned away together with zero and negative
    // steps.
    if (!(dt > 0.0f))
        return;
    // Loops of no length are thawed once per call, so each can end once per Update instead of
    // ending without limit inside one.
    for (CIAnimLayer* l = first; l; l = l->next)
        for (CIAnimChannel* c : l->m_apAnimChannels)
            if (c && c->zeroLoopHeld)
            {
                c->zeroLoopHeld = false;
                if (AnimQueueEntry* e = c->Head())
                    e->flags &= ~AnimEntry::kFrozen;
            }
    float remaining = dt;
    int still = 0;
    while (true)
    {
        float next;
        if (!FindNextEvent(remaining, tm, &next))
            return;
        // With no event inside the step the slice equals remaining, so the subtraction gives
        // exactly 0 and the test for 0 below is reliable.
        const float slice = std::min(std::max(next, 0.0f), remaining);
        const float before = remaining;
        remaining = std::max(remaining - slice, 0.0f);
        for (CIAnimLayer* l = first; l; l = l->next)
            for (CIAnimChannel* c : l->m_apAnimChannels)
            {
                if (!c)
                    continue;
                c->cursor.step = slice;
                if (!Paused(*c))
                    c->Advance();
            }
        // Triggers fire after the cursors have moved and before ends are processed, because an end
        // drops or rearms the head's triggers. One that falls on the final instant therefore still
        // fires.
        tm.FireAllDue(control, userId);
        ProcessEnds(control, tm);
        if (remaining == 0.0f)
            break;
        still = remaining == before ? still + 1 : 0;
        if (still > kMaxStillSlices)
            break;
    }
    // The fade takes the whole step at once, independent of the slices.
    if (weightNodeWeight != 0.0f)
        FadeWeightNode(control, dt, false, 0.0f);
}

void CIAnimState::FadeWeightNode(CIAnimControl* control, float dt, bool hasTarget, float target)
{
    const float w = weightNodeWeight;
    float w2;
    if (hasTarget)
    {
        if (w == 0.0f || w == target)
            return;
        w2 = target;
    }
    else
        w2 = w - dt * 1.3333334f;
    // Also catches a negative result. At 0 the fade is over and Update stops calling this.
    if (w2 <= 0.005f)
        w2 = 0.0f;
    // The test of w protects the division below.
    if (control && w != 0.0f && weightNode >= 0 &&
        static_cast<std::uint32_t>(weightNode) < control->GetNodeCount())
        if (AnimationNode* node = control->GetNode(static_cast<std::uint32_t>(weightNode)))
            for (std::uint32_t k = 0; k < node->GetWeightCount(); ++k)
            {
                float* v = node->GetWeight(k);
                if (v && *v != 0.0f)
                    *v *= w2 / w;
            }
    weightNodeWeight = w2;
}

// Rebuilds the masks from nothing by walking the layers in list order, so that each layer can be
// compared with those below it. It also merges the heads' bounds into one box for the model.
void CIAnimState::RecomputeMasks(CIAnimControl* control)
{
    for (NodeBitSet* s : masks.sets)
        ClearSet(s);
    for (NodeBitSet* s : uncovered.sets)
        ClearSet(s);
    // The layer's union: rotation, translation, scale, node weights, node flags.
    NodeBitSet* layerUnion[5];
    // These are the library's shared scratch sets 0 to 4, so their contents do not outlast this
    // call; ApplyPose uses set 6.
    for (int k = 0; k < 5; ++k)
        layerUnion[k] = &AnimSys_ScratchSet(k);
    static constexpr int kUnionKinds[5] = {kMaskRotation, kMaskTranslation, kMaskScale, kMaskNodeWeights,
                                           kMaskNodeFlags};
    bool hasBox = false;
    Vec3 boxMin{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    Vec3 boxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (CIAnimLayer* l = first; l; l = l->next)
    {
        // A layer with nothing playing adds nothing: its union is cleared at its first head.
        bool any = false;
        for (CIAnimChannel* c : l->m_apAnimChannels)
        {
            const AnimQueueEntry* e = c ? c->Head() : nullptr;
            if (!e)
                continue;
            if (!any)
                for (NodeBitSet* s : layerUnion)
                    s->ClearAll();
            any = true;
            const MaskGroup& g = e->binding ? c->masks : e->anim->masks;
            for (int k = 0; k < 5; ++k)
                OrInto(layerUnion[k], g.sets[kUnionKinds[k]]);
            Vec3 mn, mx;
            e->anim->GetBounds(mn, mx);
            // A mapped animation's box is widened by 15 on each side: a range from 0 to 40 becomes
            // -15 to 55.
            const float grow = e->binding ? 15.0f : 0.0f;
            boxMin.x = std::min(boxMin.x, mn.x - grow);
            boxMin.y = std::min(boxMin.y, mn.y - grow);
            boxMin.z = std::min(boxMin.z, mn.z - grow);
            boxMax.x = std::max(boxMax.x, mx.x + grow);
            boxMax.y = std::max(boxMax.y, mx.y + grow);
            boxMax.z = std::max(boxMax.z, mx.z + grow);
            hasBox = true;
        }
        if (!any)
            continue;
        // Has to come before the merge below, while masks still holds only the lower layers. If
        // those rotate nodes 1 and 2 and this layer rotates 2 and 3, node 3 is recorded as
        // uncovered. Plain indices 0 to 2 are used here, so rotation, translation and scale must
        // stay the first three mask kinds.
        if (l->mode & 0xEu)
            for (int k = 0; k < 3; ++k)
                OrMissing(uncovered.sets[k], *layerUnion[k], masks.sets[k]);
        for (int k = 0; k < 5; ++k)
            OrInto(masks.sets[kUnionKinds[k]], layerUnion[k]);
    }
    // Covers the three pose kinds only; node weights and node flags are left out, so ApplyPose
    // does not visit a node for those alone.
    if (NodeBitSet* anyMask = masks.sets[kMaskAny])
        for (int k = 0; k < 3; ++k)
            OrInto(anyMask, masks.sets[k]);
    bool uncoveredAny = false;
    for (int k = 0; k < 3; ++k)
        uncoveredAny = uncoveredAny || (uncovered.sets[k] && !uncovered.sets[k]->IsEmpty());
    // Bit 0 tells ApplyPose whether any node needs a start value.
    flags = uncoveredAny ? (flags | 1u) : (flags & ~1u);
    // With no head there is no box, and the model keeps the bounds it was last given.
    if (hasBox && control)
        control->SetAnimBounds(boxMin, boxMax);
}

// Works in three stages: seed the workspace where a blend would have nothing beneath it, evaluate
// the heads into it in layer order, then write the nodes named by the masks.
void CIAnimState::ApplyPose(CIAnimControl* control, const Vec3& scale,
                            const CIModelRotationScalingStore* store)
{
    if (!control)
        return;
    const std::uint32_t n = std::min<std::uint32_t>(control->GetNodeCount(), kAnimMaxNodes);
    const bool storeRotations = store && store->rotations;
    AnimSys_ClearNodeWritten();
    std::uint8_t* written = AnimSys_NodeWritten();
    if (flags & 1u)
    {
        // Nodes a moded layer animates over nothing blend from the node's own values.
        for (std::uint32_t i = 0; i < n; ++i)
        {
            AnimationNode* node = control->GetNode(i);
            if (!node)
                continue;
            if (uncovered.sets[kMaskRotation] && uncovered.sets[kMaskRotation]->Test(i))
            {
                // The rotation is not read back from the node; without stored rotations the blend
                // starts from zero.
                g_rotations[i] = storeRotations ? store->rotations[i] : Vec3{};
                written[i] = 1;
            }
            if (uncovered.sets[kMaskTranslation] && uncovered.sets[kMaskTranslation]->Test(i))
            {
                node->GetTranslation(g_translations[i]);
                // The workspace holds values before the model scale, which is multiplied in when
                // the node is written. With scale 2 a translation of 6 is seeded as 3 and comes
                // out as 6 if nothing changes it.
                Unscaled(g_translations[i], scale);
                written[i] = 1;
            }
            if (uncovered.sets[kMaskScale] && uncovered.sets[kMaskScale]->Test(i))
            {
                if (const Vec3* s = store ? store->GetScale(i) : nullptr)
                    g_scales[i] = *s;
                else
                {
                    node->GetScale(g_scales[i]);
                    Unscaled(g_scales[i], scale);
                }
                written[i] = 1;
            }
        }
    }
    NodeBitSet& visible = AnimSys_ScratchSet(6);
    // Nodes start out visible, and the result is applied only if an evaluation sets reported.
    visible.SetAll();
    bool reported = false;
    bool firstContribution = true;
    for (CIAnimLayer* l = first; l; l = l->next)
        for (CIAnimChannel* c : l->m_apAnimChannels)
        {
            const AnimQueueEntry* e = c ? c->Head() : nullptr;
            if (!e)
                continue;
            // The workspace still holds values from an earlier pose, so the first animation
            // replaces them whatever mode its layer has.
            const std::uint32_t mode = firstContribution ? kBlendReplace : l->mode;
            firstContribution = false;
            std::span<const float> weights(&l->weight, 1);
            // This mode takes one weight per node, or an empty span when the layer has none; the
            // others share the layer's single weight.
            if (mode == kBlendNodeWeights)
                weights = l->nodeWeights ? std::span<const float>(l->nodeWeights, l->nodeWeightCount)
                                         : std::span<const float>();
            const std::span<const std::int32_t> remap =
                e->binding ? e->binding->Remap() : std::span<const std::int32_t>();
            e->anim->Evaluate(std::span<Vec3>(g_rotations, n), std::span<Vec3>(g_translations, n),
                              std::span<Vec3>(g_scales, n), &visible, remap, c->cursor.time, mode, weights,
                              nullptr, nullptr, nullptr, &reported);
        }
    const NodeBitSet* anyMask = masks.sets[kMaskAny];
    const NodeBitSet* rotMask = masks.sets[kMaskRotation];
    const NodeBitSet* transMask = masks.sets[kMaskTranslation];
    const NodeBitSet* scaleMask = masks.sets[kMaskScale];
    for (std::uint32_t i = 0; i < n && anyMask; ++i)
    {
        if (!anyMask->Test(i))
            continue;
        AnimationNode* node = control->GetNode(i);
        if (!node)
            continue;
        const bool r = rotMask && rotMask->Test(i);
        const bool s = scaleMask && scaleMask->Test(i);
        // Rotation and scale are written in one call when both are known. The part that is not
        // animated comes from the store, and without a stored value only the animated part is
        // written.
        if (r && s)
        {
            Vec3 sc = g_scales[i];
            Scaled(sc, scale);
            node->SetRotationAndScale(g_rotations[i], sc);
        }
        else if (s)
        {
            Vec3 sc = g_scales[i];
            Scaled(sc, scale);
            if (storeRotations)
                node->SetRotationAndScale(store->rotations[i], sc);
            else
                node->SetScale(sc);
        }
        else if (r)
        {
            if (const Vec3* original = store ? store->GetScale(i) : nullptr)
                node->SetRotationAndScale(g_rotations[i], *original);
            else
                node->SetRotation(g_rotations[i]);
        }
        if (transMask && transMask->Test(i))
        {
            Vec3 t = g_translations[i];
            Scaled(t, scale);
            node->SetTranslation(t);
        }
    }
    if (reported)
        for (std::uint32_t i = store ? 1u : 0u; i < n; ++i)
            if (AnimationNode* node = control->GetNode(i))
                node->SetVisible(visible.Test(i));
}

void CIAnimState::ApplyNodeWeights(CIAnimControl* control)
{
    if (!control)
        return;
    for (CIAnimLayer* l = first; l; l = l->next)
        for (CIAnimChannel* c : l->m_apAnimChannels)
        {
            const AnimQueueEntry* e = c ? c->Head() : nullptr;
            std::uint32_t node;
            // Only animations with a weight node have anything to apply. Unlike in ApplyPose, the
            // layer's own mode counts from the first animation on.
            if (!e || !e->anim->GetWeightNode(node))
                continue;
            const CIAnimSetBase* set = control->GetSet(AnimHandle_SetIndex(e->animHandle));
            const std::span<const std::int32_t> remap =
                e->binding ? e->binding->Remap() : std::span<const std::int32_t>();
            e->anim->ApplyWeightKeys(control, remap, c->cursor.time, l->mode, l->weight, nullptr,
                                     set ? set->GetDataVersion() : 0u);
        }
}

void CIAnimState::ReportNodeFlags(CIAnimControl* control)
{
    if (!control)
        return;
    // Only empty queues are skipped, so frozen and paused heads report as well.
    for (CIAnimLayer* l = first; l; l = l->next)
        for (CIAnimChannel* c : l->m_apAnimChannels)
            if (const AnimQueueEntry* e = c ? c->Head() : nullptr)
                e->anim->ReportFlagKeys(control, c->cursor.time);
}

// Queue entries hold plain pointers to animations, so they have to go before their set is unbound;
// AnimSetCache::Release calls this first. The removed entries' end callbacks are not called.
void CIAnimState::RemoveAnimSetAnims(CITriggerManager& tm, CIAnimControl* model, std::uint32_t setIndex)
{
    for (CIAnimLayer* l = first; l; l = l->next)
        l->RemoveAnimSetAnims(*this, tm, model, setIndex);
}
