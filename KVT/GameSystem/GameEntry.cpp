/*
 * Runs the whole program once: it takes the instance lock, wires the singletons to each other
 * through the Services table and setter calls, starts the application, loops over frames until one
 * asks to stop, then undoes the wiring. The small adapter classes and functions ahead of KvtEntry
 * are what it hands to the platform, camera, cut-scene and loading-screen code. Wiring has to be
 * finished before Application::Init, and teardown runs shutdown first, then the reset of shared
 * state, and gives up the lock last.
 */
#include "GameSystem/GameEntry.h"

#include "Audio/GameAudio.h"
#include "CLI/CLIRegistry.h"
#include "EventSystem/Router.h"
#include "Frontend/FrontEndData.h"
#include "Frontend/FrontendFlowUpdateHelper.h"
#include "Frontend/FrontendRenderServices.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "GameFlow/FlowManager.h"
#include "GameRender/Common/DofRender.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/LoadScreenRender.h"
#include "GameRender/Common/RenderBridge.h"
#include "GameSystem/Application.h"
#include "GameSystem/BootScreen.h"
#include "Core/GameServices.h"
#include "GameSystem/FrontendCallsInstall.h"
#include "GameSystem/GameHudServices.h"
#include "GameSystem/GamePuppetService.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "Actors/ActorKinds.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "GameUpdate/AnimObjControl/AnimationTasks.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "GameUpdate/CameraSystem/PlayerCamera.h"
#include "GameUpdate/CameraSystem/CameraSystemSpline.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "GameRender/Common/StadiumRender.h"
#include "Platform/GameInput.h"
#include "GameSystem/StandIns/StandIns.h"
#include "HUD/HudManager.h"
#include "Host/Files.h"
#include "Host/Window.h"
#include "Host/WindowInstanceLock.h"
#include "Memory/HeapManager.h"
#include "Platform/PlatformOverlayDraw.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Resource/ResourceManager.h"
#include "SoundEngine/Snd.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/VeltScriptService.h"
#include "VELT/String/CVELT_StringManager.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

// The player cameras frame the active hoops of the running mode's table.
int MatchHoops(CameraHoop* out, int capacity)
{
    // Without a running mode the count is 0 and nothing is written. The mode's own count is capped
    // at kHoopSlots so that the table is not read past its end.
    const CMatchMode* mode = g_pMatchMode;
    int n = 0;
    const int count = mode ? (mode->HoopCount < kHoopSlots ? mode->HoopCount : kHoopSlots) : 0;
    // Active hoops are packed: if entries 0 and 2 are active and 1 is not, they land in out[0] and
    // out[1]. A full output array ends the loop early.
    for (int i = 0; i < count && n < capacity; ++i)
        if (const HoopEntry& h = mode->Hoops[i]; h.active)
            out[n++] = CameraHoop{Vec3{h.x, h.y, h.z, 0.0f}, h.owner};
    return n;
}

// What the platform asks of the scheduler and the DataStore.
class PlatformServices final : public PCPlatformServices
{
public:
    bool IsAutoResumeAllowed() override { return GameUpdate::Get().IsAutoResumeAllowed(); }
    bool IsPaused() override { return GameUpdate::Get().paused != 0; }
    void SetPaused(bool paused) override { GameUpdate::Get().SetPaused(paused); }
    // The return value tells a missing field from a stored zero; value is written in both cases.
    bool GetU32(std::uint32_t id, std::uint32_t& value) override
    {
        DataStoreService* ds = Services().dataStore;
        if (!ds || !ds->HasField(id))
        {
            value = 0;
            return false;
        }
        value = ds->GetU32(id, 0);
        return true;
    }
    // Returns 0 when no string service is installed.
    std::uint32_t RegisterDynamicString(std::uint32_t hash, const char16_t* text) override
    {
        StringService* strings = Services().strings;
        return strings ? strings->RegisterDynamicString(hash, text) : 0;
    }
};

// Has static storage because the platform is given its address, which RestoreStartState later
// replaces with null.
PlatformServices g_platformServices;

// The loading screen's fades are the boot screen's.
class BootScreenFades final : public BootScreenService
{
public:
    void SetSource(const void* image, std::uint32_t size, IMemory* heap) override
    {
        BootScreen::SetSource(image, size, heap);
    }
    void FadeIn() override { BootScreen::FadeIn(); }
    void FadeOut() override { BootScreen::FadeOut(); }
};

BootScreenFades g_bootScreenFades;

// The cut-scene staging's crowd box is the stadium renderer's.
class StadiumCrowdBox final : public CrowdBoxService
{
public:
    void SetCrowdBox(std::int32_t model) override { StadiumRender::Get().SetRequestedModel(model); }
    std::int32_t CrowdBox() override { return StadiumRender::Get().RequestedModel(); }
    void SetCrowdBoxPosition(const Vec4& position) override
    {
        StadiumRender::Get().SetCrowdBoxOffset(position);
    }
};

StadiumCrowdBox g_crowdBox;

// Cut-scene frame capture: "screengrabs/NAME/" under the user's save folder, made when missing
// (the data root may be read-only); without a save folder nothing is captured.
void StartCutsceneCapture(const char* name)
{
    const char* saves = PCDisplay::SaveFolder();
    if (!saves || !saves[0] || !name)
        return;
    const std::string folder = std::string(saves) + "/screengrabs/" + name + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    GameMain& main = GameMain::Get();
    // A path that does not fit with its terminator is refused whole, since a truncated one would
    // name another folder. The previous capture name then stays in place.
    if (ec || folder.size() >= sizeof main.captureName)
        return;
    std::snprintf(main.captureName, sizeof main.captureName, "%s", folder.c_str());
    // Numbering restarts with each capture that is accepted.
    main.captureCount = 0;
}

void StopCutsceneCapture()
{
    // An empty name is the idle state, the same one RestoreStartState leaves.
    GameMain::Get().captureName[0] = 0;
}

void SetGameTimeScale(float scale)
{
    GameUpdate::Get().timeScale = scale;
}

// Every singleton back to its start state, so another run can follow in this process.
void RestoreStartState(GameMain& main)
{
    // Users of heap memory are emptied or detached before HeapManager shuts down below; moving
    // that call up would leave them holding pointers into released heaps.
    Router::Shutdown();
    CLIRegistry::Get().Reset();
    // The spline list lives in the GLOBAL heap: nothing of it may outlive the heaps.
    CameraSystemSpline::Get().Reset();
    GetCutSceneManager().Restart();
    // A default-constructed set replaces the pointers and callbacks that KvtEntry installed for
    // this run.
    CSMgr::SetServices(CutSceneHostServices{});
    CSplineList::Get().RemoveAll();
    CSplineList::Get().SetMemory(nullptr);
    HeapManager::Get().Shutdown();
    PCPlatform::Reset();
    // The back ends belong to the caller and may be gone after KvtEntry returns, so the platform
    // must not keep their addresses.
    PCPlatform::SetHost(nullptr, nullptr);
    PCPlatform::SetServices(nullptr);
    PCDisplay::ResetSettings();
    PCScreen::Reset();
    CVELT_RenderComponent::Get().SetServices(nullptr);
    GameUpdate::Get().Reset();
    GameMain::ResetNow();
    Kernel() = KernelValues{};
    Application::ResetTerritory();
    SetFrontEndEnabled(true);
    CoreResources::Get().ForgetMounts();
    // Requests still pending from this run would otherwise be acted on by the next one.
    main.autoexecRequest.submitted = 0;
    main.debugRequest.submitted = 0;
    main.quit = 0;
    main.captureName[0] = 0;
    main.captureCount = 0;
    Application& app = Application::Get();
    app.unloadRequest = 0;
    app.loadRequest = 0;
}

} // namespace

int KvtEntry(const GameHost& hostSet, int argc, const char* const* argv)
{
    // Held for the whole run. The HeldElsewhere path returns before any shared state has been
    // touched, so it needs no restore.
    host::InstanceLock lock;
    switch (lock.acquire("KVTGAME"))
    {
        case host::InstanceLockResult::HeldElsewhere:
            std::fprintf(stderr, "KVT is already running (%s is locked)\n", lock.path().c_str());
            return 255;
        // Failing to get a lock at all is treated as a warning, and the run goes on without one.
        case host::InstanceLockResult::Failed:
            std::fprintf(stderr, "KVT: single-instance lock %s unavailable (%s); starting anyway\n",
                         lock.path().c_str(), lock.error().c_str());
            break;
        case host::InstanceLockResult::Acquired:
            break;
    }

    GameJournal::Clear();
    // Relative names (the locale markers first) belong to the working directory of this run.
    const std::string cwd = host::FilesCurrentDirectory();
    // The root is given a trailing slash when it lacks one: "/games/kvt" becomes "/games/kvt/". If
    // the directory cannot be read, the root stays as it was.
    if (!cwd.empty())
        host::FilesSetDataRoot(cwd.back() == '/' ? cwd : cwd + "/");
    host::InstallQuitSignals();
    Application& app = Application::Get();
    GameMain& main = GameMain::Get();
    Application::SplitArguments(app, argc, argv);
    // The back ends, sound included, are handed over ahead of Application::Init, which is where
    // the run starts up.
    PCPlatform::SetHost(hostSet.window, hostSet.gfx, hostSet.input);
    SND_sethost(hostSet.sound, hostSet.soundClock);
    PCPlatform::SetServices(&g_platformServices);
    GameServices& services = Services();
    // Fills the table through which the systems reach each other. The setter calls further down
    // read their arguments back from it, so an entry must be assigned before the first line that
    // passes it on.
    services.tasks[TASK_ANIMATION] = &AnimationTask::Get();
    services.tasks[TASK_ANIMATION1b] = &Animation1bTask::Get();
    services.tasks[TASK_ANIMATION2] = &Animation2Task::Get();
    services.tasks[TASK_GAMEPLAY] = &CGameplay::Get();
    services.tasks[TASK_CAMERASYSTEM] = &CameraSystem::Get();
    services.tasks[TASK_CUTSCENEMGR] = &GetCutSceneManager();
    services.cutscenes = &CutSceneManagerQueries();
    services.tasks[TASK_GAMEDATABASE] = &CGameDatabase::Get();
    services.tasks[TASK_FLOW] = &FlowManager::Get();
    services.tasks[TASK_FRONTEND] = &FrontendFlowUpdateHelper::Get();
    services.frontEnd = &FrontEndData::Get();
    services.dataStore = &DataStore::Get();
    services.scripts = &VeltScriptService::Get();
    services.strings = &CVELT_StringManager::Get();
    services.gameRender = &GameRender::Get();
    services.renderBridge = &RenderBridge::Get();
    services.depthOfField = &DofRender::Get().Service();
    GameRender::Get().SetDataStore(services.dataStore);
    GameAudio::Instance().SetDataStore(services.dataStore);
    GameAudio::Instance().SetCutscenes(services.cutscenes);
    // The HUD is the render system's "hud", unless a test handed its own component over.
    if (!GameRender::Get().HandedOver(RC_HUD))
        GameRender::Get().SetComponent(RC_HUD, &HudManager::Get());
    HudSetServices(&GameHudServices::Get());
    FrontendPuppetService::Install(&GamePuppetService::Get());
    LoadScreenRender::Get().SetBootScreen(&g_bootScreenFades);
    // Keep this ahead of the SetResources calls: services.resources is first read after it.
    InstallStandIns(services);
    InstallFrontendCalls();
    CameraSystem::SetServices(services.dataStore, services.depthOfField);
    CutSceneHostServices cutScenes;
    cutScenes.dataStore = services.dataStore;
    cutScenes.depthOfField = services.depthOfField;
    cutScenes.input = &GetGameInput();
    cutScenes.setTimeScale = SetGameTimeScale;
    // These two write GameMain's captureName, so a capture begins and ends through that field.
    cutScenes.startCapture = StartCutsceneCapture;
    cutScenes.stopCapture = StopCutsceneCapture;
    cutScenes.crowdBox = &g_crowdBox;
    CSMgr::SetServices(cutScenes);
    // The function is installed, not its result: it looks up the current mode at every call, so a
    // mode change needs no new registration.
    PlayerCamera::SetHoopSource(&MatchHoops);
    CameraSystem::SetSeekerDuelCamera(&CameraSystem::DuelCamera());
    MatchServicesInUse().splines = &CameraSystemSpline::Get();
    // RestoreStartState sets this back to null before the GLOBAL heap goes away.
    CSplineList::Get().SetMemory(HeapManager::GetHeap(HEAP_GLOBAL));
    FlowLoadsetSet::Get().SetResources(services.resources);
    CVELT_StringManager::Get().SetResources(services.resources);
    FrontendFlowUpdateHelper::Get().SetServices(services.resources, services.strings);
    CVELT_RenderComponent::Get().SetServices(&FrontendRenderServices::Get());
    CoreResources::Get().Reset();
    // The entity pools hold the actors' static members before the match task starts.
    RegisterActorPools();

    // Gives resource waits the platform's quit request as their abort test, until it is withdrawn
    // after shutdown.
    ResourceManager::SetWaitAbort(PCPlatform::QuitRequested);
    // The console, keyboard, debug render and message box draw through the platform's fonts.
    OverlayDrawService* const previousOverlay = OverlayDraw::Install(&PlatformOverlayDraw());
    Application::Init(app, app.argc, main);
    // A run ended by SIGINT/SIGTERM before the device existed is still a normal quit.
    const bool noDevice = PCScreen::Device() == nullptr && !host::QuitSignalPending();
    if (hostSet.onFrame)
        hostSet.onFrame(hostSet.user);
    // Frame returns true to stop, and that last frame gets no callback. If it returns false twice
    // and then true, onFrame runs three times, counting the call after start-up.
    while (!GameMain::Frame(main))
        if (hostSet.onFrame)
            hostSet.onFrame(hostSet.user);
    // Runs while the services, back ends and overlay are still installed, since the systems being
    // closed may use them.
    GameMain::Shutdown(main);
    OverlayDraw::Install(previousOverlay);
    ResourceManager::SetWaitAbort(nullptr);
    RestoreStartState(main);
    SND_sethost(nullptr, nullptr);
    host::RemoveQuitSignals();
    // Released last, so that another instance cannot start while this one is still tearing down.
    lock.release();
    return noDevice ? 1 : 0;
}
