// FlowBuilder: lays out a small flow graph, given as groups, nodes and exits, as a "game.flo"
// image in a heap, in the form FlowGraph::Load reads (strings included). The flow manager builds
// its fallback graph with it.
#pragma once

#include <cstdint>

class IMemory;

class FlowBuilder
{
public:
    static constexpr int kMaxGroups = 8;
    static constexpr int kMaxNodes = 8;
    static constexpr int kMaxExits = 16;

    // Each returns the record's index, or -1 when the builder is full. Names may be null.
    int AddGroup(const char* name, std::uint32_t groupId, std::uint32_t groupType, std::uint32_t entryNode);
    int AddNode(const char* name, std::uint32_t nodeId, const char* s2 = "", const char* s3 = "",
                const char* s4 = "");
    // An exit of the last node added, to a node or (group true) to a group's entry node.
    int AddExit(std::uint32_t target, bool group);

    // The image, allocated from memory; null when the heap cannot hold it. Every group is listed.
    void* Build(IMemory* memory, std::uint32_t* size) const;

private:
    struct Group
    {
        const char* name;
        std::uint32_t id, type, entry;
    };
    struct Node
    {
        const char* strings[4];
        std::uint32_t id, first, count;
    };
    struct Exit
    {
        std::uint32_t target, flags;
    };
    Group m_groups[kMaxGroups] = {};
    Node m_nodes[kMaxNodes] = {};
    Exit m_exits[kMaxExits] = {};
    int m_groupCount = 0;
    int m_nodeCount = 0;
    int m_exitCount = 0;
};
