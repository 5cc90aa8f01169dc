// FlyerHeadLook: the part of a rider's flyer control that turns its head after posing. It keeps a
// list of up to 16 things worth looking at (refilled by the animation-object manager before each
// update of a match flyer), picks the one to look at and runs the look modes: hold the animated
// pose, track the chosen target, look ahead, glance to both sides, stare at a point. Outside a
// match (state 3) it wobbles the broom through "BroomControl" and "Extra" instead of starting
// modes.
//
// Update runs after the animation has written this tick's node locals and before the pose pass:
// it reads the world matrices of the previous pose pass and writes the head's local matrix.
// Without "Head" (or a parent above it) it does nothing; each node index is checked against the
// owner's skeleton. Times are milliseconds, angles radians. Random draws use Random_Next in the
// order of the steps. The camera suspends the look with mode flags bit 2 and calls LookAheadNow;
// the front end calls StareAt. All of it is switched off by MODEL_ENABLE_HEAD_TRACKING.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class AnimationModel;

struct LookTarget
{
    std::int32_t identifier = 0;
    std::int32_t priority = 0;
    Vec4 position; // world
    std::uint8_t visible = 0;
};

class LookTargetList
{
public:
    static constexpr std::int32_t kMaxTargets = 16;
    static constexpr std::uint8_t kHasCurrent = 1u << 0;
    static constexpr std::uint8_t kSwitch = 1u << 1;

    virtual ~LookTargetList() = default;

    std::uint8_t listFlags = 0; // bit 0 has a current target, bit 1 a switch is requested
    std::int32_t count = 0;
    std::int32_t currentIdentifier = 0;
    std::int32_t currentIndex = -1;
    std::int32_t secondIndex = -1; // the nearest other target, within 50 units
    Vec4 headPosition;             // world, as the last update found it
    Vec4 lookPoint;                // headPosition + the look offset
    LookTarget entries[kMaxTargets];
};

class FlyerHeadLook
{
public:
    // States.
    static constexpr std::int32_t kOff = 0;
    static constexpr std::int32_t kActive = 1;
    static constexpr std::int32_t kStopping = 2;
    static constexpr std::int32_t kIdle = 3;
    // Modes.
    static constexpr std::int32_t kHold = 0;
    static constexpr std::int32_t kTrack = 1;
    static constexpr std::int32_t kLookAhead = 2;
    static constexpr std::int32_t kCheckSides = 3;
    static constexpr std::int32_t kStare = 5;
    // Mode flags.
    static constexpr std::uint8_t kModeFinished = 1u << 0;
    static constexpr std::uint8_t kSecondPhase = 1u << 1;
    static constexpr std::uint8_t kSuspended = 1u << 2;

    virtual ~FlyerHeadLook() = default;

    // Appends a target (not visible) while fewer than 16 are held; a seventeenth is ignored.
    void AddTarget(std::int32_t identifier, std::int32_t priority, const Vec4& position);
    // Empties the list: count 0, no current target, every entry zeroed.
    void ClearTargets();
    // The state a binding gives: directions and the stare cleared, targets emptied, blend 1 at 4
    // per second, active (state 1) in mode 0 after the look-ahead start; with a model, its "Head",
    // Head's parent, "BroomControl" and "Extra" are found (-1 when missing).
    void SetInitialState(AnimationModel* model = nullptr);
    // The start of looking ahead: blend 0, aim kind 1, the look timer 2000 ms +- 50 %.
    void StartLookAhead();
    // One look step after posing (ms).
    void Update(float dtMs);
    // Keeps the point and duration; unless off, stares there from now (mode 5).
    void StareAt(const Vec4& point, std::int32_t durationMs);
    // Aims the head at once along the model's root forward axis.
    void LookAheadNow();
    // Mode 0, blend 0, aim kind 0, then LookAheadNow.
    void Reset();
    // The side of the second target against the head's recorded right axis: +1 beyond 0.7, -1
    // below -0.7, else (or without a second target) 0.
    std::int32_t TestTargetSide() const;

    LookTargetList targets;
    AnimationModel* owner = nullptr;
    float lookTimer = 0.0f;          // ms remaining
    std::uint8_t lookTimerFlags = 0; // bit 0 running, bit 1 expired
    std::int32_t aimKind = 0;        // 0 animated direction, 1 look point, 2 turned about the vertical
    std::int32_t state = 0;          // 0 off, 1 active, 2 stopping, 3 idle (broom wobble)
    std::int32_t mode = 0;           // 0 hold, 1 track, 2 look ahead, 3 check sides, 5 stare
    std::int32_t stareDuration = 0;  // ms
    std::int32_t headNode = -1;
    std::int32_t parentNode = -1;
    std::int32_t broomNode = -1; // "BroomControl", wobbled in state 3
    std::int32_t extraNode = -1; // "Extra", swayed in state 3
    Vec4 starePoint;
    float targetTurn = 0.0f;                 // radians, aim kind 2
    float currentTurn = 0.0f;                // eases toward targetTurn
    Vec4 aimLookPoint;                       // world point of aim kind 1
    Vec4 previousAim;                        // parent-relative forward row of the last aim
    Vec4 headWorldForward;                   // forward row of the head's world matrix after the last aim
    Vec4 lookOffset{0.0f, 0.0f, 1.0f, 0.0f}; // the head's world face direction (minus its forward)
    float blend = 1.0f;                      // 0..1
    float blendRate = 4.0f;                  // per second
    std::uint8_t modeFlags = 0;              // bit 0 mode finished, bit 1 second phase, bit 2 suspended
    float wobblePhase = 0.0f;                // radians, 0..2 pi
    Vec4 recordedRight;                      // the head's world right and up rows after the last aim
    Vec4 recordedUp;

    // Whether the head and its parent are nodes of the owner's skeleton.
    bool HasNodes() const;

private:
    void ChooseTargets();
    void StepActive();
    void StepTrack();
    void StepLookAhead();
    void StepCheckSides();
    void StepStare();
    void StartStareMode();
    void StartSide(std::int32_t timeMs, float turn);
    void FinishMode();
    void StartTimer(float baseMs, float jitter);
    void Wobble();
    void AimHead();
};
