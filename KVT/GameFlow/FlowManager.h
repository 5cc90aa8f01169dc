// FlowManager: the scheduler task FLOW. It owns the flow graph and the current node, and moves
// the game from node to node: it announces which node must load, waits until that node and its
// loadsets are ready and the node being left has finished leaving, swaps them, waits until the
// old node's loadsets are unloaded, and only then takes the next exit. It never touches node
// objects: everything travels as router events carrying node object ids (FlowEvents.h), which
// the flow node set answers.
//
// One transition runs at a time. An exit request that arrives while a start or a transition is
// under way waits (one deep, latest wins) until it ends; go-to requests are dropped meanwhile.
// Requests that name no exit, no node or no group change nothing. Main thread only.
#pragma once

#include "Core/GameTask.h"
#include "GameFlow/FlowEvents.h"
#include "GameFlow/FlowGraph.h"

#include <cstdint>

struct ResourceLoadStartEvent;
struct ResourceLoadDoneEvent;

// Step codes of the flow, for diagnostics.
enum FlowHistoryCode : std::uint8_t
{
    FLOWHIST_START_ANNOUNCED = 1,
    FLOWHIST_START_ENTERED = 2,
    FLOWHIST_SWAP_BEGUN = 3,
    FLOWHIST_NODE_ACTIVATED = 4,
    FLOWHIST_TRANSITION_DONE = 5,
    FLOWHIST_EXIT_RECEIVED = 6,
    FLOWHIST_EXIT_RESOLVED = 7,
    FLOWHIST_NODE_READY = 10,
    FLOWHIST_NODE_LOADED = 11,
    FLOWHIST_NODE_UNLOADED = 12,
    FLOWHIST_LEAVE_DONE = 13,
    FLOWHIST_SWAP_DONE = 14,
    FLOWHIST_RESOURCES_IDLE = 15,
    FLOWHIST_RESOURCES_BUSY = 16,
    FLOWHIST_START_WAITING = 20,
};

// A ring of step codes; index is the next slot to write, wraps counts its returns to 0.
struct FlowHistory
{
    static constexpr std::uint32_t kSize = 1024;
    std::uint8_t ring[kSize] = {};
    std::uint32_t index = 0;
    std::uint32_t wraps = 0;
};

class FlowManager final : public GameTask
{
public:
    static constexpr std::uint32_t kFallbackGroupId = 0x22FE46DC; // "Main Menu"
    static constexpr std::uint32_t kFallbackNodeId = 0x873E26D8;  // "FBNode A"

    static FlowManager& Get();

    // Keeps the heap, clears the history, registers the flow's event types and watches the
    // resource manager's queue.
    void Init(IMemory* heap) override;
    // Stops watching the queue and clears the graph: the start state again.
    void Shutdown() override;
    // Subscribes the request and report handlers; with the front end off, builds the fallback graph.
    void Subscribe() override;
    void Unsubscribe() override;
    // One phase of a start or a transition at most.
    void Update() override;

    FlowGraph& Graph() { return m_graph; }
    const FlowGraph& Graph() const { return m_graph; }
    const FlowHistory& History() const { return m_history; }

    // The front-end switch, given by the application after its command line is read.
    void SetFrontEndEnabled(bool on) { m_frontEndEnabled = on; }
    bool FrontEndEnabled() const { return m_frontEndEnabled; }
    // Replaces the graph with the fallback: group "Main Menu" of one node, "FBNode A".
    bool BuildFallbackGraph();

    // Written by the node set: the node whose loadsets are loading or unloading, and whether the
    // node being left has loadsets to unload.
    void SetLoadingNode(std::uint32_t id) { m_loadingNodeId = id; }
    std::uint32_t LoadingNode() const { return m_loadingNodeId; }
    void SetOldNodeHasUnloads(bool on) { m_oldNodeHasUnloads = on; }
    bool InUnloadPhase() const { return m_unloadPhase; }

    // The group of the last FlowStartEvent since Init (0 before one).
    std::uint32_t LastStartGroup() const { return m_lastStartGroup; }
    // Whether a start or a transition is under way.
    bool Busy() const { return m_startPending || m_transitionActive; }

    void OnStart(FlowStartEvent* event);
    void OnExitRequest(FlowExitRequestEvent* event);
    void OnGotoNode(FlowGotoNodeEvent* event);
    void OnNodeReady(FlowNodeReadyEvent* event);
    void OnNodeLoaded(FlowNodeLoadedEvent* event);
    void OnNodeUnloaded(FlowNodeUnloadedEvent* event);
    void OnLeaveDone(FlowLeaveDoneEvent* event);
    void OnSwapDone(FlowSwapDoneEvent* event);
    void OnResourcesDone(ResourceLoadDoneEvent* event);
    void OnResourcesStart(ResourceLoadStartEvent* event);

private:
    void Note(std::uint8_t code);
    void ResetState();
    void ResolveExit(const FlowExitRequest& request);
    void BeginTransition(int from, int to);
    // Indices are checked: the graph may have been replaced since they were taken.
    bool Valid(int node) const { return node >= 0 && static_cast<std::uint32_t>(node) < m_graph.NodeCount(); }
    std::uint32_t IdOf(int node) const
    {
        return Valid(node) ? m_graph.Node(static_cast<std::uint32_t>(node)).objectId : 0;
    }

    IMemory* m_heap = nullptr;
    FlowGraph m_graph;
    FlowHistory m_history;
    int m_previousNode = -1;
    int m_nextNode = -1;
    bool m_inTransition = false;     // new node active, old node's loadsets unloading
    bool m_transitionActive = false; // from the transition's begin until it finishes
    bool m_nodeLoaded = false;
    bool m_nodeReady = false;
    bool m_nodeUnloaded = false;
    bool m_leaveDone = false;
    bool m_swapDone = false;
    bool m_startPending = false;
    bool m_startFirstPhase = false;
    bool m_resourcesIdle = true;
    bool m_exitQueued = false;
    FlowExitRequest m_queuedExit;
    bool m_oldNodeHasUnloads = false;
    bool m_unloadPhase = false;
    std::uint32_t m_loadingNodeId = 0;
    std::uint32_t m_lastStartGroup = 0;
    bool m_frontEndEnabled = true;
};
