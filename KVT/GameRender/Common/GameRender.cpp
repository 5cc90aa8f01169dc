/*
 * Drives the render components from a slot table. Fixed id lists set the order both of the
 * lifecycle calls and of the per-frame Update and Render passes. Event handlers only store times,
 * camera pointers, the view configuration and the loading flag in m_state, and Update acts on them
 * at its next run. Init has to fill the slots before Start can subscribe the components, and Stop
 * belongs before Shutdown because Shutdown empties the slots again.
 */
#include "GameRender/Common/GameRender.h"

#include "CLI/Console.h"
#include "Core/GameServices.h"
#include "DebugSystem/DebugRenderManager.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/BallRender.h"
#include "GameRender/Common/BoostPowerUpRender.h"
#include "GameRender/Common/CharacterAnimationRender.h"
#include "GameRender/Common/CharacterRender.h"
#include "GameRender/Common/DofRender.h"
#include "GameRender/Common/DynamicGeomSystem/DynGeomRender.h"
#include "GameRender/Common/FadeRender.h"
#include "GameRender/Common/FlagRender.h"
#include "GameRender/Common/GoalRender.h"
#include "GameRender/Common/FXLightSystem/FXLightSystem.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/HoopRender.h"
#include "GameRender/Common/LensFlareRender.h"
#include "GameRender/Common/LoadScreenRender.h"
#include "GameRender/Common/ModelRender.h"
#include "GameRender/Common/PropRender.h"
#include "GameRender/Common/SkyRender.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/StadiumRender.h"
#include "GameRender/Common/TargetRender.h"
#include "GameRender/Common/TrailSystem/TrailSystem.h"
#include "GameRender/Common/TubeRender.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "Memory/HeapManager.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cstdio>

namespace
{

GameRender* g_instance = nullptr;
// Set first thing in Init and cleared first thing in Shutdown, so RenderHeap() already returns
// null while the components run their own Shutdown.
IMemory* g_renderHeap = nullptr;

// Every component is given the RENDER heap but the console, which is given SYSTEM.
int ComponentHeap(int id)
{
    return id == RC_CONSOLE ? HEAP_SYSTEM : HEAP_RENDER;
}

// The component's own object: this library's renderers, the console, debug render and the
// front-end renderer. The HUD and the empty debug_gameplay slot have none.
RenderComponent* OwnComponent(int id)
{
    switch (id)
    {
        case RC_CONSOLE:
            return &Console::Get();
        case RC_DEBUGRENDER:
            return &DebugRenderManager::Get();
        case RC_VELT:
            return &CVELT_RenderComponent::Get();
        case RC_FADE:
            return &FadeRender::Get();
        case RC_VOLUMETRIC_FOG:
            return &VolFogRender::Get();
        case RC_LOADSCREEN:
            return &LoadScreenRender::Get();
        case RC_PARTICLES:
            return &ParticleSystem::Get();
        case RC_CHARACTER:
            return &CharacterRender::Get();
        case RC_CHARACTER_ANIM:
            return &CharacterAnimationRender::Get();
        case RC_BALL:
            return &BallRender::Get();
        case RC_DYNAMIC_GEOM:
            return &DynGeomRender::Get();
        case RC_DOF:
            return &DofRender::Get();
        case RC_POWER_UPS:
            return &BoostPowerUpRender::Get();
        case RC_GROPERS:
            return &GropersComponent::Get();
        case RC_LIGHTS:
            return &StadiumLights::Get();
        case RC_SKYRENDER:
            return &SkyRender::Get();
        case RC_STADIUM:
            return &StadiumRender::Get();
        case RC_PROPS:
            return &PropRender::Get();
        case RC_HOOP:
            return &HoopRender::Get();
        case RC_GOAL:
            return &GoalRender::Get();
        case RC_TARGETS:
            return &TargetRender::Get();
        case RC_FLARE:
            return &LensFlareRender::Get();
        case RC_FLAGS:
            return &FlagRender::Get();
        case RC_TUBE:
            return &TubeRender::Get();
        case RC_TRAILS:
            return &TrailSystem::Get();
        case RC_FXLIGHTS:
            return &FXLightSystem::Get();
        default:
            return nullptr;
    }
}

// Begin and End bracket exactly one component call; the passes skip a slot before Begin, so no
// sample is left open.
void Begin(ProfileBlock& block)
{
    block.displayList.Begin(0);
    block.cycles.Begin(CycleCounterLow());
}

void End(ProfileBlock& block)
{
    CycleStats::Stop(block.displayList, 0);
    CycleStats::Stop(block.cycles, CycleCounterLow());
}

} // namespace

GameRender& GameRender::Get()
{
    static GameRender instance;
    return instance;
}

GameRender::GameRender()
{
    g_instance = this;
    // The Update passes run before the frame's PrepareView calls, so components can look at these
    // cameras before any view has been prepared.
    for (RenderView& v : m_views.views)
    {
        v.camera.SetDefaults();
        v.secondCamera.SetDefaults();
    }
}

IMemory* GameRender::RenderHeap()
{
    return g_renderHeap;
}

void GameRender::SetComponent(int id, RenderComponent* component)
{
    if (id >= 0 && id < kRenderComponents)
        m_handedOver[id] = component;
}

RenderComponent* GameRender::Component(int id) const
{
    // Null before Init, after Shutdown, for an id out of range and for a slot that has no
    // component.
    return id >= 0 && id < kRenderComponents ? m_slots[id].component : nullptr;
}

// Affects the Update and Render passes only: a disabled component still gets Init, Subscribe,
// Unsubscribe and Shutdown. The flag lives in the slot, outside State, so it survives another
// Init.
void GameRender::SetEnabled(int id, bool enabled)
{
    if (id >= 0 && id < kRenderComponents)
        m_slots[id].enabled = enabled ? 1 : 0;
}

bool GameRender::Enabled(int id) const
{
    return id >= 0 && id < kRenderComponents && m_slots[id].enabled != 0;
}

bool GameRender::DataStoreByte(std::uint32_t id, std::uint8_t& value) const
{
    // Cleared first, so a caller that ignores the result reads 0 when there is no store or no such
    // field.
    value = 0;
    if (!m_dataStore || !m_dataStore->HasField(id))
        return false;
    // Keeps the low eight bits only: a field holding 257 reads as 1, and one holding 256 reads as
    // 0 while the call still returns true.
    value = static_cast<std::uint8_t>(m_dataStore->GetU32(id, 0) & 0xFF);
    return true;
}

const RenderCameraEvent* GameRender::Camera(int player) const
{
    return player == 0 || player == 1 ? m_state.cameras[player] : nullptr;
}

void GameRender::SetColourScale(float r, float g, float b, float a)
{
    m_state.colourScale[0] = r;
    m_state.colourScale[1] = g;
    m_state.colourScale[2] = b;
    m_state.colourScale[3] = a;
}

void GameRender::SetResolution(int width, int height)
{
    m_state.resolution[0] = width;
    m_state.resolution[1] = height;
}

// With framesDrawn back at 0, the next drawn frame sets started again. lastVbls is left as it was.
void GameRender::ResetVbl()
{
    m_state.stats.overruns = 0;
    m_state.stats.started = 0;
    m_state.stats.framesDrawn = 0;
}

// A handed-over component wins over the built-in one. A slot with neither stays null, and each
// walk over the lists tests for that.
void GameRender::FillComponents()
{
    for (int id = 0; id < kRenderComponents; ++id)
        m_slots[id].component = m_handedOver[id] ? m_handedOver[id] : OwnComponent(id);
}

void GameRender::Init(std::int32_t, char**)
{
    IMemory* render = HeapManager::GetHeap(HEAP_RENDER);
    g_renderHeap = render;
    // Drops whatever was set earlier in State, so a resolution or colour scale set before Init is
    // lost. Handed-over components and the DataStore pointer are members outside State and are
    // kept.
    m_state = State{};
    for (int id = 0; id < kRenderComponents; ++id)
    {
        RenderComponentSlot& s = m_slots[id];
        s.render = ProfileBlock{RenderComponentName(id), {}, {}};
        s.update = ProfileBlock{RenderComponentName(id), {}, {}};
    }
    m_state.main.name = "GameRenderMain";
    if (ResourceManager::GetAllocator())
        RegisterModelFileTypes();
    // These three come before the components' Init, so that components can already create textures
    // and materials there. Shutdown closes them in the opposite order.
    Scene::Init(render);
    EngineTextureManager::Init(render);
    EngineMaterialManager::Init(render);
    FillComponents();
    RegisterCommands();
    // Only ids found in a list named by kLifecycleOrder are reached. A component that has a slot
    // but is in none of those lists gets no lifecycle call here.
    for (int list : kLifecycleOrder)
        for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
            if (RenderComponent* c = m_slots[*id].component)
                c->Init(HeapManager::GetHeap(ComponentHeap(*id)));
    ProfileReset();
}

void GameRender::Start()
{
    ModelRender::RegisterMaterials();
    // Forgets the pointers of an earlier run, so drawing waits until a player 0 camera event
    // arrives after this point.
    m_state.cameras[0] = m_state.cameras[1] = nullptr;
    m_state.config = nullptr;
    Router::Subscribe<RenderCameraEvent>(this, &GameRender::OnRenderCamera);
    Router::Subscribe<BridgeTimeEvent>(this, &GameRender::OnBridgeTime);
    Router::Subscribe<RenderTickEvent>(this, &GameRender::OnRenderTick);
    Router::Subscribe<ViewConfigEvent>(this, &GameRender::OnViewConfig);
    Router::Subscribe<LoadScreenActiveEvent>(this, &GameRender::OnLoadScreenActive);
    m_subscribed = true;
    // The start-up loading screen went up before these subscriptions: take its state as it is.
    m_state.loadingScreen = LoadScreenRender::Get().Active() ? 1 : 0;
    for (int list : kLifecycleOrder)
        for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
            if (RenderComponent* c = m_slots[*id].component)
                c->Subscribe();
}

void GameRender::Stop()
{
    ModelRender::ReleaseMaterials();
    for (int list : kLifecycleOrder)
        for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
            if (RenderComponent* c = m_slots[*id].component)
                c->Unsubscribe();
    // Guards this object's own handlers, so that a Stop without a Start, or a second Stop, does
    // not remove subscriptions that were not made.
    if (m_subscribed)
    {
        Router::Unsubscribe<RenderCameraEvent>(this, &GameRender::OnRenderCamera);
        Router::Unsubscribe<BridgeTimeEvent>(this, &GameRender::OnBridgeTime);
        Router::Unsubscribe<RenderTickEvent>(this, &GameRender::OnRenderTick);
        Router::Unsubscribe<ViewConfigEvent>(this, &GameRender::OnViewConfig);
        Router::Unsubscribe<LoadScreenActiveEvent>(this, &GameRender::OnLoadScreenActive);
    }
    m_subscribed = false;
}

void GameRender::Shutdown()
{
    g_renderHeap = nullptr;
    for (int list : kLifecycleOrder)
        for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
            if (RenderComponent* c = m_slots[*id].component)
                c->Shutdown();
    // Cleared only after the components have shut down. From here the passes find nothing to call
    // until Init fills the slots again, and m_handedOver still holds its pointers for that.
    for (RenderComponentSlot& s : m_slots)
        s.component = nullptr;
    // Closed after the components, which may still release textures and materials in their
    // Shutdown.
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    Scene::Shutdown();
    RenderRegionManager::ReleaseRegionTargets();
}

// A component gets the whole view set once per pass here, while RenderPass hands it a single view.
// A skipped slot keeps its last timing sample.
void GameRender::UpdatePass(int list, const std::uint64_t* time)
{
    for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
    {
        RenderComponentSlot& s = m_slots[*id];
        if (!s.component || !s.enabled)
            continue;
        Begin(s.update);
        s.component->Update(&m_views, time);
        End(s.update);
    }
}

// Can run several times a frame for the same list, and each call times the component anew: with
// three views in use, a HUD component is sampled three times.
void GameRender::RenderPass(int list, RenderView& view, const std::uint64_t* time)
{
    for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
    {
        RenderComponentSlot& s = m_slots[*id];
        if (!s.component || !s.enabled)
            continue;
        Begin(s.render);
        s.component->Render(&view, time);
        End(s.render);
    }
}

// The index is the region's matrix slot: 0 view, 1 view-projection, 2 screen projection. The
// values are copied, and a slot for which the manager returns null is skipped.
void GameRender::StoreRegionMatrices(const RenderView& view)
{
    const Matrix44* matrices[3] = {&view.view, &view.viewProjection, &view.screenProjection};
    for (int i = 0; i < 3; ++i)
        if (Matrix44* m = RenderRegionManager::CameraMatrix(view.region, i))
            *m = *matrices[i];
}

void GameRender::Update()
{
    // Cleared up front, so Drew() is false on each path that draws nothing: a loading screen, no
    // player 0 camera, or a Scene::Begin that fails.
    m_state.drew = 0;
    m_state.frame.Begin(CycleCounterLow());
    if (!m_state.loadingScreen)
    {
        UpdatePass(PASS_WORLD, &m_state.bridgeTime);
        UpdatePass(PASS_HUD, &m_state.renderTime);
        UpdatePass(PASS_OVERLAY, &m_state.renderTime);
    }
    // Player 0's camera is required, and player 1's alone draws nothing. The Update passes above
    // have run even when no frame follows.
    if (!m_state.loadingScreen && m_state.cameras[0])
    {
        // The time Begin and End wait for the device does not count as render work.
        const std::uint32_t beforeBegin = CycleCounterLow();
        const bool begun = Scene::Begin();
        // Moving the start forward by the wait leaves earlier work counted: a start of 1000 and a
        // wait of 300 give 1300. This is done even when Begin fails.
        m_state.frame.start += CycleCounterLow() - beforeBegin;
        if (begun)
        {
            // Has to come first, because the view count and the region numbers tested below are
            // the layout it sets up.
            SetupRegions();
            const RenderCameraEvent& player0 = *m_state.cameras[0];
            // Falls back to player 0's camera, so a split frame still has something to show in the
            // second cell before player 1's camera arrives.
            const RenderCameraEvent& player1 = m_state.cameras[1] ? *m_state.cameras[1] : player0;
            // Views 0 and 1 both look through player 0's camera: view 0 is the full view, view 1
            // the first player view. View 2 is prepared under the same region test that the loop
            // below uses to skip it.
            PrepareView(m_views.views[0], player0);
            PrepareView(m_views.views[1], player0);
            if (m_views.viewCount > 2 && m_views.views[2].region >= 0)
                PrepareView(m_views.views[2], player1);

            RenderView& full = m_views.views[0];
            StoreRegionMatrices(full);
            RenderRegionManager::SetActiveRenderRegion(full.region);
            RenderPass(PASS_OVERLAY, full, &m_state.bridgeTime);
            // With a view count of 3 the passes run as overlay on 0, world and HUD on 1, world and
            // HUD on 2, then HUD on 0. With 2, the middle step for view 2 drops out.
            for (std::uint32_t k = 1; k < m_views.viewCount; ++k)
            {
                RenderView& v = m_views.views[k];
                if (v.region < 0) // a split cell too small to exist this frame
                    continue;
                StoreRegionMatrices(v);
                RenderRegionManager::SetActiveRenderRegion(v.region);
                RenderPass(PASS_WORLD, v, &m_state.bridgeTime);
                RenderPass(PASS_HUD, v, &m_state.renderTime);
            }
            // The loop leaves the last player view's region active, so the full view is selected
            // again. Its matrices are stored again too, because a player view using the same
            // region number would have overwritten them.
            StoreRegionMatrices(full);
            RenderRegionManager::SetActiveRenderRegion(full.region);
            RenderPass(PASS_HUD, full, &m_state.renderTime);

            const std::uint32_t beforeEnd = CycleCounterLow();
            Scene::End();
            m_state.frame.start += CycleCounterLow() - beforeEnd;
            FrameStatistics& st = m_state.stats;
            if (st.framesDrawn == 0)
                st.started = 1;
            if (st.lastVbls == 0xFFFFFFFFu)
                ++st.overruns;
            st.lastVbls = 1;
            ++st.framesDrawn;
            m_state.drew = 1;
        }
    }
    // Reached on each path, so a step that draws nothing is timed as well.
    CycleStats::Stop(m_state.frame, CycleCounterLow());
}

void GameRender::ProfileShow() const
{
    auto show = [](const ProfileBlock& b)
    {
        // A block has no name until Init sets one, and passing null to %s is undefined, hence the
        // empty string.
        std::printf("\nProfile : %s : %s \n", b.name ? b.name : "", "");
        std::printf("Display List: \n");
        std::printf("Cycles: \n");
    };
    for (const RenderComponentSlot& s : m_slots)
        show(s.render);
    show(m_state.main);
    std::fflush(stdout);
}

// Replaces only the samples, so the block names given in Init stay. Init calls this last, which
// also discards anything timed while the components were starting.
void GameRender::ProfileReset()
{
    for (RenderComponentSlot& s : m_slots)
    {
        s.render.displayList = s.render.cycles = CycleStats{};
        s.update.displayList = s.update.cycles = CycleStats{};
    }
    m_state.main.displayList = m_state.main.cycles = CycleStats{};
    m_state.frame = CycleStats{};
    m_state.frameSpare = CycleStats{};
}

void GameRender::OnRenderCamera(RenderCameraEvent* event)
{
    // Keeps the event's address, not a copy. Update reads through it on each later frame, so the
    // event must outlive its delivery until another replaces it or Start clears it. Player indices
    // of 2 and above are ignored.
    if (event->view.playerIndex < 2)
        m_state.cameras[event->view.playerIndex] = event;
}

void GameRender::OnBridgeTime(BridgeTimeEvent* event)
{
    // Copied by value, unlike the camera. The passes receive the address of this member, so they
    // see the latest time stored.
    m_state.bridgeTime = event->timeMs;
}

void GameRender::OnRenderTick(RenderTickEvent* event)
{
    m_state.renderTime = event->current;
}

void GameRender::OnViewConfig(ViewConfigEvent* event)
{
    // Only the pointer is kept, so the configuration must stay alive while it is in use. It is
    // null until the first event after Start.
    m_state.config = event->config;
}

void GameRender::OnLoadScreenActive(LoadScreenActiveEvent* event)
{
    // While this is non-zero, Update runs neither the Update passes nor the drawing, so the
    // components stand still until the event clears it.
    m_state.loadingScreen = event->active;
}
