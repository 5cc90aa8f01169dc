// Least stand-ins for services of subsystems still to land, and the table of services in use.
#include "GameSystem/StandIns/StandIns.h"

#include "Audio/GameAudio.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/Console.h"
#include "CLI/IME.h"
#include "DebugSystem/DebugRenderManager.h"
#include "EventSystem/AnimTriggerDirector.h"
#include "EventSystem/Router.h"
#include "GameSystem/Application.h"
#include "EventSystem/GameEvents.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "GameSystem/StandIns/MatchCommands.h"
#include "LowLevel/SyncTask.h"
#include "Resource/ResourceManager.h"
#include "Host/Files.h"
#include "Memory/HeapManager.h"
#include "Platform/ForceFeedback.h"
#include "Platform/GameInput.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceRequest.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/VeltScriptService.h"
#include "VELT/String/CVELT_StringManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

GameServices g_services;

void RunSyncTasks()
{
    SYNCTASK_run(0);
}

RenderBridgeStandIn g_bridge;
GameRenderStandIn g_render;
EmptyGameTask g_cutscenes;
EmptyGameTask g_whitebox;
DepthOfFieldStandIn g_dof;

float g_scores[2] = {};
bool g_singleSpline = false;

} // namespace

GameServices& Services()
{
    return g_services;
}

void InstallStandIns(GameServices& s)
{
    if (!s.resourceSystem)
        s.resourceSystem = &ResourceSystem::Get();
    if (!s.gameAudio)
        s.gameAudio = &GameAudio::Instance();
    if (!s.imeSystem)
        s.imeSystem = &IMESystem::Get();
    if (!s.gameRender)
        s.gameRender = &g_render;
    if (!s.forceFeedback)
        s.forceFeedback = &ForceFeedbackSystem::Get();
    if (!s.renderBridge)
        s.renderBridge = &g_bridge;
    if (!g_render.GetComponent(GameRenderStandIn::kVelt))
        g_render.SetComponent(GameRenderStandIn::kVelt, &CVELT_RenderComponent::Get());
    if (!g_render.GetComponent(GameRenderStandIn::kDebugRender))
        g_render.SetComponent(GameRenderStandIn::kDebugRender, &DebugRenderManager::Get());
    if (!g_render.GetComponent(GameRenderStandIn::kConsole))
        g_render.SetComponent(GameRenderStandIn::kConsole, &Console::Get());
    g_bridge.AddComponent(&CVELT_SceneBridge::Get());
    GameTask* tasks[kTaskSlots] = {nullptr,      nullptr, nullptr, nullptr,     nullptr,
                                   &g_cutscenes, nullptr, nullptr, &g_whitebox, nullptr,
                                   nullptr,      nullptr, nullptr, nullptr,     &AnimTriggerDirector::Get()};
    for (int i = 0; i < kTaskSlots; ++i)
        if (!s.tasks[i])
            s.tasks[i] = tasks[i];
    if (!s.dataStore)
        s.dataStore = &DataStore::Get();
    if (!s.scripts)
        s.scripts = &VeltScriptService::Get();
    if (!s.strings)
        s.strings = &CVELT_StringManager::Get();
    if (!s.resources)
        s.resources = &CoreResources::Get();
    if (!s.runSyncTasks)
        s.runSyncTasks = RunSyncTasks;
    if (!s.depthOfField)
        s.depthOfField = &g_dof;
    if (!s.input)
        s.input = &GameInput::Get();
}

const char* GameRenderStandIn::ComponentName(Component slot)
{
    static const char* const kNames[kComponents] = {"velt", "debugrender", "console"};
    return slot >= 0 && slot < kComponents ? kNames[slot] : "";
}

void GameRenderStandIn::Init(std::int32_t, char**)
{
    m_heap = HeapManager::GetHeap(HEAP_RENDER);
    EngineTextureManager::Init(m_heap);
    EngineMaterialManager::Init(m_heap);
    Scene::Init(m_heap);
    const HeapId heaps[kComponents] = {HEAP_RENDER, HEAP_RENDER, HEAP_SYSTEM};
    for (int i = 0; i < kComponents; ++i)
    {
        m_started[i] = m_components[i] != nullptr;
        if (m_started[i])
            m_components[i]->Init(HeapManager::GetHeap(heaps[i]));
    }
}

void GameRenderStandIn::Shutdown()
{
    for (int i = 0; i < kComponents; ++i)
        if (m_started[i])
            m_components[i]->Shutdown();
    RenderRegionManager::ReleaseRegionTargets();
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    for (bool& started : m_started)
        started = false;
}

// The card lives in the system loadset's category; the category in use is restored after.
void GameRenderStandIn::Start()
{
    for (int i = 0; i < kComponents; ++i)
        if (m_started[i])
            m_components[i]->Subscribe();
    const char* previous = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("system");
    m_card = EngineTextureManager::Register_Texture("kvtcard", 0);
    ResourceManager::SetCategory(previous);
    if (!m_card || m_card == TextureNone())
        return;
    // The system loadset is still loading: the card is looked at when the loads are through.
    m_cardChecked = false;
    m_idleSubscribed = Router::Subscribe<ResourceIdleEvent>(this, &GameRenderStandIn::OnResourcesIdle);
    CheckCard();
    // The background binds the all-white no-texture; the card is sampled by point, texel for pixel.
    m_background = EngineMaterialManager::Register_Material(m_card, 0, 0, "GameSystem\\StandIns", __LINE__);
    EngineMaterialManager::Set_BlendMode(m_background, 1);
    EngineMaterialManager::Set_TextureWrap(m_background, 0);
    EngineMaterialManager::Set_UseTexture(m_background, false);
    m_cardMaterial = EngineMaterialManager::Register_Material(m_card, 1, 0, "GameSystem\\StandIns", __LINE__);
    EngineMaterialManager::Set_BlendMode(m_cardMaterial, 1);
    EngineMaterialManager::Set_TextureWrap(m_cardMaterial, 0);
    EngineMaterialManager::Set_FilterMode(m_cardMaterial, 0);
}

void GameRenderStandIn::OnResourcesIdle(ResourceIdleEvent* event)
{
    if (event->idle)
        CheckCard();
}

void GameRenderStandIn::CheckCard()
{
    if (m_cardChecked || !ResourceManager::IsIdle())
        return;
    m_cardChecked = true;
    if (EngineTextureManager::ShowsFileImage(m_card))
        return;
    const PooledFileRequest* request = TextureHandleValid(m_card) ? m_card->request : nullptr;
    if (!request || !request->data)
        std::fprintf(stderr, "GameRender: \"kvtcard.fsh\" not found in category \"system\"; the card shows a "
                             "placeholder\n");
    else
        std::fprintf(stderr,
                     "GameRender: \"kvtcard.fsh\" refused in category \"system\": cut short or not a shape "
                     "file with a texture; the card shows a placeholder\n");
}

void GameRenderStandIn::Stop()
{
    if (m_idleSubscribed)
        Router::Unsubscribe<ResourceIdleEvent>(this, &GameRenderStandIn::OnResourcesIdle);
    m_idleSubscribed = false;
    m_cardChecked = true;
    for (int i = 0; i < kComponents; ++i)
        if (m_started[i])
            m_components[i]->Unsubscribe();
    for (std::int16_t* m : {&m_background, &m_cardMaterial})
        if (*m != -1)
            EngineMaterialManager::UnRegister_Material(m);
    m_background = -1;
    m_cardMaterial = -1;
    if (m_card && m_card != TextureNone())
        EngineTextureManager::UnRegister_Texture(&m_card);
    m_card = nullptr;
}

namespace
{

// A screen-space quad from (x0, y0) to (x1, y1), u and v from 0 to 1, clockwise on screen.
Primitive* ScreenQuad(float x0, float y0, float x1, float y1, std::uint32_t engineFormat,
                      std::uint32_t colour)
{
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, engineFormat);
    EngineVertex v[4] = {};
    const float xs[4] = {x0, x0, x1, x1};
    const float ys[4] = {y0, y1, y1, y0};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].u = i >= 2 ? 1.0f : 0.0f;
        v[i].v = i == 1 || i == 2 ? 1.0f : 0.0f;
        v[i].colour = colour;
    }
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    return b.primitive;
}

} // namespace

// The stand-in colour (R 16, G 24, B 40 packed at alpha 128) shows doubled by stage 0 as
// (32, 48, 80); the card's vertex colour 0x80 shows each texel x 256/255.
void GameRenderStandIn::Update()
{
    const std::uint64_t now = GameMain::Get().clocks[CLOCK_RENDER].current;
    for (int i = 0; i < kComponents; ++i)
        if (m_started[i])
            m_components[i]->Update(nullptr, &now);
    if (!Scene::Begin())
        return;
    const host::GfxPresentParams& pp = PCScreen::PresentParams();
    const int width = static_cast<int>(pp.backBufferWidth);
    const int height = static_cast<int>(pp.backBufferHeight);
    const int region =
        RenderRegionManager::CreateRegion("fullscreen", 0, 0, width, height, 0x16, 0, 48, 0, 0);
    if (region >= 0)
        RenderRegionManager::SetActiveRenderRegion(region);
    constexpr std::uint32_t kBackgroundPacked = 0x80281810u;
    Scene::AddDrawRecordColour(m_background,
                               ScreenQuad(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                                          kEnginePosition | kEngineTexCoords, 0),
                               Scene::IdentityMatrix(), kBackgroundPacked, kRecordScreenSpace);
    Scene::AddDrawRecordScreen(m_cardMaterial,
                               ScreenQuad(15.5f, 15.5f, 143.5f, 143.5f,
                                          kEnginePosition | kEngineColour | kEngineTexCoords, 0xFF808080u),
                               0);
    // The components draw over the card, in the back buffer as a 512 x 512 space, not cleared.
    const int overlay = RenderRegionManager::CreateRegion(
        "overlay", 0, 0, width, height, kRegionBackBuffer | kRegionExplicitSpace, 0, 48, 512, 512);
    if (overlay >= 0)
    {
        RenderRegionManager::SetActiveRenderRegion(overlay);
        RenderView view;
        for (int i = 0; i < kComponents; ++i)
            if (m_started[i])
                m_components[i]->Render(&view, &now);
    }
    Scene::End();
}

void RenderBridgeStandIn::Init(std::int32_t, char**)
{
    m_clock = BridgeClock{};
    for (int i = 0; i < m_count; ++i)
    {
        m_components[i]->SetClock(&m_clock);
        m_components[i]->Init();
    }
}

void RenderBridgeStandIn::Shutdown()
{
    for (int i = 0; i < m_count; ++i)
    {
        m_components[i]->Shutdown();
        m_components[i]->SetClock(nullptr);
    }
}

void RenderBridgeStandIn::Start()
{
    Router::Subscribe<GameTickEvent>(this, &RenderBridgeStandIn::OnGameTick);
    Router::Subscribe<RenderTickEvent>(this, &RenderBridgeStandIn::OnRenderTick);
    for (int i = 0; i < m_count; ++i)
        m_components[i]->Subscribe();
}

void RenderBridgeStandIn::Stop()
{
    for (int i = 0; i < m_count; ++i)
        m_components[i]->Unsubscribe();
    Router::Unsubscribe<GameTickEvent>(this, &RenderBridgeStandIn::OnGameTick);
    Router::Unsubscribe<RenderTickEvent>(this, &RenderBridgeStandIn::OnRenderTick);
}

void RenderBridgeStandIn::Update()
{
    for (int i = 0; i < m_count; ++i)
        m_components[i]->Sync();
}

bool RenderBridgeStandIn::AddComponent(BridgeComponent* component)
{
    for (int i = 0; i < m_count; ++i)
        if (m_components[i] == component)
            return true;
    if (!component || m_count >= kMaxComponents)
        return false;
    m_components[m_count++] = component;
    return true;
}

void RenderBridgeStandIn::Reset()
{
    m_clock = BridgeClock{};
    for (BridgeComponent*& c : m_components)
        c = nullptr;
    m_count = 0;
}

void RenderBridgeStandIn::OnGameTick(GameTickEvent* event)
{
    m_clock.snapshotMs = event->current;
}

void RenderBridgeStandIn::OnRenderTick(RenderTickEvent* event)
{
    m_clock.renderMs = event->current;
}

namespace StandIns
{
DepthOfFieldStandIn& DepthOfField()
{
    return g_dof;
}
GameRenderStandIn& GameRender()
{
    return g_render;
}
RenderBridgeStandIn& RenderBridge()
{
    return g_bridge;
}

void Reset()
{
    g_dof = DepthOfFieldStandIn{};
    MatchCommands::Reset();
}
} // namespace StandIns

namespace MatchCommands
{
void TwoGlintet(std::uintptr_t, int count, CLIValue* values)
{
    if (count != 2 || values[0].tag != CLI_TAG_FLOAT || values[1].tag != CLI_TAG_FLOAT)
        return;
    g_scores[0] = values[0].f;
    g_scores[1] = values[1].f;
}
// The seeker-game-over event arrives with the match; nothing to raise yet.
void GlintetGameOver(std::uintptr_t, int, CLIValue*) {}
// No spline list exists yet.
void SetSpline(std::uintptr_t, int, CLIValue*) {}
void RevertSpline(std::uintptr_t, int, CLIValue*) {}
void UseSingleSpline(std::uintptr_t, int count, CLIValue* values)
{
    if (count == 1 && values[0].tag == CLI_TAG_BOOL)
        g_singleSpline = values[0].b != 0;
}
float Score(int team)
{
    return team == 0 || team == 1 ? g_scores[team] : 0.0f;
}
bool SingleSpline()
{
    return g_singleSpline;
}
void Reset()
{
    g_scores[0] = g_scores[1] = 0.0f;
    g_singleSpline = false;
}
} // namespace MatchCommands
