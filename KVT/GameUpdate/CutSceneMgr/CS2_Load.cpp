// CS2: the loading steps of a scripted instance, its script and its package mounts, and the end.
#include "GameUpdate/CutSceneMgr/CS2.h"

#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"

#include <cstdio>
#include <new>

// Queued behind the package mounts: when the queue reaches it, they have loaded. It names the
// instance's run it was queued for, so a stale one sets nothing.
class CS2::PackagesLoadedOp final : public ResourceOperation
{
public:
    // Nothing to start: the record is only a marker whose turn in the queue is the signal.
    void Start() override {}
    void Poll() override
    {
        // MountModelPackages points m_packagesOp at the record of the current run, so a record
        // left from an earlier run no longer matches and only leaves the queue.
        if (owner && owner->m_packagesOp == this)
            owner->loadFlags |= kCSLoadPackagesLoaded;
        queue->FinishOperation(this);
    }
    // Nothing else clears the mark, so TakeOp cannot hand the record out again before its release.
    void Release() override { queued = false; }

    CS2* owner = nullptr;
    bool queued = false;
};

namespace
{

// One operation per instance; a new run takes the next record while the old one is still queued.
constexpr int kOpsPerInstance = 2;
// Null when both records are still queued; the caller then queues nothing and the packages-loaded
// bit stays clear for that run.
CS2::PackagesLoadedOp* TakeOp(CS2* owner, CS2::PackagesLoadedOp (&ops)[kOpsPerInstance])
{
    for (auto& op : ops)
        if (!op.queued)
        {
            op.owner = owner;
            op.queued = true;
            return &op;
        }
    return nullptr;
}

} // namespace

// Only notes the arrival; Step polls the flag and parses on a tick of its own.
void CS2::ScriptRequest::OnLoad(void* fileData, std::uint32_t fileSize)
{
    data = fileData;
    size = fileSize;
    arrived = true;
}

bool CS2::ScriptRequest::OnUnload()
{
    data = nullptr;
    size = 0;
    return true;
}

// Direction 1 fades out. Step sends this once a run, before any loading work, so the screen is
// going black while packages mount.
void CS2::FadeOutForLoad()
{
    Router::Raise(HudPromptEvent{nullptr, 0});
    FadeEvent fade;
    fade.direction = 1;
    fade.duration = 0.1f;
    Router::Raise(fade);
}

void CS2::MountPackages()
{
    CSMgr& mgr = GetCutSceneManager();
    // A name that fails the check mounts nothing, and Step has already set its bit, so it is not
    // tried again.
    if (!CSMgr::CheckName(name))
        return;
    mgr.MountPackage(name, 1);
    mgr.MountPackage(name, 2);
}

void CS2::MountModelPackages()
{
    CSMgr& mgr = GetCutSceneManager();
    for (std::int32_t i = 0; i < script->characterCount; ++i)
    {
        const CutsceneCharacter& c = script->characters[i];
        // The range test depends on the enum keeping every modelled type between eFIRST_PROP and
        // eREFEREE. Characters already flagged as loaded are skipped.
        const bool modelled = c.type == eGENERAL_MED_FLYER || c.type == eGENERAL_SMA_FLYER ||
                              (c.type >= eFIRST_PROP && c.type <= eREFEREE);
        if (modelled && !(c.flags & kCharModelPackageLoaded) && CSMgr::CheckName(c.modelName))
            mgr.MountPackage(c.modelName, 3);
    }
    // Static, so a record still in the queue stays valid whatever happens to the instance. Each
    // slot has its own pair, found by the instance's position in the manager's array.
    static PackagesLoadedOp s_ops[CSMgr::kSlots][kOpsPerInstance];
    const int index = static_cast<int>(this - &mgr.instances[0]);
    PackagesLoadedOp* op = (index >= 0 && index < CSMgr::kSlots) ? TakeOp(this, s_ops[index]) : nullptr;
    // Set before queueing, because Poll compares against it. The marker goes in after the mounts
    // above and after those MountPackages made earlier in Step, so it covers both.
    m_packagesOp = op;
    if (op)
        ResourceManager::QueueOperation(op);
}

// True on the tick that gives up. With the default of 144, the 144th call brings the count to 0,
// which is 6 seconds at 24 ticks a second. ParseScript replaces the count, so waiting for the file
// and waiting for the rest are timed separately.
bool CS2::LoadTimeoutTick()
{
    // A timeout of 0 never runs out; cut-scenes switched off abandon at once.
    const bool off = Has(kCSCutScenesOff);
    if (loadTimeout == 0 && !off)
        return false;
    --loadTimeout;
    if (loadTimeout > 0 && !off)
        return false;
    FlagWord |= kCSAbandon | kCSEndRequested;
    return true;
}

void CS2::RequestScript()
{
    if (!CSMgr::CheckName(name))
        return;
    // The longest name, 15 characters, plus ".txt" and the NUL takes 20 of the 24 bytes.
    char file[kCutsceneNameSize + 8];
    std::snprintf(file, sizeof file, "%s.txt", name);
    // Cleared before submitting, so an arrival from an earlier run is not taken for this one.
    m_request.arrived = false;
    ResourceManager::SubmitRequest(&m_request, "CutScenes", file);
    loadFlags |= kCSLoadReleaseScript;
}

void CS2::ParseScript()
{
    FlagWord &= ~kCSScriptRequested;
    if (script)
    {
        // The script is built with placement new on the animation heap, so it is destroyed by hand
        // and its block given back to that heap.
        script->~CutsceneScript();
        GetCutSceneManager().AnimationHeap()->Free(script, "GameUpdate\\CutSceneMgr\\CS2", __LINE__);
        script = nullptr;
    }
    IMemory* heap = GetCutSceneManager().AnimationHeap();
    void* block =
        heap ? heap->Alloc(sizeof(CutsceneScript), "GameUpdate\\CutSceneMgr\\CS2", __LINE__) : nullptr;
    if (!block)
        return;
    script = new (block) CutsceneScript(heap);
    script->ParseSections(m_request.data, m_request.size, &GetCutSceneManager().crowdCast);
    // Seconds in the script, milliseconds here: 0.5 becomes 500.
    fadeOutMs = script->fadeOut * 1000.0f;
    finalDelay = script->finalDelayFrames;
    // A positive override wins; otherwise the script's own count applies, and a script count of 0
    // turns the timeout off.
    const std::int32_t override = GetCutSceneManager().vars.LoadTimeOutOverride;
    loadTimeout = override > 0 ? override : script->loadTimeoutFrames;
    // -1 means no override was given.
    if (preProcessOverride != -1)
        script->preProcessType = preProcessOverride;
    if (postProcessOverride != -1)
        script->postProcessType = postProcessOverride;
    // Comes last so that it clears the overrides as well as the script's own types.
    if (Has(kCSNoProcessTypes) || (Has(kCSTest) && (script->flags & kScriptIgnoreTestProcess)))
        script->preProcessType = script->postProcessType = ePROCESS_NONE;
}

// Works at any stage of loading: the file is released only if it was submitted and the script
// freed only if it was parsed.
void CS2::ReleaseScript()
{
    if (m_request.submitted)
        ResourceManager::ReleaseFile(&m_request);
    m_request.arrived = false;
    loadFlags &= ~kCSLoadReleaseScript;
    if (script)
    {
        IMemory* heap = GetCutSceneManager().AnimationHeap();
        script->~CutsceneScript();
        if (heap)
            heap->Free(script, "GameUpdate\\CutSceneMgr\\CS2", __LINE__);
        script = nullptr;
    }
}

// Each loading step has a bit that is set as the step runs, so a tick falls through what is done
// and goes on from the first step still open. Several steps can pass in one tick.
void CS2::Step()
{
    if (Has(kCSStarted) && controller)
    {
        if (!(loadFlags & kCSLoadFadeSent))
        {
            loadFlags |= kCSLoadFadeSent;
            FadeOutForLoad();
        }
        if (!(loadFlags & kCSLoadBegun))
        {
            loadFlags |= kCSLoadBegun;
            controller->Begin(state);
        }
        if (!Has(kCSPackagesMounted))
        {
            FlagWord |= kCSPackagesMounted;
            MountPackages();
        }
        // Runs before the steps below, so a timeout skips them and reaches EndPath in the same
        // tick.
        LoadTimeoutTick();
        if (!Has(kCSEndRequested))
        {
            if (!script)
            {
                if (!Has(kCSScriptRequested))
                {
                    FlagWord |= kCSScriptRequested;
                    RequestScript();
                }
                else if (m_request.arrived)
                    ParseScript();
            }
            if (script)
            {
                if (!Has(kCSModelPackagesMounted))
                {
                    FlagWord |= kCSModelPackagesMounted;
                    MountModelPackages();
                }
                if (!Has(kCSSetUp))
                {
                    CutsceneSetupRecord setup;
                    setup.value = value;
                    setup.script = script;
                    // The controller goes first: Setup needs the placement points it fills in and
                    // the puppets it creates.
                    controller->Prepare(setup);
                    controller->CreateCharacters(setup, puppets);
                    state.placement[0] = setup.placement[0];
                    state.placement[1] = setup.placement[1];
                    Setup();
                    FlagWord |= kCSSetUp;
                }
            }
            if (Has(kCSSetUp))
            {
                if (!Has(kCSAnimSetsRequested))
                    FlagWord |= kCSAnimSetsRequested | kCSLoadingAnimSets;
                // Loading may run ahead up to this point, but an instance that is not released
                // goes no further.
                if (Has(kCSReleased))
                {
                    if (Has(kCSLoadingAnimSets))
                    {
                        // The characters' sets come with their puppets' models; once they are
                        // there, the lengths follow.
                        FlagWord &= ~kCSLoadingAnimSets;
                        ComputeLengths();
                    }
                    else
                    {
                        if (!Has(kCSPuppetsReady))
                        {
                            // There is no early exit, so each puppet is asked on every tick until
                            // all are ready at once; the bit then ends the asking.
                            bool ready = true;
                            for (std::int32_t i = 0; i < kCutsceneMaxPuppets; ++i)
                                if (CSPuppet* p = puppets.puppets[i]; p && !p->IsReady(state, bindings[i]))
                                    ready = false;
                            if (ready)
                                FlagWord |= kCSPuppetsReady;
                        }
                        if (Has(kCSPuppetsReady))
                        {
                            // Streamed animations are not opened: the stream is ready at once.
                            loadFlags |= kCSLoadStreamOpened | kCSLoadStreamReady;
                            if (loadFlags & kCSLoadPackagesLoaded)
                            {
                                // A delay of 2 uses up two ticks here and playback starts on the
                                // third.
                                if (finalDelay >= 1)
                                    --finalDelay;
                                else
                                {
                                    // Clearing the started bit closes the loading block, which
                                    // also stops the load timeout from counting during playback.
                                    FlagWord &= ~(kCSStarted | kCSReleased);
                                    FlagWord |= kCSPlaying | kCSPlayNow;
                                    StartPlayback();
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Outside the loading block, so a request to end is also met during playback.
    if (Has(kCSEndRequested))
        EndPath();
}

void CS2::EndPath()
{
    FlagWord &= ~(kCSPlaying | kCSEndRequested);
    if (!Has(kCSAbandon))
    {
        if (script)
        {
            // Both calls read the script, so they must come before ReleaseScript.
            EndScripted();
            FinishController();
        }
        ReleaseScript();
        GetCutSceneManager().ReleasePackageMounts();
    }
    else
        Abandon();
    FlagWord |= kCSFinished;
}

// Hands back the placement as Setup left it, which may differ from what Prepare gave. Without a
// script the controller is not called.
void CS2::FinishController()
{
    if (!controller || !script)
        return;
    CutsceneSetupRecord setup;
    setup.value = value;
    setup.script = script;
    setup.placement[0] = state.placement[0];
    setup.placement[1] = state.placement[1];
    controller->Finish(setup);
}
