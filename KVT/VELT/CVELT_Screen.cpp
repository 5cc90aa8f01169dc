/*
 * Drives a front-end screen through its flow states, from script module requests to the
 * destructor. UpdateLoading calls StepLoad until it answers true; Enter then finds the loaded
 * modules by hashed file name and fills the layer slots that the update methods draw. The exit
 * requests only post an event, file the request with the flow and block input; the leaving and
 * swapping updates finish the exit when m_autoFinish is set. Module requests end in ReleaseLayers
 * or the destructor, whichever comes first, while layer slots are emptied only by the destructor.
 * The screens live in the static slots at the end.
 */
#include "VELT/CVELT_Screen.h"

#include "Common/NameHash.h"
#include "Frontend/ScreenTable.h"
#include "GameFlow/FlowManager.h"
#include "Platform/Timer.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/DebugTrace.h"
#include "VELT/Debug/VeltDebugCommands.h"
#include "VELT/Debug/VeltDebugSelection.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/VeltStatus.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// Shared by every screen. The user pointer is handed back to the hook untouched.
CVELT_LineHook g_hook = nullptr;
void* g_hookUser = nullptr;

// The layer id of a layer entry: the CRC-32 of its file name cut at the last '.'.
std::uint32_t LayerId(const char* fileName)
{
    // Only the last dot cuts: "menu.main.bin" hashes "menu.main", and a name without a dot is
    // hashed whole.
    const char* dot = std::strrchr(fileName, '.');
    const std::size_t n = dot ? static_cast<std::size_t>(dot - fileName) : std::strlen(fileName);
    return Crc32(fileName, static_cast<std::uint32_t>(n), 0);
}

} // namespace

CVELT_Screen::CVELT_Screen(std::uint32_t nodeId, const ScreenEntry* e, CVELT_FrontendManager* manager)
    : FlowNode(nodeId), entry(e), screenId(nodeId), m_manager(manager)
{
    // The name is only for the printed lines. A node the graph does not know, or one without a
    // string, leaves it empty; a name over 255 characters is cut.
    const FlowGraph& graph = FlowManager::Get().Graph();
    const int node = graph.FindNode(nodeId);
    const char* name = node >= 0 ? graph.NodeString(static_cast<std::uint32_t>(node), 0) : nullptr;
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
}

// ReleaseLayers zeroes m_moduleCount, so after it the module loop here does nothing and no request
// is released twice. The layers, shared ones included, are handed back only here, which means the
// manager must outlive its screens.
CVELT_Screen::~CVELT_Screen()
{
    // Module requests still held when the screen goes without ReleaseLayers.
    if (CVELT_ScriptManager* scripts = m_manager->Scripts())
        for (int i = 0; i < m_moduleCount; ++i)
            scripts->ReleaseModule(m_modules[i]);
    m_moduleCount = 0;
    for (CVELT_Layer*& layer : m_layers)
    {
        if (layer)
            m_manager->ReleaseLayer(layer);
        layer = nullptr;
    }
    m_layerCount = 0;
    Print("Destroyed");
}

void CVELT_Screen::SetLineHook(CVELT_LineHook hook, void* user)
{
    g_hook = hook;
    g_hookUser = user;
}

void CVELT_Screen::Print(const char* step) const
{
    // The longest name fits: the fixed text and id take 23 characters and the name at most 255,
    // leaving 41 for the step. The buffer is on the stack, so a hook that keeps the line must copy
    // it.
    char line[320];
    std::snprintf(line, sizeof line, "FlowNode \"%s\" 0x%08X %s", m_name, id, step);
    if (g_hook)
        g_hook(g_hookUser, line);
    else
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
}

// The count is read on each call, not remembered. Once a second screen shares a layer its count is
// 2, and both screens pass over it here.
template <class F> void CVELT_Screen::ForOwnLayers(F&& f)
{
    for (CVELT_Layer* layer : m_layers)
        if (layer && layer->refCount == 1)
            f(*layer);
}

// Runs step 0 at once, so the module requests go out before the first UpdateLoading.
void CVELT_Screen::BeginLoad()
{
    m_loadStep = 0;
    m_ready = false;
    StepLoad();
}

// Advances at most one step per call. Even when nothing has to be waited for, loading takes five
// calls: the one in BeginLoad moves 0 to 1, three more reach step 4, and the fifth returns true.
// The script manager and resource list must exist by then, as neither is checked.
bool CVELT_Screen::StepLoad()
{
    CVELT_ScriptManager* scripts = m_manager->Scripts();
    switch (m_loadStep)
    {
        case 0:
            for (const LayerEntry* l = entry ? entry->layers : nullptr; l && m_moduleCount < kLayerSlots;
                 l = l->next)
            {
                CVELT_ScriptModule* module = nullptr;
                if (scripts->LoadModule(l->category, l->fileName, &module) == velt::kOk && module)
                    m_modules[m_moduleCount++] = module;
                else
                    m_requestFailed = true; // never arrives: the screen stays in step 1
            }
            m_loadStep = 1;
            return false;
        case 1:
            if (m_requestFailed)
                return false;
            // Every module must be usable before step 2 looks up exports in any of them. A screen
            // without layer entries passes straight through.
            for (int i = 0; i < m_moduleCount; ++i)
                if (!m_modules[i]->IsUsable())
                    return false;
            m_loadStep = 2;
            return false;
        case 2:
            for (int i = 0; i < m_moduleCount; ++i)
            {
                std::uint32_t address = 0;
                std::int32_t kind = 0;
                // A module without this export simply declares no resources. The screen pointer
                // passed along is the key that AreLoaded and ReleaseScreen are later called with.
                if (scripts->FindExport(m_modules[i], kResourceExport, &address, &kind) == velt::kOk)
                    m_manager->Resources()->AddTable(address, m_modules[i], this);
            }
            // Taken before the wait for resources, so it marks the end of the module phase, not of
            // the whole load.
            m_loadDoneTime = static_cast<std::uint32_t>(Timer::GetElapsedMs());
            m_loadStep = 3;
            return false;
        case 3:
            // Zero is the answer that lets the load go on; any other value means asking again on
            // the next call.
            if (m_manager->Resources()->AreLoaded(this) == 0)
                m_loadStep = 4;
            return false;
        default:
            return true;
    }
}

void CVELT_Screen::Load()
{
    Print("Load");
    FlowNode::Load();
}

void CVELT_Screen::UpdateLoading()
{
    FlowNode::UpdateLoading();
    // m_ready keeps Ready to one call per BeginLoad, since StepLoad goes on returning true once it
    // is loaded.
    if (!m_ready && StepLoad())
    {
        m_ready = true;
        Ready();
    }
}

void CVELT_Screen::Ready()
{
    Print("Ready");
    FlowNode::Ready();
}

void CVELT_Screen::Enter()
{
    Print("Enter");
    FlowNode::Enter();
    VeltDebugCommands::RegisterOnce();
    VeltDebugSelection::Get().Clear();
    CVELT_ScriptManager* scripts = m_manager->Scripts();
    // An entry that cannot be built is skipped without using up a slot, so slot numbers need not
    // match entry positions: if the second of three entries fails, slots 0 and 1 hold the first
    // and third.
    for (const LayerEntry* l = entry ? entry->layers : nullptr; l && m_layerCount < kLayerSlots; l = l->next)
    {
        const std::uint32_t layerId = LayerId(l->fileName);
        if (!l->reload)
            if (CVELT_Layer* shared = m_manager->FindLayer(layerId))
            {
                // A shared layer only gains a reference. Parsing, the build function and resource
                // acquisition were done by the screen that created it and must not run again.
                ++shared->refCount;
                m_layers[m_layerCount++] = shared;
                continue;
            }
        CVELT_ScriptModule* module = nullptr;
        std::uint32_t stream = 0;
        std::int32_t kind = 0;
        if (scripts->FindModuleById(layerId, &module) != velt::kOk || !module ||
            scripts->FindExport(module, kLayerStreamExport, &stream, &kind) != velt::kOk)
            continue;
        CVELT_Layer* layer = CVELT_Layer::Create(m_manager, module, stream, CVELT_Layer::kHeapBytes, this);
        if (!layer)
            continue;
        layer->id = layerId;
        layer->module = module;
        ++layer->refCount;
        // The layer is listed with the manager, parsed and in its slot before the build function
        // runs, so code called from the script can already reach it. Resources are acquired last,
        // after the script has run.
        m_manager->AddLayer(layer);
        layer->Parse();
        m_layers[m_layerCount++] = layer;
        CVELT_VM::ExecuteScript(kBuildFunction, m_manager->Machine(), module, {}, nullptr);
        layer->AcquireResources();
    }
}

void CVELT_Screen::Activate()
{
    Print("Activate");
    FlowNode::Activate();
    ForOwnLayers([](CVELT_Layer& l) { l.InitObjects(); });
}

void CVELT_Screen::BeginLeave()
{
    Print("BeginLeave");
    FlowNode::BeginLeave();
    ForOwnLayers([](CVELT_Layer& l) { l.RunEnterScripts(); });
}

void CVELT_Screen::BeginSwap()
{
    Print("BeginSwap");
    FlowNode::BeginSwap();
    ForOwnLayers([](CVELT_Layer& l) { l.RunLeaveScripts(); });
}

void CVELT_Screen::Exited()
{
    Print("Exited");
    FlowNode::Exited();
}

// Shared layers are drawn too, by each screen that holds them. A non-zero status skips the later
// slots for this frame, and the update methods ignore it.
std::uint32_t CVELT_Screen::DrawLayers()
{
    for (CVELT_Layer* layer : m_layers)
        if (layer)
            if (const std::uint32_t status = layer->Draw())
                return status;
    return 0;
}

void CVELT_Screen::UpdateActive()
{
    FlowNode::UpdateActive();
    DrawLayers();
}

void CVELT_Screen::UpdateLeft()
{
    FlowNode::UpdateLeft();
    DrawLayers();
}

void CVELT_Screen::UpdateLeaving()
{
    FlowNode::UpdateLeaving();
    DrawLayers();
    // Without m_autoFinish the screen stays in this state, still drawing, until something else
    // calls FinishLeave.
    if (m_autoFinish)
        FinishLeave();
}

void CVELT_Screen::UpdateSwapping()
{
    FlowNode::UpdateSwapping();
    DrawLayers();
    if (m_autoFinish)
        FinishSwap();
}

void CVELT_Screen::FinishLeave()
{
    // A late or repeated call neither prints a line nor reaches the base class.
    if (state != FLOWNODE_LEAVING)
        return;
    Print("FinishLeave");
    FlowNode::FinishLeave();
}

void CVELT_Screen::FinishSwap()
{
    Print("FinishSwap");
    FlowNode::FinishSwap();
}

void CVELT_Screen::ReleaseResources()
{
    if (CVELT_ResourceList* resources = m_manager->Resources())
        resources->ReleaseScreen(this);
}

// The layers themselves stay in their slots until the destructor; what goes is the resources of
// those held alone and the module requests. Clearing the count stops the destructor from releasing
// the modules again.
void CVELT_Screen::ReleaseLayers()
{
    ForOwnLayers([](CVELT_Layer& l) { l.ReleaseResources(); });
    CVELT_ScriptManager* scripts = m_manager->Scripts();
    for (int i = 0; i < m_moduleCount; ++i)
        if (scripts && m_modules[i])
            scripts->ReleaseModule(m_modules[i]);
    for (CVELT_ScriptModule*& module : m_modules)
        module = nullptr;
    m_moduleCount = 0;
}

void CVELT_Screen::RequestExitToNode(std::uint32_t targetId, bool autoFinish)
{
    // The link is looked up before the state is tested, so an unlinked target is traced even when
    // the screen is not Active.
    const int exit = FlowManager::Get().Graph().FindExitTo(targetId);
    if (exit < 0)
    {
        DebugTrace("ERROR - CVELT_Screen::RequestExitToNode - %08x is not linked to current node through any "
                   "exit points\n",
                   targetId);
        return;
    }
    if (state != FLOWNODE_ACTIVE)
        return;
    // The result is ignored: with the event pool exhausted the notice is lost, but the exit still
    // goes ahead.
    m_manager->Screens()->Events().Post(0, 7, 0, 0, 0);
    FlowExitRequest request;
    request.value = static_cast<std::uint32_t>(exit);
    FlowNode::RequestExit(request);
    m_autoFinish = autoFinish;
    SetLayersInputBlocked(true);
}

void CVELT_Screen::RequestExitByIndex(std::uint32_t exitIndex, bool autoFinish)
{
    if (state != FLOWNODE_ACTIVE)
        return;
    m_manager->Screens()->Events().Post(0, 7, 0, 0, 0);
    FlowExitRequest request;
    request.value = exitIndex;
    FlowNode::RequestExit(request);
    m_autoFinish = autoFinish;
    SetLayersInputBlocked(true);
}

void CVELT_Screen::RequestExit(std::uint32_t nodeId, bool autoFinish)
{
    if (state != FLOWNODE_ACTIVE)
        return;
    m_manager->Screens()->Events().Post(0, 7, 0, 0, 0);
    FlowExitRequest request;
    request.value = nodeId;
    // The flag marks value as a node id; without it, as in the two methods above, value is an exit
    // index.
    request.flags = FLOW_EXIT_TO_NODE;
    FlowNode::RequestExit(request);
    m_autoFinish = autoFinish;
    SetLayersInputBlocked(true);
}

// The flag sits on the layer, so blocking a shared layer blocks it for the other screens holding
// it as well.
void CVELT_Screen::SetLayersInputBlocked(bool blocked)
{
    for (CVELT_Layer* layer : m_layers)
        if (layer)
            layer->inputBlocked = blocked;
}

namespace
{

// Raw aligned bytes, so no screen is constructed at start-up; static storage starts zeroed, which
// leaves every slot free.
struct PoolSlot
{
    alignas(CVELT_Screen) unsigned char bytes[sizeof(CVELT_Screen)];
    bool inUse;
};

PoolSlot g_slots[CVELT_ScreenPool::kScreens];

} // namespace

CVELT_Screen* CVELT_ScreenPool::New(std::uint32_t nodeId, const ScreenEntry* entry,
                                    CVELT_FrontendManager* manager)
{
    for (PoolSlot& slot : g_slots)
        if (!slot.inUse)
        {
            slot.inUse = true;
            return new (slot.bytes) CVELT_Screen(nodeId, entry, manager);
        }
    return nullptr;
}

// A null or foreign pointer matches no slot and is ignored. The screen must already be off the
// screen manager's list, which is not touched here. The slot is freed only after the destructor
// has run, so New cannot hand it out in between.
void CVELT_ScreenPool::Delete(CVELT_Screen* screen)
{
    for (PoolSlot& slot : g_slots)
        if (slot.inUse && reinterpret_cast<CVELT_Screen*>(slot.bytes) == screen)
        {
            screen->~CVELT_Screen();
            slot.inUse = false;
            return;
        }
}

int CVELT_ScreenPool::InUse()
{
    int n = 0;
    for (const PoolSlot& slot : g_slots)
        n += slot.inUse ? 1 : 0;
    return n;
}
