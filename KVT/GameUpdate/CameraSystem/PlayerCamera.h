// PlayerCamera: the camera of one human player's screen.
//
// It keeps its own picture of the match from events (the scoring ball, the two ball carriers, who
// has the ball, the hoop ends) and fills its view once per game tick in one of its modes: the
// follow camera (0), the goal camera (1), the fixed setup the cut-scenes drive (2), the goal
// celebration (3); mode 4 is off and publishes nothing.
#pragma once

#include "Common/CameraView.h"
#include "Common/Quat.h"
#include "Common/Vector.h"
#include "GameUpdate/CameraSystem/CameraMath.h"
#include "GameUpdate/CameraSystem/CameraSpring.h"

#include <cstdint>

struct BallDisplayEvent;
struct BallTouchedEvent;
struct CameraCueEvent;
struct CameraFlagEvent;
struct CameraOverrideEvent;
struct CameraRefocusEvent;
struct CameraResetEvent;
struct CameraTimedCueEvent;
struct CelebrationCameraEvent;
struct CutSceneCameraEvent;
struct CutSceneEvent;
struct FlyerDisplayEvent;
struct GoalEvent;
struct HoopEvent;
struct MatchStartEvent;
struct PassEvent;
struct PauseEvent;
struct PlayOutcomeEvent;
struct PossessionEvent;
struct SelectedPlayerEvent;
struct TargetDisplayEvent;

// Where the hoop centres come from: fills at most `capacity` hoops, returns how many.
using CameraHoopSource = int (*)(CameraHoop* out, int capacity);

class PlayerCamera
{
public:
    enum Mode : std::uint32_t
    {
        kFollow = 0,
        kGoal = 1,
        kFixed = 2,
        kCelebration = 3,
        kOff = 4
    };

    PlayerCamera() = default;
    virtual ~PlayerCamera() = default;
    PlayerCamera(const PlayerCamera&) = delete;
    PlayerCamera& operator=(const PlayerCamera&) = delete;

    void Reset();
    void Subscribe(std::uint32_t index);
    void Unsubscribe();
    // Fills view and raises CameraViewEvent, unless the camera is off or paused.
    void Update(CameraView& view);

    // The active match mode's hoops (none until the mode keeps a hoop table); tests swap it.
    static void SetHoopSource(CameraHoopSource source);
    void ComputeHoopCentres();
    // The hoop centres times the pitch scale, w 0.
    Vec3 HoopCentre_Attacked() const;
    Vec3 HoopCentre_Own() const;

    // Handlers.
    void OnFlyerDisplay(FlyerDisplayEvent* e);
    void OnBallDisplay(BallDisplayEvent* e);
    void OnBallCarrier(SelectedPlayerEvent* e);
    void OnPossession(PossessionEvent* e);
    void OnPause(PauseEvent* e);
    void OnGoal(GoalEvent* e);
    void OnBallTouched(BallTouchedEvent* e);
    void OnTimedCue(CameraTimedCueEvent* e);
    void OnCue(CameraCueEvent* e);
    void OnTargetDisplay(TargetDisplayEvent* e);
    void OnPass(PassEvent* e);
    void OnPlayOutcome(PlayOutcomeEvent* e);
    void OnHoopPlacement(HoopEvent* e);
    void OnFlag(CameraFlagEvent* e);
    void OnSetup(CutSceneCameraEvent* e);
    void OnMode(CameraOverrideEvent* e);
    void OnCutScene(CutSceneEvent* e);
    void OnCameraReset(CameraResetEvent* e);
    void OnCelebration(CelebrationCameraEvent* e);
    void OnRefocus(CameraRefocusEvent* e);
    void OnMatchStart(MatchStartEvent* e);

    // Setups.
    CameraSetup setupA;
    CameraSetup setupB;
    std::uint32_t mode = kOff;

    // Follow state.
    Vec3 lookTarget;
    Vec3 lead;
    Vec3 focus;
    float goalDistance = 12.0f, goalHeight = 1.75f, goalTilt = -0.4f, goalBank = 0.0f;
    float goalLookAhead = 0.05f, goalFov = 70.0f, stiffness = 1.0f, goalBlend = 1.0f;
    float distance = 0.0f, height = 0.0f, tilt = 0.0f, bank = 0.0f, lookAhead = 0.0f, fov = 0.0f,
          blend = 0.0f;
    Vec3 previousEye;
    Vec3 previousDirection;
    CameraSpring spring;
    struct ViewLog
    {
        Vec3 lookTarget, lead, focus;
        float stiffness = 0.0f;
    } lastLog;

    // Refocus.
    std::uint32_t refocusPhase = 0;
    float phaseTimer = 0.0f;
    float phaseLength = 0.0f;
    float refocusTicks = 0.0f;
    std::uint32_t refocusBallKey = 0;
    std::uint32_t refocusFlyerId = 0;
    Vec3 attackingBallDisplay;
    Vec3 attackingBallPosition;

    // Celebration.
    Vec4 celebrationTarget;
    Vec3 standPoint;
    std::uint8_t restart = 0;
    float holdTimer = 0.0f;

    // Hoop ends, before the pitch scale.
    Vec3 attackedEnd;
    Vec3 ownEnd;

    std::uint32_t playerIndex = 0;
    std::int32_t possessingTeam = -1;
    std::int32_t lastSeenTeam = -1;   // the follow camera's, -1 none
    std::int32_t teamBeforeLast = -1; // the one before it
    std::uint32_t ticksSinceChange = 0;
    std::int32_t ownCarrier = 0;
    std::int32_t otherCarrier = 0;
    Vec4 goalPosition;

    Vec4 ballDisplay;
    Vec3 ballPosition; // the published velocity: the spring's lead and a speed
    std::uint8_t ballFlag = 0;
    float ballFlagTicks = 0.0f;

    Vec4 ownCarrierDisplay;
    Vec3 ownCarrierPosition; // the published velocity
    Quat ownCarrierOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint8_t ownIsKeeper = 0;
    Vec4 otherCarrierDisplay;

    Vec4 targetDisplay;
    float targetTicks = 0.0f;

    Vec3 previousPosition;
    Vec3 previousLook;

    std::int32_t cueTicks = 0;
    std::uint32_t cueKind = 0;
    float possessionBlend = 0.0f;
    std::uint32_t startTicks = 0;

    std::uint8_t hold = 0;
    std::uint8_t resetFlag = 0;
    std::uint8_t refocusActive = 0;
    std::uint8_t refocusWide = 0;
    std::uint8_t opponentOutcome = 0;
    std::uint8_t closeFlag = 0;
    std::uint8_t paused = 0;

private:
    void UpdateFollow(CameraView& view);
    void UpdateGoal(CameraView& view);
    void UpdateFixed(CameraView& view);
    void UpdateCelebration(CameraView& view);
    void FinishDeltas(CameraView& view);
    void TrackPossession();
    void CaseAttacking(std::int32_t kind);
    void CaseDefending(std::int32_t kind, float settle);
    void ApplyCue(float nearDistance, float farDistance);
    void Turn(CameraView& view);
};

// The settle delay of the follow camera (DelayCamera.Enabled), 1 by default.
extern std::int32_t g_DelayCameraEnabled;

// Both teams of the active match mode are present and human-controlled.
bool Camera_BothTeamsHuman();
