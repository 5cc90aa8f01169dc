// FlowNode: the base of every flow node object (a front-end screen is one).
//
// The node set creates a node when the flow manager prepares its id and drives it through its
// states with the manager's events: Idle -> Loading (prepare) -> Ready -> Entering -> Active ->
// Leaving (the transition begins) -> Left (FinishLeave, called by the node) -> Swapping ->
// FinishSwap -> Exited, then destroyed when created on demand. Every state change records its
// statistic code first. The per-state updates run once per frame; the base ones only clear
// stateChanged, so a derived node acts on the first update after a change.
#pragma once

#include "GameFlow/FlowArray.h"
#include "GameFlow/FlowEvents.h"

#include <cstdint>

enum FlowNodeState : std::uint32_t
{
    FLOWNODE_IDLE = 0,
    FLOWNODE_LOADING = 1,
    FLOWNODE_ENTERING = 2,
    FLOWNODE_ACTIVE = 3,
    FLOWNODE_LEAVING = 4,
    FLOWNODE_LEFT = 5,
    FLOWNODE_SWAPPING = 6,
    FLOWNODE_EXITED = 7,
};

class FlowNode
{
public:
    explicit FlowNode(std::uint32_t nodeId = 0);
    FlowNode(const FlowNode&) = delete;
    FlowNode& operator=(const FlowNode&) = delete;

    virtual ~FlowNode();
    // Loading; the node's name (its first string in the graph) goes to the statistics.
    virtual void Load();
    virtual void Enter();
    virtual void Activate();
    virtual void BeginLeave();
    virtual void BeginSwap();
    virtual void Exited();
    virtual void UpdateLoading();
    virtual void UpdateLeaving();
    virtual void UpdateLeft();
    virtual void UpdateSwapping();
    virtual void UpdateActive();
    // Left; raises FlowLeaveDoneEvent.
    virtual void FinishLeave();
    // Raises FlowSwapDoneEvent.
    virtual void FinishSwap();
    // Raises FlowNodeReadyEvent, and FlowNodeLoadedEvent unless the node set reports the loadsets.
    virtual void Ready();
    // Raises FlowExitRequestEvent with the request.
    virtual void RequestExit(const FlowExitRequest& request);

    // The per-state update of the current state (none in Idle, Entering and Exited).
    void UpdateByState();

    std::uint32_t id;
    bool createdOnDemand = false;
    bool waitsForLoadsets = false;
    FlowArray<std::uint32_t> loadsets{64};
    FlowNodeState state = FLOWNODE_IDLE;
    bool stateChanged = false;

protected:
    void ChangeState(FlowNodeState next, std::uint32_t code);
};
