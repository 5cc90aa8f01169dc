// CSMgr: the scheduler's CUTSCENEMGR task, the cut-scene manager.
//
// A static singleton (GetCutSceneManager) holding five CS2 instances in five slots. It creates
// them for gameplay, the front end and its own test commands, chains one after another, updates
// them once per game tick, applies CS_ animation triggers to the playing one, keeps the match
// facts the in-game controller reads (goal points, scorer, carriers), mounts the cut-scene
// packages and owns the command group CSMgr. At Init it installs its adapter as the match's
// MatchCutScenes. The entry hands it the host services (SetServices) before the scheduler's Init.
#pragma once

#include "Common/Vector.h"
#include "Core/GameServices.h"
#include "Core/GameTask.h"
#include "GameUpdate/CutSceneMgr/CS2.h"

#include <cstdint>

class DataStoreService;
class DepthOfFieldService;
class GameInput;
class IMemory;
struct FolderMount;
struct CutsceneTriggerEvent;
struct CameraViewEvent;
struct GoalEvent;
struct SelectedPlayerEvent;

// The stadium renderer's crowd-box switch (1 crowd box, 0 stadium) and the crowd box's position.
class CrowdBoxService
{
public:
    virtual void SetCrowdBox(std::int32_t model) = 0;
    virtual std::int32_t CrowdBox() = 0;
    virtual void SetCrowdBoxPosition(const Vec4& position) = 0;

protected:
    ~CrowdBoxService() = default;
};

// What the manager reaches of the host and the game above it; every entry may be null.
struct CutSceneHostServices
{
    DataStoreService* dataStore = nullptr;
    DepthOfFieldService* depthOfField = nullptr;
    GameInput* input = nullptr;
    void (*setTimeScale)(float scale) = nullptr;
    // Frame capture into a folder (created when missing), and its end.
    void (*startCapture)(const char* folder) = nullptr;
    void (*stopCapture)() = nullptr;
    CrowdBoxService* crowdBox = nullptr;
};

// The facts of the running match the controller and the staging read.
struct CSMatchContext
{
    virtual ~CSMatchContext() = default;

    Vec4 goalPoints[2] = {};
    std::int32_t goalIndexes[2] = {-1, -1};
    std::int32_t goalWord = -1;
    std::int32_t scorerValue = 0;
    std::int32_t scoringChaserIndex = -1;
    std::int32_t carrierPosition[2] = {};
};

// One package mount of the manager's table.
struct CSMountEntry
{
    virtual ~CSMountEntry() = default;

    bool used = false;
    FolderMount* mount = nullptr;
    char name[32] = {};
    std::int32_t kind = 1; // 1 cut-scene, 2 effects, 3 model
};

class CSMgr final : public GameTask
{
public:
    static constexpr int kSlots = 5;
    static constexpr int kMounts = 32;
    static constexpr std::int32_t kSlotCooldown = 24;

    static void SetServices(const CutSceneHostServices& services);
    static const CutSceneHostServices& Services();
    static std::int32_t AnimSetSlotOfType(std::int32_t type) { return CutsceneAnimSetSlotOfType(type); }
    // Names that build paths: 1..31 letters, digits, '_', '-' and '.', no ".." and no leading '.'.
    // False after printing "CSMgr: NAME: refused: REASON".
    static bool CheckName(const char* name);

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Update() override;
    // Every slot and the manager's state back to construction, the adapter removed (tests).
    void Restart();

    std::int32_t FindOrAllocSlot(const char* name, std::int32_t code);
    bool IsAnyActive() const;
    CS2* FindPlayingInstance();
    float GetPlayingInstanceTime();
    void StopSlot(std::int32_t slot);
    void StopAll();
    // Mounts "ROOT\CS\NAME" (kind 1), "ROOT\CS\NAME\FX" (2) or "ROOT\CSModels\NAME" (3).
    void MountPackage(const char* name, std::int32_t kind);
    void ReleasePackageMounts();
    void OnCutsceneTrigger(CutsceneTriggerEvent* cue);
    CS2* Slot(std::int32_t slot) { return (slot >= 0 && slot < kSlots) ? slots[slot] : nullptr; }
    CS2& Instance(std::int32_t i) { return instances[i]; }
    IMemory* AnimationHeap() const { return animationHeap; }
    IMemory* DataHeap() const { return dataHeap; }

    // Handlers.
    void OnGoal(GoalEvent* e);
    void OnBallCarrier(SelectedPlayerEvent* e);
    void OnCameraView(CameraViewEvent* e);

    Vec4 cameraPosition = {};
    Vec4 cameraVector = {};
    IMemory* animationHeap = nullptr;
    IMemory* dataHeap = nullptr;
    CSMatchContext match;
    CrowdCast crowdCast;
    Vec4 crowdBoxOffset = {}; // where the crowd box's model stands during a crowd cut-scene
    std::int32_t currentSlot = -1;
    std::int32_t tackleCutSceneCode = -1;
    CS2* slots[kSlots] = {};
    CS2 instances[kSlots];
    CSMountEntry mounts[kMounts];
    std::uint8_t testPlaying = 0;
    std::uint8_t capture = 0;
    std::uint8_t frontEndIntroSkippable = 0;

    // The command group's variables.
    struct Variables
    {
        std::uint8_t UseAccurateTiming = 0;
        std::uint8_t ForceWinBrenmoorCS = 0;
        std::uint8_t ForceWinWorldCS = 0;
        std::uint8_t AllCutScenesOff = 0;
        std::uint8_t ShowMatchEndInfo = 0;
        float FadeInSecsOverride = -1.0f;
        float FadeInSecsFactor = 1.0f;
        float FadeInSecsFactorCrowd = 1.0f;
        std::int32_t LoadTimeOutOverride = 0;
        std::int32_t FadeInDelayFrames = 5;
        std::uint8_t CloakDebugEnabled = 0;
    } vars;

    // The TestLoop command's list.
    struct TestLoop
    {
        bool on = false;
        std::int32_t teamCode = 0;
        std::int32_t counter = 0;
        std::int32_t count = 0;
        char names[5][kCutsceneNameSize] = {};
    } loop;

    // The front end's intro: skippable, started at once with the in-game controller; its slot or -1.
    std::int32_t StartFrontEndIntro(const char* name, std::int32_t value);
    void RunTestLoopTick();
    void StartTest(const char* name, std::int32_t teamCode, bool test, bool captureFrames);

private:
    void RegisterCommands();
    void HandOn();

    bool m_subscribed = false;
};

CSMgr& GetCutSceneManager();
// The manager as the match and the game audio see it.
MatchCutScenes& CutSceneManagerAdapter();
CutsceneQueries& CutSceneManagerQueries();
// The in-game controller every game start uses (CSControllerInGame).
CSController& GetInGameController();
