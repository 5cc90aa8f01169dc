/*
 * Lets a flow graph run without the front end's screens. Subscribe collects the graph's object
 * ids, CreateNode builds a WalkFlowNode for an id, and the node's overrides log each step before
 * handing it to FlowNode. The update overrides finish loading, leaving and swapping themselves, so
 * no screen has to answer. Nodes print through the WalkNodeSet singleton, and the flow manager
 * must hold its graph before Subscribe runs or a node is built.
 */
#include "WalkNodeSet.h"

#include "EventSystem/Router.h"
#include "GameFlow/FlowManager.h"
#include "Memory/IMemory.h"

#include <cstdio>
#include <new>

// An id the graph lacks (a negative index) or a node without a string gives an empty name; a
// longer one is cut to 255 characters.
WalkFlowNode::WalkFlowNode(std::uint32_t nodeId) : FlowNode(nodeId)
{
    const FlowGraph& graph = FlowManager::Get().Graph();
    const int node = graph.FindNode(nodeId);
    const char* name = node >= 0 ? graph.NodeString(static_cast<std::uint32_t>(node), 0) : nullptr;
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
}

WalkFlowNode::~WalkFlowNode()
{
    Print("Destroyed");
}

void WalkFlowNode::Print(const char* step) const
{
    char line[320];
    std::snprintf(line, sizeof line, "FlowNode \"%s\" 0x%08X %s", m_name, id, step);
    WalkNodeSet::Get().Print(line);
}

void WalkFlowNode::Load()
{
    // Printed before the base call, so that steps the base sets off come out after this line.
    Print("Load");
    FlowNode::Load();
}

void WalkFlowNode::Enter()
{
    Print("Enter");
    FlowNode::Enter();
}

void WalkFlowNode::Activate()
{
    Print("Activate");
    FlowNode::Activate();
}

void WalkFlowNode::BeginLeave()
{
    Print("BeginLeave");
    FlowNode::BeginLeave();
}

void WalkFlowNode::BeginSwap()
{
    Print("BeginSwap");
    FlowNode::BeginSwap();
}

void WalkFlowNode::Exited()
{
    Print("Exited");
    FlowNode::Exited();
}

void WalkFlowNode::FinishLeave()
{
    Print("FinishLeave");
    FlowNode::FinishLeave();
}

void WalkFlowNode::FinishSwap()
{
    Print("FinishSwap");
    FlowNode::FinishSwap();
}

void WalkFlowNode::Ready()
{
    Print("Ready");
    FlowNode::Ready();
}

// Each acts once, on the first update after the state changed.
void WalkFlowNode::UpdateLoading()
{
    // Read before the base update, which may clear the flag.
    const bool changed = stateChanged;
    FlowNode::UpdateLoading();
    if (changed)
        Ready();
}

void WalkFlowNode::UpdateLeaving()
{
    const bool changed = stateChanged;
    FlowNode::UpdateLeaving();
    if (changed)
        FinishLeave();
}

void WalkFlowNode::UpdateSwapping()
{
    const bool changed = stateChanged;
    FlowNode::UpdateSwapping();
    if (changed)
        FinishSwap();
}

WalkNodeSet& WalkNodeSet::Get()
{
    static WalkNodeSet task;
    return task;
}

void WalkNodeSet::Init(IMemory* heap)
{
    FlowNodeSet::Init(heap, true);
    Router::RegisterEventType<AutoResumeEvent>();
    Router::RegisterEventType<InputTimeOutEvent>();
}

void WalkNodeSet::Shutdown()
{
    FlowNodeSet::Shutdown();
}

void WalkNodeSet::Subscribe()
{
    // Start empty, so that a second call does not list the ids twice.
    m_ids.Clear();
    m_nodes.Clear();
    const FlowGraph& graph = FlowManager::Get().Graph();
    for (std::uint32_t i = 0; i < graph.NodeCount(); ++i)
        AddId(graph.Node(i).objectId);
}

void WalkNodeSet::Update()
{
    FlowNodeSet::Update();
}

FlowNode* WalkNodeSet::CreateNode(std::uint32_t id)
{
    void* at = m_heap ? m_heap->Alloc(sizeof(WalkFlowNode), "flotool\\WalkNodeSet", 120) : nullptr;
    if (!at)
        return nullptr;
    auto* node = new (at) WalkFlowNode(id);
    node->loadsets.SetMemory(m_heap);
    // An id may have several rules; its loadsets are appended in the order the rules were added.
    for (int i = 0; i < m_ruleCount; ++i)
        if (m_rules[i].id == id)
            node->loadsets.Append(m_rules[i].loadset);
    return node;
}

void WalkNodeSet::DestroyNode(std::uint32_t id)
{
    FlowNode* node = NodeOf(id);
    if (!node)
        return;
    // CreateNode used placement new on m_heap, so the node is destroyed by hand (the virtual
    // destructor prints its line) and its memory goes back to the same heap.
    node->~FlowNode();
    m_heap->Free(node, "flotool\\WalkNodeSet", 136);
}

void WalkNodeSet::SetPrintHook(FlowLineSink sink, void* user)
{
    m_sink = sink;
    m_sinkUser = user;
}

void WalkNodeSet::Print(const char* line) const
{
    if (m_sink)
        m_sink(m_sinkUser, line);
    else
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
}

bool WalkNodeSet::AddNodeLoadset(std::uint32_t id, std::uint32_t loadset)
{
    if (m_ruleCount >= kMaxLoadsetRules)
        return false;
    m_rules[m_ruleCount++] = {id, loadset};
    return true;
}
