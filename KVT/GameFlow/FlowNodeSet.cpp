/*
 * Keeps the known node ids sorted, with an array of node pointers parallel to them, and turns the
 * manager's events into calls on those nodes. A prepared node is created if its slot is empty, and
 * its position moves from m_loadingIndex to m_activeIndex to m_previousIndex as the flow advances.
 * Loadsets go through the shared FlowLoadsetSet, and finished resource work is reported back to
 * the manager. An id has to be added before it is prepared, because events for unknown ids are
 * ignored.
 */
#include "GameFlow/FlowNodeSet.h"

#include "EventSystem/Router.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowNode.h"
#include "GameFlow/FlowStatistic.h"
#include "Resource/ResourceManager.h"

FlowNodeSet::~FlowNodeSet() = default;

void FlowNodeSet::Init(IMemory* heap, bool watchResourcesDone)
{
    m_heap = heap;
    m_nodes.SetMemory(heap);
    m_ids.SetMemory(heap);
    // Remembered so that Shutdown removes exactly the subscriptions made here.
    m_watchResourcesDone = watchResourcesDone;
    Router::Subscribe<FlowNodePrepareEvent>(this, &FlowNodeSet::OnPrepare);
    Router::Subscribe<FlowNodeEnterEvent>(this, &FlowNodeSet::OnEnter);
    Router::Subscribe<FlowNodeActivateEvent>(this, &FlowNodeSet::OnActivate);
    Router::Subscribe<FlowNodeExitedEvent>(this, &FlowNodeSet::OnExited);
    Router::Subscribe<FlowTransitionBeginEvent>(this, &FlowNodeSet::OnTransitionBegin);
    Router::Subscribe<FlowTransitionSwapEvent>(this, &FlowNodeSet::OnTransitionSwap);
    if (watchResourcesDone)
        Router::Subscribe<ResourceLoadDoneEvent>(this, &FlowNodeSet::OnResourcesDone);
    m_subscribed = true;
    m_activeIndex = m_loadingIndex = m_previousIndex = -1;
    m_loadingGiven = false;
    FlowLoadsetSet::Get().Reset();
    FlowStatistic::Instance().Init(heap, kStatisticNodes, kStatisticEvents);
    // Called last, so a derived set finds the arrays, the loadsets and the statistics ready.
    OnInit();
}

void FlowNodeSet::Shutdown()
{
    // Called first, while the nodes and their ids still exist.
    OnShutdown();
    if (m_subscribed)
    {
        Router::Unsubscribe<FlowNodePrepareEvent>(this, &FlowNodeSet::OnPrepare);
        Router::Unsubscribe<FlowNodeEnterEvent>(this, &FlowNodeSet::OnEnter);
        Router::Unsubscribe<FlowNodeActivateEvent>(this, &FlowNodeSet::OnActivate);
        Router::Unsubscribe<FlowNodeExitedEvent>(this, &FlowNodeSet::OnExited);
        Router::Unsubscribe<FlowTransitionBeginEvent>(this, &FlowNodeSet::OnTransitionBegin);
        Router::Unsubscribe<FlowTransitionSwapEvent>(this, &FlowNodeSet::OnTransitionSwap);
        if (m_watchResourcesDone)
            Router::Unsubscribe<ResourceLoadDoneEvent>(this, &FlowNodeSet::OnResourcesDone);
        m_subscribed = false;
    }
    // Nodes still alive at the end (the active one, for a start) go with the set.
    for (std::uint32_t i = 0; i < m_nodes.Count(); ++i)
        if (m_nodes[i] && m_nodes[i]->createdOnDemand)
        {
            DestroyNode(m_ids[i]);
            m_nodes[i] = nullptr;
        }
    m_nodes.Release();
    m_ids.Release();
    m_activeIndex = m_loadingIndex = m_previousIndex = -1;
    FlowStatistic::Instance().Reset();
}

bool FlowNodeSet::AddId(std::uint32_t id)
{
    if (m_ids.FindSorted(id) >= 0)
        return false;
    // With ids {10, 30}, adding 20 gives position 1 and both arrays get a new entry there. The
    // active, loading and previous indices are positions that an insert does not adjust, so ids
    // belong in the set before nodes run.
    const std::uint32_t at = m_ids.UpperBound(id);
    if (!m_nodes.InsertAt(at, nullptr))
        return false;
    if (!m_ids.InsertAt(at, id))
    {
        // Keep the arrays parallel.
        for (std::uint32_t i = at; i + 1 < m_nodes.Count(); ++i)
            m_nodes[i] = m_nodes[i + 1];
        // The loop has moved the later nodes down over the failed slot, so {A, null, B} became {A,
        // B, B} and only the spare last entry has to go.
        m_nodes.RemoveSwap(m_nodes.Count() - 1);
        return false;
    }
    return true;
}

FlowNode* FlowNodeSet::NodeOf(std::uint32_t id)
{
    const int i = m_ids.FindSorted(id);
    // Null means either an unknown id or a known one whose node does not exist at the moment.
    return i >= 0 ? m_nodes[static_cast<std::uint32_t>(i)] : nullptr;
}

void FlowNodeSet::UpdateIndex(int& index)
{
    // The index is passed by reference, so one that no longer leads to a node resets itself to -1.
    if (index < 0)
        return;
    FlowNode* node = static_cast<std::uint32_t>(index) < m_nodes.Count()
                         ? m_nodes[static_cast<std::uint32_t>(index)]
                         : nullptr;
    if (!node)
        index = -1;
    else
        node->UpdateByState();
}

void FlowNodeSet::Update()
{
    UpdateIndex(m_activeIndex);
    UpdateIndex(m_previousIndex);
    UpdateIndex(m_loadingIndex);
}

void FlowNodeSet::OnPrepare(FlowNodePrepareEvent* event)
{
    // One node loads at a time; OnActivate frees the place.
    if (m_loadingIndex != -1)
        return;
    const int index = m_ids.FindSorted(event->nodeId);
    if (index < 0)
        return;
    const std::uint32_t at = static_cast<std::uint32_t>(index);
    FlowNode* node = m_nodes[at];
    if (!node)
    {
        node = CreateNode(event->nodeId);
        if (!node)
            return;
        // Set before Load, which looks the node up in the graph by its id.
        node->id = event->nodeId;
        node->createdOnDemand = true;
        m_nodes[at] = node;
    }
    m_loadingIndex = index;
    node->Load();
    FlowLoadsetSet& loadsets = FlowLoadsetSet::Get();
    // Read after Load, so loadsets that a derived Load adds are requested too.
    for (std::uint32_t i = 0; i < node->loadsets.Count(); ++i)
        loadsets.RequestLoad(node->loadsets[i]);
    FlowManager& manager = FlowManager::Get();
    // Given before Commit starts the loads, because OnResourcesDone reports their end under this
    // id.
    manager.SetLoadingNode(node->id);
    m_loadingGiven = true;
    const FlowLoadsetSet::CommitResult result = loadsets.Commit(node->id);
    // With current {1, 2} and requested {2}, no load starts, so the node's own Ready also reports
    // it loaded; one unload is pending, so the manager will wait for it after the swap.
    node->waitsForLoadsets = result.loadsStarted > 0;
    manager.SetOldNodeHasUnloads(result.unloadsPending > 0);
}

void FlowNodeSet::OnEnter(FlowNodeEnterEvent* event)
{
    if (FlowNode* node = NodeOf(event->nodeId))
        node->Enter();
}

void FlowNodeSet::OnActivate(FlowNodeActivateEvent* event)
{
    if (m_ids.FindSorted(event->nodeId) < 0)
        return;
    // The order of these lines matters, as each takes the value the next one overwrites: active 2
    // and loading 5 become previous 2, active 5 and loading -1.
    m_previousIndex = m_activeIndex;
    m_activeIndex = m_loadingIndex;
    m_loadingIndex = -1;
    if (FlowNode* node = NodeOf(event->nodeId))
        node->Activate();
}

void FlowNodeSet::OnExited(FlowNodeExitedEvent* event)
{
    const int index = m_ids.FindSorted(event->nodeId);
    if (index < 0)
        return;
    // Cleared before the node is destroyed, so Update no longer reaches it through this index.
    m_previousIndex = -1;
    if (FlowNode* node = m_nodes[static_cast<std::uint32_t>(index)])
    {
        node->Exited();
        if (node->createdOnDemand)
        {
            DestroyNode(event->nodeId);
            // The empty slot makes the next prepare of this id create a new node.
            m_nodes[static_cast<std::uint32_t>(index)] = nullptr;
        }
    }
    // Names the node that was left before its unloads start, so their end is reported under its id
    // and not under the new node's.
    FlowManager::Get().SetLoadingNode(event->nodeId);
    m_loadingGiven = true;
    FlowLoadsetSet::Get().UnloadPending(event->nodeId);
}

void FlowNodeSet::OnTransitionBegin(FlowTransitionBeginEvent* event)
{
    if (FlowNode* node = NodeOf(event->fromId))
        node->BeginLeave();
}

void FlowNodeSet::OnTransitionSwap(FlowTransitionSwapEvent* event)
{
    if (FlowNode* node = NodeOf(event->fromId))
        node->BeginSwap();
}

void FlowNodeSet::OnResourcesDone(ResourceLoadDoneEvent*)
{
    // Before any node was prepared there is no node to report.
    if (!m_loadingGiven)
        return;
    FlowManager& manager = FlowManager::Get();
    // The same resource event ends loads and unloads alike; the manager's phase decides which of
    // the two is reported.
    if (manager.InUnloadPhase())
        Router::Raise(FlowNodeUnloadedEvent{manager.LoadingNode()});
    else
        Router::Raise(FlowNodeLoadedEvent{manager.LoadingNode()});
}
