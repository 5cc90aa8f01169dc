// The flow's event records. The flow manager registers every type in its Init (FlowStartEvent,
// which the start-up raises, lives with the core's records). Node ids are the graph's object ids.
#pragma once

#include "EventSystem/GameEvents.h"

#include <cstdint>

// What a node asks of the flow: leave through one of its exits, or towards a node by object id.
struct FlowExitRequest
{
    std::uint32_t reserved = 0; // always 0 from the senders
    std::uint32_t value = 0;    // exit index (from the node's first exit) or node object id
    std::uint8_t flags = 0;     // bit 0: value is a node object id
};
constexpr std::uint8_t FLOW_EXIT_TO_NODE = 1;

struct FlowExitRequestEvent : FlowExitRequest
{
};
struct FlowGotoNodeEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowNodePrepareEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowNodeEnterEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowNodeActivateEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowNodeExitedEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowTransitionBeginEvent
{
    std::uint32_t fromId = 0;
    std::uint32_t toId = 0;
};
struct FlowLeaveDoneEvent
{
    std::uint32_t value = 0;
};
struct FlowTransitionSwapEvent
{
    std::uint32_t fromId = 0;
    std::uint32_t toId = 0;
};
struct FlowSwapDoneEvent
{
    std::uint32_t value = 0;
};
struct FlowNodeReadyEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowNodeLoadedEvent
{
    std::uint32_t nodeId = 0;
};
struct FlowNodeUnloadedEvent
{
    std::uint32_t nodeId = 0;
};
