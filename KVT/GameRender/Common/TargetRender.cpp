/*
 * Draws up to two targets from the latest event record of each, as flat textured quads placed by
 * the record's position and orientation. OnState stores the records, OnCutScene switches all
 * drawing off and on, and Render turns each record into a shock wave, a state ring and a timer
 * ring through Quad. Subscribe acquires the materials that Render uses and Unsubscribe releases
 * them. Update keeps the frame time, which OnState uses to stamp changes.
 */
#include "GameRender/Common/TargetRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Common/Colour.h"
#include "Common/Quat.h"
#include "Common/RenderMath.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/RenderMath.h"
#include "GameRender/Common/SphereMesh.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

#include <bit>
#include <cstdio>

namespace
{

// Indexed by the record's state, in the same order as kStateNames and m_sizes, so the three must
// change together. States 0 and 4 use the same material name.
constexpr const char* kStateMaterials[TargetRender::kStates] = {
    "FX_target_normal", "FX_target_success", "FX_target_lockedon", "FX_target_failed", "FX_target_normal"};
constexpr const char* kStateNames[TargetRender::kStates] = {"Normal", "Success", "LockedOn", "Failure",
                                                            "GoalTravel"};
// The progress value at which the shock wave reaches full size.
constexpr float kShockDuration = 2.0f;
constexpr std::uint32_t kRecordFlags = 0x1FC20;
constexpr std::uint32_t kWhite = 0x80808080u;
char g_emptyContext[1] = {0};

} // namespace

TargetRender& TargetRender::Get()
{
    static TargetRender targets;
    return targets;
}

void TargetRender::Init(IMemory* heap)
{
    m_heap = heap;
    m_hidden = false;
}

void TargetRender::ReleaseMaterials()
{
    // Handles are zeroed once released, so a second call cannot give the same reference back
    // twice.
    for (std::uint16_t& m : m_materials)
        GroperDirector::Release(m), m = 0;
    GroperDirector::Release(m_expander);
    GroperDirector::Release(m_timer);
    m_expander = m_timer = 0;
}

void TargetRender::Subscribe()
{
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ResourceManager::SetCategory("fx");
    for (Slot& s : m_slots)
        s = Slot{};
    // A repeated Subscribe would otherwise overwrite handles that still hold references.
    ReleaseMaterials();
    for (int i = 0; i < kStates; ++i)
    {
        m_sizes[i][0] = m_sizes[i][1] = 1.5f;
        m_materials[i] = GroperDirector::Acquire(0, kStateMaterials[i], 30);
    }
    m_expander = GroperDirector::Acquire(0, "FX_target_expander", 30);
    m_timer = GroperDirector::Acquire(0, "FX_target_timer", 29);
    m_timerSize[0] = 1.5f;
    m_timerSize[1] = 4.0f;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("TargetRender", 0, nullptr);
    const auto floatVar = [&](const char* name, float* storage)
    { r.AddArgument(r.AddVariable(root, name, storage, CLIVarFloat), "Value", CLI_PARAM_FLOAT, true); };
    char name[64];
    for (int i = 0; i < kStates; ++i)
    {
        std::snprintf(name, sizeof name, "%sSizeMin", kStateNames[i]);
        floatVar(name, &m_sizes[i][0]);
        std::snprintf(name, sizeof name, "%sSizeMax", kStateNames[i]);
        floatVar(name, &m_sizes[i][1]);
    }
    floatVar("TimerSizeMin", &m_timerSize[0]);
    floatVar("TimerSizeMax", &m_timerSize[1]);
    floatVar("ShockWaveSizeMin", &m_shockSize[0]);
    floatVar("ShockWaveSizeMax", &m_shockSize[1]);
    // The subscription is made only when the event type has a channel; Unsubscribe makes the same
    // test.
    if (EventType<TargetRenderStateEvent>::channel)
        Router::Subscribe<TargetRenderStateEvent>(this, &TargetRender::OnState);
    if (EventType<CutSceneEvent>::channel)
        Router::Subscribe<CutSceneEvent>(this, &TargetRender::OnCutScene);
}

void TargetRender::Unsubscribe()
{
    if (EventType<TargetRenderStateEvent>::channel)
        Router::Unsubscribe<TargetRenderStateEvent>(this, &TargetRender::OnState);
    if (EventType<CutSceneEvent>::channel)
        Router::Unsubscribe<CutSceneEvent>(this, &TargetRender::OnCutScene);
    ReleaseMaterials();
}

void TargetRender::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    m_frame = *timeMs;
}

void TargetRender::OnState(TargetRenderStateEvent* e)
{
    if (e->targetIndex >= kTargets)
        return;
    Slot& s = m_slots[e->targetIndex];
    // The stamp moves only on the first record or when the active flag or state differs; a new
    // position or progress alone leaves it. The comparison must come before the record is
    // overwritten.
    if (!s.has || s.record.active != e->active || s.record.state != e->state)
        s.changed = m_frame;
    s.record = *e;
    s.has = true;
}

void TargetRender::OnCutScene(CutSceneEvent* e)
{
    // Other state values leave the flag as it is.
    if (e->state == 0)
        m_hidden = true;
    else if (e->state == 1)
        m_hidden = false;
}

// Builds a square of side 2s in the xy plane of m, centred on its origin, and queues it under the
// material. The corners are transformed here, so the vertices and the bounds are already in world
// space.
void TargetRender::Quad(const RenderView& view, const Matrix44& m, float s, std::uint16_t material,
                        std::uint32_t colour)
{
    const float xs[4] = {-s, s, s, -s};
    const float ys[4] = {-s, -s, s, s};
    const std::uint32_t us[4] = {0, 4096, 4096, 0};
    const std::uint32_t vs[4] = {0, 0, 4096, 4096};
    EngineVertex v[4] = {};
    AABox bounds;
    AABox_Reset(bounds);
    const std::uint32_t device = ConvertColourToArgb(colour);
    for (int k = 0; k < 4; ++k)
    {
        const Vec4 p = Matrix44_TransformPoint(m, xs[k], ys[k], 0.0f);
        v[k].x = p.x;
        v[k].y = p.y;
        v[k].z = p.z;
        v[k].colour = device;
        SetPackedTexCoords(v[k], us[k], vs[k]);
        AABB_AddPoint(bounds, p);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kImmediateFormat);
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    // No primitive was built, so there is nothing to queue.
    if (!b.primitive)
        return;
    // The mask starts with every clip bit set and BoxClipCodes updates it from the bounds; the
    // quad is queued only if no bit remains.
    std::uint32_t mask = kClipAll;
    BoxClipCodes(CurrentViewProjection(), bounds, mask);
    if (mask == 0)
        GropersComponent::Get().DrawMesh(material, b.primitive, view.frameView, nullptr, kRecordFlags);
}

void TargetRender::Render(RenderView* view, const std::uint64_t*)
{
    if (m_hidden || !view->frameView)
        return;
    for (const Slot& slot : m_slots)
    {
        if (!slot.has)
            continue;
        const TargetRenderStateEvent& r = slot.record;
        // Both parameters carry raw float bits, so they are reinterpreted; a numeric conversion
        // would give a wrong value.
        const float timer = std::bit_cast<float>(r.parameterA);
        const float progress = std::bit_cast<float>(r.parameterB);
        Matrix44 m;
        Quat_ToMatrix44(m, r.orientation);
        m.m[3][0] = r.position.x;
        m.m[3][1] = r.position.y;
        m.m[3][2] = r.position.z;
        // This comes before the active test, so a target that is no longer active can still show
        // its shock wave.
        if (progress > 0.001f)
        {
            const float u = progress / kShockDuration;
            // Beyond full progress the wave disappears instead of staying at its largest. With the
            // default sizes, progress 1 gives u 0.5, a half size of 0.1 + 14.9 * 0.5 = 7.55 and an
            // alpha of 0.5.
            if (u >= 0.0f && u <= 1.0f)
            {
                std::uint32_t colour = kWhite;
                Colour_SetAlphaFromFloat(&colour, u);
                Quad(*view, m, m_shockSize[0] + (m_shockSize[1] - m_shockSize[0]) * u, m_expander, colour);
            }
        }
        if (!r.active)
            continue;
        // A state outside the table is drawn as state 0, which keeps the array indices in range.
        const std::uint32_t state = r.state < kStates ? r.state : 0;
        if (state == 4)
        {
            // Goal travel turns about z only, whatever the orientation.
            const float sign = r.index == 0 ? 1.0f : -1.0f;
            // A quarter turn: for index 0 the x axis goes to +y and the y axis to -x, and for
            // other indices the other way. Only the 3x3 part is replaced, so the position in row 3
            // stays.
            const float rows[3][3] = {{0, sign, 0}, {-sign, 0, 0}, {0, 0, 1}};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m.m[i][j] = rows[i][j];
        }
        const float* size = m_sizes[state];
        // Progress is not clamped here, so values above 1 go past the maximum size. The two
        // default sizes are equal, so the ring keeps a half size of 1.5 until the console changes
        // one.
        Quad(*view, m, size[0] + (size[1] - size[0]) * progress, m_materials[state], kWhite);
        // The timer fraction runs backwards: with the default sizes, 1 gives 1.5, 0.25 gives 1.5 +
        // 2.5 * 0.75 = 3.375, and 0 gives 4.
        Quad(*view, m, m_timerSize[0] + (m_timerSize[1] - m_timerSize[0]) * (1.0f - timer), m_timer, kWhite);
    }
}
