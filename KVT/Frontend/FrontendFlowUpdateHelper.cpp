/*
 * Drives the front end from the flow: the screen list fills the table and the node set's ids,
 * CreateNode looks an id up there and makes a screen, and DestroyNode takes it down. Init creates
 * the manager, registers event types and hands over the draw list; Subscribe and Unsubscribe
 * bracket the match events and the permanent loadsets. Each Update runs the manager, then the
 * nodes, then publishes the draw list and empties it. SetServices has to come before Init and
 * LoadScreenList, which pass the resource service on as it is at that moment.
 */
#include "Frontend/FrontendFlowUpdateHelper.h"

#include "Core/GameServices.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameFlow/FlowNode.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/CVELT_Screen.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Debug/VeltGameCommands.h"
#include "VELT/MemCard/SaveFieldList.h"

#include <cstdio>

namespace
{

// Player camera 0's fixed view over the pitch, as the intro cut-scene gives it; handed over at the
// run's first activation until the cut-scenes hand it over themselves.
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

// The start-up loading screen comes down and the view fades in from black over a second, as the
// front end's intro does.
void EndLoadingScreen()
{
    Router::Raise(LoadScreenEvent{0, nullptr});
    FadeEvent fade;
    fade.direction = 0;
    fade.duration = 1.0f;
    fade.restart = 1;
    Router::Raise(fade);
}

std::uint32_t ServiceLoadset(void* user, std::uint32_t key)
{
    // The cast from void* adjusts nothing, so callers have to pass exactly a ResourceService*.
    // Without a service every key gives loadset 0.
    auto* resources = static_cast<ResourceService*>(user);
    return resources ? resources->IndexOfKey(key) : 0;
}

} // namespace

FrontendFlowUpdateHelper& FrontendFlowUpdateHelper::Get()
{
    static FrontendFlowUpdateHelper task;
    return task;
}

void FrontendFlowUpdateHelper::Init(IMemory* heap)
{
    FlowNodeSet::Init(heap, true);
    m_createStatus = m_manager.Create(heap, m_managerHeapBytes, CVELT_FrontendManager::kHandlers,
                                      CVELT_FrontendManager::kEvents, CVELT_FrontendManager::kStackBytes,
                                      SaveFieldList(), CVELT_FrontendManager::kSaveSlots);
    // A failed Create is reported but doesn't end Init: the event types and the draw list are
    // still set up, and CreateNode tests IsCreated before it makes a screen.
    if (m_createStatus != 0)
        std::fprintf(stderr, "FrontendFlowUpdateHelper: CVELT_FrontendManager::Create failed: 0x%08X\n",
                     m_createStatus);
    m_manager.dataStore = &DataStore::Get();
    Router::RegisterEventType<CVELT_DrawListEvent>();
    Router::RegisterEventType<FrontendModeEvent>();
    Router::RegisterEventType<AutoPauseEvent>();
    Router::RegisterEventType<TimeBaseEvent>();
    Router::RegisterEventType<AutoResumeEvent>();
    Router::RegisterEventType<InputTimeOutEvent>();
    VeltGameCommands::Register(ServiceLoadset, m_resources);
    m_drawList = CVELT_DrawList{};
    m_manager.SetDrawList(&m_drawList);
    for (float& s : m_drawScale)
        s = 1.0f;
}

void FrontendFlowUpdateHelper::Shutdown()
{
    // The node set first: its node pointers name screens that the manager's teardown would delete.
    FlowNodeSet::Shutdown();
    m_manager.Destroy();
}

void FrontendFlowUpdateHelper::OnInit()
{
    m_table.Clear();
    Router::Subscribe<FlowNodeActivateEvent>(this, &FrontendFlowUpdateHelper::OnNodeActivate);
}

void FrontendFlowUpdateHelper::OnShutdown()
{
    Router::Unsubscribe<FlowNodeActivateEvent>(this, &FrontendFlowUpdateHelper::OnNodeActivate);
    m_table.Clear();
}

void FrontendFlowUpdateHelper::Subscribe()
{
    Router::Subscribe<MatchOverEvent>(this, &FrontendFlowUpdateHelper::OnMatchOver);
    Router::Subscribe<ChallengeOverEvent>(this, &FrontendFlowUpdateHelper::OnChallengeOver);
    Router::Subscribe<CutsceneLineEvent>(this, &FrontendFlowUpdateHelper::OnCutsceneLine);
    if (ResourceService* resources = m_resources)
    {
        resources->LoadLoadset(kPermanentLoadset);
        resources->LoadLoadset(kCommonControlsLoadset);
    }
    m_subscribed = true;
}

void FrontendFlowUpdateHelper::Unsubscribe()
{
    Router::Unsubscribe<MatchOverEvent>(this, &FrontendFlowUpdateHelper::OnMatchOver);
    Router::Unsubscribe<ChallengeOverEvent>(this, &FrontendFlowUpdateHelper::OnChallengeOver);
    Router::Unsubscribe<CutsceneLineEvent>(this, &FrontendFlowUpdateHelper::OnCutsceneLine);
    // Only an Unsubscribe that follows a Subscribe unloads, so a second call in a row doesn't
    // release the loadsets twice.
    if (m_subscribed)
        if (ResourceService* resources = m_resources)
        {
            resources->UnloadLoadset(kPermanentLoadset);
            resources->UnloadLoadset(kCommonControlsLoadset);
        }
    m_subscribed = false;
}

void FrontendFlowUpdateHelper::Update()
{
    m_manager.Update();
    FlowNodeSet::Update();
    RaiseFrameEvents();
}

void FrontendFlowUpdateHelper::RaiseFrameEvents()
{
    if (EventType<CVELT_DrawListEvent>::channel)
    {
        // The event carries a pointer to the member list, and the counts are cleared right after
        // Raise, so a handler has to read the list before it returns.
        CVELT_DrawListEvent event;
        event.list = &m_drawList;
        Router::Raise(event);
    }
    // Done with or without a channel, so entries don't pile up from frame to frame.
    m_drawList.spriteCount = 0;
    m_drawList.textCount = 0;
    m_drawList.modelCount = 0;
    m_drawList.lightMapCount = 0;
    m_drawList.furtherCount = 0;
    m_drawList.puppetCount = 0;
    m_drawList.cameraCount = 0;
    m_drawList.cardCount = 0;
    m_drawList.followed = nullptr;
}

FlowNode* FrontendFlowUpdateHelper::CreateNode(std::uint32_t id)
{
    if (!m_manager.IsCreated())
        return nullptr;
    const ScreenEntry* entry = m_table.Find(id);
    if (!entry)
    {
        FlowWarn("FrontendFlowUpdateHelper WARNING: no screen for node 0x%08X", id);
        return nullptr;
    }
    CVELT_Screen* screen = CVELT_ScreenPool::New(id, entry, &m_manager);
    if (!screen)
    {
        FlowWarn("FrontendFlowUpdateHelper WARNING: all 16 screens in use for node 0x%08X", id);
        return nullptr;
    }
    screen->loadsets.SetMemory(m_heap);
    m_manager.Screens()->AddScreen(screen);
    screen->BeginLoad();
    for (std::uint32_t i = 0; i < entry->loadsets.Count(); ++i)
        screen->loadsets.Append(entry->loadsets[i]);
    DataStore& data = DataStore::Get();
    for (std::uint32_t i = 0; i < entry->fieldLoadsets.Count(); ++i)
    {
        // Field loadsets come after the fixed ones and are read from the data store now, so a
        // later change of the field isn't picked up here. A missing field still adds 0: two fixed
        // loadsets and one missing field make a list of three.
        const std::uint32_t field = entry->fieldLoadsets[i];
        screen->loadsets.Append(data.HasField(field) ? data.GetU32(field, 0) : 0);
    }
    return screen;
}

void FrontendFlowUpdateHelper::DestroyNode(std::uint32_t id)
{
    // There may be no screen to find, when the manager wasn't created or CreateNode returned null;
    // then there is nothing to undo.
    CVELT_ScreenManager* screens = m_manager.Screens();
    CVELT_Screen* screen = screens ? screens->FindScreen(id) : nullptr;
    if (!screen)
        return;
    // The screen gives up its layers and resources while the manager still lists it, then leaves
    // that list, and goes back to the pool last, so the manager isn't left with a pointer to a
    // freed screen.
    screen->ReleaseLayers();
    screen->ReleaseResources();
    screens->RemoveScreen(screen);
    CVELT_ScreenPool::Delete(screen);
}

void FrontendFlowUpdateHelper::LoadScreenList(const void* text, std::uint32_t size)
{
    if (!text)
    {
        std::fprintf(
            stderr, "FrontendFlowUpdateHelper: \"Screens.lst\" not found in category \"ScrnLst\"; skipped\n");
        return;
    }
    // Emptied before the parse, so a refused list leaves no ids beside the empty table. Only
    // pointers are dropped, so no screen may be live when a list is loaded. A null text has
    // returned above and keeps the old list.
    m_ids.Clear();
    m_nodes.Clear();
    std::string reason;
    if (!m_table.Parse(text, size, m_heap, ServiceLoadset, m_resources, &reason))
    {
        FlowWarn("FrontendFlowUpdateHelper WARNING: \"Screens.lst\" refused: %s", reason.c_str());
        return;
    }
    // Ids go in by list order. The parser has dropped repeated names, so each id is added once.
    for (const ScreenEntry* e = m_table.First(); e; e = e->next)
        AddId(e->nameId);
}

void FrontendFlowUpdateHelper::OnNodeActivate(FlowNodeActivateEvent*)
{
    if (m_cameraHandedOver)
        return;
    // Set before the events go out, so a nested activation returns above. Nothing in this class
    // sets it back, so a second Subscribe doesn't repeat the hand-over.
    m_cameraHandedOver = true;
    EndLoadingScreen();
    HandOverCamera();
}

void FrontendFlowUpdateHelper::OnMatchOver(MatchOverEvent*)
{
    // A negative index means no active node, so it is tested before the cast to unsigned would
    // turn it into a huge one. The slot itself may also hold no node.
    const int active = ActiveIndex();
    if (active < 0 || static_cast<std::uint32_t>(active) >= m_nodes.Count() ||
        !m_nodes[static_cast<std::uint32_t>(active)])
        return;
    FlowExitRequest request;
    request.value = 1;
    // The qualified name runs FlowNode's own RequestExit even if the node's class overrides it.
    m_nodes[static_cast<std::uint32_t>(active)]->FlowNode::RequestExit(request);
}

void FrontendFlowUpdateHelper::OnChallengeOver(ChallengeOverEvent*)
{
    // OnMatchOver doesn't read its event, so null will do; this call has to change if it ever
    // does.
    OnMatchOver(nullptr);
}

void FrontendFlowUpdateHelper::OnCutsceneLine(CutsceneLineEvent* event)
{
    // The manager's screens are used below without a null test, so the manager has to exist first.
    if (!m_manager.IsCreated() || !event)
        return;
    m_manager.Screens()->Events().Post(2, 5, 0, event->lineId, event->flag);
}

void FrontendFlowUpdateHelper::SetServices(ResourceService* resources, StringService* strings)
{
    m_resources = resources;
    m_manager.SetStrings(strings);
}

void FrontendFlowUpdateHelper::SetPrintHook(FlowLineSink sink, void* user)
{
    // The hook is set on the class, not on one screen, so it needs no live screen.
    CVELT_Screen::SetLineHook(sink, user);
}
