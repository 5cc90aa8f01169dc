// FlowGraph: the game's top-level flow, read from a "game.flo" image.
//
// Nodes are grouped into groups and leave through numbered exits; an exit leads to a node or to a
// group's entry node. The graph only says where an exit leads: node objects (FlowNode) do the
// work. Load checks every count, index and string against the image's size and copies what it
// needs, so the image may be freed at once. The current node is an index (-1 for none), set by
// SelectGroup and by the flow manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class IMemory;

// Records as the file lays them out, one u32 per field.
struct FlowGroupRecord
{
    std::uint32_t groupId;
    std::uint32_t entryNode; // node index
    std::uint32_t groupType; // carried, not read
};

struct FlowNodeRecord
{
    std::uint32_t nodeId;
    std::uint32_t name2Id;
    std::uint32_t name3Id;
    std::uint32_t name4Id;
    std::uint32_t objectId; // set to nodeId by the loader
    std::uint32_t firstExit;
    std::uint32_t exitCount;
};

struct FlowExitRecord
{
    std::uint32_t target; // group index when flags bit 0 is set, else node index
    std::uint32_t flags;
};

constexpr std::uint32_t FLOW_EXIT_GROUP = 1;

class FlowGraph
{
public:
    static constexpr std::uint32_t kHeaderBytes = 28;
    static constexpr int kNodeStrings = 4;

    FlowGraph() = default;
    ~FlowGraph() { Clear(); }
    FlowGraph(const FlowGraph&) = delete;
    FlowGraph& operator=(const FlowGraph&) = delete;

    // The heap of the record block and strings (the flow manager's).
    void SetMemory(IMemory* memory) { m_memory = memory; }
    IMemory* Memory() const { return m_memory; }

    // Reads an image. A refusal returns false with its reason in *reason (when given) and leaves
    // the graph as it was; a success replaces the earlier graph, current node unset.
    bool Load(const void* data, std::size_t size, std::string* reason = nullptr);

    // Makes the entry node of the first listed group with the id current; false (current kept)
    // when no listed group has it.
    bool SelectGroup(std::uint32_t groupId);
    // The position (from the current node's first exit) of its first exit leading to the id, or -1.
    int FindExitTo(std::uint32_t targetId) const;
    // Frees every string and the records; all counts 0, current node unset.
    void Clear();

    bool Loaded() const { return m_loaded; }
    std::int32_t Version() const { return m_version; }
    std::uint32_t HasStrings() const { return m_hasStrings; }
    std::uint32_t EntryCount() const { return m_entryCount; }
    std::uint32_t GroupCount() const { return m_groupCount; }
    std::uint32_t NodeCount() const { return m_nodeCount; }
    std::uint32_t ExitCount() const { return m_exitCount; }
    std::uint32_t Entry(std::uint32_t i) const { return m_entries[i]; }
    const FlowGroupRecord& Group(std::uint32_t i) const { return m_groups[i]; }
    const FlowNodeRecord& Node(std::uint32_t i) const { return m_nodes[i]; }
    const FlowExitRecord& Exit(std::uint32_t i) const { return m_exits[i]; }

    // A group's name or a node's string 0..3; null when absent.
    const char* GroupName(std::uint32_t group) const;
    const char* NodeString(std::uint32_t node, int which) const;

    int CurrentIndex() const { return m_current; }
    const FlowNodeRecord* CurrentNode() const { return m_current >= 0 ? &m_nodes[m_current] : nullptr; }
    void SetCurrent(int node)
    {
        m_current = node >= 0 && static_cast<std::uint32_t>(node) < m_nodeCount ? node : -1;
    }

    // The first node whose object id is the id, or -1.
    int FindNode(std::uint32_t objectId) const;
    // The node an exit record leads to (a group exit to its group's entry node).
    int ExitDestination(std::uint32_t exit) const;

private:
    static bool Refuse(std::string* reason, const char* format, ...) __attribute__((format(printf, 2, 3)));

    IMemory* m_memory = nullptr;
    bool m_loaded = false;
    void* m_block = nullptr; // entries, groups, nodes, exits in one allocation
    std::uint32_t* m_entries = nullptr;
    FlowGroupRecord* m_groups = nullptr;
    FlowNodeRecord* m_nodes = nullptr;
    FlowExitRecord* m_exits = nullptr;
    char** m_strings = nullptr; // one per group, then four per node; null without strings
    std::int32_t m_version = 0;
    std::uint32_t m_hasStrings = 0;
    std::uint32_t m_entryCount = 0;
    std::uint32_t m_groupCount = 0;
    std::uint32_t m_nodeCount = 0;
    std::uint32_t m_exitCount = 0;
    int m_current = -1;
};
