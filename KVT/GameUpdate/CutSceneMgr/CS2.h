// CS2: one cut-scene from its request to its end, in one of the manager's five slots.
//
// A scripted instance (started by name) loads "NAME.txt" from "CutScenes", mounts its packages,
// has its controller make its characters, waits until they are ready, plays for the script's
// duration with its fades, and ends; a coded instance (a code and no name) has no script and its
// controller says when it is done. The manager (CSMgr) creates, chains and updates instances once
// per game tick; everything runs on the main thread.
//
// The match reads and writes the instance through CutSceneInstance: FlagWord is the state-flags
// word below and PhaseWord the abandon post-process type.
#pragma once

#include "GameUpdate/CutSceneMgr/CSController.h"
#include "GameUpdate/CutSceneMgr/CutSceneState.h"
#include "GameUpdate/CutSceneMgr/CutsceneScript.h"
#include "Gameplay/Match/MatchServices.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

// State flag bits.
constexpr std::uint32_t kCSActive = 1u << 0;
constexpr std::uint32_t kCSCoded = 1u << 1;
constexpr std::uint32_t kCSReleased = 1u << 2;
constexpr std::uint32_t kCSStarted = 1u << 3;
constexpr std::uint32_t kCSPlaying = 1u << 4;
constexpr std::uint32_t kCSFinished = 1u << 5;
constexpr std::uint32_t kCSEndRequested = 1u << 6;
constexpr std::uint32_t kCSScriptRequested = 1u << 8;
constexpr std::uint32_t kCSLoadingAnimSets = 1u << 9;
constexpr std::uint32_t kCSAnimSetsRequested = 1u << 10;
constexpr std::uint32_t kCSPuppetsReady = 1u << 11;
constexpr std::uint32_t kCSSetUp = 1u << 12;
constexpr std::uint32_t kCSFadeOutSent = 1u << 13;
constexpr std::uint32_t kCSDone = 1u << 15;
constexpr std::uint32_t kCSPackagesMounted = 1u << 16;
constexpr std::uint32_t kCSModelPackagesMounted = 1u << 17;
constexpr std::uint32_t kCSNoFades = 1u << 19;
constexpr std::uint32_t kCSNoProcessTypes = 1u << 24;
constexpr std::uint32_t kCSTest = 1u << 25;
constexpr std::uint32_t kCSAbandon = 1u << 27;
constexpr std::uint32_t kCSCutScenesOff = 1u << 28;
constexpr std::uint32_t kCSPlayNow = 1u << 31;

// Load flag bits.
constexpr std::uint32_t kCSLoadBegun = 1u << 0;
constexpr std::uint32_t kCSLoadStreamOpened = 1u << 1;
constexpr std::uint32_t kCSLoadStreamReady = 1u << 2;
constexpr std::uint32_t kCSLoadPackagesLoaded = 1u << 3;
constexpr std::uint32_t kCSLoadSkipped = 1u << 4;
constexpr std::uint32_t kCSLoadFadeSent = 1u << 5;
constexpr std::uint32_t kCSLoadReleaseScript = 1u << 6;

// Game ticks: 24 a second.
constexpr float kCutsceneTickMs = 1000.0f / 24.0f;
constexpr std::int32_t kCutsceneNameSize = 16; // 15 characters and the NUL

struct CSTimer
{
    float ms = 0.0f;
    bool running = false;
    bool expired = false;

    void Start(float length)
    {
        ms = length;
        running = true;
        expired = false;
    }
    // One step of dt; true when it expired in this step.
    bool Advance(float dt);
};

class CS2 final : public CutSceneInstance
{
public:
    // Queued behind the package mounts; sets the packages-loaded bit when the queue reaches it.
    class PackagesLoadedOp;

    CS2();
    CS2(const CS2&) = delete;
    CS2& operator=(const CS2&) = delete;
    ~CS2() override;

    // Returns a slot 0..4 of the manager with the instance in it (reset, active, not released
    // nor started), or -1: no controller, or no free slot. An instance of that name (or code)
    // already active keeps what it has.
    static std::int32_t CreateInstanceGeneral(CSController* controller, const char* name, std::int32_t code,
                                              std::int32_t value, bool test);
    // The manager's way in: creates and starts the instance, or queues it behind the current
    // slot's active one; -1 when nothing was created.
    static std::int32_t CreateWithOptions(CSController* controller, const char* name, std::int32_t code,
                                          bool queue, std::int32_t value, std::int32_t abandonPostProcess,
                                          bool cutScenesOff, bool test, bool crowdSetup, bool capture);

    // The reset values; script, stream and requests must already be gone.
    void Reset();
    // One game tick.
    void Update();
    // The loading and end steps of a scripted instance (the manager's stop runs one at once).
    void Step();
    // Makes this instance wait for `previous` to finish.
    void QueueAfter(CS2* previous);

    // Staging (CS2_Staging.cpp).
    void Setup();
    void ComputeLengths();
    void ChooseRoleAnim(std::int32_t character, std::int32_t mode, std::int32_t otherRole,
                        std::int32_t specific, bool propagate);
    void SelectCamera(std::int32_t character);
    void FindTimingCharacter();
    // Triggers (CS2_Triggers.cpp): one CS_ trigger text, its source and whether it starts.
    void ApplyTrigger(const char* text, std::int32_t source, bool on);
    void SetPlaybackSpeed(float speed);
    void RaiseCrowdSpeechCue();

    std::uint32_t& StateFlags() { return FlagWord; }
    std::uint32_t StateFlags() const { return FlagWord; }
    bool Has(std::uint32_t bit) const { return (FlagWord & bit) != 0; }
    const CutsceneScript* Script() const { return script; }

    char name[kCutsceneNameSize] = {};
    CutsceneScript* script = nullptr;
    CS2* next = nullptr;
    CSTimer playbackTimer;
    CSTimer endDelayTimer;
    CSController* controller = nullptr;
    CSPuppetArray puppets;
    std::uint8_t dofEnabled = 0;
    float dofDistance = 0.0f;
    float dofRange = 0.0f;
    CutSceneState state;
    CSCharacterBinding bindings[kCutsceneMaxCharacters];
    float fadeOutMs = 0.0f;
    float endDelayMs = 0.0f;
    std::int32_t code = -1;
    std::int32_t preProcessOverride = -1;
    std::int32_t postProcessOverride = -1;
    std::int32_t value = -1;
    std::int32_t slot = -1;
    std::int32_t loadTimeout = 144;
    std::int32_t timingCharacter = -1;
    std::int32_t finalDelay = 0;
    std::int32_t fadeInDelay = 0;
    std::int32_t slotCooldown = 0;
    float elapsedUpdates = 0.0f;
    float playbackSpeed = 1.0f;
    float largestFrameCount = 0.0f;
    float frameCounts[kCutsceneAnimSetSlots] = {};
    std::uint32_t loadFlags = 0;

private:
    class ScriptRequest final : public ResourceRequest
    {
    public:
        void OnLoad(void* fileData, std::uint32_t fileSize) override;
        bool OnUnload() override;
        bool arrived = false;
    };

    void CheckSkip();
    void AdvanceTimers();
    void CheckFadeOut();
    void UpdatePuppets();
    void CodedStep();
    void EndPath();
    void FadeOutForLoad();
    void MountPackages();
    void MountModelPackages();
    bool LoadTimeoutTick();
    void RequestScript();
    void ParseScript();
    void ReleaseScript();
    void StartPlayback();
    void StartPlaybackTimer();
    void FadeInInitial();
    void FadeInFinal();
    void EndScripted();
    void Abandon();
    void ResetPlaybackSettings();
    void RaiseCutSceneEvent(std::uint32_t phase);
    void FinishController();
    void ComputePlacement();
    void SetupBinding(std::int32_t character);
    // The match's fields of the instance, written once the state is filled.
    void WriteMatchView();

    ScriptRequest m_request;
    PackagesLoadedOp* m_packagesOp = nullptr;
};
