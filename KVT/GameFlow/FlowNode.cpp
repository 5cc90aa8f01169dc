/*
 * Gives flow nodes their default behaviour: the calls made by the node set change the state
 * through ChangeState, and the node answers with Ready, FinishLeave and FinishSwap, which raise
 * the router events the flow manager waits for. The base updates raise none of these, so a derived
 * node has to call them.
 */
#include "GameFlow/FlowNode.h"

#include "EventSystem/Router.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowStatistic.h"

FlowNode::FlowNode(std::uint32_t nodeId) : id(nodeId) {}

FlowNode::~FlowNode()
{
    FlowStatistic::Instance().Record(FLOWSTAT_STATE, id, FLOWCODE_DESTROYED);
    loadsets.Release();
}

void FlowNode::ChangeState(FlowNodeState next, std::uint32_t code)
{
    FlowStatistic::Instance().Record(FLOWSTAT_STATE, id, code);
    state = next;
    // Stays set until a per-state update clears it. Entering has no update, so the flag set by
    // Enter lasts into Active.
    stateChanged = true;
}

void FlowNode::Load()
{
    ChangeState(FLOWNODE_LOADING, FLOWCODE_LOAD);
    const FlowGraph& graph = FlowManager::Get().Graph();
    const int node = graph.FindNode(id);
    // A node whose id is not in the graph still loads, only without a name in the statistics.
    if (node >= 0)
        FlowStatistic::Instance().SetName(id, graph.NodeString(static_cast<std::uint32_t>(node), 0));
}

void FlowNode::Enter()
{
    ChangeState(FLOWNODE_ENTERING, FLOWCODE_ENTER);
}

void FlowNode::Activate()
{
    ChangeState(FLOWNODE_ACTIVE, FLOWCODE_ACTIVATE);
}

void FlowNode::BeginLeave()
{
    ChangeState(FLOWNODE_LEAVING, FLOWCODE_BEGINLEAVE);
}

void FlowNode::BeginSwap()
{
    ChangeState(FLOWNODE_SWAPPING, FLOWCODE_BEGINSWAP);
}

void FlowNode::Exited()
{
    ChangeState(FLOWNODE_EXITED, FLOWCODE_EXITED);
}

void FlowNode::UpdateLoading()
{
    // An override that calls this base version has to read stateChanged first.
    stateChanged = false;
}

void FlowNode::UpdateLeaving()
{
    stateChanged = false;
}

void FlowNode::UpdateLeft()
{
    stateChanged = false;
}

void FlowNode::UpdateSwapping()
{
    stateChanged = false;
}

void FlowNode::UpdateActive()
{
    stateChanged = false;
}

void FlowNode::FinishLeave()
{
    ChangeState(FLOWNODE_LEFT, FLOWCODE_FINISHLEAVE);
    Router::Raise(FlowLeaveDoneEvent{0});
}

void FlowNode::FinishSwap()
{
    // The state stays Swapping until the manager's exited event arrives.
    FlowStatistic::Instance().Record(FLOWSTAT_STATE, id, FLOWCODE_FINISHSWAP);
    Router::Raise(FlowSwapDoneEvent{0});
}

void FlowNode::Ready()
{
    FlowStatistic::Instance().Record(FLOWSTAT_STATE, id, FLOWCODE_READY);
    Router::Raise(FlowNodeReadyEvent{id});
    // The node set fills this in after Load returns, so Ready has to be called later than that for
    // the value to hold.
    if (!waitsForLoadsets)
    {
        FlowStatistic::Instance().Record(FLOWSTAT_STATE, id, FLOWCODE_LOADED);
        Router::Raise(FlowNodeLoadedEvent{id});
    }
}

void FlowNode::RequestExit(const FlowExitRequest& request)
{
    FlowExitRequestEvent event;
    static_cast<FlowExitRequest&>(event) = request;
    Router::Raise(event);
}

void FlowNode::UpdateByState()
{
    // The state is read once, so a change made inside an update gets its own update on the next
    // call.
    switch (state)
    {
        case FLOWNODE_LOADING:
            UpdateLoading();
            break;
        case FLOWNODE_ACTIVE:
            UpdateActive();
            break;
        case FLOWNODE_LEAVING:
            UpdateLeaving();
            break;
        case FLOWNODE_LEFT:
            UpdateLeft();
            break;
        case FLOWNODE_SWAPPING:
            UpdateSwapping();
            break;
        default:
            break;
    }
}
