/*
 * Owns the models in a fixed array of slots and drives them each tick. UpdatePhase1 picks the step
 * and updates a first batch, UpdatePhase2 goes on from the slot where it stopped, and UpdatePoses
 * then computes and publishes the poses, so they must be called in that order. A model destroyed
 * while a pass runs is only marked and goes when the pass is over, which keeps the loop's pointer
 * valid. Init must come before CreateModel, which needs the heap.
 */
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"

#include "EventSystem/EventChannel.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimMatchView.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "Memory/IMemory.h"

#include <new>

namespace
{

// The time the game-tick channel latched (ms); 0 while the channel does not exist.
std::uint64_t LatchedTickTime()
{
    // dynamic_cast of a null channel gives null, so a missing channel and one of another type both
    // read as 0.
    const auto* latched = dynamic_cast<const LatchedEventChannel8*>(EventType<GameTickEvent>::channel);
    return latched ? latched->Value() : 0;
}

template <class M>
AnimationModel* Construct(IMemory* heap, const char* skeletonFile, const char* animFile,
                          const char* skeletonPackage, const char* animPackage, bool wait)
{
    void* at = heap->Alloc(sizeof(M), AnimationObjectControl::kMemoryTag, __LINE__);
    if (!at)
        return nullptr;
    // Placement new into heap memory; Destroy pairs it with an explicit destructor call and
    // heap->Free, so delete must not be used on a model.
    return new (at) M(skeletonFile, animFile, skeletonPackage, animPackage, wait);
}

} // namespace

AnimationObjectControl& AnimationObjectControl::Get()
{
    static AnimationObjectControl manager;
    return manager;
}

void AnimationObjectControl::Init(IMemory* memory)
{
    heap = memory;
    // Slots are cleared without destroying what they hold, so the models of an earlier run must
    // have gone through Shutdown first.
    for (AnimationModel*& s : slots)
        s = nullptr;
    updating = false;
    ResetUpdateState();
    Router::RegisterEventType<ModelDrawnEvent>();
}

void AnimationObjectControl::ResetUpdateState()
{
    modelCount = 0;
    lastTickTime = 0;
    latestTickTime = 0;
    defaultStep = kDefaultStep;
    nextStep = 0.0f;
    useGameClock = false;
    nextStepPending = false;
    destroysPending = false;
    phase1Visited = 0;
    phase1NextSlot = 0;
    phaseStep = 0.0f;
    currentModel = nullptr;
}

void AnimationObjectControl::Shutdown()
{
    updating = false;
    // Destroy frees through heap, so this loop must finish before heap is set to null below.
    for (AnimationModel* m : slots)
        if (m)
            Destroy(m);
    SceneFlyerModel::ResetWobbleStagger();
    // The riders' shared tables and run state start again with the next run.
    FlyerAnimTables_Reset();
    heap = nullptr;
    matchView = nullptr;
    autoPauseQuery = nullptr;
    ResetUpdateState();
}

// Null means no heap (before Init or after Shutdown), a type out of range, full slots or no
// memory. modelCount grows only once the model is in its slot.
AnimationModel* AnimationObjectControl::CreateModel(std::int32_t type, const char* skeletonFile,
                                                    const char* animFile, const char* skeletonPackage,
                                                    const char* animPackage, bool waitForRenderModel)
{
    if (!heap || type < kProp || type > kSceneFlyer)
        return nullptr;
    std::int32_t slot = 0;
    while (slot < kSlots && slots[slot])
        ++slot;
    if (slot == kSlots)
        return nullptr;
    if (!skeletonPackage)
        skeletonPackage = GetPackageName();
    if (!animPackage)
        animPackage = GetPackageName();
    AnimationModel* model = nullptr;
    switch (type)
    {
        case kProp:
            model = Construct<PropModel>(heap, skeletonFile, animFile, skeletonPackage, animPackage,
                                         waitForRenderModel);
            break;
        case kMatchFlyer:
            model = Construct<MatchFlyerModel>(heap, skeletonFile, animFile, skeletonPackage, animPackage,
                                               waitForRenderModel);
            break;
        default:
            model = Construct<SceneFlyerModel>(heap, skeletonFile, animFile, skeletonPackage, animPackage,
                                               waitForRenderModel);
            break;
    }
    if (!model)
        return nullptr;
    slots[slot] = model;
    model->SetSlotIndex(slot);
    ++modelCount;
    return model;
}

AnimationModel* AnimationObjectControl::CreateFromFiles(const char* skeletonFile, const char* animFile,
                                                        const char* skeletonPackage, const char* animPackage,
                                                        bool waitForRenderModel)
{
    return CreateModel(kSceneFlyer, skeletonFile, animFile, skeletonPackage, animPackage, waitForRenderModel);
}

void AnimationObjectControl::DestroyModel(AnimationModel* model)
{
    if (!model)
        return;
    if (FindSlot(model) < 0)
    {
        AnimSys_Print("AnimationObjectControl::DestroyModel WARNING: the model is in no slot\n");
        return;
    }
    if (updating)
    {
        destroysPending = true;
        // A model may be destroyed from within its own Update, so the object is kept until
        // FlushDeferredDestroys runs after the pass.
        model->flags2 |= AnimationModel::kDestroyPending;
        return;
    }
    Destroy(model);
}

// The model is known to be in a slot.
void AnimationObjectControl::Destroy(AnimationModel* model)
{
    const std::int32_t slot = FindSlot(model);
    if (currentModel == model)
        currentModel = nullptr;
    // Resources go first, while the object is whole and its control still exists; then the
    // control, the destructor and the memory.
    model->ReleaseResources();
    model->DestroyControl();
    model->~AnimationModel();
    heap->Free(model, kMemoryTag, __LINE__);
    slots[slot] = nullptr;
    --modelCount;
}

// Slots never move, so the first pass's stop index stays; models destroyed below it no longer
// count as visited, and the second pass still updates each remaining model once.
void AnimationObjectControl::FlushDeferredDestroys()
{
    if (!destroysPending)
        return;
    destroysPending = false;
    for (std::int32_t i = 0; i < kSlots; ++i)
    {
        AnimationModel* m = slots[i];
        if (!m || !(m->flags2 & AnimationModel::kDestroyPending))
            continue;
        // Say the first pass visited 4 of 6 models and stopped at slot 5. Destroying slot 2 leaves
        // 3 visited of 5, so 2 remain as before; destroying slot 5 leaves 4 of 5, so 1 remains.
        if (i < phase1NextSlot && phase1Visited > 0)
            --phase1Visited;
        Destroy(m);
    }
}

std::int32_t AnimationObjectControl::FindSlot(const AnimationModel* model) const
{
    for (std::int32_t i = 0; i < kSlots; ++i)
        if (model && slots[i] == model)
            return i;
    return -1;
}

AnimationModel* AnimationObjectControl::FindPropByRole(std::int32_t role) const
{
    for (AnimationModel* m : slots)
        if (m && m->IsProp() && static_cast<PropModel*>(m)->propRole == role)
            return m;
    return nullptr;
}

CFAnimSet* AnimationObjectControl::FindAnimSetCache(const char* name) const
{
    const AnimSetCacheEntry* e = name ? AnimSetCache::Find(name) : nullptr;
    return e ? e->set : nullptr;
}

const char* AnimationObjectControl::GetPackageName() const
{
    return autoPauseQuery && autoPauseQuery() ? "FE_Common_Misc" : "animation";
}

// Marks one waiting model per event, the first in slot order that has the actor id and no report
// yet; an event whose drawn is false is ignored.
void AnimationObjectControl::OnActorEvent(ModelDrawnEvent* event)
{
    if (!event || !event->drawn)
        return;
    for (AnimationModel* m : slots)
        if (m && static_cast<std::uint32_t>(m->actorId) == event->actorId &&
            (m->flags2 & AnimationModel::kWaitRenderModel) &&
            !(m->flags2 & AnimationModel::kRenderModelReported))
        {
            m->flags2 |= AnimationModel::kRenderModelReported;
            return;
        }
}

// Only takes kReady away, when a resource has gone; it never sets it.
void AnimationObjectControl::CheckReady(AnimationModel* m)
{
    if (!(m->flags & AnimationModel::kReady))
        return;
    if (!m->ResourcesPresent())
        m->flags &= static_cast<std::uint8_t>(~AnimationModel::kReady);
}

// BindResources runs before the flag test, so a model not yet bound gets its chance on each visit.
// Look targets are refreshed ahead of Update, which then works with this step's positions.
void AnimationObjectControl::StepModel(AnimationModel* m)
{
    m->BindResources();
    CheckReady(m);
    constexpr std::uint8_t kLive = AnimationModel::kActive | AnimationModel::kBound | AnimationModel::kReady;
    if ((m->flags & kLive) != kLive)
        return;
    if (m->IsMatchFlyer())
        RefreshLookTargets(m);
    m->Update(phaseStep);
}

void AnimationObjectControl::UpdatePhase1()
{
    float step = defaultStep;
    if (nextStepPending)
    {
        // A one-time step replaces the default once and is used up even when the game clock
        // overrides it below.
        step = nextStep;
        nextStepPending = false;
    }
    latestTickTime = LatchedTickTime();
    const std::uint32_t now = static_cast<std::uint32_t>(latestTickTime);
    // The 32-bit difference survives a wrap of the tick: from 0xFFFFFFF0 to 0x10 is 32 ms. A tick
    // that went back gives a negative step, which the models take as a rewind.
    if (useGameClock)
        step = static_cast<float>(static_cast<std::int32_t>(now - lastTickTime));
    // Kept up to date with the game clock off as well, so turning it on does not bring one huge
    // step.
    lastTickTime = now;
    for (AnimationModel* m : slots)
        if (m)
            m->flags &= static_cast<std::uint8_t>(~AnimationModel::kPosed);

    std::int32_t visited = 0;
    std::int32_t next = 0;
    phaseStep = step;
    if (step == 0.0f)
    {
        // A zero step updates nothing and binds nothing. All models count as visited, and the stop
        // index goes past the last used slot so that pending destroys still lower the count.
        visited = modelCount;
        for (std::int32_t i = 0; i < kSlots; ++i)
            if (slots[i])
                next = i + 1;
    }
    else
    {
        updating = true;
        while (next < kSlots)
        {
            AnimationModel* m = slots[next++];
            if (!m)
                continue;
            ++visited;
            StepModel(m);
            // Ends the first batch at the budget, or early when the last model has been seen,
            // without scanning the empty slots behind it.
            if (visited >= kFirstPassBudget || visited >= modelCount)
                break;
        }
        updating = false;
    }
    phase1Visited = visited;
    phase1NextSlot = next;
    FlushDeferredDestroys();
}

// Carries on from the first pass's slot and count with the same phaseStep, and visits nothing when
// that step was 0 or all models were done.
void AnimationObjectControl::UpdatePhase2()
{
    if (phaseStep != 0.0f && phase1Visited < modelCount)
    {
        updating = true;
        std::int32_t visited = phase1Visited;
        for (std::int32_t i = phase1NextSlot; i < kSlots && visited < modelCount; ++i)
        {
            AnimationModel* m = slots[i];
            if (!m)
                continue;
            ++visited;
            StepModel(m);
        }
        updating = false;
    }
    FlushDeferredDestroys();
}

void AnimationObjectControl::UpdatePoses()
{
    for (AnimationModel* m : slots)
    {
        if (!m)
            continue;
        CheckReady(m);
        constexpr std::uint8_t kPosable = AnimationModel::kBound | AnimationModel::kReady;
        if ((m->flags & kPosable) != kPosable || !m->control)
            continue;
        AnimationModelControl* control = m->control;
        // Hidden models keep their old pose but can still be published, with visible false.
        // PrePose sets up local matrices, UpdateWorldMatrices carries them to the nodes' world
        // matrices, and PostPose works on the result, so the order is fixed.
        if ((m->flags & AnimationModel::kVisible) && !(m->flags & AnimationModel::kPosed))
        {
            m->PrePose();
            if (control->root)
                AnimationNode::UpdateWorldMatrices(control->root);
            if (m->flags & AnimationModel::kActive)
                m->PostPose();
            m->flags |= AnimationModel::kPosed;
        }
        control->playbackFactor = m->playbackFactor;
        if (m->HasBounds() && m->IsAnimating())
        {
            AABox box;
            AABox_Reset(box);
            std::uint32_t radius = 0;
            m->GetBoundsRadius(radius);
            m->GetBounds(box);
            control->PublishPose(static_cast<std::uint32_t>(m->actorId), box, radius,
                                 (m->flags & AnimationModel::kVisible) != 0, matchView);
        }
    }
}

void AnimationObjectControl::RefreshLookTargets(AnimationModel* model)
{
    if (!matchView || !matchView->HasMode() || !model || !model->IsMatchFlyer())
        return;
    MatchFlyerModel* flyer = static_cast<MatchFlyerModel*>(model);
    SFlyerAnimControl& c = flyer->flyer;
    FlyerHeadLook& look = c.headLook;
    const std::int32_t team = flyer->team;
    const bool hasTeam = team != -1 && matchView->HasTeam(team);
    // Targets are rebuilt from nothing each time, so a style without a case below ends with none.
    look.targets.count = 0;
    Vec4 p;
    // The position p is filled by the call in the argument, which is evaluated before the lambda's
    // body reads it.
    auto single = [&](bool found)
    {
        if (found)
            look.AddTarget(0, 1, p);
    };
    if (c.style == 1)
    {
        if (hasTeam && matchView->HasLinkedTeam(team) && matchView->SeekerWatch(team))
            single(matchView->LinkedSeeker(team, p));
        else
            single(matchView->SmallBall(p));
    }
    else if (c.style == 2 || (c.style == 0 && c.contactKind != 0))
        single(matchView->ScoringBall(p));
    else if (c.style == 0)
    {
        // A rider without the ball watches it; one holding it gets the team's keeper as target 0
        // and the chasers as 1 and up. The index follows the chaser number, so a missing chaser
        // leaves a gap.
        if (!(c.flags & SFlyerAnimControl::kFlagHoldsBall))
            single(matchView->ScoringBall(p));
        else if (hasTeam)
        {
            if (matchView->Keeper(team, p))
                look.AddTarget(0, 0, p);
            const std::int32_t n = matchView->ChaserCount();
            for (std::int32_t i = 0; i < n; ++i)
                if (matchView->Chaser(team, i, p))
                    look.AddTarget(i + 1, 1, p);
        }
    }
}

void AnimationObjectControl::SetAllVisible(bool visible)
{
    for (AnimationModel* m : slots)
        if (m)
        {
            if (visible)
                m->flags |= AnimationModel::kVisible;
            else
                m->flags &= static_cast<std::uint8_t>(~AnimationModel::kVisible);
        }
}

void AnimationObjectControl::SetBodyLean(AnimationModel* model, bool on, bool exclusive)
{
    auto isBoundFlyer = [](AnimationModel* m)
    { return m && m->IsMatchFlyer() && (m->flags & AnimationModel::kBound); };
    if (!isBoundFlyer(model))
        return;
    SFlyerAnimControl& c = static_cast<MatchFlyerModel*>(model)->flyer;
    if (on)
        c.flags |= SFlyerAnimControl::kFlagBodyLean;
    else
        c.flags &= ~SFlyerAnimControl::kFlagBodyLean;
    // Exclusive takes the lean from the other active riders, whether on was true or false. Style 1
    // riders keep theirs during the seeker phase.
    if (!exclusive)
        return;
    const bool seekerPhase = matchView && matchView->HasMode() && matchView->SeekerPhase();
    for (AnimationModel* m : slots)
    {
        if (m == model || !isBoundFlyer(m) || !(m->flags & AnimationModel::kActive))
            continue;
        SFlyerAnimControl& other = static_cast<MatchFlyerModel*>(m)->flyer;
        if (other.style == 1 && seekerPhase)
            continue;
        other.flags &= ~SFlyerAnimControl::kFlagBodyLean;
    }
}

void AnimationObjectControl::SetOPosStartFrame(std::int32_t row, float frame)
{
    // A console value: a row outside the medium table changes nothing.
    FlyerAnimRecord* record = FlyerAnimTables_Row(0, row);
    if (!record)
        return;
    for (AnimationModel* m : slots)
        if (m && m->IsMatchFlyer() && static_cast<MatchFlyerModel*>(m)->flyer.tableIndex == 0)
        {
            // Frames at 30 per second become whole ms, truncated: frame 12 gives 399.999996 and
            // stores 399. The range test must precede the cast, because converting a double
            // outside the int32 range is undefined; NaN fails it too.
            const double ms = static_cast<double>(frame) * 33.333333;
            if (ms >= -2147483648.0 && ms < 2147483648.0)
                record->contactTime = static_cast<std::int32_t>(ms);
            // Only the first medium rider found is set up again; with none, the record stays as it
            // was.
            static_cast<MatchFlyerModel*>(m)->flyer.FlyingPositionSetup(true);
            return;
        }
}
