// The payloads of the shared LOCATOR and TRIGGER entries: a named world frame with its estimated
// velocity, and a named on/off switch with its time stamps.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

#include <cstdint>

struct FxLocator
{
    Matrix44 frame = Matrix44_Identity(); // rows x, y, z axis and position
    Vec4 velocity{};                      // units per second, w 0
    Vec4 previousPosition{};
    std::uint64_t lastUpdate = 0;     // ms of the latest frame update
    std::uint64_t previousUpdate = 0; // ms of the update before
    std::uint32_t hidden = 0;         // non-zero: its particles are neither evaluated nor drawn
};

// Sets the frame at now (ms) and estimates the velocity from the two updates before, so it trails
// by one update. A locator set fewer than twice before keeps a velocity of 0: its first steps
// would divide by no time, or start from the identity frame's origin.
void FxLocator_SetFrame(FxLocator& locator, const Matrix44& frame, std::uint64_t now);

struct FxTrigger
{
    std::uint32_t state = 0;     // 0 off, any other value on
    std::uint64_t lastOn = 0;    // ms of the latest set-on
    std::uint64_t startTime = 0; // ms of the latest change from off to on; 0 while never on
};

// Sets the state at now: a change from off to on renews the start time, any on the last-on time.
void FxTrigger_Set(FxTrigger& trigger, std::uint32_t value, std::uint64_t now);
// Off, then on: a fresh start even when the trigger was on.
void FxTrigger_Restart(FxTrigger& trigger, std::uint64_t now);
