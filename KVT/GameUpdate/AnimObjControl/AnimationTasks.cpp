/*
 * Hooks the animation library and the shared object control into the scheduler through three
 * singleton tasks. AnimationTask owns start, stop and the event hookup, so its Init has to run
 * before any of the three updates. All three Update methods drive the same control, whose second
 * pass takes the models the first one left over.
 */
#include "GameUpdate/AnimObjControl/AnimationTasks.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "Resource/ResourceManager.h"

AnimationTask& AnimationTask::Get()
{
    static AnimationTask task;
    return task;
}

void AnimationTask::Init(IMemory* heap)
{
    AnimSys_Init(heap, 0);
    // Without a resource allocator the registration is skipped, and Init goes on with no .SKL
    // handler added here.
    if (ResourceManager::GetAllocator())
        ResourceManager::RegisterFileType(".SKL", &SkeletonImageHandler::Get(), 0);
    // Zeroed here so that a restart does not keep an offset from an earlier run.
    AnimSys_AudioTriggerOffset() = 0.0f;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* anim = r.AddRoot("Anim", 0, nullptr);
    CLINode* v = r.AddVariable(anim, "AudioTriggerOffset", &AnimSys_AudioTriggerOffset(), CLIVarFloat);
    r.AddArgument(v, "Value", CLI_PARAM_FLOAT, true);
    AnimationObjectControl::Get().Init(heap);
    // ModelDrawnEvent is not in this list because the control's own Init registers it.
    Router::RegisterEventType<AnimPoseEvent>();
    Router::RegisterEventType<FlyerContactEvent>();
    Router::RegisterEventType<FlyerAnimEvent>();
}

void AnimationTask::Shutdown()
{
    AnimationObjectControl::Get().Shutdown();
    AnimSys_Shutdown();
}

void AnimationTask::Subscribe()
{
    Router::Subscribe<ModelDrawnEvent>(&AnimationObjectControl::Get(), &AnimationObjectControl::OnActorEvent);
}

void AnimationTask::Unsubscribe()
{
    Router::Unsubscribe<ModelDrawnEvent>(&AnimationObjectControl::Get(),
                                         &AnimationObjectControl::OnActorEvent);
}

void AnimationTask::Update()
{
    AnimationObjectControl::Get().UpdatePhase1();
}

Animation1bTask& Animation1bTask::Get()
{
    static Animation1bTask task;
    return task;
}

void Animation1bTask::Update()
{
    AnimationObjectControl::Get().UpdatePhase2();
}

Animation2Task& Animation2Task::Get()
{
    static Animation2Task task;
    return task;
}

void Animation2Task::Update()
{
    AnimationObjectControl::Get().UpdatePoses();
}
