// AnimNodeArrayControl: a CIAnimControl over a plain array of nodes, used where animations are
// evaluated without a game model (the animation tool, checks of the library). It records the
// flag notifications in the order they arrive.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimNodeArrayControl : public CIAnimControl
{
public:
    explicit AnimNodeArrayControl(std::uint32_t nodeCount) : m_nodes(nodeCount) {}
    // The library lets go while the nodes still exist.
    ~AnimNodeArrayControl() override { Shutdown(); }

    struct Flag
    {
        std::uint32_t node;
        std::uint8_t id;
        bool isByte;
        std::uint8_t byte;
        float value;
    };

    void* GetUserData() override { return nullptr; }
    std::uint32_t GetNodeCount() override { return static_cast<std::uint32_t>(m_nodes.size()); }
    AnimationNode* GetNode(std::uint32_t index) override
    {
        return index < m_nodes.size() ? &m_nodes[index] : nullptr;
    }
    bool IsSameModel(const CIAnimControl*) override { return false; }
    void SetAnimBounds(const Vec3&, const Vec3&) override {}
    std::int32_t FindNodeIndex(const AnimationNode* node) override
    {
        for (std::size_t i = 0; i < m_nodes.size(); ++i)
            if (&m_nodes[i] == node)
                return static_cast<std::int32_t>(i);
        return -1;
    }
    void GetBounds(Vec3& min, Vec3& max) override { min = max = Vec3{}; }
    void OnFlagValue(std::uint32_t node, std::uint8_t id, float value) override
    {
        flags.push_back({node, id, false, 0, value});
    }
    void OnFlagByte(std::uint32_t node, std::uint8_t id, std::uint8_t value) override
    {
        flags.push_back({node, id, true, value, 0.0f});
    }

    std::vector<Flag> flags;

private:
    std::vector<AnimationNode> m_nodes;
};
