/*
 * Draws the hoops from a table of records that events fill in, one record per hoop. Init hides
 * every record, so a hoop appears only once an event makes it visible. Subscribe takes the
 * materials, resets the hoop states, joins the event channels and requests the model; Unsubscribe
 * leaves the channels and gives the materials back. Render does nothing until the model is loaded,
 * then builds a world matrix for each visible record and draws it either in a flat colour or lit
 * by the stadium lights.
 */
#include "GameRender/Common/HoopRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Common/Quat.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/StadiumLights.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

#include <cmath>

namespace
{

constexpr const char* kMaterialNames[3] = {"hoop_normal", "hoop_target", "hoop_goal"};
constexpr float kGlowDefaults[3] = {4.5f, 9.0f, 12.0f};
constexpr std::uint32_t kWhite = 0x80808080u;
char g_emptyContext[1] = {0};

// Skips an event type whose channel is not set up. UnsubscribeIf makes the same test, so the two
// can be called in pairs regardless of which channels exist.
template <class E, class T, class A> void SubscribeIf(T* object, void (T::*handler)(A*))
{
    if (EventType<E>::channel)
        Router::Subscribe<E>(object, handler);
}

template <class E, class T, class A> void UnsubscribeIf(T* object, void (T::*handler)(A*))
{
    if (EventType<E>::channel)
        Router::Unsubscribe<E>(object, handler);
}

// Takes the vector by value, so normalising in place leaves the caller's camera vectors untouched.
Vec3 Normalised(Vec3 v)
{
    return Vec3_NormaliseInPlace(v);
}

} // namespace

HoopRender& HoopRender::Get()
{
    static HoopRender hoops;
    return hoops;
}

void HoopRender::Init(IMemory* heap)
{
    m_heap = heap;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* glow = r.AddNode(r.AddRoot("HoopRender", 0, nullptr), "Glow", 0, nullptr);
    const char* names[3] = {"Normal", "Target", "Goal"};
    // The console variables point straight at m_glow, which stays valid because the object is a
    // static. A value typed there lasts until the next Subscribe restores the defaults.
    for (int i = 0; i < 3; ++i)
        r.AddArgument(r.AddVariable(glow, names[i], &m_glow[i], CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
    for (HoopStateEvent& h : m_records)
        h.visible = 0;
}

void HoopRender::Shutdown()
{
    m_model.Unload();
    ModelRender::ReleaseRequest(&m_model);
}

void HoopRender::Subscribe()
{
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ResourceManager::SetCategory("fx");
    for (int i = 0; i < 3; ++i)
    {
        // Releasing the old handle first keeps a repeated Subscribe from piling up references. The
        // "fx" category must be current here, as the names are given without one.
        GroperDirector::Release(m_materials[i]);
        m_materials[i] = GroperDirector::Acquire(0, kMaterialNames[i], 30);
        m_glow[i] = kGlowDefaults[i];
    }
    for (std::uint8_t& s : m_states)
        s = kNormal;
    SubscribeIf<PlayResumeEvent>(this, &HoopRender::OnPlayResume);
    SubscribeIf<HoopRenderStateEvent>(this, &HoopRender::OnRenderState);
    SubscribeIf<HoopEvent>(this, &HoopRender::OnPlacement);
    SubscribeIf<AttackingTeamEvent>(this, &HoopRender::OnTargetHoop);
    SubscribeIf<GoalEvent>(this, &HoopRender::OnGoal);
    ResourceManager::SetCategory("stadium");
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ModelRender::LoadModel(18, "singlehoop", &m_model, "stadium", -1);
}

void HoopRender::Unsubscribe()
{
    UnsubscribeIf<PlayResumeEvent>(this, &HoopRender::OnPlayResume);
    UnsubscribeIf<HoopRenderStateEvent>(this, &HoopRender::OnRenderState);
    UnsubscribeIf<HoopEvent>(this, &HoopRender::OnPlacement);
    UnsubscribeIf<AttackingTeamEvent>(this, &HoopRender::OnTargetHoop);
    UnsubscribeIf<GoalEvent>(this, &HoopRender::OnGoal);
    // The handles taken at Subscribe go back, so restarts keep the counts even.
    for (std::uint16_t& m : m_materials)
    {
        GroperDirector::Release(m);
        m = 0;
    }
}

void HoopRender::OnRenderState(HoopRenderStateEvent* e)
{
    // Replaces the whole record, including the size and faceCamera fields that OnPlacement leaves
    // as they were.
    if (e->hoopIndex < kHoops)
        m_records[e->hoopIndex] = *e;
}

void HoopRender::OnPlacement(HoopEvent* e)
{
    if (e->index >= kHoops)
        return;
    HoopStateEvent& h = m_records[e->index];
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = e->transform[r][c];
    // Keeps just the rotation and the translation row; the drawn scale comes from the record's
    // size, not from this matrix.
    h.orientation = Matrix44_ToQuat(m);
    h.position = Vec4{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    h.colour = kWhite;
    h.hoopIndex = e->index;
    h.valueC = 0;
    h.visible = e->active;
    h.unlit = 0;
}

// A negative value withdraws the target mark and leaves goal hoops alone. Any other value in range
// marks that hoop, even one in the goal state.
void HoopRender::OnTargetHoop(AttackingTeamEvent* e)
{
    if (e->value < 0)
    {
        for (std::uint8_t& s : m_states)
            s = s == kTarget ? static_cast<std::uint8_t>(kNormal) : s;
        return;
    }
    if (e->value < kHoops)
        m_states[e->value] = kTarget;
}

void HoopRender::OnGoal(GoalEvent* e)
{
    if (e->hoop >= 0 && e->hoop < kHoops)
        m_states[e->hoop] = kGoal;
}

void HoopRender::OnPlayResume(PlayResumeEvent*)
{
    for (std::uint8_t& s : m_states)
        s = kNormal;
}

void HoopRender::Render(RenderView* view, const std::uint64_t*)
{
    if (!m_model.Loaded())
        return;
    const RenderCamera& camera = view->camera;
    for (const HoopStateEvent& h : m_records)
    {
        if (!h.visible)
            continue;
        Matrix44 r;
        if (!h.faceCamera)
            Quat_ToMatrix44(r, h.orientation);
        else
        {
            // The hoop's local x along the view, its y-z plane facing the camera.
            const Vec3 f = Normalised(camera.forward);
            const Vec3 u = Normalised(camera.up);
            Vec3 c, side;
            Vec3_Cross(c, u, f);
            Vec3_Cross(side, c, f);
            const Vec3 rows[3] = {f, Normalised(side), Normalised(c)};
            r = Matrix44_Identity();
            for (int i = 0; i < 3; ++i)
            {
                r.m[i][0] = rows[i].x;
                r.m[i][1] = rows[i].y;
                r.m[i][2] = rows[i].z;
            }
        }
        Matrix44 world = r;
        // Scales only the 3x3 part, before the position is written, so the size does not move the
        // hoop.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                world.m[i][j] *= h.size;
        world.m[3][0] = h.position.x;
        world.m[3][1] = h.position.y;
        world.m[3][2] = h.position.z;
        world.m[3][3] = 1.0f;
        Matrix44 modelView;
        Matrix44_Multiply(world, view->view, modelView);
        if (h.unlit)
        {
            ModelRender::DrawModelColoured(m_model, modelView, world, camera, h.colour, 0);
            continue;
        }
        AABox bounds = ModelRender::GetBounds(m_model);
        // Lights are chosen for a box as tall as it is deep, measured down from the top of the
        // model. With a top at y = 10 and z from -1 to 1, the bottom is moved to y = 8.
        bounds.min.y = bounds.max.y - (bounds.max.z - bounds.min.z);
        LightSet lights{};
        StadiumLights::SetLightsForDraw(world, bounds, StadiumLights::Get(), lights);
        ModelRender::DrawModelLit(m_model, modelView, world, camera, lights, 0);
    }
}
