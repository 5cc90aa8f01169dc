// AnimationObjectControl: the one owner of every animated body (match players, the referee,
// the small ball, cut-scene and front-end characters and props).
//
// Up to 50 models live in fixed slots. Each game tick advances every model once, in two passes
// run on consecutive update steps: the first over the models of the first twelve occupied
// slots, the second over the rest, both with the tick's step in milliseconds. A pose pass then
// computes world matrices and publishes each animating model's pose as an AnimPoseEvent.
// Destroying a model while a pass walks the slots is deferred to the end of that pass.
//
// Process-wide (Get()); Init once before anything else, Shutdown destroys the models left and
// restores the start state. Main thread only.
#pragma once

#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"

#include <cstdint>

class AnimationModel;
class AnimMatchView;
class CFAnimSet;
class IMemory;

class AnimationObjectControl
{
public:
    static constexpr int kSlots = 50;
    static constexpr int kFirstPassBudget = 12;
    static constexpr float kDefaultStep = 1000.0f / 24.0f; // ms, one game tick
    static constexpr const char* kMemoryTag = "GameUpdate\\AnimObjControl\\AnimationObjectControl";

    // Model types of CreateModel.
    enum ModelType : std::int32_t
    {
        kProp = 0,
        kMatchFlyer = 1,
        kSceneFlyer = 2,
    };

    static AnimationObjectControl& Get();

    // Keeps the heap, empties the slots, sets the step to one tick and registers
    // ModelDrawnEvent.
    void Init(IMemory* heap);
    // Destroys every model left and restores the start state.
    void Shutdown();

    // A model of the type in the lowest free slot; null (nothing allocated) with no free slot,
    // an unknown type or a failed allocation. A null package stands for GetPackageName().
    AnimationModel* CreateModel(std::int32_t type, const char* skeletonFile, const char* animFile,
                                const char* skeletonPackage, const char* animPackage,
                                bool waitForRenderModel);
    // CreateModel of a scene flyer.
    AnimationModel* CreateFromFiles(const char* skeletonFile, const char* animFile,
                                    const char* skeletonPackage, const char* animPackage,
                                    bool waitForRenderModel);
    // Destroys a model (deferred while a pass walks the slots). A model no slot holds gets a
    // WARNING and is left alone.
    void DestroyModel(AnimationModel* model);
    // Destroys the models whose destroy was deferred, in slot order.
    void FlushDeferredDestroys();

    // The slot holding the model, -1 when none.
    std::int32_t FindSlot(const AnimationModel* model) const;
    // The first prop in slot order with that role; never a flyer.
    AnimationModel* FindPropByRole(std::int32_t role) const;
    // The set the process-wide set cache holds under that name; nothing is loaded or referenced.
    CFAnimSet* FindAnimSetCache(const char* name) const;
    // "FE_Common_Misc" while the front end allows auto-pause, else "animation".
    const char* GetPackageName() const;

    // ModelDrawnEvent: the first waiting model of the actor (slot order) is told its render
    // model is there; drawn 0 changes nothing.
    void OnActorEvent(ModelDrawnEvent* event);

    // The first pass (task ANIMATION), the second (ANIMATION1b) and the pose pass (ANIMATION2).
    void UpdatePhase1();
    void UpdatePhase2();
    void UpdatePoses();
    // Fills a match flyer's head-look targets from the match in play.
    void RefreshLookTargets(AnimationModel* model);

    void SetAllVisible(bool visible);
    // Sets or clears a bound match flyer's body-lean bit; exclusive clears it on every other
    // bound, active match flyer (seekers excepted during the seeker phase).
    void SetBodyLean(AnimationModel* model, bool on, bool exclusive);
    // Stores a medium-table row's contact time (frames at 30 per second, truncated to ms) and
    // reruns the first medium match flyer's flying-position set-up, forced. A row outside the
    // medium table, or no such flyer, changes nothing.
    void SetOPosStartFrame(std::int32_t row, float frame);

    // The match in play, or null for none.
    void SetMatchView(AnimMatchView* view) { matchView = view; }
    AnimMatchView* MatchView() const { return matchView; }
    // Answers whether the front end allows auto-pause (GetPackageName); null answers false.
    void SetAutoPauseQuery(bool (*query)()) { autoPauseQuery = query; }

    // The step settings the cut-scene commands write.
    void SetDefaultStep(float ms) { defaultStep = ms; }
    void SetNextStep(float ms)
    {
        nextStep = ms;
        nextStepPending = true;
    }
    void SetUseGameClock(bool on) { useGameClock = on; }

    AnimationModel* Slot(std::int32_t i) const { return i >= 0 && i < kSlots ? slots[i] : nullptr; }
    IMemory* Heap() const { return heap; }

    std::int32_t modelCount = 0;
    std::uint32_t lastTickTime = 0; // low 32 bits of the game-tick time of the last first pass
    float defaultStep = kDefaultStep;
    float nextStep = 0.0f;
    std::uint64_t latestTickTime = 0;
    IMemory* heap = nullptr;
    AnimationModel* currentModel = nullptr; // kept for the cut-scene system
    AnimationModel* slots[kSlots] = {};
    bool useGameClock = false;
    bool nextStepPending = false;
    bool updating = false;
    bool destroysPending = false;
    std::int32_t phase1Visited = 0;
    std::int32_t phase1NextSlot = 0;
    float phaseStep = 0.0f;

private:
    // Puts the model count, the clocks and the update phase back to their start values.
    void ResetUpdateState();
    AnimationObjectControl() = default;
    void StepModel(AnimationModel* model);
    void CheckReady(AnimationModel* model);
    void Destroy(AnimationModel* model);

    AnimMatchView* matchView = nullptr;
    bool (*autoPauseQuery)() = nullptr;
};
