// FlowStatistic: times every flow node visit for diagnostics; nothing in the game reads it.
//
// One object for the program. Node and event records come from two pools taken at Init and
// handed out in order, never freed one by one: once a pool is full, later nodes and events are
// dropped. Nodes are chained in 256 buckets by id mod 255. Times are milliseconds from the
// platform timer, or from a clock a test or tool sets.
#pragma once

#include <cstdint>

class IMemory;

// Event kinds.
constexpr std::uint32_t FLOWSTAT_STATE = 0;    // code: the node's state-change code
constexpr std::uint32_t FLOWSTAT_LOAD = 1;     // code: the loadset
constexpr std::uint32_t FLOWSTAT_UNLOAD = 2;   // code: the loadset
constexpr std::uint32_t FLOWSTAT_LOADED = 3;   // the node's loadsets are loaded
constexpr std::uint32_t FLOWSTAT_UNLOADED = 4; // the node's loadsets are unloaded

// State-change codes of the nodes.
enum FlowStatCode : std::uint32_t
{
    FLOWCODE_LOAD = 1,
    FLOWCODE_ENTER = 2,
    FLOWCODE_ACTIVATE = 3,
    FLOWCODE_BEGINLEAVE = 4,
    FLOWCODE_FINISHLEAVE = 5,
    FLOWCODE_BEGINSWAP = 6,
    FLOWCODE_EXITED = 7,
    FLOWCODE_FINISHSWAP = 8,
    FLOWCODE_READY = 9,
    FLOWCODE_LOADED = 10,
    FLOWCODE_DESTROYED = 11,
};

struct FlowStatisticEvent
{
    FlowStatisticEvent* next;
    std::uint32_t kind;
    std::uint32_t timeMs;
    std::uint32_t code;
};

struct FlowStatisticNode
{
    static constexpr int kNameChars = 64;
    FlowStatisticNode* next; // bucket chain
    FlowStatisticEvent* firstEvent;
    FlowStatisticEvent* lastEvent;
    std::uint32_t nodeId;
    char name[kNameChars + 1];
};

class FlowStatistic
{
public:
    static constexpr int kBuckets = 256;
    using Clock = std::uint32_t (*)(void* user);
    using LineSink = void (*)(void* user, const char* line);

    static FlowStatistic& Instance();

    // Reset, then pools for maxNodes nodes and maxEvents events from memory.
    void Init(IMemory* memory, std::uint32_t maxNodes, std::uint32_t maxEvents);
    // Gives the pools back; counts 0, buckets empty.
    void Reset();

    // Copies at most 64 characters of a non-empty name into the node's record, when it has one.
    void SetName(std::uint32_t nodeId, const char* name);
    // Adds one event of the kind to the node, stamped with the current time.
    void Record(std::uint32_t kind, std::uint32_t nodeId, std::uint32_t code = 0);

    // The summary: the dash line, "Flow STATs", the dash line, a line per node visit, the dash
    // line. Lines go to DebugTrace, or to the sink when one is given (without a line end).
    void Dump(LineSink sink = nullptr, void* user = nullptr) const;

    // Replaces the time source (null restores the platform timer).
    static void SetClock(Clock clock, void* user);

    std::uint32_t UsedNodes() const { return m_usedNodes; }
    std::uint32_t UsedEvents() const { return m_usedEvents; }
    const FlowStatisticNode* Bucket(int i) const { return m_buckets[i]; }
    const FlowStatisticNode* Find(std::uint32_t nodeId) const;

private:
    FlowStatisticNode* FindNode(std::uint32_t nodeId) const;

    FlowStatisticNode* m_nodes = nullptr;
    FlowStatisticEvent* m_events = nullptr;
    IMemory* m_memory = nullptr;
    std::uint32_t m_maxNodes = 0;
    std::uint32_t m_maxEvents = 0;
    std::uint32_t m_usedNodes = 0;
    std::uint32_t m_usedEvents = 0;
    FlowStatisticNode* m_buckets[kBuckets] = {};
};
