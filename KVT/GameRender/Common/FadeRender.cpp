#include "GameRender/Common/FadeRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Common/Colour.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/RenderMath.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <initializer_list>

namespace
{

constexpr float kImmediateRate = 10000000.0f;

std::int16_t RegisterUntextured(int layer)
{
    const std::int16_t m = EngineMaterialManager::Register_Material(
        EngineTextureManager::NoTexture(), layer, 0, "GameRender\\Common\\FadeRender", __LINE__);
    // The manager's defaults otherwise: its blend mode 2 lets the quad's alpha show.
    EngineMaterialManager::Set_UseTexture(m, false);
    return m;
}

} // namespace

FadeRender& FadeRender::Get()
{
    static FadeRender instance;
    return instance;
}

void FadeRender::Init(IMemory* heap)
{
    m_heap = heap;
    m_state = State{};
}

void FadeRender::Subscribe()
{
    m_playMaterial = RegisterUntextured(kPlayLayer);
    m_pauseMaterial = RegisterUntextured(kPauseLayer);
    Router::Subscribe<FadeEvent>(this, &FadeRender::OnFade);
    // The render library cannot ask the scheduler, so it keeps the pause byte it raises.
    Router::Subscribe<PauseEvent>(this, &FadeRender::OnPause);
}

void FadeRender::Unsubscribe()
{
    for (std::int16_t* m : {&m_playMaterial, &m_pauseMaterial})
        if (*m != -1)
            EngineMaterialManager::UnRegister_Material(m);
    m_playMaterial = m_pauseMaterial = -1;
    Router::UnsubscribeObjectFromAll(this);
}

void FadeRender::OnFade(FadeEvent* event)
{
    if (event->duration >= 0.01f)
        m_state.rate = event->direction == 1 ? -1.0f / event->duration : 1.0f / event->duration;
    else
        m_state.rate = event->direction == 1 ? -kImmediateRate : kImmediateRate;
    if (event->restart)
        m_state.level = 0.0f;
}

void FadeRender::OnPause(PauseEvent* event)
{
    m_state.paused = event->paused;
}

void FadeRender::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    const std::uint64_t now = timeMs ? *timeMs : 0;
    // The first update only starts the clock: with no earlier update there is no step to take,
    // and a step from time 0 would finish a fade asked for before it (the loading screen keeps
    // every update from running until the front end takes it down and asks for its fade).
    if (!m_state.clockStarted)
    {
        m_state.clockStarted = 1;
        m_state.lastTime = now;
        return;
    }
    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                 static_cast<std::uint32_t>(m_state.lastTime));
    float step = static_cast<float>(delta) * 0.001f;
    // A step that is not positive (a frame at the same time included) would freeze the fade:
    // a zero last step makes every later ratio infinite or NaN.
    if (!(step > 0.0f))
        step = 0.0001f;
    if (step / m_state.lastStep >= 5.0f)
        step = m_state.lastStep * 1.1f;
    m_state.level += step * m_state.rate;
    if (m_state.level < 0.0f)
    {
        m_state.level = 0.0f;
        m_state.rate = 0.0f;
    }
    else if (m_state.level > 1.0f)
    {
        m_state.level = 1.0f;
        m_state.rate = 0.0f;
    }
    m_state.lastTime = now;
    m_state.lastStep = step;
}

void FadeRender::Render(RenderView* view, const std::uint64_t*)
{
    if (m_state.level >= 1.0f)
        return;
    std::uint8_t suppress = 0;
    if (GameRender::Get().DataStoreByte(kSuppressField, suppress) && suppress != 0)
        return;
    const std::int16_t material = m_state.paused ? m_pauseMaterial : m_playMaterial;
    const RenderRegion* region = RenderRegionManager::Region(view ? view->region : -1);
    if (!region)
        return;
    const float w = static_cast<float>(region->targetWidth);
    const float h = static_cast<float>(region->targetHeight);
    // Alpha 2 (1 - level): opaque at level 0.5 and below, clear at 1.
    const std::uint32_t colour = PackColour(0.0f, 0.0f, 0.0f, 2.0f * (1.0f - m_state.level));
    EngineVertex v[4] = {};
    const float xs[4] = {0.0f, w, w, 0.0f};
    const float ys[4] = {h, h, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = -1.0f;
        SetVertexColour(&v[i], colour);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEngineColour);
    Scene::DrawQuadCorners(v[0], b, v[1], v[2], v[3]);
    Scene::CommitVertices();
    if (b.primitive)
        Scene::AddDrawRecordScreen(material, b.primitive, kRecordFlags);
}

VolFogRender& VolFogRender::Get()
{
    static VolFogRender instance;
    return instance;
}

void VolFogRender::Init(IMemory* heap)
{
    m_heap = heap;
    m_enable = 0;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("VolFog", 0, nullptr);
    CLINode* enable = r.AddVariable(root, "Enable", &m_enable, CLIVarInt);
    r.AddArgument(enable, "Value", CLI_PARAM_INT, true);
}
