// FlowNodeSet: owns the flow node objects by id and answers the flow manager's events.
//
// The derived class fills `ids` (ascending, with a null `nodes` entry at each position) before the
// flow starts, and makes and destroys node objects on demand. The set prepares one node at a
// time, updates the active, previous and loading nodes once per frame, and loads and unloads
// their loadsets through FlowLoadsetSet. Events for ids it does not hold, or whose node object
// does not exist, change nothing.
#pragma once

#include "GameFlow/FlowArray.h"
#include "GameFlow/FlowEvents.h"

#include <cstdint>

class FlowNode;
class IMemory;
struct ResourceLoadDoneEvent;

class FlowNodeSet
{
public:
    static constexpr std::uint32_t kStatisticNodes = 100;
    static constexpr std::uint32_t kStatisticEvents = 2000;

    FlowNodeSet() = default;
    FlowNodeSet(const FlowNodeSet&) = delete;
    FlowNodeSet& operator=(const FlowNodeSet&) = delete;
    virtual ~FlowNodeSet();
    // A new node object for the id, or null.
    virtual FlowNode* CreateNode(std::uint32_t id) = 0;
    virtual void DestroyNode(std::uint32_t id) = 0;
    virtual void OnInit() {}
    virtual void OnShutdown() {}

    // Keeps the heap, subscribes the manager's events (and ResourceLoadDoneEvent when asked),
    // sets up the statistics on the heap.
    void Init(IMemory* heap, bool watchResourcesDone);
    // Unsubscribes, destroys the node objects it made, frees its arrays, resets the statistics.
    void Shutdown();
    void Update();

    // Inserts an id at its ascending place with a null node; false when it is held already or
    // an array could not grow.
    bool AddId(std::uint32_t id);
    // The node object of an id, or null.
    FlowNode* NodeOf(std::uint32_t id);

    IMemory* Heap() const { return m_heap; }
    const FlowArray<std::uint32_t>& Ids() const { return m_ids; }
    int ActiveIndex() const { return m_activeIndex; }
    int LoadingIndex() const { return m_loadingIndex; }
    int PreviousIndex() const { return m_previousIndex; }

    void OnPrepare(FlowNodePrepareEvent* event);
    void OnEnter(FlowNodeEnterEvent* event);
    void OnActivate(FlowNodeActivateEvent* event);
    void OnExited(FlowNodeExitedEvent* event);
    void OnTransitionBegin(FlowTransitionBeginEvent* event);
    void OnTransitionSwap(FlowTransitionSwapEvent* event);
    void OnResourcesDone(ResourceLoadDoneEvent* event);

protected:
    IMemory* m_heap = nullptr;
    FlowArray<FlowNode*> m_nodes{64};
    FlowArray<std::uint32_t> m_ids{64};

private:
    void UpdateIndex(int& index);

    int m_activeIndex = -1;
    int m_loadingIndex = -1;
    int m_previousIndex = -1;
    bool m_watchResourcesDone = false;
    bool m_subscribed = false;
    bool m_loadingGiven = false; // a node id was given to the manager since Init
};
