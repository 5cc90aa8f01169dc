// CameraSystem: the scheduler's CAMERASYSTEM task, which publishes the players' views.
//
// Once per game tick it fills view 0 (and view 1 while a seeker duel splits the screen) from the
// player cameras, the seeker duel camera or one of the debug cameras, and raises CameraViewEvent
// for each finished view. It owns the view configuration, whose address every ViewConfigEvent
// carries. The debug camera, once unlocked, is switched with debug button 12 or
// CAMERA.DBG.ACTIVE; it runs while the game is paused.
#pragma once

#include "Common/CameraView.h"
#include "Common/Matrix44.h"
#include "Core/GameTask.h"
#include "EventSystem/MatchEvents.h"
#include "GameUpdate/CameraSystem/PlayerCamera.h"

#include <cstdint>

class DataStoreService;
class DepthOfFieldService;
struct SeekerCameraFacts;
struct BallDisplayEvent;
struct FlyerDisplayEvent;
struct PauseEvent;

class CameraSystem;

// The seeker duel camera (scheme 4): produces the duel's views; none until it is installed.
class SeekerDuelCamera
{
public:
    virtual void Update(CameraSystem& system) = 0;
    // A match reset: its sums and smoothed motions start again.
    virtual void ClearSums(CameraSystem& system) = 0;

protected:
    ~SeekerDuelCamera() = default;
};

class CameraSystem final : public GameTask
{
public:
    // DataStore fields the camera reads and writes.
    static constexpr std::uint32_t kHumanPlayersField = 0x74FD59E6;
    static constexpr std::uint32_t kDebugFlagField = 0x0F5C72AE;
    // R, B, N and P five times, then R, as the key-sequence map's default keys enter it.
    static constexpr std::uint64_t kUnlockCode = 0x6F2EF2EF2EF2EF2Eull;
    static constexpr std::uint64_t kUnlockMask = 0x7FFFFFFFFFFFFFFFull;

    static CameraSystem& Get();
    // The services the camera reaches (the entry's), before the scheduler's Init.
    static void SetServices(DataStoreService* dataStore, DepthOfFieldService* depthOfField);
    static void SetSeekerDuelCamera(SeekerDuelCamera* camera);
    // The seeker duel camera of CameraSystem_SeekerDuel.cpp, for SetSeekerDuelCamera.
    static SeekerDuelCamera& DuelCamera();
    // The depth-of-field service SetServices handed over, or null.
    static DepthOfFieldService* DepthOfField();

    void Init(IMemory* heap) override;
    void Shutdown() override {}
    void Subscribe() override;
    void Unsubscribe() override;
    void Update() override;

    void SetDebugActive(bool on);
    // Back to the state of construction, subscriptions gone (tests).
    void Restart();

    // Handlers.
    void OnFlyerDisplay(FlyerDisplayEvent* e);
    void OnBallDisplay(BallDisplayEvent* e);
    void OnBallCarrier(SelectedPlayerEvent* e);
    void OnSeekerChase(SeekerChaseEvent* e);
    void OnPlayReset(PlayResetEvent* e);
    void OnPause(PauseEvent* e);
    void OnHold(CameraHoldEvent* e);
    void OnMatchReset(TeamControlEvent* e);

    // The seeker duel camera (CameraSystem_SeekerDuel.cpp): the phase dispatch, its shots, and
    // the reset of its sums.
    void UpdateSeekerDuel();
    void SeekerOpeningShot(CameraView& view, std::uint32_t player, float t);
    void SeekerChaseShot(std::uint32_t seeker, CameraView& view);
    void SeekerBoostLook(const SeekerCameraFacts& seeker, CameraView& view);
    void SeekerCatchShot(float rate);
    void ClearSeekerSums();

    struct SeekerRecord
    {
        Vec4 motion;
        Matrix44 frame = Matrix44_Identity();
    };
    // What the seeker duel code writes and its camera reads.
    SeekerRecord seekers[2];
    struct SeekerDuelValues
    {
        float distance[2] = {};  // to the small ball, written by the seeker duel code
        float proximity[2] = {}; // decaying sums of the distances
        float motionSum[2] = {}; // decaying sums of the motions' lengths
        Vec4 smoothed[2];        // smoothed motions
        Vec4 catchUp[2];         // smoothed up vectors of the catch shot
    } seekerDuel;
    CActorController* seekerPlayers[2] = {};
    SeekerChaseEvent lastChase;
    // CAMERA.SeekerCam: 0 until the seeker duel camera first writes its defaults.
    struct SeekerCamTuning
    {
        float xLag = 0.0f, yLag = 0.0f, zLag = 0.0f, dirLag = 0.0f, upLag = 0.0f;
        float boostFov = 0.0f, boostDestination = 0.0f, boostRate = 0.0f;
        float boost = 0.0f; // the chase shot's current boost
    } seekerCam;

    IMemory* heap = nullptr;
    CameraView views[2];
    ViewConfig viewConfig;
    PlayerCamera players[2];
    std::uint32_t scheme = 3;
    std::uint32_t debugMode = 0;

    // Debug bookkeeping.
    Vec4 ballTarget;
    std::int32_t carrier0 = 0;
    Vec4 carrierTarget;
    std::int32_t carrier1 = 0;
    std::int32_t focusFlyer = 0;
    std::int32_t focusTeam = 0;
    Vec4 focusPosition;
    Quat focusOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Quat savedOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    float orbitDistance = 0.0f;
    std::uint32_t turntableStep = 0;

    std::uint8_t debugActive = 0;
    std::uint8_t holdForCutscene = 0;
    std::uint8_t paused = 0;
    std::uint8_t nextFocusRequest = 0;
    std::int32_t countdown = 6;
    std::uint8_t toggleLatch = 0;
    std::uint8_t started = 0; // the run's first Update has set the countdown

private:
    CameraSystem() = default;
    void RegisterCommands();
    void UnlockAndToggle();
    void RunDebugButtons();
    void RunDebugProducer();
};

// What the seeker duel camera keeps for the whole run, from one match to the next.
struct SeekerDuelRun
{
    float openingOffset = 0.0f; // the opening shot's lateral offset t
    std::int32_t openingHold = 0;
    bool tuningInitialised = false;
    float catchAngle = 0.0f; // radians, reset at 360
    bool restTaken = false;  // the boost look's rest values below
    float restFovVertical = 0.0f;
    float restFocusRange = 0.0f;
    float boostedFocusRange = 0.0f;
};
extern SeekerDuelRun g_SeekerDuelRun;

// One eased step of c between a (flag clear) and b (flag set): accelerating away from the other
// value by at least 2 % of the gap per step, decelerating once nearer the target; each step is
// divided by the rate, and a rate of 0 or less (or NaN) gives the target at once.
float EaseBetween(bool flag, float c, float a, float b, float rate);

// CAMERA.DBG.QuickEnable: the debug camera button works without the unlock sequence.
extern std::uint8_t g_CameraQuickEnable;
