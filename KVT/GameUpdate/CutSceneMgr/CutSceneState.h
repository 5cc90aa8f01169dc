// CutSceneState and CSCharacterBinding: what a cut-scene instance keeps while it prepares and
// plays, passed to its controller and puppets on every call.
//
// The state holds the scene's settings copied from the script, its placement toward the goals,
// its active camera and the values the animation triggers change (lens, focus, speed, slow
// motion). A binding ties one script character to its role's chosen animation and says what kind
// of character it is. Both belong to their instance (CS2), which resets them.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class CS2;
class CSPuppet;

// State flag bits.
constexpr std::uint8_t kStatePlaced = 1u << 0;
constexpr std::uint8_t kStateDebug = 1u << 1;
constexpr std::uint8_t kStateDebugCamera = 1u << 3;
constexpr std::uint8_t kStateCameraCut = 1u << 4;
constexpr std::uint8_t kStateHasCamera = 1u << 5;
constexpr std::uint8_t kStateHoopHeight = 1u << 6;
constexpr std::uint8_t kStateStreaming = 1u << 7;
// Second flag byte.
constexpr std::uint8_t kState2UpdateActorLocations = 1u << 0;
constexpr std::uint8_t kState2ScoringBall = 1u << 1;

struct CutSceneState
{
    virtual ~CutSceneState() = default;
    // The reset values; the instance pointer stays.
    void Reset();

    CS2* instance = nullptr; // the instance that keeps the state
    const char* name = nullptr;
    std::int32_t code = -1;
    std::int32_t preProcessType = 0;
    std::int32_t postProcessType = 0;
    std::int32_t lengthTicks = -1;
    std::int32_t value = 0;
    std::int32_t goalIndex = 0;
    std::int32_t heightRelativeToGoalIndex = -1;
    std::int32_t characterCount = 0;
    std::int32_t activeCamera = -1;
    CSPuppet* focusCharacter = nullptr;
    std::int32_t focusNode = -1;
    float playbackSpeed = 1.0f;
    float fieldOfView = 60.0f; // degrees
    float cutDistance = 10.0f;
    float nearClip = 0.25f;
    float farClip = 1000.0f;
    float focusValue = 0.0f;
    float elapsedSeconds = 0.0f;
    float lengthSeconds = 0.0f;
    float debugCameraDistance = 5.0f;
    float debugCameraAngleX = 0.0f; // radians
    float debugCameraAngleY = 0.0f; // radians
    float hoopHeight = 0.0f;
    float slowMotion = 1.0f;
    Vec4 placement[2] = {};
    Vec4 facing = {};
    Vec4 target = {};
    Vec4 reorientAngles = {}; // radians
    Vec4 repositionOffset = {};
    std::uint8_t crowdBox = 0;
    std::uint8_t flags = 0;
    std::uint8_t flags2 = 0;
};

// Kind bits of a binding.
constexpr std::uint8_t kBindOwned = 1u << 0;
constexpr std::uint8_t kBindCamera = 1u << 2;
constexpr std::uint8_t kBindFlyer = 1u << 3;
constexpr std::uint8_t kBindStaticProp = 1u << 4;
constexpr std::uint8_t kBindAnimatedProp = 1u << 5;
constexpr std::uint8_t kBindCrowdBox = 1u << 6;
constexpr std::uint8_t kBindBall = 1u << 7;
// Ball and load bits.
constexpr std::uint8_t kBindScoringBall = 1u << 0;
constexpr std::uint8_t kBindAttackingBall = 1u << 1;
constexpr std::uint8_t kBindSmallBall = 1u << 2;
constexpr std::uint8_t kBindRelative = 1u << 3;
constexpr std::uint8_t kBindAnimSetToLoad = 1u << 4;
constexpr std::uint8_t kBindAnimSetDelivered = 1u << 5;
constexpr std::uint8_t kBindLooped = 1u << 6;
constexpr std::uint8_t kBindDebug = 1u << 7;
// Role bits.
constexpr std::uint8_t kBindDebugCamera = 1u << 0;
constexpr std::uint8_t kBindActiveCamera = 1u << 1;
constexpr std::uint8_t kBindHasAnim = 1u << 2;
constexpr std::uint8_t kBindLeftHanded = 1u << 3;

struct CSCharacterBinding
{
    virtual ~CSCharacterBinding() = default;
    void Reset();

    const char* animName = nullptr; // an entry of the role's anim list
    const char* debugNodeName = nullptr;
    const char* cloakMotionNodeName = nullptr;
    CSPuppet* relativePuppet = nullptr;
    std::int32_t motionType = 0;
    float playbackSpeed = 1.0f;
    std::int32_t debugNode = 0;
    std::int32_t puppetSlot = -1;
    std::int32_t skeletonNodeIndex = 2;
    std::int32_t animIndex = 0;
    std::int32_t characterIndex = 0;
    Vec4 repositionOffset = {};
    Vec4 reorientAngles = {};
    std::uint8_t kindBits = kBindCrowdBox;
    std::uint8_t ballBits = 0;
    std::uint8_t roleBits = kBindHasAnim;
};
