/*
 * Chooses which camera fills the views each tick and keeps the state that choice rests on. Event
 * handlers and console commands change flags, the scheme and the view configuration; Update then
 * reads them in a fixed order: debug camera, pause, cutscene hold, scheme. The services are handed
 * over before Init, which resets the state and binds the console variables, and Subscribe connects
 * the handlers. Schemes 1, 2, 3 and 5 run the player cameras, 4 the seeker duel camera.
 */
#include "GameUpdate/CameraSystem/CameraSystem.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Core/GameServices.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "GameUpdate/CameraSystem/CameraSystemSpline.h"

#include <new>

std::uint8_t g_CameraQuickEnable = 0;

namespace
{

// Each of these three may be null, so every use in the code below tests first. They lie outside
// the object and therefore survive Restart.
DataStoreService* g_dataStore = nullptr;
DepthOfFieldService* g_depthOfField = nullptr;
SeekerDuelCamera* g_seekerCamera = nullptr;

void DebugActiveCommand(std::uintptr_t, int count, CLIValue* values)
{
    if (count == 1 && values)
        CameraSystem::Get().SetDebugActive(values[0].b != 0);
}

void ResetView(CameraView& view)
{
    view = CameraView{};
}

} // namespace

CameraSystem& CameraSystem::Get()
{
    static CameraSystem system;
    return system;
}

void CameraSystem::SetServices(DataStoreService* dataStore, DepthOfFieldService* depthOfField)
{
    g_dataStore = dataStore;
    g_depthOfField = depthOfField;
}

DepthOfFieldService* CameraSystem::DepthOfField()
{
    return g_depthOfField;
}

void CameraSystem::SetSeekerDuelCamera(SeekerDuelCamera* camera)
{
    g_seekerCamera = camera;
}

// Rebuilds the object in place, so its address, which the console variables and the match services
// hold, stays the same. Unsubscribing must come first, while the old object still exists. The heap
// pointer is null again until the next Init.
void CameraSystem::Restart()
{
    Unsubscribe();
    this->~CameraSystem();
    new (this) CameraSystem();
}

void CameraSystem::Init(IMemory* taskHeap)
{
    heap = taskHeap;
    ResetView(views[0]);
    ResetView(views[1]);
    viewConfig.viewCount = 1;
    // Shares the member itself, not a copy: later changes to viewCount or stacked show through
    // this pointer.
    MatchServicesInUse().viewConfig = &viewConfig;
    scheme = 3;
    debugMode = 0;
    ballTarget = Vec4{};
    carrier0 = 0;
    carrierTarget = Vec4{};
    carrier1 = 0;
    focusFlyer = 0;
    focusTeam = 0;
    focusPosition = Vec4{};
    focusOrientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    savedOrientation = focusOrientation;
    orbitDistance = 0.0f;
    turntableStep = 0;
    paused = 0;
    holdForCutscene = 0;
    debugActive = 0;
    Router::RegisterEventType<CameraViewEvent>();
    Router::RegisterEventType<ViewConfigEvent>();
    Router::RegisterEventType<CameraCueEvent>();
    Router::RegisterEventType<CameraRefocusEvent>();
    Router::RegisterEventType<CameraHoldEvent>();
    players[0].Reset();
    players[1].Reset();
    RegisterCommands();
    // The spline list's built-in loop and the .SSP handler, now that the heaps are up.
    CameraSystemSpline::Get().Startup();
}

void CameraSystem::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* camera = r.AddRoot("CAMERA", 0, nullptr);
    CLINode* dbg = r.AddNode(camera, "DBG", 0, nullptr);
    CLINode* active = r.AddNode(dbg, "ACTIVE", 0, DebugActiveCommand);
    r.AddArgument(active, "ACTIVE", CLI_PARAM_BOOL, false);
    CLINode* quick = r.AddVariable(dbg, "QuickEnable", &g_CameraQuickEnable, CLIVarBool);
    r.AddArgument(quick, "Value", CLI_PARAM_BOOL, true);

    CLINode* seeker = r.AddNode(camera, "SeekerCam", 0, nullptr);
    const struct
    {
        const char* name;
        float* storage;
    } floats[] = {
        {"XLag", &seekerCam.xLag},
        {"YLag", &seekerCam.yLag},
        {"ZLag", &seekerCam.zLag},
        {"DirLag", &seekerCam.dirLag},
        {"UpLag", &seekerCam.upLag},
        {"BoostFOV", &seekerCam.boostFov},
        {"BoostDestination", &seekerCam.boostDestination},
        {"BoostRate", &seekerCam.boostRate},
    };
    // The table is gone after this function, but the registry gets the addresses of the seekerCam
    // members, so a console write changes the tuning directly.
    for (const auto& f : floats)
    {
        CLINode* node = r.AddVariable(seeker, f.name, f.storage, CLIVarFloat);
        r.AddArgument(node, "Value", CLI_PARAM_FLOAT, true);
    }

    CLINode* delay = r.AddRoot("DelayCamera", 0, nullptr);
    CLINode* enabled = r.AddVariable(delay, "Enabled", &g_DelayCameraEnabled, CLIVarInt);
    r.AddArgument(enabled, "Value", CLI_PARAM_INT, true);
}

void CameraSystem::Subscribe()
{
    // With started at 0, the next run's first Update sets the countdown afresh.
    nextFocusRequest = 0;
    started = 0;
    Router::Subscribe<FlyerDisplayEvent>(this, &CameraSystem::OnFlyerDisplay);
    Router::Subscribe<BallDisplayEvent>(this, &CameraSystem::OnBallDisplay);
    Router::Subscribe<SelectedPlayerEvent>(this, &CameraSystem::OnBallCarrier);
    Router::Subscribe<SeekerChaseEvent>(this, &CameraSystem::OnSeekerChase);
    Router::Subscribe<PlayResetEvent>(this, &CameraSystem::OnPlayReset);
    Router::Subscribe<PauseEvent>(this, &CameraSystem::OnPause);
    Router::Subscribe<CameraHoldEvent>(this, &CameraSystem::OnHold);
    Router::Subscribe<TeamControlEvent>(this, &CameraSystem::OnMatchReset);
    players[0].Subscribe(0);
    players[1].Subscribe(1);
}

void CameraSystem::Unsubscribe()
{
    // The player cameras subscribe as objects of their own, so removing this object does not cover
    // them.
    Router::UnsubscribeObjectFromAll(this);
    players[0].Unsubscribe();
    players[1].Unsubscribe();
}

void CameraSystem::Update()
{
    // Comes before the pause test so that the debug camera can be switched while the game is
    // paused.
    UnlockAndToggle();
    // Both views lose their focus values every tick, even when no camera runs, so a camera that
    // wants a focus must write it on each update.
    for (CameraView& view : views)
    {
        view.focusDistance = 0.0f;
        view.focusRange = 0.0f;
    }
    if (debugActive)
    {
        RunDebugButtons();
        RunDebugProducer();
        return;
    }
    if (paused)
        return;
    // While held, the views stay as they are until a cutscene is active; then the cameras run
    // again although the hold is still set.
    if (holdForCutscene)
    {
        MatchCutScenes* cutScenes = MatchServicesInUse().cutScenes;
        if (!cutScenes || !cutScenes->IsAnyActive())
            return;
    }
    switch (scheme)
    {
        case 1:
        case 2:
        case 3:
        case 5:
        {
            // Capped at 2, the size of views and players.
            const std::uint32_t count = viewConfig.viewCount < 2 ? viewConfig.viewCount : 2;
            for (std::uint32_t i = 0; i < count; ++i)
                players[i].Update(views[i]);
            break;
        }
        case 4:
            if (g_seekerCamera)
                g_seekerCamera->Update(*this);
            break;
        default:
            break; // no view
    }
}

void CameraSystem::SetDebugActive(bool on)
{
    debugActive = on ? 1 : 0;
    if (g_dataStore)
        g_dataStore->SetU32(kDebugFlagField, on ? 1u : 0u);
    if (on)
    {
        views[0].fov = 60.0f;
        views[0].fovVertical = 60.0f;
        debugMode = 0;
    }
    // Raised last, when the flag, the data store field and view 0 already hold the new state. It
    // goes out even if the flag did not change.
    CameraModeEvent e;
    e.mode = debugActive;
    Router::Raise(e);
}

void CameraSystem::OnBallDisplay(BallDisplayEvent* e)
{
    // If several records have role 0, the last one wins.
    for (const BallDisplayRecord& r : e->records)
        if (r.ballRole == 0)
            ballTarget = r.position;
}

void CameraSystem::OnBallCarrier(SelectedPlayerEvent* e)
{
    // Keeps both carrier numbers below kFlyerDisplayRecords; a larger value leaves the previous
    // carrier in place.
    if (e->third >= static_cast<std::uint32_t>(kFlyerDisplayRecords))
        return;
    if (e->team == 0)
        carrier0 = static_cast<std::int32_t>(e->third);
    else if (e->team == 1)
        carrier1 = static_cast<std::int32_t>(e->third);
}

void CameraSystem::OnSeekerChase(SeekerChaseEvent* e)
{
    // Without a data store this is false, and the duel stays on one view.
    const bool twoHumans = g_dataStore && g_dataStore->GetU32(kHumanPlayersField, 0) == 2;
    switch (e->phase)
    {
        case 1:
            seekerPlayers[0] = e->seeker0;
            seekerPlayers[1] = e->seeker1;
            scheme = 4;
            break;
        case 3:
            if (twoHumans)
            {
                viewConfig.viewCount = 2;
                viewConfig.stacked = 1;
                ViewConfigEvent v;
                // The event carries a pointer to the member, so the new values must be in place
                // before it is raised.
                v.config = &viewConfig;
                Router::Raise(v);
            }
            break;
        case 5:
            if (twoHumans)
            {
                viewConfig.viewCount = 1;
                ViewConfigEvent v;
                v.config = &viewConfig;
                Router::Raise(v);
            }
            // In a challenge scheme 4 outlasts the chase, until a play reset, a hold or a match
            // reset sets 3.
            if (!g_MatchRules.ChallengeOn)
                scheme = 3;
            break;
        default:
            break;
    }
    // Stored for every phase, including those the switch ignores.
    lastChase = *e;
}

void CameraSystem::OnPlayReset(PlayResetEvent*)
{
    if (g_depthOfField)
        g_depthOfField->SetEnable(false);
    scheme = 3;
}

void CameraSystem::OnPause(PauseEvent* e)
{
    paused = e->paused;
}

void CameraSystem::OnHold(CameraHoldEvent* e)
{
    // Releasing the hold clears only the flag; the scheme stays at the 3 that setting it chose, so
    // an interrupted duel does not resume by itself.
    holdForCutscene = e->hold != 0 ? 1 : 0;
    if (e->hold != 0)
        scheme = 3;
}

void CameraSystem::OnMatchReset(TeamControlEvent* e)
{
    if (!e->reset)
        return;
    // Only the duel is ended here; schemes 1, 2 and 5 survive a match reset, whereas a play reset
    // always goes to 3.
    if (scheme == 4)
        scheme = 3;
    // Either way the duel's decaying sums do not carry over into the next match.
    if (g_seekerCamera)
        g_seekerCamera->ClearSums(*this);
    else
        seekerDuel = SeekerDuelValues{};
}
