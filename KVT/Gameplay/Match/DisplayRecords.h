// The display records the match publishes once per game tick.
//
// The match owns four tables (riders, balls, bats, target markers) and the HUD button record.
// Each tick it resets the tables, lets every actor write its own record, marks the selected
// players, and raises each table whole on its event (the event record is the table). A record
// left with present = 0 belongs to no live entity this tick.
#pragma once

#include "Common/Quat.h"
#include "Common/Vector.h"
#include "EventSystem/MatchEvents.h"

#include <cstdint>

constexpr int kFlyerDisplayRecords = 15;
constexpr int kBallDisplayRecords = 4;
constexpr int kBatDisplayRecords = 4;
constexpr int kTargetDisplayRecords = 3;

struct FlyerDisplayRecord
{
    Vec4 position; // the committed position
    Vec4 velocity;
    Vec4 acceleration;
    Quat orientation;
    std::uint32_t descIndex;
    std::int32_t displaySlot;
    std::int32_t team;        // 0 or 1; -1 when unwritten
    std::int32_t playerIndex; // the description's index within its team; -1 when unwritten
    std::uint8_t Highlight;
    std::uint8_t present;
    std::uint8_t style1;
    std::uint8_t style2;
    std::uint8_t extra;
    float moveParameter;
    std::uint8_t noCollision;
    std::uint32_t role; // chaser 0, keeper 1, seeker 2, beater 3, referee 4
    float seekerValue;
};

struct BallDisplayRecord
{
    Vec4 position;
    Vec4 velocity;
    Quat orientation;
    std::int32_t index;
    std::uint32_t team;
    std::int32_t ballRole; // scoring 0, attacking 1, small 2; -1 when unwritten
    float value;
    std::uint32_t parameterA;
    std::uint32_t parameterB;
    std::uint32_t hit;
    std::uint8_t held;
    std::uint8_t transient; // cleared after each publication
    std::uint8_t present;
};

struct BatDisplayRecord
{
    Vec4 position;
    Quat orientation;
    std::int32_t index;
    std::uint32_t team;
    std::uint32_t zero;
    std::uint8_t valid;
    std::uint8_t present;
};

struct TargetDisplayRecord
{
    Vec4 position;
    Quat orientation;
    std::uint32_t team;
    std::uint8_t visible;
    std::uint32_t state;
    std::uint32_t index;
    std::uint8_t visibleAgain;
    float constant; // 1.5
    std::uint32_t parameterA;
    std::uint32_t parameterB;
    std::uint32_t colour;
};

struct FlyerDisplayEvent
{
    FlyerDisplayRecord records[kFlyerDisplayRecords];
};

struct BallDisplayEvent
{
    BallDisplayRecord records[kBallDisplayRecords];
};

struct BatDisplayEvent
{
    BatDisplayRecord records[kBatDisplayRecords];
};

struct TargetDisplayEvent
{
    TargetDisplayRecord records[kTargetDisplayRecords];
};

// Per team five condition bytes, then per team four display bytes; team play fills them during
// the tick.
struct HudButtonEvent
{
    std::uint8_t condition[2][5];
    std::uint8_t display[2][4];
};
using HudButtonRecord = HudButtonEvent;
static_assert(sizeof(HudButtonRecord) == 18);
