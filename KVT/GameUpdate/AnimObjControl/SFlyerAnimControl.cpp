/*
 * Drives a rider's animations on the channels of one layer: slots 0 to 2 carry hover, fly and
 * turn, the special slots carry one-off moves, and further slots serve parts such as the cape.
 * Bind must come first, as it builds the layer, resolves the handles and starts the flight; Update
 * then advances everything once per step. A slot's requests go through StartSlot and
 * PlaySlotRequest to its channel, and the channel reports back through the listeners to
 * OnChannelState and OnAnimEnd, which start the next request or lead back to flight. The methods
 * share the slots array and the flags word.
 */
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerTuning.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/CFModelAnim.h"

#include <cmath>
#include <initializer_list>
#include <new>

namespace
{

constexpr const char* kTag = "GameUpdate\\AnimObjControl\\SFlyerAnimControl";
// A special's cross-fade needs the incoming and the outgoing sub-layer, and one more for a
// restart inside a fade.
constexpr std::uint32_t kSubLayersPerChannel = 3;

bool IsSpecialSlot(std::int32_t i)
{
    return i >= SFlyerAnimControl::kFirstSpecialSlot && i <= SFlyerAnimControl::kLastSpecialSlot;
}

bool IsSlot(std::int32_t i)
{
    return i >= 0 && i < SFlyerAnimControl::kChannels;
}

// Lands exactly on the target once it is within one step: 0.95 toward 1.0 with step 0.1 gives 1.0,
// not 1.05. UpdateBaseBlend compares weight and target for equality and relies on this.
float MoveToward(float value, float target, float step)
{
    if (std::fabs(target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}

} // namespace

// ---- listeners ----------------------------------------------------------------------------

void SFlyerAnimControl::StateListener::OnChannelEvent(std::int32_t, std::int32_t event, std::int32_t)
{
    // The owner is filled in by CreateLayer, while the channel number is set once in the
    // constructor.
    if (owner)
        owner->OnChannelState(channel, event);
}

void SFlyerAnimControl::EndListener::OnAnimEnd(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    if (owner)
        owner->OnAnimEnd(channel);
}

// ---- life ---------------------------------------------------------------------------------

SFlyerAnimControl::SFlyerAnimControl()
{
    Matrix44_SetIdentity(worldMatrix);
    Matrix44_SetIdentity(leanMatrix);
    Matrix44_SetIdentity(contactMatrix);
    Matrix44_SetIdentity(hairSwing);
    Matrix44_SetIdentity(broomSwing);
    for (std::int32_t i = 0; i < kChannels; ++i)
    {
        endListeners[i].channel = i;
        stateListeners[i].channel = i;
        ResetSlot(i, false);
    }
}

SFlyerAnimControl::~SFlyerAnimControl()
{
    // The layer goes before the handles, the same order as in Unbind.
    DestroyLayer();
    FreeHandles();
}

// Keeps the playback speed and its inverse together: at speed 2, timeFactor is 0.5 and a fade of
// 200 ms takes 100 ms. Both must change together, or fades and animations would drift apart.
void SFlyerAnimControl::ReadSpeedFactor()
{
    float speed = ANIM_GLOBAL_PLAYBACK_SPEED;
    // A speed of 0, below 0 or not a number would give endless or negative durations.
    if (!(speed > 0.0f) || !std::isfinite(speed))
    {
        AnimSys_Print("SFlyerAnimControl::Bind WARNING playback speed %g is not above 0, 1.0 is used\n",
                      static_cast<double>(speed));
        speed = 1.0f;
    }
    speedFactor = speed;
    timeFactor = 1.0f / speed;
}

AnimObjLayer* SFlyerAnimControl::Bind(AnimationModel* model)
{
    // A second Bind first releases the layer and handles of the earlier one, which would otherwise
    // be lost when the pointers are overwritten.
    if (flags & kFlagBound)
        Unbind();
    // Must be set before CreateLayer, which builds on the owner's animObject and does nothing
    // without an owner.
    owner = model;
    headLook.SetInitialState(model);
    stepsSinceBind = 0;
    ReadSpeedFactor();
    CreateLayer();
    // Without a layer the control stays unbound, so later calls to Update return at once.
    if (!layer)
        return nullptr;
    const FlyerAnimTable* table = FlyerAnimTables_Get(tableIndex);
    // A missing table is not fatal: the layer is still returned, but with no handles
    // StartBaseAnims starts nothing.
    if (!table)
    {
        const char* name =
            model && model->skeletonRequest.fileName ? model->skeletonRequest.fileName->text : "?";
        AnimSys_Print("SFlyerAnimControl::Bind WARNING no animation table for %s\n", name);
    }
    else
    {
        void* at = AnimSys_Alloc(static_cast<std::uint32_t>(sizeof(AnimHandle)) *
                                     static_cast<std::uint32_t>(table->count),
                                 kTag, __LINE__);
        if (at)
        {
            handles = static_cast<AnimHandle*>(at);
            handleCount = table->count;
            flags |= kFlagHandlesOwned;
            // Resolved now, so the flight started below has its animations.
            ResolveHandles();
        }
    }
    // Set before RestartFlight, which returns at once on an unbound control.
    flags |= kFlagBound;
    FindNodes();
    if (handles)
        FlyingPositionSetup(false);
    RestartFlight();
    FlyerTuning_RegisterAnimFlyer();
    return layer;
}

void SFlyerAnimControl::Unbind()
{
    if (!(flags & kFlagBound))
        return;
    // The slots are stopped while kFlagBound is set and the layer still exists, because StopSlot
    // ignores an unbound control and needs the layer to stop the channel.
    for (std::int32_t i = 0; i < kChannels; ++i)
        StopSlot(i);
    flags &= ~(kFlagThrowWindUp | kFlagSpecialPending | kFlagBound);
    pendingRow = -1;
    pendingCode = -1;
    pendingDue = 0;
    DestroyLayer();
    FreeHandles();
}

// With keepLayer only the playback speed is read again. Otherwise the layer is replaced while the
// control stays bound and keeps its handles; the slots are left stopped, as the flight is not
// restarted here.
void SFlyerAnimControl::Rebind(bool keepLayer)
{
    if (!keepLayer && (flags & kFlagBound))
    {
        for (std::int32_t i = 0; i < kChannels; ++i)
            StopSlot(i);
        flags &= ~(kFlagThrowWindUp | kFlagSpecialPending);
        pendingRow = -1;
        pendingCode = -1;
        pendingDue = 0;
        DestroyLayer();
        CreateLayer();
    }
    ReadSpeedFactor();
}

// The holder comes from the library's allocator, its channels and sub-layers from the manager's
// heap (the library's while no manager runs).
void SFlyerAnimControl::CreateLayer()
{
    if (!owner)
        return;
    void* at = AnimSys_Alloc(sizeof(AnimObjLayer), kTag, __LINE__);
    if (!at)
        return;
    layer = new (at) AnimObjLayer();
    IMemory* heap = AnimationObjectControl::Get().Heap();
    // When Create fails, the holder is destroyed and layer becomes null again, which is what Bind
    // tests.
    if (!layer->Create(&owner->animObject, kChannels, kSubLayersPerChannel,
                       heap ? heap : AnimSys_GetAllocator()))
    {
        DestroyLayer();
        return;
    }
    for (std::int32_t i = 0; i < kChannels; ++i)
    {
        AnimObjCh* ch = layer->Channel(i);
        if (i <= kCapeSlot)
            ch->SetBlendMode(2);
        // The three flight channels and the cape start at full weight. The others start at 0; a
        // special gains its weight through the fade that StartSlot begins.
        ch->weight = (i <= 2 || i == kCapeSlot) ? 1.0f : 0.0f;
        endListeners[i].owner = this;
        stateListeners[i].owner = this;
        ch->notify = &stateListeners[i];
        ch->SetEndListener(0, &endListeners[i], 0, kAnimNullHandle);
    }
}

void SFlyerAnimControl::DestroyLayer()
{
    if (!layer)
        return;
    // The object was built by placement new in storage from AnimSys_Alloc, so the destructor is
    // called by hand and the storage goes back through AnimSys_Free.
    layer->~AnimObjLayer();
    AnimSys_Free(layer, kTag, __LINE__);
    layer = nullptr;
}

// Fills handles so that an index equals a table row. A row without a name, or a model without a
// control, gets the null handle, which StartSlot treats as no row.
void SFlyerAnimControl::ResolveHandles()
{
    const AnimationModelControl* control = owner ? owner->control : nullptr;
    for (std::int32_t i = 0; i < handleCount; ++i)
    {
        const FlyerAnimRecord* r = Row(i);
        const bool named = r && r->name && r->name[0];
        handles[i] = control && named ? control->FindAnim(r->name) : kAnimNullHandle;
    }
    // Set even when some lookups failed, so Update does not repeat the search at each step.
    flags |= kFlagHandlesResolved;
}

void SFlyerAnimControl::FreeHandles()
{
    if (handles && (flags & kFlagHandlesOwned))
        AnimSys_Free(handles, kTag, __LINE__);
    handles = nullptr;
    handleCount = 0;
    // Clearing the resolved flag makes the next set of handles go through ResolveHandles.
    flags &= ~(kFlagHandlesOwned | kFlagHandlesResolved);
}

const FlyerAnimRecord* SFlyerAnimControl::Row(std::int32_t row) const
{
    return FlyerAnimTables_Row(tableIndex, row);
}

std::int32_t SFlyerAnimControl::RowCount() const
{
    const FlyerAnimTable* t = FlyerAnimTables_Get(tableIndex);
    return t ? t->count : 0;
}

// The row for a flight role depends on the style and on whether the rider holds the ball, so the
// same role can lead to different animations.
std::int32_t SFlyerAnimControl::BaseRow(std::int32_t role) const
{
    return FlyerAnimTables_BaseRow(role, style, (flags & kFlagHoldsBall) ? 1 : 0);
}

// ---- update -------------------------------------------------------------------------------

void SFlyerAnimControl::UpdateTimers(float stepMs)
{
    // The total counts whole milliseconds per step: a step of 16.7 adds 16. The timers below keep
    // the fraction.
    totalTime += static_cast<std::int32_t>(stepMs);
    lastStep = stepMs;
    for (FlyerTimer& t : timers)
    {
        if (t.Running())
            t.remaining -= stepMs;
        // This test also covers a timer that is not running, which is marked expired as soon as
        // nothing remains. Update therefore asks for a flag of its own besides Expired() before it
        // acts on a timer.
        if (t.remaining <= 0.0f)
        {
            t.remaining = 0.0f;
            t.flags |= FlyerTimer::kExpired;
        }
    }
}

// Timers come first because the event and special tests depend on them. The blend weights are
// written to the channels before the layer is advanced, and the cape nodes are placed last, after
// the animation object has been updated for this step.
void SFlyerAnimControl::Update(float stepMs)
{
    if (!(flags & kFlagBound) || !layer)
        return;
    if (!(flags & kFlagHandlesResolved))
        ResolveHandles();
    UpdateTimers(stepMs);
    if (seekerHandling)
        UpdateSeekerHandling();
    else
        UpdateBodyLean();
    if ((flags & kFlagEventRunning) && (flags & kFlagEventWaiting) && timers[kTimerEvents].Expired())
    {
        timers[kTimerEvents].Stop();
        flags &= ~kFlagEventWaiting;
        RaiseWaitingEvent();
    }
    if ((flags & kFlagSpecialPending) && timers[kTimerPending].Expired())
    {
        timers[kTimerPending].Stop();
        StartPendingSpecial();
        flags &= ~kFlagSpecialPending;
    }
    // Advanced before UpdateEarlyReturn, which compares elapsed with the slot's total duration.
    for (FlyerAnimSlot& s : slots)
        s.elapsed += stepMs;
    if (flags & kFlagEarlyReturn)
        UpdateEarlyReturn();
    UpdateCapeSimulation(stepMs);
    // The cape flutters faster with flying speed: flyFactor 0 gives 0.5 and 1 gives 3.0. While the
    // cape brakes, its speed is left alone.
    if (!(flags & kFlagCapeBraking))
        if (AnimObjCh* cape = layer->Channel(kCapeSlot))
            cape->SetSpeed(flyFactor * 2.5f + 0.5f);
    UpdateHairAndBroom(stepMs);
    // Stops counting at 2, so the value tells only the first steps after a bind from later ones.
    if (stepsSinceBind < 2)
        ++stepsSinceBind;
    UpdateBaseBlend();
    UpdateContactEventAndFidget();
    if (!(flags & kFlagNoIdle))
        UpdateWaving();
    // A negative step is not passed to the layer here; StepBack is the method that moves special
    // channels backwards.
    if (stepMs >= 0.0f && layer)
        layer->Update(stepMs);
    // The layer takes milliseconds, the animation object seconds: a step of 16 ms is passed as
    // 0.016.
    if (owner)
        owner->animObject.Update(false, stepMs * 0.001f);
    headLook.Update(stepMs);
    PlaceCapeNodes();
}

// A reduced step without lean, events, specials, flight blending or layer update. It still runs
// the timers, so calling it together with Update for the same step would count them down twice.
void SFlyerAnimControl::UpdateCapeAndHair(float stepMs)
{
    if (!(flags & kFlagBound) || !layer)
        return;
    if (!(flags & kFlagHandlesResolved))
        ResolveHandles();
    UpdateTimers(stepMs);
    UpdateCapeSimulation(stepMs);
    if (!(flags & kFlagCapeBraking))
        if (AnimObjCh* cape = layer->Channel(kCapeSlot))
            cape->SetSpeed(flyFactor * 2.5f + 0.5f);
    UpdateHairAndBroom(stepMs);
    if (stepsSinceBind < 2)
        ++stepsSinceBind;
}

// Accepts negative steps only and moves just the special channels. The elapsed time of their slots
// is not turned back.
void SFlyerAnimControl::StepBack(float stepMs)
{
    if (!(stepMs < 0.0f) || !layer)
        return;
    for (std::int32_t i = kFirstSpecialSlot; i <= kLastSpecialSlot; ++i)
        if (AnimObjCh* ch = layer->Channel(i))
            ch->MoveTime(stepMs);
}

// Clamps the input to 0..1 and smooths it over calls. With a damper of 0.9, a start of 0 and a
// steady input of 1, flyFactor becomes 0.1, then 0.19; a larger damper reacts more slowly.
void SFlyerAnimControl::BlendFactor(float x)
{
    const float d = FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;
    const float c = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    flyFactor = d * flyFactor + (1.0f - d) * c;
}

// Smoothed like flyFactor but signed, from -1 to 1. UpdateBaseBlend turns the sign into the choice
// of turn animation: negative is left.
void SFlyerAnimControl::BankFactor(float x)
{
    const float d = FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;
    const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    bankFactor = d * bankFactor + (1.0f - d) * c;
}

// ---- slots --------------------------------------------------------------------------------

void SFlyerAnimControl::ResetSlot(std::int32_t slot, bool oneRequest)
{
    // Leaves the slot stopped with weight 0. With oneRequest it prepares a single looping request
    // for the caller to give a row; the later requests are not cleared then, but a count of 1
    // keeps them out of use.
    FlyerAnimSlot& s = slots[slot];
    s.current = 0;
    s.state = FlyerAnimSlot::kStopped;
    s.code = -1;
    s.blendTime = ANIM_EVENT_BLEND_TIME_MS;
    s.weight = 0.0f;
    s.totalDuration = 0.0f;
    s.elapsed = 0.0f;
    s.flags = 0;
    if (oneRequest)
    {
        s.requests[0] = FlyerSlotRequest{};
        s.requests[0].playMode = 1;
        s.count = 1;
        return;
    }
    for (FlyerSlotRequest& r : s.requests)
        r = FlyerSlotRequest{};
    s.count = 0;
}

// Playing time of one request in milliseconds, after all speed factors. Frames 0 to 30 at 30 per
// second give 1000 ms; a start frame of 15 leaves 500 ms, and a combined speed of 2 makes that 250
// ms. A missing animation, or a frame rate or combined speed that is not above 0, gives 0.
float SFlyerAnimControl::RequestDurationMs(const FlyerSlotRequest& r) const
{
    const CFModelAnim* anim =
        owner && owner->control && r.handle != kAnimNullHandle ? owner->control->GetAnim(r.handle) : nullptr;
    if (!anim || !(anim->frameRate > 0.0f))
        return 0.0f;
    float frames = static_cast<float>(anim->lastFrame) - static_cast<float>(anim->firstFrame);
    if (r.startFrame > 0.0f)
        frames -= r.startFrame;
    if (frames < 0.0f)
        frames = 0.0f;
    const float ms = std::trunc(frames / anim->frameRate * 1000.0f);
    const FlyerAnimRecord* row = Row(r.row);
    const float divisor = speedFactor * r.speed * (row ? row->speed : 1.0f);
    return divisor > 0.0f ? ms / divisor : 0.0f;
}

// Expects the caller to have filled the requests and their count. The passes depend on each other:
// handles and rows are settled first, then the play modes and flags, then the durations, and only
// then are the other slots faded and the first request played.
void SFlyerAnimControl::StartSlot(std::int32_t slot)
{
    if (!IsSlot(slot) || !layer)
        return;
    FlyerAnimSlot& s = slots[slot];
    if (s.count < 0 || s.count > FlyerAnimSlot::kRequests)
        s.count = 0;
    for (std::int32_t k = 0; k < s.count; ++k)
    {
        FlyerSlotRequest& r = s.requests[k];
        if (r.row < 0)
            continue;
        // A row outside the active table, or one whose animation is missing, is no row.
        r.handle = r.row < handleCount && handles ? handles[r.row] : kAnimNullHandle;
        if (r.handle == kAnimNullHandle || !Row(r.row))
        {
            r.row = -1;
            r.handle = kAnimNullHandle;
        }
    }
    s.current = 0;
    s.elapsed = 0.0f;
    for (std::int32_t k = 0; k < s.count; ++k)
    {
        FlyerSlotRequest& r = s.requests[k];
        const FlyerAnimRecord* row = Row(r.row);
        if (!row)
            continue;
        if (row->ReturnsToFlight())
            s.flags |= FlyerAnimSlot::kReturnToFlight;
        // A looping row overrides the mode of the request: bit 4 is removed and bit 1 set, so mode
        // 4 becomes 1. OnAnimEnd reads bit 1 to recognise a loop.
        if (row->Loops())
            r.playMode = (r.playMode & ~4) | 1;
        if (slot <= kLastSpecialSlot && !(flags & kFlagLeanSuppressed) &&
            (row->SuppressesLean() || (r.flags & FlyerSlotRequest::kFlagNoLean)))
        {
            // The request carries the mark as well as the control, so that OnAnimEnd or StopSlot
            // can take it off and RecomputeLeanSuppression can let the lean return.
            flags |= kFlagLeanSuppressed;
            r.flags |= FlyerSlotRequest::kFlagNoLean;
        }
    }
    s.totalDuration = 0.0f;
    for (std::int32_t k = 0; k < s.count; ++k)
    {
        s.requests[k].duration = RequestDurationMs(s.requests[k]);
        s.totalDuration += s.requests[k].duration;
    }
    if (IsSpecialSlot(slot))
    {
        // A new special normally pushes out those still playing or fading in; kKeepOtherSpecials
        // lets them run side by side.
        if (!(s.flags & FlyerAnimSlot::kKeepOtherSpecials))
            for (std::int32_t j = kFirstSpecialSlot; j <= kLastSpecialSlot; ++j)
                if (j != slot &&
                    (slots[j].state == FlyerAnimSlot::kPlaying || slots[j].state == FlyerAnimSlot::kFadingIn))
                    SetSlotFade(j, false, static_cast<float>(ANIM_EVENT_BLEND_TIME_MS));
        lastSpecialSlot = slot;
        if (!(s.flags & FlyerAnimSlot::kNoFadeIn))
        {
            // The weight starts at 0 so that the fade rises from nothing instead of showing the
            // special at once.
            if (AnimObjCh* ch = layer->Channel(slot))
                ch->weight = 0.0f;
            SetSlotFade(slot, true, static_cast<float>(s.blendTime));
        }
        // Only the state changes here. UpdateBaseBlend sees slot 0 leaving, brings the three
        // flight weights to 0 over the next steps and then stops the slots.
        for (std::int32_t j = 0; j < 3; ++j)
            if (slots[j].state != FlyerAnimSlot::kFadingOut && slots[j].state != FlyerAnimSlot::kStopped)
                slots[j].state = FlyerAnimSlot::kFadingOut;
        if (modelMode != 2)
            flags |= kFlagEarlyReturn;
    }
    PlaySlotRequest(slot);
}

// Plays the slot's current request. OnAnimEnd calls it again for the next request of a sequence,
// and for a loop that has a start frame.
void SFlyerAnimControl::PlaySlotRequest(std::int32_t slot)
{
    if (!IsSlot(slot) || !layer)
        return;
    const FlyerAnimSlot& s = slots[slot];
    if (s.current < 0 || s.current >= s.count)
        return;
    // A copy: the plays below may call back into the control.
    const FlyerSlotRequest r = s.requests[s.current];
    if (r.handle == kAnimNullHandle)
        return;
    const FlyerAnimRecord* row = Row(r.row);
    if (IsSpecialSlot(slot) && row && (row->brake & 1))
        StartCapeBrake(1.0f);
    SetUpContactEvent(r.row, r.speed);
    // The same product as the divisor in RequestDurationMs. The two must stay alike, or the
    // computed durations would no longer match what is played.
    const float speed = speedFactor * r.speed * (row ? row->speed : 1.0f);
    const std::uint32_t mode = static_cast<std::uint32_t>(r.playMode);
    // Without a blend time the channel switches over at once; otherwise the new animation is
    // cross-faded with the one already on the channel.
    if (r.blendIn <= 0)
    {
        if (AnimObjCh* ch = layer->Channel(slot))
            ch->Play(false, layer->pool, r.handle, speed, mode, r.startFrame, nullptr);
    }
    else
        layer->CrossFadeByIndex(slot, r.handle, mode, speed, static_cast<float>(r.blendIn), r.startFrame,
                                nullptr);
    if (IsSpecialSlot(slot))
        StartEventSequence(r.row, speed);
    if (slot <= kLastSpecialSlot && !(flags & kFlagContactNodeFixed))
        contactNode = row ? row->contactNode : 0;
}

// Changes the slot's state and, for specials, starts the fade in the layer; the flight slots get
// their weights from UpdateBaseBlend instead. A fade in the direction already taken is ignored, so
// repeated calls do not start it anew.
void SFlyerAnimControl::SetSlotFade(std::int32_t slot, bool in, float timeMs)
{
    if (!IsSlot(slot))
        return;
    FlyerAnimSlot& s = slots[slot];
    const float t = std::trunc(timeMs * timeFactor);
    if (in)
    {
        if (s.state == FlyerAnimSlot::kPlaying || s.state == FlyerAnimSlot::kFadingIn)
            return;
        // Set before the layer is called, so a channel event raised during the call is not
        // overwritten.
        s.state = FlyerAnimSlot::kFadingIn;
        if (IsSpecialSlot(slot) && layer)
            layer->FadeIn(slot, t);
        return;
    }
    if (s.state == FlyerAnimSlot::kFadingOut || s.state == FlyerAnimSlot::kStopped)
        return;
    s.state = FlyerAnimSlot::kFadingOut;
    if (IsSpecialSlot(slot) && layer)
        layer->FadeOut(slot, t);
}

void SFlyerAnimControl::OnChannelState(std::int32_t slot, std::int32_t code)
{
    if (!IsSlot(slot))
        return;
    // Codes 1 and 2 mean playing and 3 means stopped; any other code leaves the state as it was.
    if (code == 1 || code == 2)
        slots[slot].state = FlyerAnimSlot::kPlaying;
    else if (code == 3)
        slots[slot].state = FlyerAnimSlot::kStopped;
    if (slots[slot].state == FlyerAnimSlot::kStopped)
        StopSlot(slot);
}

void SFlyerAnimControl::OnAnimEnd(std::int32_t slot)
{
    if (!IsSlot(slot) || !layer)
        return;
    FlyerAnimSlot& s = slots[slot];
    if (s.current < 0 || s.current >= s.count)
        return;
    FlyerSlotRequest& r = s.requests[s.current];
    if (r.playMode & 1)
    {
        // A loop takes one round off the elapsed time: 1010 ms with a duration of 1000 ms becomes
        // 10 ms.
        s.elapsed -= r.duration;
        // A loop with a start frame is played again from here, so that each round begins at that
        // frame.
        if (r.startFrame > 0.0f)
            PlaySlotRequest(slot);
        return;
    }
    if (r.flags & FlyerSlotRequest::kFlagNoLean)
    {
        // Cleared before the recomputation, which scans these very flags and would otherwise find
        // this request again.
        r.flags &= ~FlyerSlotRequest::kFlagNoLean;
        RecomputeLeanSuppression();
    }
    if (s.current + 1 < s.count)
    {
        ++s.current;
        PlaySlotRequest(slot);
        return;
    }
    if (IsSpecialSlot(slot) && (s.flags & FlyerAnimSlot::kReturnToFlight))
    {
        // A held pose of the fly animation to fade out from.
        const std::int32_t fly = BaseRow(kFlyerRoleFly);
        const AnimHandle h = fly >= 0 && fly < handleCount && handles ? handles[fly] : kAnimNullHandle;
        if (AnimObjCh* ch = layer->Channel(slot))
        {
            ch->Stop(layer->pool);
            if (h != kAnimNullHandle)
                ch->Play(false, layer->pool, h, 0.0001f, 4, 0.0f, nullptr);
        }
        SetSlotFade(slot, false, static_cast<float>(ANIM_EVENT_BLEND_TIME_MS));
        // Comes after the fade call, because a slot that is still playing or fading in would keep
        // the flight from resuming.
        ResumeFlightIfIdle();
    }
    if (slot == kCapeSlot)
        RestartCapeStraight();
}

void SFlyerAnimControl::StopSlot(std::int32_t slot)
{
    if (!IsSlot(slot) || !(flags & kFlagBound))
        return;
    FlyerAnimSlot& s = slots[slot];
    if (s.current >= 0 && s.current < s.count &&
        (s.requests[s.current].flags & FlyerSlotRequest::kFlagNoLean))
    {
        s.requests[s.current].flags &= ~FlyerSlotRequest::kFlagNoLean;
        RecomputeLeanSuppression();
    }
    if (layer)
        if (AnimObjCh* ch = layer->Channel(slot))
            ch->Stop(layer->pool);
    ResetSlot(slot, false);
}

// Rebuilds the flag from the requests still marked, so the end of one animation does not bring the
// lean back while another still holds it off.
void SFlyerAnimControl::RecomputeLeanSuppression()
{
    flags &= ~kFlagLeanSuppressed;
    for (std::int32_t i = 0; i <= kLastSpecialSlot; ++i)
        for (std::int32_t k = 0; k < slots[i].count && k < FlyerAnimSlot::kRequests; ++k)
            if (slots[i].requests[k].flags & FlyerSlotRequest::kFlagNoLean)
                flags |= kFlagLeanSuppressed;
}

// Sets up hover, fly and turn afresh. ResetSlot leaves the three slots at weight 0 and stopped,
// and StartSlot does not mark a flight slot as playing, so the callers set the states afterwards.
void SFlyerAnimControl::StartBaseAnims()
{
    if (!handles || baseSuppressed != 0)
        return;
    for (std::int32_t slot = 0; slot < 3; ++slot)
    {
        ResetSlot(slot, true);
        slots[slot].code = 2;
        std::int32_t role = slot == 0 ? kFlyerRoleHover : kFlyerRoleFly;
        if (slot == 2)
        {
            // The turn follows the side of the last bank weight; a weight of exactly 0 takes the
            // right turn.
            const bool left = lastBankWeight < 0.0f;
            role = left ? kFlyerRoleTurnLeft : kFlyerRoleTurnRight;
            flags &= ~(kFlagBankLeft | kFlagBankRight);
            flags |= left ? kFlagBankLeft : kFlagBankRight;
        }
        slots[slot].requests[0].row = BaseRow(role);
        slots[slot].requests[0].startFrame = 0.0f;
        StartSlot(slot);
    }
    flags &= ~kFlagEarlyReturn;
}

void SFlyerAnimControl::RestartFlight()
{
    if (!(flags & kFlagBound) || !layer)
        return;
    StartBaseAnims();
    RestartCapeStraight();
    RestartHair();
    RestartBroomTail();
    for (std::int32_t slot : {0, 1, 2, kCapeSlot})
        slots[slot].state = FlyerAnimSlot::kPlaying;
    // Each special fades out with its own blend time; those already stopped or fading out are
    // skipped by SetSlotFade.
    for (std::int32_t j = kFirstSpecialSlot; j <= kLastSpecialSlot; ++j)
        SetSlotFade(j, false, static_cast<float>(slots[j].blendTime));
}

// Restarts the flight only if at least one flight slot is down and no special is playing or fading
// in. Specials that are fading out do not hold it back.
void SFlyerAnimControl::ResumeFlightIfIdle()
{
    bool baseDown = false;
    for (std::int32_t j = 0; j < 3; ++j)
        if (slots[j].state == FlyerAnimSlot::kStopped || slots[j].state == FlyerAnimSlot::kFadingOut)
            baseDown = true;
    if (!baseDown)
        return;
    for (std::int32_t j = kFirstSpecialSlot; j <= kLastSpecialSlot; ++j)
        if (slots[j].state == FlyerAnimSlot::kPlaying || slots[j].state == FlyerAnimSlot::kFadingIn)
            return;
    StartBaseAnims();
    for (std::int32_t j = 0; j < 3; ++j)
        if (slots[j].state != FlyerAnimSlot::kPlaying && slots[j].state != FlyerAnimSlot::kFadingIn)
            slots[j].state = FlyerAnimSlot::kFadingIn;
}

// Starts the flight shortly before a special ends, so the two overlap. The longest special that is
// in its last request and does not loop decides: with a total of 1200 ms, 1050 ms elapsed and a
// limit of 200 ms, the remaining 150 ms trigger the return. Slots marked kReturnToFlight are left
// to OnAnimEnd.
void SFlyerAnimControl::UpdateEarlyReturn()
{
    std::int32_t best = -1;
    float bestTotal = 0.0f;
    for (std::int32_t j = kFirstSpecialSlot; j <= kLastSpecialSlot; ++j)
    {
        const FlyerAnimSlot& s = slots[j];
        if (s.state != FlyerAnimSlot::kPlaying && s.state != FlyerAnimSlot::kFadingIn)
            continue;
        if (s.count <= 0 || s.current != s.count - 1 || (s.requests[s.current].playMode & 1))
            continue;
        if (s.totalDuration > bestTotal)
        {
            best = j;
            bestTotal = s.totalDuration;
        }
    }
    if (best < 0)
        return;
    const FlyerAnimSlot& b = slots[best];
    if (!(b.totalDuration - b.elapsed < FLYING_POSITION_EARLY_FADE_TIME_MS * timeFactor) ||
        (b.flags & FlyerAnimSlot::kReturnToFlight))
        return;
    // Copied first, because a channel event during the fades may reset the slot that b refers to.
    const float blend = static_cast<float>(b.blendTime);
    for (std::int32_t j = kFirstSpecialSlot; j <= kLastSpecialSlot; ++j)
        SetSlotFade(j, false, blend);
    StartBaseAnims();
    for (std::int32_t j = 0; j < 3; ++j)
        if (slots[j].state != FlyerAnimSlot::kPlaying && slots[j].state != FlyerAnimSlot::kFadingIn)
            slots[j].state = FlyerAnimSlot::kFadingIn;
    // StartBaseAnims left the weights at 0. They are set straight to their goals, so the flight
    // does not have to ramp up underneath the fading special.
    slots[0].weight = 1.0f;
    slots[1].weight = flyFactor;
    slots[2].weight = bankFactor;
}

// Moves the flight weights by a fixed amount per call, whatever the length of the step: 0.2 toward
// 0.5 with a step of 0.05 arrives after six calls.
void SFlyerAnimControl::UpdateBaseBlend()
{
    // An override of 0 or more replaces the smoothed factor; a negative one turns the override
    // off.
    const float flyTarget =
        FLYING_POSITION_BLEND_FACTOR_OVERRIDE >= 0.0f ? FLYING_POSITION_BLEND_FACTOR_OVERRIDE : flyFactor;
    const float flyStep = FLYING_POSITION_BLEND_FACTOR_VELOCITY * speedFactor;
    float bankStep = BANKING_BLEND_FACTOR_VELOCITY * speedFactor;
    float targets[3] = {1.0f, flyTarget, bankFactor};
    if (slots[0].state != FlyerAnimSlot::kPlaying && slots[0].state != FlyerAnimSlot::kFadingIn)
    {
        targets[0] = targets[1] = targets[2] = 0.0f;
        bankStep *= 0.75f;
    }
    const float steps[3] = {flyStep, flyStep, bankStep};
    for (std::int32_t j = 0; j < 3; ++j)
        slots[j].weight = MoveToward(slots[j].weight, targets[j], steps[j]);
    for (std::int32_t j = 0; j < 3; ++j)
    {
        FlyerAnimSlot& s = slots[j];
        // A fade ends when its weight has reached the target, and only then is a slot that is
        // fading out stopped.
        if (s.weight != targets[j])
            continue;
        if (s.state == FlyerAnimSlot::kFadingIn)
            s.state = FlyerAnimSlot::kPlaying;
        else if (s.state == FlyerAnimSlot::kFadingOut)
            StopSlot(j);
    }
    // Still the bank weight of the previous call, as it is updated further down. At exactly 0
    // neither side is asked for and the current turn stays.
    const bool left = lastBankWeight < 0.0f;
    if ((left && !(flags & kFlagBankLeft)) || (lastBankWeight > 0.0f && !(flags & kFlagBankRight)))
    {
        // Remembered because ResetSlot marks the slot as stopped; a turn that was playing keeps
        // that state through the change of side.
        const std::int32_t before = slots[2].state;
        if (layer)
            if (AnimObjCh* ch = layer->Channel(2))
                ch->Stop(layer->pool);
        ResetSlot(2, true);
        slots[2].code = 2;
        slots[2].requests[0].row = BaseRow(left ? kFlyerRoleTurnLeft : kFlyerRoleTurnRight);
        StartSlot(2);
        flags &= ~(kFlagBankLeft | kFlagBankRight);
        flags |= left ? kFlagBankLeft : kFlagBankRight;
        slots[2].weight = 0.0f;
        slots[2].state = before == FlyerAnimSlot::kPlaying || before == FlyerAnimSlot::kFadingIn
                             ? before
                             : FlyerAnimSlot::kFadingIn;
    }
    lastFlyWeight = slots[1].weight;
    lastBankWeight = slots[2].weight;
    if (layer)
        for (std::int32_t j = 0; j < 3; ++j)
            if (AnimObjCh* ch = layer->Channel(j))
                ch->weight = std::fabs(slots[j].weight);
}

// Searches in a ring, beginning after the special slot used last. A slot that is fading out counts
// as taken, since its animation still shows; -1 means that none of the three tries found room.
std::int32_t SFlyerAnimControl::FindFreeSpecialSlot() const
{
    std::int32_t j = lastSpecialSlot;
    for (std::int32_t tries = 0; tries < 3; ++tries)
    {
        j = j + 1 > kLastSpecialSlot || j < kFirstSpecialSlot ? kFirstSpecialSlot : j + 1;
        const std::int32_t state = slots[j].state;
        if (state != FlyerAnimSlot::kPlaying && state != FlyerAnimSlot::kFadingIn &&
            state != FlyerAnimSlot::kFadingOut)
            return j;
    }
    return -1;
}

bool SFlyerAnimControl::IsSpecialActive() const
{
    for (std::int32_t j = kFirstSpecialSlot; j <= kLastSpecialSlot; ++j)
        if (slots[j].IsActive())
            return true;
    return false;
}

std::int32_t SFlyerAnimControl::GetSpecialAnimId() const
{
    if (lastSpecialSlot < kFirstSpecialSlot || lastSpecialSlot >= kChannels)
        return -1;
    // The row of the slot's first request, even when a later one of the sequence is playing.
    return slots[lastSpecialSlot].requests[0].row;
}

bool SFlyerAnimControl::IsBusy() const
{
    if (!layer)
        return false;
    for (std::int32_t i = 0; i <= kLastSpecialSlot; ++i)
        if (const AnimObjCh* ch = layer->Channel(i); ch && ch->state != 1)
            return true;
    return false;
}

// Starts with a tiny box around the origin, so the result is never empty, and grows it by each
// channel that holds an animation. The channel weights are not considered, so a faint animation
// counts in full.
void SFlyerAnimControl::GetAnimBounds(AABox& out) const
{
    out.min = Vec4{-0.01f, -0.01f, -0.01f, 0.0f};
    out.max = Vec4{0.01f, 0.01f, 0.01f, 0.0f};
    if (!layer)
        return;
    for (std::int32_t i = 0; i <= kLastSpecialSlot; ++i)
        if (const AnimObjCh* ch = layer->Channel(i); ch && ch->first)
        {
            AABox box;
            ch->GetBounds(box);
            AABB_AddPoint(out, box.min);
            AABB_AddPoint(out, box.max);
        }
}

// ---- values -------------------------------------------------------------------------------

void SFlyerAnimControl::AddValue(std::int32_t i, float x)
{
    // An index out of range is ignored here and in SetValue, and reads as 0 in GetValue.
    if (i >= 0 && i < kValues)
        values[i] += x;
}

void SFlyerAnimControl::SetValue(std::int32_t i, float x)
{
    if (i >= 0 && i < kValues)
        values[i] = x;
}

float SFlyerAnimControl::GetValue(std::int32_t i) const
{
    return i >= 0 && i < kValues ? values[i] : 0.0f;
}
