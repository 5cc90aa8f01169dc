// Render-state records the render bridge publishes once per rendered frame.
//
// Each record is the bridge's blend of the last two game-tick copies of a published record, at the
// render time. The bridge raises each event with its own static output record as the router's
// record, so a subscriber may keep the pointer: it stays valid for the run and is rewritten only by
// the bridge's next blend.
//
// The layouts follow the records the match and the animation pass publish, field for field; each
// field blends by its type: floats and vectors lerp (a position's fourth float is not carried),
// quaternions slerp, u32 words come from the newer copy, bytes switch from the older copy to the
// newer one at t = 1, packed colours blend per channel.
#pragma once

#include "Common/AABox.h"
#include "Common/CameraView.h"
#include "Common/Quat.h"
#include "Common/Vector.h"
#include "EventSystem/MatchEvents.h"

#include <cstdint>

// One ball; layout of the match's ball display record.
struct BallRenderStateEvent
{
    Vec4 displayPosition; // the ball's drawn position
    Vec4 position;        // the second vector of the display record
    Quat orientation;
    std::int32_t ballIndex = 0; // 0..3
    std::uint32_t ballKey = 0;
    std::int32_t ballKind = 0;   // 0 scoring ball, 1 attacking ball, 2 small ball
    float smallBallValue = 0.0f; // -1 for other balls
    float glowLevel = 0.0f;      // 0..1
    float secondLevel = 0.0f;
    std::uint32_t stateFlag = 0; // attacking balls: 1 while active
    std::uint8_t held = 0;
    std::uint8_t cutsceneMark = 0;
    std::uint8_t visible = 0;
};

// One flyer; layout of the match's flyer display record.
struct FlyerRenderRecord
{
    Vec4 displayPosition;
    Vec4 position;
    Vec4 velocity;
    Quat orientation;
    std::uint32_t displayId = 0;
    std::int32_t flyerIndex = 0;
    std::int32_t teamIndex = 0;
    std::int32_t descriptionValue = 0; // not carried
    std::uint8_t carried = 0;
    std::uint8_t valid = 0;
    std::uint8_t commandKind1 = 0;
    std::uint8_t commandKind2 = 0;
    std::uint8_t commandFlagA = 0;
    float commandValue = 0.0f;
    std::uint8_t commandFlagB = 0;
    std::uint32_t role = 0; // 0 chaser, 1 keeper, 2 seeker, 3 beater, 4 referee
    float seekerValue = 0.0f;
};

struct FlyerRenderStateEvent
{
    static constexpr int kFlyers = 15;
    FlyerRenderRecord records[kFlyers];
};

// A player's render camera: the blended camera view; cut is 1 while the bridge extrapolates
// across a cut. The view's two delta vectors are not carried (zero).
struct RenderCameraEvent
{
    CameraView view;
};

// The game time blended to the render time, in milliseconds.
struct BridgeTimeEvent
{
    std::uint64_t timeMs = 0;
};

// One pose slot; layout of the animation pass's pose record.
struct PoseRenderNode
{
    Vec4 position;
    Quat rotation;
};

struct PoseRenderStateEvent
{
    static constexpr int kMaxNodes = 40;
    static constexpr int kMaxWeights = 40;
    PoseRenderNode nodes[kMaxNodes];
    AABox box;
    std::uint32_t nodeCount = 0;
    std::uint32_t radius = 0;
    std::int32_t weightCount = 0;
    float playbackFactor = 1.0f; // the light value
    std::uint32_t actorId = 0;   // the pose slot
    std::uint8_t visible = 0;
    float weights[kMaxWeights] = {};
};

// One hoop: the challenge mode's hoop state record.
struct HoopRenderStateEvent : HoopStateEvent
{
};

// One target marker; layout of the match's target display record.
struct TargetRenderStateEvent
{
    Vec4 position;
    Quat orientation;
    std::uint32_t targetIndex = 0;
    std::uint8_t active = 0;
    std::uint32_t state = 0;
    std::uint32_t index = 0;
    std::uint8_t flagB = 0;
    float constant = 0.0f;
    std::uint32_t parameterA = 0;
    std::uint32_t parameterB = 0;
    std::uint32_t colour = 0;
};

using PowerUpRenderRecord = PowerUpPlacement;

struct PowerUpRenderStateEvent
{
    static constexpr int kPowerUps = 5;
    PowerUpRenderRecord records[kPowerUps];
};
