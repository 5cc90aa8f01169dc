/*
 * Plays animations on logical channels by lending each one pre-made library layers, called
 * sub-layers here, and stacking them while one animation fades over another. A play or cross-fade
 * takes a sub-layer from the pool, links it as the channel's newest, places its library layer in
 * the state's order, sets its mode and starts the animation with the sub-layer as callback data.
 * The step then moves the weights, writes them to the library, returns sub-layers whose queue has
 * run out and sends the start, cross-fade and fade notices. The bank must be created before
 * anything plays, and its model's control must outlive it.
 */
#include "GameUpdate/AnimObjControl/AnimObjLayer.h"

#include "GameUpdate/AnimObjControl/AnimObject.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/Code/CFModelAnim.h"
#include "Memory/IMemory.h"

#include <cstdio>
#include <new>

namespace
{
// Start value of the search for the lightest sub-layer; weights here stay within 0..1, so the
// first one looked at already beats it.
constexpr float kReclaimCeiling = 100000000.0f;
// Animation time is counted in frames at 30 per second, so a step of 100 ms is 3 frames.
constexpr float kFramesPerMs = 30.0f / 1000.0f;

CIAnimChannel* LibraryChannel(const AnimObject* owner, std::uint32_t handle)
{
    return owner && owner->control ? owner->control->state.Channel(handle) : nullptr;
}

CIAnimLayer* LibraryLayer(const AnimObject* owner, std::uint32_t handle)
{
    return owner && owner->control ? owner->control->state.Layer(handle) : nullptr;
}

// Copies the library channel's state into the sub-layer. Without a library channel the queue reads
// as empty, which makes the next step release the sub-layer.
void RefreshStatus(const AnimObject* owner, AnimObjSubLayer* s)
{
    if (const CIAnimChannel* c = LibraryChannel(owner, s->channel))
        c->GetStatus(&s->queueLength, &s->timeToEnd, &s->headAnim, &s->headFlags, &s->headSpeed);
    else
    {
        s->queueLength = 0;
        s->timeToEnd = 0.0f;
        s->headAnim = kAnimNullHandle;
    }
}
} // namespace

// ---- pool ---------------------------------------------------------------------------------

AnimObjSubLayer* AnimObjSubLayerPool::Take()
{
    // Sub-layers leave at the front and come back at the end, so the one released longest ago is
    // used next.
    AnimObjSubLayer* s = freeFirst;
    if (!s)
        return nullptr;
    // With the first entry gone, either the new first loses its back link or, when the list is now
    // empty, the last pointer is cleared too.
    freeFirst = s->next;
    (freeFirst ? freeFirst->prev : freeLast) = nullptr;
    s->prev = s->next = nullptr;
    return s;
}

// The sub-layer must already be out of its channel's list, since the same two links are reused for
// the free list.
void AnimObjSubLayerPool::Give(AnimObjSubLayer* s)
{
    s->next = nullptr;
    s->prev = freeLast;
    (freeLast ? freeLast->next : freeFirst) = s;
    freeLast = s;
}

// ---- channel ------------------------------------------------------------------------------

void AnimObjCh::Notify(std::int32_t event)
{
    if (notify)
        notify->OnChannelEvent(index, event, 0);
}

void AnimObjCh::RecomputeMasks()
{
    if (owner && owner->control)
        owner->control->state.RecomputeMasks(owner->control);
}

void AnimObjCh::SetLayerMode(AnimObjSubLayer* s, std::int32_t mode)
{
    if (CIAnimLayer* l = LibraryLayer(owner, s->layer))
        l->mode = static_cast<std::uint32_t>(mode);
}

void AnimObjCh::WriteLayerWeight(AnimObjSubLayer* s)
{
    if (CIAnimLayer* l = LibraryLayer(owner, s->layer))
    {
        l->weight = weight * s->weight;
        owner->control->OnLayerWeightChanged(s->layer);
    }
}

// Makes the sub-layer the newest of this channel and keeps the library order equal to the channel
// order. Attaching to channel 0 while channel 1 is empty and channel 2 plays puts the layer just
// before channel 2's oldest one, and so after any that channel 0 already has.
void AnimObjCh::Attach(AnimObjSubLayer* s, float subWeight, std::int32_t blend)
{
    // Before the oldest sub-layer of the nearest later channel that has one, else at the end.
    std::uint32_t before = kAnimNullHandle;
    for (std::uint32_t j = static_cast<std::uint32_t>(index) + 1; bank && j < bank->channelCount; ++j)
        if (const AnimObjSubLayer* f = bank->channels[j].first)
        {
            before = f->layer;
            break;
        }
    if (owner && owner->control)
        owner->control->state.MoveLayer(owner->control->triggerManager, s->layer, before);
    s->ownerChannel = this;
    s->weight = subWeight;
    s->blend = blend;
    s->next = nullptr;
    s->prev = current;
    (current ? current->next : first) = s;
    current = s;
    ++subLayerCount;
    WriteLayerWeight(s);
}

// Flushes the library channel while ownerChannel is still set, so an end callback raised by the
// flush would still find its channel. Then the sub-layer is unlinked and its status cleared, but
// the two library handles stay, as they belong to it for the life of the bank. The channel's state
// is left alone; callers or the next step correct it.
void AnimObjCh::Release(AnimObjSubLayerPool* pool, AnimObjSubLayer* s)
{
    if (owner && owner->control)
        owner->control->FlushChannel(s->channel);
    (s->prev ? s->prev->next : first) = s->next;
    (s->next ? s->next->prev : current) = s->prev;
    --subLayerCount;
    s->ownerChannel = nullptr;
    s->headAnim = kAnimNullHandle;
    s->headFlags = 0;
    s->headSpeed = 0.0f;
    s->queueLength = 0;
    s->timeToEnd = 0.0f;
    s->weight = 0.0f;
    s->blend = 0;
    pool->Give(s);
}

void AnimObjCh::ReleaseAll(AnimObjSubLayerPool* pool)
{
    while (first)
        Release(pool, first);
}

// The current sub-layer is the tail of the list, so releasing from the front until it is reached
// leaves it alone in the channel.
void AnimObjCh::ReleaseOlderThanCurrent(AnimObjSubLayerPool* pool)
{
    while (first && first != current)
        Release(pool, first);
}

// Gives up this channel's own lightest sub-layer and takes none from other channels, so it frees
// nothing when this channel holds none.
void AnimObjCh::Reclaim(AnimObjSubLayerPool* pool)
{
    AnimObjSubLayer* lightest = nullptr;
    float lightestWeight = kReclaimCeiling;
    // Oldest first with a strict comparison, so of equal weights the oldest goes.
    for (AnimObjSubLayer* s = first; s; s = s->next)
        if (s->weight < lightestWeight)
        {
            lightest = s;
            lightestWeight = s->weight;
        }
    if (lightest)
        Release(pool, lightest);
}

// Returns null only when the pool is empty and this channel has no sub-layer to give up.
AnimObjSubLayer* AnimObjCh::Acquire(AnimObjSubLayerPool* pool)
{
    AnimObjSubLayer* s = pool->Take();
    if (!s)
    {
        Reclaim(pool);
        s = pool->Take();
    }
    return s;
}

// The sub-layer must be attached first: it is the callback's data, and the callback finds the
// channel through its ownerChannel.
void AnimObjCh::PlayOn(AnimObjSubLayer* s, std::uint32_t anim, float speed, std::uint32_t flags, float start,
                       const char* stopSetName)
{
    if (owner)
        owner->Play(s->channel, anim, flags, speed, start, &AnimObjCh::EndForwarder, s, stopSetName);
    RefreshStatus(owner, s);
}

void AnimObjCh::Play(bool append, AnimObjSubLayerPool* pool, std::uint32_t anim, float speed,
                     std::uint32_t flags, float start, const char* stopSetName)
{
    if (!pool)
        return;
    // Appending leaves the state as it is, so no new start notice follows. During a cross-fade the
    // animation queues behind the one fading in.
    if (append && state != 1 && current)
    {
        PlayOn(current, anim, speed, flags, start, stopSetName);
        return;
    }
    // Stopping first returns the channel's own sub-layers, so one is free for the new animation
    // even if the pool was empty.
    Stop(pool);
    AnimObjSubLayer* s = Acquire(pool);
    // If no sub-layer can be had, the channel stays empty and the next step turns it idle without
    // a start notice.
    state = 2;
    if (!s)
        return;
    Attach(s, 1.0f, 0);
    SetLayerMode(s, blendMode);
    RecomputeMasks();
    PlayOn(s, anim, speed, flags, start, stopSetName);
}

void AnimObjCh::CrossFade(AnimObjSubLayerPool* pool, std::uint32_t anim, float speed, std::uint32_t flags,
                          float blendMs, float start, const char* stopSetName)
{
    if (!pool)
        return;
    // Silent sub-layers go first to make room in the pool. This includes one from a cross-fade
    // begun since the last step, whose weight is still 0. The next pointer is read beforehand
    // because releasing relinks the sub-layer into the free list.
    for (AnimObjSubLayer* s = first; s;)
    {
        AnimObjSubLayer* next = s->next;
        if (s->weight == 0.0f)
            Release(pool, s);
        s = next;
    }
    AnimObjSubLayer* s = Acquire(pool);
    if (!s)
        return;
    // In add mode the older weights must fall as the new one rises, or the sum would grow. In the
    // other modes the older ones hold their present weight while the new one is blended over them.
    for (AnimObjSubLayer* o = first; o; o = o->next)
        o->blend = blendMode == 4 ? 2 : 0;
    // A blend time of 0 (or less) cannot give a rate: the new animation takes over at once and
    // the older ones go, leaving only the finishing notice to the next step.
    const bool atOnce = !(blendMs > 0.0f);
    Attach(s, atOnce ? 1.0f : 0.0f, atOnce ? 0 : 1);
    // Replace mode would hide what lies below at once, so the new layer blends by weight until the
    // fade is done; the step then gives it the channel's own mode.
    SetLayerMode(s, blendMode == 1 ? 2 : blendMode);
    if (atOnce)
    {
        ReleaseOlderThanCurrent(pool);
        SetLayerMode(s, blendMode);
    }
    RecomputeMasks();
    // The count is whole milliseconds left, while the rate drives the weight: 250 ms gives 0.004
    // per ms, so a 16 ms step adds 0.064.
    crossFadeLeft = atOnce ? 0 : static_cast<std::int32_t>(blendMs);
    crossFadeRate = atOnce ? 0.0f : 1.0f / blendMs;
    state = 3;
    PlayOn(s, anim, speed, flags, start, stopSetName);
}

void AnimObjCh::Stop(AnimObjSubLayerPool* pool)
{
    if (pool)
        ReleaseAll(pool);
    state = 1;
}

void AnimObjCh::SetBlendMode(std::int32_t mode)
{
    blendMode = mode;
    // Only the oldest sub-layer may replace what is below it. With mode 1 and three sub-layers the
    // modes are 1, 2, 2, so the later ones still blend over the first.
    for (AnimObjSubLayer* s = first; s; s = s->next)
        SetLayerMode(s, s == first ? mode : (mode == 1 ? 2 : mode));
    RecomputeMasks();
}

// Freezes just the entry at the head of each queue; entries waiting behind it are not marked.
void AnimObjCh::Pause()
{
    for (AnimObjSubLayer* s = first; s; s = s->next)
        if (CIAnimChannel* c = LibraryChannel(owner, s->channel))
            if (AnimQueueEntry* e = c->Head())
                e->flags |= AnimEntry::kFrozen;
}

void AnimObjCh::Resume()
{
    for (AnimObjSubLayer* s = first; s; s = s->next)
        if (owner && owner->control)
            owner->control->ResumeChannel(s->channel);
}

// Affects only the head animation of the newest sub-layer; older ones that are still blending keep
// their speed.
void AnimObjCh::SetSpeed(float speed)
{
    CIAnimChannel* c = current ? LibraryChannel(owner, current->channel) : nullptr;
    if (AnimQueueEntry* e = c ? c->Head() : nullptr; e && e->speed != speed)
        e->speed = speed;
}

void AnimObjCh::MoveTime(float stepMs)
{
    for (AnimObjSubLayer* s = first; s; s = s->next)
    {
        CIAnimChannel* c = LibraryChannel(owner, s->channel);
        const AnimQueueEntry* e = c ? c->Head() : nullptr;
        if (!e)
            continue;
        // Cursor time is clamped to 0 up to the clip's length. In a clip of frames 10 to 40 the
        // limit is 30, so 100 ms from time 29 ends at 30, not 32. A negative step moves back and
        // stops at 0.
        const float last = static_cast<float>(e->anim->lastFrame - e->anim->firstFrame);
        float t = c->cursor.time + stepMs * kFramesPerMs;
        t = t < 0.0f ? 0.0f : (t > last ? last : t);
        c->SetTime(t);
    }
}

void AnimObjCh::GetBounds(AABox& out) const
{
    // Starting from a tiny box round the origin gives a valid result even when nothing plays.
    out.min = Vec4{-0.01f, -0.01f, -0.01f, 0.0f};
    out.max = Vec4{0.01f, 0.01f, 0.01f, 0.0f};
    for (const AnimObjSubLayer* s = first; s && owner; s = s->next)
    {
        AABox box;
        if (owner->GetBounds(s->channel, box))
        {
            AABB_AddPoint(out, box.min);
            AABB_AddPoint(out, box.max);
        }
    }
}

// The channel's fade moves first, so the weights written further down already include it in the
// same step.
void AnimObjCh::Update(AnimObjSubLayerPool* pool, float stepMs)
{
    if (fade == 1)
    {
        weight += stepMs * fadeRate;
        if (weight >= 1.0f)
        {
            weight = 1.0f;
            SetBlendMode(1);
            // The fade is cleared before the notice goes out, so a listener can start another fade
            // from within it without that being overwritten.
            fade = 0;
            Notify(2);
        }
    }
    else if (fade == 2)
    {
        weight -= stepMs * fadeRate;
        if (weight <= 0.0f)
        {
            weight = 0.0f;
            fade = 0;
            Notify(3);
        }
    }

    const float delta = stepMs * crossFadeRate;
    for (AnimObjSubLayer* s = first; s;)
    {
        AnimObjSubLayer* next = s->next;
        RefreshStatus(owner, s);
        // Also true when the library channel can't be found. If the newest sub-layer goes this
        // way, the one before it becomes current again.
        if (s->queueLength == 0)
        {
            if (pool)
                Release(pool, s);
            s = next;
            continue;
        }
        if (s->blend == 1)
        {
            s->weight += delta;
            if (s->weight >= 1.0f)
            {
                s->weight = 1.0f;
                s->blend = 0;
            }
        }
        else if (s->blend == 2)
        {
            s->weight -= delta;
            if (s->weight <= 0.0f)
            {
                s->weight = 0.0f;
                s->blend = 0;
            }
        }
        WriteLayerWeight(s);
        s = next;
    }
    // Comes before the notices: a channel whose animations have all gone is idle and sends no
    // pending start or cross-fade notice.
    if (!first)
        state = 1;

    if (state == 2)
    {
        // The state changes before the notice, so a play made by the listener keeps the state it
        // sets. The same order is kept for the cross-fade below.
        state = 4;
        Notify(0);
    }
    else if (state == 3)
    {
        // Fractions of a millisecond are dropped, so 16.6 counts as 16 and the count may lag. The
        // end of the cross-fade is therefore judged by the current weight, and the count is then
        // set to 0.
        const std::int32_t step = static_cast<std::int32_t>(stepMs);
        crossFadeLeft = crossFadeLeft > step ? crossFadeLeft - step : 0;
        if (current && current->weight >= 1.0f)
        {
            // The older sub-layers go before the mode is restored, since the current one is then
            // the only one left and may replace what is below.
            if (pool)
                ReleaseOlderThanCurrent(pool);
            SetLayerMode(current, blendMode);
            RecomputeMasks();
            crossFadeLeft = 0;
            state = 4;
            Notify(1);
        }
    }
}

// Overwrites whatever the slot held; a null listener empties it.
void AnimObjCh::SetEndListener(std::int32_t slot, AnimObjChEndListener* listener, std::uint32_t flags,
                               std::uint32_t anim)
{
    if (slot < 0 || slot >= kListenerSlots)
        return;
    listeners[slot] = AnimObjChListenerSlot{listener, flags, anim};
}

void AnimObjCh::EndForwarder(void* subLayer, std::uint32_t handle, std::uint32_t one, std::uint32_t flags)
{
    auto* s = static_cast<AnimObjSubLayer*>(subLayer);
    AnimObjCh* ch = s ? s->ownerChannel : nullptr;
    if (!ch)
        return;
    // The library passes its channel bits above the animation's; listeners get the AnimHandle.
    const std::uint32_t anim = (handle & 0x3FFFFu) | 0xFFFC0000u;
    for (const AnimObjChListenerSlot& slot : ch->listeners)
    {
        if (!slot.listener)
            continue;
        // Only the animation index is compared, so other bits of the handle do not matter for the
        // filter.
        if ((slot.flags & 1u) && AnimHandle_AnimIndex(slot.anim) != AnimHandle_AnimIndex(anim))
            continue;
        slot.listener->OnAnimEnd(ch->index, anim, one, flags);
    }
    // A listener may have started something on this sub-layer, so its status is read again after
    // all of them have run.
    RefreshStatus(ch->owner, s);
}

// ---- layer --------------------------------------------------------------------------------

bool AnimObjLayer::Create(AnimObject* owner, std::uint32_t n, std::uint32_t k, IMemory* heap)
{
    // A bank in use is refused rather than rebuilt; Destroy has to come first.
    if (channels || !owner || !owner->control || !heap || n == 0 || k == 0 || n > kAnimNoIndex ||
        k > kAnimNoIndex || n * k >= kAnimNoIndex)
        return false;
    const std::uint32_t count = n * k;
    void* chMemory = heap->Alloc(static_cast<std::uint32_t>(sizeof(AnimObjCh)) * n, kTag, __LINE__);
    void* poolMemory = heap->Alloc(static_cast<std::uint32_t>(sizeof(AnimObjSubLayerPool)), kTag, __LINE__);
    void* entryMemory =
        heap->Alloc(static_cast<std::uint32_t>(sizeof(AnimObjSubLayer)) * count, kTag, __LINE__);
    if (!chMemory || !poolMemory || !entryMemory)
    {
        heap->Free(chMemory, kTag, __LINE__);
        heap->Free(poolMemory, kTag, __LINE__);
        heap->Free(entryMemory, kTag, __LINE__);
        return false;
    }
    m_heap = heap;
    channelCount = n;
    channels = static_cast<AnimObjCh*>(chMemory);
    pool = new (poolMemory) AnimObjSubLayerPool();
    pool->owner = owner;
    pool->entries = static_cast<AnimObjSubLayer*>(entryMemory);
    pool->count = count;
    for (std::uint32_t i = 0; i < count; ++i)
        new (&pool->entries[i]) AnimObjSubLayer();

    AnimationModelControl* control = owner->control;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        AnimObjSubLayer& s = pool->entries[i];
        // Large enough for any index: 7 letters, at most 10 digits and the terminator make 18.
        char name[24];
        std::snprintf(name, sizeof name, "TELayer%u", static_cast<unsigned>(i));
        CIAnimLayer* l = nullptr;
        if (control->state.CreateLayer(&s.layer, control->triggerManager, name, kAnimNullHandle))
            l = control->state.Layer(s.layer);
        // On failure at entry 3, its own layer, if made, is destroyed here, then entries 0 to 2 by
        // the call below, and the memory last.
        if (!l || !l->CreateChannel(&s.channel, "Channel"))
        {
            if (l)
                control->state.DestroyLayer(control->triggerManager, control, l->index, false);
            DestroyLibraryLayers(i);
            FreeBank();
            return false;
        }
        pool->Give(&s);
    }
    // The channels are constructed once nothing can fail any more, so the failure paths above can
    // free their memory without running destructors.
    for (std::uint32_t c = 0; c < n; ++c)
    {
        AnimObjCh* ch = new (&channels[c]) AnimObjCh();
        ch->index = static_cast<std::int32_t>(c);
        ch->owner = owner;
        ch->bank = this;
    }
    return true;
}

// Handles the first made entries only, so a half-finished Create can use it too. The layers are
// reached through the owner's control, and nothing is done if that is null.
void AnimObjLayer::DestroyLibraryLayers(std::uint32_t made)
{
    AnimationModelControl* control = pool && pool->owner ? pool->owner->control : nullptr;
    if (!control)
        return;
    for (std::uint32_t i = 0; i < made; ++i)
    {
        const std::uint32_t layer = pool->entries[i].layer;
        control->FlushChannel(pool->entries[i].channel);
        control->state.DestroyLayer(control->triggerManager, control, Handle_LayerIndex(layer), false);
    }
}

// The library layers go first, while the sub-layers that hold their handles and the channels their
// callbacks lead to still exist.
void AnimObjLayer::Destroy()
{
    if (!channels)
        return;
    DestroyLibraryLayers(pool->count);
    for (std::uint32_t c = 0; c < channelCount; ++c)
        channels[c].~AnimObjCh();
    FreeBank();
}

// The entries are freed before the pool that points to them, and the heap pointer is cleared last
// because each free needs it.
void AnimObjLayer::FreeBank()
{
    m_heap->Free(pool ? pool->entries : nullptr, kTag, __LINE__);
    m_heap->Free(pool, kTag, __LINE__);
    m_heap->Free(channels, kTag, __LINE__);
    pool = nullptr;
    channels = nullptr;
    channelCount = 0;
    m_heap = nullptr;
}

void AnimObjLayer::Update(float stepMs)
{
    for (std::uint32_t c = 0; c < channelCount; ++c)
        channels[c].Update(pool, stepMs);
}

void AnimObjLayer::StopAll()
{
    for (std::uint32_t c = 0; c < channelCount; ++c)
        channels[c].Stop(pool);
}

AnimObjCh* AnimObjLayer::Channel(std::int32_t i) const
{
    return i >= 0 && static_cast<std::uint32_t>(i) < channelCount ? &channels[i] : nullptr;
}

void AnimObjLayer::FadeIn(std::int32_t channel, float timeMs)
{
    AnimObjCh* ch = Channel(channel);
    if (!ch)
        return;
    ch->fade = 1;
    // No time to fade over: the weight is full at once and the next step finishes the fade.
    if (timeMs > 0.0f)
        ch->fadeRate = 1.0f / timeMs;
    else
    {
        ch->fadeRate = 0.0f;
        ch->weight = 1.0f;
    }
    ch->SetBlendMode(2);
}

// Ending the fade releases nothing: the sub-layers stay attached and play on at weight 0, and the
// channel stays in blend mode 2.
void AnimObjLayer::FadeOut(std::int32_t channel, float timeMs)
{
    AnimObjCh* ch = Channel(channel);
    if (!ch)
        return;
    ch->fade = 2;
    if (timeMs > 0.0f)
        ch->fadeRate = 1.0f / timeMs;
    else
    {
        ch->fadeRate = 0.0f;
        ch->weight = 0.0f;
    }
    ch->SetBlendMode(2);
}

// Flags come before speed here but after it in CrossFade. Both are numbers that convert silently,
// so a swapped pair would still compile.
void AnimObjLayer::CrossFadeByIndex(std::int32_t channel, std::uint32_t anim, std::uint32_t flags,
                                    float speed, float blendMs, float start, const char* stopSetName)
{
    if (AnimObjCh* ch = Channel(channel))
        ch->CrossFade(pool, anim, speed, flags, blendMs, start, stopSetName);
}
