// CIAnimControl: what the animation library sees of a posed skeleton. The game's model control
// implements it; the playback (sets bound, states, layers, channels) builds on it.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class AnimationNode;

class CIAnimControl
{
public:
    virtual ~CIAnimControl() = default;
    // One pointer-sized value of the game's control (the library does not call it).
    virtual void* GetUserData() = 0;
    virtual std::uint32_t GetNodeCount() = 0;
    virtual AnimationNode* GetNode(std::uint32_t index) = 0;
    // Whether another control has the same skeleton.
    virtual bool IsSameModel(const CIAnimControl* other) = 0;
    // The bounding box of the animations now playing.
    virtual void SetAnimBounds(const Vec3& min, const Vec3& max) = 0;
    // Index of a node of this control, -1 when it is not one.
    virtual std::int32_t FindNodeIndex(const AnimationNode* node) = 0;
    virtual void GetBounds(Vec3& min, Vec3& max) = 0;
    // An interpolated flag key of a playing animation (node, flag id, value).
    virtual void OnFlagValue(std::uint32_t node, std::uint8_t flagId, float value) = 0;
    // A stepped flag key of a playing animation (node, flag id, byte).
    virtual void OnFlagByte(std::uint32_t node, std::uint8_t flagId, std::uint8_t value) = 0;
};
