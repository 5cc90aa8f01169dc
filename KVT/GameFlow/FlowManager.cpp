/*
 * Runs the flow as a state machine built on flags. Requests pick a target node and the report
 * handlers record that a step has finished, while Update tests the flags in a fixed order and
 * raises the events for the next step. A start goes through prepare, then enter and activate; a
 * transition goes through begin and prepare, swap, activate and exit, and ends with the unload
 * report. Init has to run before Subscribe, which may need the heap to build the fallback graph.
 */
#include "GameFlow/FlowManager.h"

#include "EventSystem/Router.h"
#include "GameFlow/FlowBuilder.h"
#include "GameFlow/FlowStatistic.h"
#include "GameFlow/FlowWarning.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"

FlowManager& FlowManager::Get()
{
    static FlowManager manager;
    return manager;
}

void FlowManager::Note(std::uint8_t code)
{
    // The total of steps noted is wraps * kSize + index: after 1030 notes index is 6, wraps is 1
    // and the oldest six codes have been overwritten.
    m_history.ring[m_history.index] = code;
    if (++m_history.index == FlowHistory::kSize)
    {
        m_history.index = 0;
        ++m_history.wraps;
    }
}

void FlowManager::ResetState()
{
    // The heap, the graph and the front-end switch are left alone, so a switch set before Init
    // survives it.
    m_history = FlowHistory{};
    m_previousNode = m_nextNode = -1;
    m_inTransition = m_transitionActive = false;
    m_nodeLoaded = m_nodeReady = m_nodeUnloaded = m_leaveDone = m_swapDone = false;
    m_startPending = m_startFirstPhase = false;
    // Counts as idle until a ResourceLoadStartEvent says otherwise, so the first start is not held
    // back for a done event that has no load behind it.
    m_resourcesIdle = true;
    m_exitQueued = false;
    m_queuedExit = FlowExitRequest{};
    m_oldNodeHasUnloads = m_unloadPhase = false;
    m_loadingNodeId = 0;
    m_lastStartGroup = 0;
}

void FlowManager::Init(IMemory* heap)
{
    ResetState();
    m_heap = heap;
    m_graph.Clear();
    m_graph.SetMemory(heap);
    Router::RegisterEventType<FlowStartEvent>();
    Router::RegisterEventType<FlowExitRequestEvent>();
    Router::RegisterEventType<FlowGotoNodeEvent>();
    Router::RegisterEventType<FlowNodePrepareEvent>();
    Router::RegisterEventType<FlowNodeEnterEvent>();
    Router::RegisterEventType<FlowNodeActivateEvent>();
    Router::RegisterEventType<FlowNodeExitedEvent>();
    Router::RegisterEventType<FlowTransitionBeginEvent>();
    Router::RegisterEventType<FlowLeaveDoneEvent>();
    Router::RegisterEventType<FlowTransitionSwapEvent>();
    Router::RegisterEventType<FlowSwapDoneEvent>();
    Router::RegisterEventType<FlowNodeReadyEvent>();
    Router::RegisterEventType<FlowNodeLoadedEvent>();
    Router::RegisterEventType<FlowNodeUnloadedEvent>();
    // Watched from Init to Shutdown rather than in Subscribe, so m_resourcesIdle stays current
    // even while the request handlers are not subscribed.
    Router::Subscribe<ResourceLoadDoneEvent>(this, &FlowManager::OnResourcesDone);
    Router::Subscribe<ResourceLoadStartEvent>(this, &FlowManager::OnResourcesStart);
}

void FlowManager::Shutdown()
{
    Router::Unsubscribe<ResourceLoadDoneEvent>(this, &FlowManager::OnResourcesDone);
    Router::Unsubscribe<ResourceLoadStartEvent>(this, &FlowManager::OnResourcesStart);
    m_graph.Clear();
    m_previousNode = m_nextNode = -1;
    m_startPending = m_startFirstPhase = m_transitionActive = m_inTransition = false;
    // Back to the default, so the switch has to be given again before the next run.
    m_frontEndEnabled = true;
}

void FlowManager::Subscribe()
{
    Router::Subscribe<FlowStartEvent>(this, &FlowManager::OnStart);
    Router::Subscribe<FlowExitRequestEvent>(this, &FlowManager::OnExitRequest);
    Router::Subscribe<FlowGotoNodeEvent>(this, &FlowManager::OnGotoNode);
    Router::Subscribe<FlowNodeReadyEvent>(this, &FlowManager::OnNodeReady);
    Router::Subscribe<FlowNodeLoadedEvent>(this, &FlowManager::OnNodeLoaded);
    Router::Subscribe<FlowNodeUnloadedEvent>(this, &FlowManager::OnNodeUnloaded);
    Router::Subscribe<FlowLeaveDoneEvent>(this, &FlowManager::OnLeaveDone);
    Router::Subscribe<FlowSwapDoneEvent>(this, &FlowManager::OnSwapDone);
    if (!m_frontEndEnabled)
        BuildFallbackGraph();
}

void FlowManager::Unsubscribe()
{
    Router::Unsubscribe<FlowStartEvent>(this, &FlowManager::OnStart);
    Router::Unsubscribe<FlowExitRequestEvent>(this, &FlowManager::OnExitRequest);
    Router::Unsubscribe<FlowGotoNodeEvent>(this, &FlowManager::OnGotoNode);
    Router::Unsubscribe<FlowNodeReadyEvent>(this, &FlowManager::OnNodeReady);
    Router::Unsubscribe<FlowNodeLoadedEvent>(this, &FlowManager::OnNodeLoaded);
    Router::Unsubscribe<FlowNodeUnloadedEvent>(this, &FlowManager::OnNodeUnloaded);
    Router::Unsubscribe<FlowLeaveDoneEvent>(this, &FlowManager::OnLeaveDone);
    Router::Unsubscribe<FlowSwapDoneEvent>(this, &FlowManager::OnSwapDone);
}

bool FlowManager::BuildFallbackGraph()
{
    // Cleared before the build, so a failure to get memory leaves an empty graph and not the
    // former one.
    m_graph.Clear();
    FlowBuilder builder;
    builder.AddGroup("Main Menu", kFallbackGroupId, 0, 0);
    builder.AddNode("FBNode A", kFallbackNodeId);
    // Its one exit leads back into "Main Menu", to the node itself: no transition.
    builder.AddExit(0, true);
    std::uint32_t size = 0;
    void* image = builder.Build(m_heap, &size);
    if (!image)
    {
        FlowWarn("FlowManager WARNING: no memory for the fallback flow graph");
        return false;
    }
    // The result is kept aside so that the image is freed whether or not the graph accepted it.
    const bool loaded = m_graph.Load(image, size);
    m_heap->Free(image, "GameFlow\\FlowBuilder", 70);
    return loaded;
}

void FlowManager::OnStart(FlowStartEvent* event)
{
    // For a start, the event's nodeId field carries a group id.
    const std::uint32_t group = event->nodeId;
    // Stored before the checks, so it also names a start that is then dropped.
    m_lastStartGroup = group;
    // Once announced, a start or a transition cannot be restarted: the node set follows one
    // preparing node at a time.
    if ((m_startPending && !m_startFirstPhase) || m_transitionActive)
    {
        FlowWarn("FlowManager::OnStart WARNING: start of flow group 0x%08X dropped during a transition",
                 group);
        return;
    }
    if (!m_graph.SelectGroup(group))
        FlowWarn("FlowManager::OnStart WARNING: no flow group 0x%08X", group);
    if (!m_graph.CurrentNode())
        return;
    // Only flags are set here; Update raises the prepare event once the resources are idle. Until
    // then another start still passes the check above and can select a different group.
    m_startPending = true;
    m_startFirstPhase = true;
}

void FlowManager::OnExitRequest(FlowExitRequestEvent* event)
{
    Note(FLOWHIST_EXIT_RECEIVED);
    if (m_startPending || m_transitionActive)
    {
        // Copies the request part of the event, because it is used in a later Update, after this
        // handler has returned.
        m_queuedExit = *event;
        m_exitQueued = true;
        return;
    }
    ResolveExit(*event);
}

void FlowManager::ResolveExit(const FlowExitRequest& request)
{
    Note(FLOWHIST_EXIT_RESOLVED);
    // The request is resolved against the node that is current now. For a queued exit that is the
    // node just entered, not the one that was current when the request arrived.
    const int current = m_graph.CurrentIndex();
    if (current < 0)
    {
        FlowWarn("FlowManager::ResolveExit WARNING: no current flow node");
        return;
    }
    int next = -1;
    if (request.flags & FLOW_EXIT_TO_NODE)
    {
        next = m_graph.FindNode(request.value);
        if (next < 0)
        {
            FlowWarn("FlowManager::ResolveExit WARNING: no flow node 0x%08X", request.value);
            return;
        }
    }
    else
    {
        const FlowNodeRecord& node = m_graph.Node(static_cast<std::uint32_t>(current));
        // Exit numbers count from 0 within the node. With firstExit 5 and exitCount 3, value 2
        // reads exit 7, while value 3 is refused because it would lie past the node's own exits.
        if (request.value >= node.exitCount)
        {
            FlowWarn("FlowManager::ResolveExit WARNING: flow node 0x%08X has no exit %u", node.objectId,
                     request.value);
            return;
        }
        next = m_graph.ExitDestination(node.firstExit + request.value);
    }
    BeginTransition(current, next);
}

void FlowManager::BeginTransition(int from, int to)
{
    // An exit that leads back to the same node ends here without an event, and so does a
    // destination outside the graph. Both indices are checked before the ids are compared, since
    // IdOf gives 0 for an invalid index.
    if (!Valid(to) || !Valid(from) || IdOf(to) == IdOf(from))
        return;
    m_previousNode = from;
    m_nextNode = to;
    // Cleared before the events go out, so a report left over from an earlier step cannot count
    // for this transition.
    m_nodeLoaded = m_nodeReady = m_leaveDone = m_swapDone = false;
    m_exitQueued = false;
    m_transitionActive = true;
    // The old node starts to leave and the new one starts to load side by side; Update waits for
    // both before it swaps them.
    Router::Raise(FlowTransitionBeginEvent{IdOf(from), IdOf(to)});
    Router::Raise(FlowNodePrepareEvent{IdOf(to)});
}

void FlowManager::OnGotoNode(FlowGotoNodeEvent* event)
{
    if (m_startPending || m_transitionActive)
        return;
    const int current = m_graph.CurrentIndex();
    const int next = m_graph.FindNode(event->nodeId);
    if (current < 0 || next < 0)
    {
        FlowWarn("FlowManager::OnGotoNode WARNING: %s 0x%08X",
                 current < 0 ? "no current flow node for" : "no flow node", event->nodeId);
        return;
    }
    BeginTransition(current, next);
}

// This handler and the report handlers below only set a flag and note it. Update does the moving,
// so the reports that a step waits for may arrive in any order.
void FlowManager::OnNodeReady(FlowNodeReadyEvent*)
{
    m_nodeReady = true;
    Note(FLOWHIST_NODE_READY);
}

void FlowManager::OnNodeLoaded(FlowNodeLoadedEvent* event)
{
    m_nodeLoaded = true;
    Note(FLOWHIST_NODE_LOADED);
    FlowStatistic::Instance().Record(FLOWSTAT_LOADED, event->nodeId);
}

void FlowManager::OnNodeUnloaded(FlowNodeUnloadedEvent* event)
{
    m_nodeUnloaded = true;
    Note(FLOWHIST_NODE_UNLOADED);
    FlowStatistic::Instance().Record(FLOWSTAT_UNLOADED, event->nodeId);
}

void FlowManager::OnLeaveDone(FlowLeaveDoneEvent*)
{
    m_leaveDone = true;
    Note(FLOWHIST_LEAVE_DONE);
}

void FlowManager::OnSwapDone(FlowSwapDoneEvent*)
{
    m_swapDone = true;
    Note(FLOWHIST_SWAP_DONE);
}

void FlowManager::OnResourcesDone(ResourceLoadDoneEvent*)
{
    m_resourcesIdle = true;
    Note(FLOWHIST_RESOURCES_IDLE);
}

void FlowManager::OnResourcesStart(ResourceLoadStartEvent*)
{
    // Only the first phase of a start waits on this flag; a transition waits for the node's loaded
    // report instead.
    m_resourcesIdle = false;
    Note(FLOWHIST_RESOURCES_BUSY);
}

// The branches exclude one another, so a transition needs at least three calls after it begins:
// one to swap, one to activate and one to finish. A pending start returns before the transition
// branches are reached.
void FlowManager::Update()
{
    if (m_startPending && m_startFirstPhase)
    {
        if (!m_resourcesIdle)
        {
            // Noted on each call while waiting, so a long wait can push older steps out of the
            // ring.
            Note(FLOWHIST_START_WAITING);
            return;
        }
        const int current = m_graph.CurrentIndex();
        if (current < 0) // the graph was replaced since the start was asked for
        {
            m_startPending = m_startFirstPhase = false;
            return;
        }
        Note(FLOWHIST_START_ANNOUNCED);
        Router::Raise(FlowNodePrepareEvent{IdOf(current)});
        m_nodeLoaded = m_nodeReady = false;
        // Ends the first phase: from now on OnStart refuses another start, and the next calls wait
        // for the node's reports.
        m_startFirstPhase = false;
        return;
    }
    if (m_startPending)
    {
        const int current = m_graph.CurrentIndex();
        if (current < 0)
            m_startPending = false;
        else if (m_nodeLoaded && m_nodeReady)
        {
            Note(FLOWHIST_START_ENTERED);
            m_nodeLoaded = m_nodeReady = false;
            // A start has no old node to swap out, so enter and activate follow each other at
            // once. SetCurrent is not needed, as the node prepared was already the graph's current
            // one.
            Router::Raise(FlowNodeEnterEvent{IdOf(current)});
            Router::Raise(FlowNodeActivateEvent{IdOf(current)});
            m_startPending = false;
            // An exit asked for during the start is taken in this same call.
            if (m_exitQueued)
            {
                m_exitQueued = false;
                ResolveExit(m_queuedExit);
            }
        }
        return;
    }
    const bool swapping = Valid(m_previousNode) && Valid(m_nextNode);
    if (swapping && m_nodeLoaded && m_nodeReady && m_leaveDone)
    {
        Note(FLOWHIST_SWAP_BEGUN);
        // Clearing the reports makes this branch run once per transition; later calls fall through
        // to the wait for m_swapDone.
        m_nodeLoaded = m_nodeReady = m_leaveDone = false;
        Router::Raise(FlowNodeEnterEvent{IdOf(m_nextNode)});
        Router::Raise(FlowTransitionSwapEvent{IdOf(m_previousNode), IdOf(m_nextNode)});
        m_unloadPhase = false;
    }
    else if (swapping && m_swapDone)
    {
        Note(FLOWHIST_NODE_ACTIVATED);
        m_swapDone = false;
        const std::uint32_t previous = IdOf(m_previousNode);
        Router::Raise(FlowNodeActivateEvent{IdOf(m_nextNode)});
        // Until this point the graph's current node is still the one being left.
        m_graph.SetCurrent(m_nextNode);
        // Without a next node, swapping is false from now on, which leaves only the last branch to
        // run.
        m_nextNode = -1;
        // Cleared before the exited event, because that event makes the node set start the unloads
        // whose end is reported through this flag.
        m_nodeUnloaded = false;
        m_inTransition = true;
        Router::Raise(FlowNodeExitedEvent{previous});
        // Tells the node set to report the next finished resource work as an unload and not as a
        // load.
        m_unloadPhase = true;
        // With nothing to unload there is no resource work whose end could be reported, so the
        // manager raises the report itself; otherwise the last branch would keep waiting.
        if (!m_oldNodeHasUnloads)
            Router::Raise(FlowNodeUnloadedEvent{previous});
    }
    else if (m_inTransition && m_nodeUnloaded)
    {
        Note(FLOWHIST_TRANSITION_DONE);
        m_nodeUnloaded = m_inTransition = m_unloadPhase = false;
        // The transition's state is cleared before the queued exit is resolved, since ResolveExit
        // may begin a new transition that sets these same members. Clearing them afterwards would
        // wipe out the new one.
        m_previousNode = -1;
        m_transitionActive = false;
        if (m_exitQueued)
        {
            m_exitQueued = false;
            ResolveExit(m_queuedExit);
        }
    }
}
