// FlyerHeadLook: the part of a rider's flyer control that turns its head after posing: a list
// of up to 16 things worth looking at, which the animation-object manager refills before each
// update of a match flyer, and the look state that the models set up.
//
// This holds the state the models and the manager write; the look itself (choosing a target,
// aiming the head, the idle broom wobble) runs in Update.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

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

    virtual ~LookTargetList() = default;

    std::uint8_t listFlags = 0; // bit 0 has a current target, bit 1 a switch is requested
    std::int32_t count = 0;
    std::int32_t currentIdentifier = 0;
    std::int32_t currentIndex = -1;
    std::int32_t secondIndex = -1;
    Vec4 headPosition;
    Vec4 lookPoint;
    LookTarget entries[kMaxTargets];
};

class FlyerHeadLook
{
public:
    virtual ~FlyerHeadLook() = default;

    // Appends a target (not visible) while fewer than 16 are held; a seventeenth is ignored.
    void AddTarget(std::int32_t identifier, std::int32_t priority, const Vec4& position);
    // Empties the list: count 0, no current target, every entry zeroed.
    void ClearTargets();
    // The state a binding gives: targets emptied, blend 1 at 4 per second, no node, active
    // (state 1) in mode 0 after the look-ahead start.
    void SetInitialState();
    // The start of looking ahead: blend 0, aim kind 1, the look timer running for 2 s.
    void StartLookAhead();
    // One look step after posing (ms).
    void Update(float dtMs);
    // The side of the watched target: +1, -1, or 0 when there is none to tell.
    std::int32_t TestTargetSide() const { return 0; }

    LookTargetList targets;
    float lookTimer = 0.0f;          // ms remaining
    std::uint8_t lookTimerFlags = 0; // bit 0 running, bit 1 expired
    std::int32_t aimKind = 0;        // 0 animated direction, 1 look point, 2 turned about the vertical
    std::int32_t state = 0;          // 0 off, 1 active, 2 stopping, 3 idle (broom wobble)
    std::int32_t mode = 0;           // 0 hold, 1 track, 2 look ahead, 3 check sides, 5 stare
    std::int32_t headNode = -1;
    std::int32_t parentNode = -1;
    float blend = 1.0f;         // 0..1
    float blendRate = 4.0f;     // per second
    std::uint8_t modeFlags = 0; // bit 0 mode finished, bit 1 second phase, bit 2 suspended
    float wobblePhase = 0.0f;   // radians, 0..2 pi
};
