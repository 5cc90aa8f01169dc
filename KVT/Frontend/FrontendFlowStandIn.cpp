/*
 * Runs the flow graph with nodes that have no screens: the flow steps print a line before they
 * pass to FlowNode, and the waits for loading, leaving and swapping end on their first update.
 * Subscribe turns the graph's nodes into the set's ids, CreateNode builds a node on the task's
 * heap, and DestroyNode takes it down. The nodes print through the task singleton, to a hook or to
 * standard output. The first activation after Subscribe also sets up the camera.
 */
#include "Frontend/FrontendFlowStandIn.h"

#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameFlow/FlowManager.h"
#include "Memory/IMemory.h"

#include <cstdio>
#include <new>

namespace
{

// Set once the run's first node has handed player camera 0 its view.
bool g_cameraHandedOver = false;

// Player camera 0's fixed view over the pitch, as the intro cut-scene gives it.
void HandOverCamera()
{
    CutSceneCameraEvent setup;
    setup.position = Vec4{0.0f, 10.0f, -60.0f, 0.0f};
    setup.look = Vec4{0.0f, -0.15f, 1.0f, 0.0f};
    setup.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    setup.fov = 60.0f;
    setup.distance = 5.0f;
    setup.nearPlane = 0.25f;
    setup.farPlane = 1000.0f;
    Router::Raise(setup);
    CameraOverrideEvent mode;
    mode.value = 2;
    mode.on = 0;
    Router::Raise(mode);
}

} // namespace

StandInFlowNode::StandInFlowNode(std::uint32_t nodeId) : FlowNode(nodeId)
{
    // The name is copied, cut to fit m_name, so later lines, the destructor's included, don't need
    // the graph. An id the graph doesn't know gives an empty name.
    const FlowGraph& graph = FlowManager::Get().Graph();
    const int node = graph.FindNode(nodeId);
    const char* name = node >= 0 ? graph.NodeString(static_cast<std::uint32_t>(node), 0) : nullptr;
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
}

StandInFlowNode::~StandInFlowNode()
{
    Print("Destroyed");
}

void StandInFlowNode::Print(const char* step) const
{
    char line[320];
    std::snprintf(line, sizeof line, "FlowNode \"%s\" 0x%08X %s", m_name, id, step);
    FrontendFlowStandIn::Get().Print(line);
}

// Like the steps below, this prints before the base call, so if the base starts another step, the
// lines keep the order in which the steps began.
void StandInFlowNode::Load()
{
    Print("Load");
    FlowNode::Load();
}

void StandInFlowNode::Enter()
{
    Print("Enter");
    FlowNode::Enter();
}

void StandInFlowNode::Activate()
{
    Print("Activate");
    if (!g_cameraHandedOver)
    {
        // Set before the events go out, so an activation from inside a handler can't hand the
        // camera over again.
        g_cameraHandedOver = true;
        HandOverCamera();
    }
    FlowNode::Activate();
}

void StandInFlowNode::BeginLeave()
{
    Print("BeginLeave");
    FlowNode::BeginLeave();
}

void StandInFlowNode::BeginSwap()
{
    Print("BeginSwap");
    FlowNode::BeginSwap();
}

void StandInFlowNode::Exited()
{
    Print("Exited");
    FlowNode::Exited();
}

void StandInFlowNode::FinishLeave()
{
    Print("FinishLeave");
    FlowNode::FinishLeave();
}

void StandInFlowNode::FinishSwap()
{
    Print("FinishSwap");
    FlowNode::FinishSwap();
}

void StandInFlowNode::Ready()
{
    Print("Ready");
    FlowNode::Ready();
}

// Each acts once, on the first update after the state changed.
void StandInFlowNode::UpdateLoading()
{
    // Taken before the base update, so the decision rests on the flag as this update found it,
    // whatever the base does to it.
    const bool changed = stateChanged;
    FlowNode::UpdateLoading();
    if (changed)
        Ready();
}

void StandInFlowNode::UpdateLeaving()
{
    const bool changed = stateChanged;
    FlowNode::UpdateLeaving();
    if (changed)
        FinishLeave();
}

void StandInFlowNode::UpdateSwapping()
{
    const bool changed = stateChanged;
    FlowNode::UpdateSwapping();
    if (changed)
        FinishSwap();
}

FrontendFlowStandIn& FrontendFlowStandIn::Get()
{
    static FrontendFlowStandIn task;
    return task;
}

void FrontendFlowStandIn::Init(IMemory* heap)
{
    FlowNodeSet::Init(heap, true);
    Router::RegisterEventType<AutoResumeEvent>();
    Router::RegisterEventType<InputTimeOutEvent>();
}

void FrontendFlowStandIn::Shutdown()
{
    FlowNodeSet::Shutdown();
}

// Needs the flow graph loaded, since the ids come from it. Clearing m_nodes only drops pointers,
// so nodes have to be destroyed beforehand.
void FrontendFlowStandIn::Subscribe()
{
    g_cameraHandedOver = false;
    m_ids.Clear();
    m_nodes.Clear();
    const FlowGraph& graph = FlowManager::Get().Graph();
    for (std::uint32_t i = 0; i < graph.NodeCount(); ++i)
        AddId(graph.Node(i).objectId);
}

void FrontendFlowStandIn::Update()
{
    FlowNodeSet::Update();
}

FlowNode* FrontendFlowStandIn::CreateNode(std::uint32_t id)
{
    void* at =
        m_heap ? m_heap->Alloc(sizeof(StandInFlowNode), "Frontend\\FrontendFlowStandIn", 120) : nullptr;
    if (!at)
        return nullptr;
    auto* node = new (at) StandInFlowNode(id);
    // Every rule for this id applies, in the order added: rules {7, 176} and {7, 178} give node 7
    // both loadsets. A rule added later doesn't reach a node already made.
    node->loadsets.SetMemory(m_heap);
    for (int i = 0; i < m_ruleCount; ++i)
        if (m_rules[i].id == id)
            node->loadsets.Append(m_rules[i].loadset);
    return node;
}

void FrontendFlowStandIn::DestroyNode(std::uint32_t id)
{
    FlowNode* node = NodeOf(id);
    if (!node)
        return;
    // The node was built with placement new, so its destructor is called by hand before the memory
    // goes back to the heap.
    node->~FlowNode();
    m_heap->Free(node, "Frontend\\FrontendFlowStandIn", 136);
}

void FrontendFlowStandIn::SetPrintHook(FlowLineSink sink, void* user)
{
    m_sink = sink;
    m_sinkUser = user;
}

void FrontendFlowStandIn::Print(const char* line) const
{
    if (m_sink)
        m_sink(m_sinkUser, line);
    else
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
}

bool FrontendFlowStandIn::AddNodeLoadset(std::uint32_t id, std::uint32_t loadset)
{
    // A full table refuses the new rule and keeps the old ones. Subscribe doesn't clear the rules,
    // so they hold for later runs too.
    if (m_ruleCount >= kMaxLoadsetRules)
        return false;
    m_rules[m_ruleCount++] = {id, loadset};
    return true;
}
