/*
 * Plays a timed effect of three layers at one of six hoop transforms. Placement events fill the
 * transforms, and a goal event picks the hoop and stamps the start with the frame time kept by the
 * last Update. Render turns the elapsed time into an alpha and a size per layer through Evaluate,
 * then adds draw records for the layers that are visible. Init sets the defaults, Subscribe takes
 * the textures, materials, commands, script and events, and Unsubscribe gives back all of these
 * but the commands.
 */
#include "GameRender/Common/GoalRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Common/Colour.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/SphereMesh.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cmath>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\GoalRender";
// Textures, layer names, materials and layer records share one index, so the order here must stay
// ring, flare, sphere.
constexpr const char* kTextures[3] = {"GOAL_RING", "GOAL_FLARE", "GOAL_PLASMA"};
constexpr const char* kLayerNames[3] = {"ring", "flare", "sphere"};
constexpr std::uint32_t kRecordFlags = 0x1FC20;
char g_emptyContext[1] = {0};

} // namespace

GoalRender& GoalRender::Get()
{
    static GoalRender goal;
    return goal;
}

// Restores the tunable defaults and leaves materials and subscriptions alone. Until a placement
// event arrives, a hoop's transform is the identity, so its effect would play at the origin.
void GoalRender::Init(IMemory* heap)
{
    m_heap = heap;
    m_size = 1.0f;
    m_duration = 4.0f;
    m_debug = 0;
    m_rotSpeed = 2.0f;
    for (int i = 0; i < kLayers; ++i)
    {
        m_layers[i] = Layer{};
        // Render chooses between quad and sphere by kind, which equals the layer index.
        m_layers[i].kind = static_cast<std::uint32_t>(i);
    }
    for (Matrix44& m : m_hoops)
        m = Matrix44_Identity();
    m_active = false;
    m_current = 0;
}

void GoalRender::Subscribe()
{
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ResourceManager::SetCategory("fx");
    ReleaseMaterials();
    for (int i = 0; i < kLayers; ++i)
    {
        m_textures[i] = EngineTextureManager::Register_Texture(kTextures[i], 0xC0000);
        m_materials[i] = EngineMaterialManager::Register_Material(m_textures[i], 28, 0, kSource, __LINE__);
        if (EngineMaterial* m = EngineMaterialManager::Get(m_materials[i]))
            m->word4 &= ~4u;
    }
    EngineMaterialManager::Set_TextureWrap(m_materials[2], 3);
    m_active = false;
    // The commands come before the script request, so the names the script tunes exist whenever it
    // runs.
    RegisterCommands();
    ResourceManager::SubmitRequest(&m_script, "fx", "goalfx.cli");
    // An event type without a channel is skipped; Unsubscribe makes the same test.
    if (EventType<PlayResumeEvent>::channel)
        Router::Subscribe<PlayResumeEvent>(this, &GoalRender::OnPlayResume);
    if (EventType<HoopEvent>::channel)
        Router::Subscribe<HoopEvent>(this, &GoalRender::OnPlacement);
    if (EventType<GoalHoopEvent>::channel)
        Router::Subscribe<GoalHoopEvent>(this, &GoalRender::OnGoalHoop);
}

void GoalRender::Unsubscribe()
{
    if (EventType<PlayResumeEvent>::channel)
        Router::Unsubscribe<PlayResumeEvent>(this, &GoalRender::OnPlayResume);
    if (EventType<HoopEvent>::channel)
        Router::Unsubscribe<HoopEvent>(this, &GoalRender::OnPlacement);
    if (EventType<GoalHoopEvent>::channel)
        Router::Unsubscribe<GoalHoopEvent>(this, &GoalRender::OnGoalHoop);
    ReleaseMaterials();
    if (m_script.submitted)
    {
        ResourceManager::ReleaseFile(&m_script);
        // Clearing the flag keeps a second Unsubscribe from releasing the script again.
        m_script.submitted = 0;
    }
}

// What Subscribe registered goes back, so a restart holds one reference of each.
void GoalRender::ReleaseMaterials()
{
    for (int i = 0; i < kLayers; ++i)
    {
        // The material goes back before the texture it was registered with. The values -1 and null
        // mean nothing is held, so a repeated call skips the layer.
        if (m_materials[i] != -1)
            EngineMaterialManager::UnRegister_Material(&m_materials[i]);
        if (m_textures[i])
            EngineTextureManager::UnRegister_Texture(&m_textures[i]);
        m_materials[i] = -1;
        m_textures[i] = nullptr;
    }
}

void GoalRender::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("GoalRender", 0, nullptr);
    const auto floatVar = [&](CLINode* parent, const char* name, float* storage)
    { r.AddArgument(r.AddVariable(parent, name, storage, CLIVarFloat), "Value", CLI_PARAM_FLOAT, true); };
    floatVar(root, "Size", &m_size);
    floatVar(root, "Duration", &m_duration);
    r.AddArgument(r.AddVariable(root, "DebugEnable", &m_debug, CLIVarBool), "Value", CLI_PARAM_BOOL, true);
    floatVar(root, "RotSpeed", &m_rotSpeed);
    for (int i = 0; i < kLayers; ++i)
    {
        // The registry is given addresses inside m_layers. Init assigns the records in place, so
        // those addresses stay valid across a restart.
        Layer& l = m_layers[i];
        CLINode* node = r.AddNode(root, kLayerNames[i], 0, nullptr);
        floatVar(node, "StartTime", &l.start);
        floatVar(node, "MidTime", &l.mid);
        floatVar(node, "EndTime", &l.end);
        floatVar(node, "FadeInTime", &l.fadeIn);
        floatVar(node, "FadeOutTime", &l.fadeOut);
        floatVar(node, "SizeStart", &l.sizeStart);
        floatVar(node, "SizeMid", &l.sizeMid);
        floatVar(node, "SizeEnd", &l.sizeEnd);
    }
}

void GoalRender::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    m_frame = *timeMs;
}

void GoalRender::OnGoalHoop(GoalHoopEvent* e)
{
    // The range test keeps m_current a valid index for Render. A goal during a running effect
    // restarts it at the new hoop.
    if (e->hoop < 0 || e->hoop >= kHoops)
        return;
    m_start = m_frame;
    m_current = e->hoop;
    m_active = true;
}

// Render reads the matrix again for each draw, so a new placement also moves an effect that is
// already playing.
void GoalRender::OnPlacement(HoopEvent* e)
{
    if (e->index >= kHoops)
        return;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_hoops[e->index].m[r][c] = e->transform[r][c];
}

void GoalRender::OnPlayResume(PlayResumeEvent*)
{
    m_active = false;
}

// Fade and mid times are fractions of the layer's window, not times of their own. With the
// defaults 0.1 to 0.7, t = 0.16 gives u = 0.1, and a fadeIn of 0.2 makes alpha 0.5.
bool GoalRender::Evaluate(const Layer& l, float t, float& alpha, float& size) const
{
    // A zero divisor gives that step its end value: an empty window draws nothing, a fade of no
    // length leaves the alpha at 1, a size phase of no length ends at its last size.
    const float window = l.end - l.start;
    if (!(window != 0.0f))
        return false;
    const float u = (t - l.start) / window;
    // The negated form also rejects a NaN, for which both comparisons are false.
    if (!(u >= 0.0f && u <= 1.0f))
        return false;
    // A fadeIn of 0 never divides, because u is at least 0 here. At u = 0.9 with fadeOut 0.8,
    // alpha has fallen to 0.5.
    if (u < l.fadeIn)
        alpha = u / l.fadeIn;
    else if (u < l.fadeOut || l.fadeOut == 1.0f)
        alpha = 1.0f;
    else
        alpha = 1.0f - (u - l.fadeOut) / (1.0f - l.fadeOut);
    if (u < l.mid)
        size = l.sizeStart + (l.sizeMid - l.sizeStart) * u / l.mid;
    else if (l.mid == 1.0f)
        size = l.sizeEnd;
    else
        size = l.sizeMid + (l.sizeEnd - l.sizeMid) * (u - l.mid) / (1.0f - l.mid);
    size *= m_size;
    // A NaN differs from itself, so a layer with a broken alpha or size is dropped.
    return alpha == alpha && size == size;
}

void GoalRender::Render(RenderView* view, const std::uint64_t*)
{
    const Matrix44& m = m_hoops[m_current];
    float t = 0.0f;
    bool active = m_active;
    // Outside debug mode t is in seconds since the goal. The subtraction uses the low 32 bits, so
    // it stays right when they wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, or 0.032.
    if (m_debug)
    {
        // Debug mode loops without a goal, with t as a fraction of the duration. At the default 4,
        // the loop lasts 5 seconds and t runs from 0 to just under 1.25; 2 seconds in, it is 0.5.
        t = static_cast<float>(std::fmod(static_cast<double>(m_frame) * 0.001, m_duration + 1.0)) /
            m_duration;
        active = true;
    }
    else
        t = static_cast<float>(static_cast<std::uint32_t>(m_frame) - static_cast<std::uint32_t>(m_start)) *
            0.001f;
    if (!active || !view->frameView)
        return;
    for (int i = 0; i < kLayers; ++i)
    {
        const Layer& l = m_layers[i];
        float alpha = 0.0f, s = 0.0f;
        // m_active stays set after the last window closes; this test is what ends the drawing.
        if (!Evaluate(l, t, alpha, s))
            continue;
        const std::uint32_t colour = PackColour(1.0f, 1.0f, 1.0f, alpha);
        if (l.kind == 2)
        {
            SphereMeshParams p;
            p.radiusY = p.radiusH = s;
            p.colour = colour;
            p.bands = 16;
            Primitive* sphere = BuildSphereMesh(p);
            if (!sphere)
                continue;
            Matrix44 spin;
            // Only the hoop's position is copied in, so the sphere spins about the y axis whatever
            // way the hoop is turned.
            Matrix44_SetRotationY(spin, -t * m_rotSpeed);
            spin.m[3][0] = m.m[3][0];
            spin.m[3][1] = m.m[3][1];
            spin.m[3][2] = m.m[3][2];
            Matrix44 placed;
            // The sphere's matrix includes the view because its mesh stays in local space. The
            // quads are moved by the hoop matrix here on the CPU, so they use the frame's view
            // matrix alone.
            Matrix44_Multiply(spin, view->view, placed);
            if (Matrix44* at = Scene::PushMatrix(placed))
                Scene::AddDrawRecord(m_materials[2], sphere, at, kRecordFlags);
            continue;
        }
        // The corners go round the square in order, with x at 0: (-s, -s), (s, -s), (s, s), (-s,
        // s). The texture coordinates below follow the same order.
        const float ys[4] = {-s, s, s, -s};
        const float zs[4] = {-s, -s, s, s};
        const std::uint32_t us[4] = {0, 4096, 4096, 0};
        const std::uint32_t vs[4] = {0, 0, 4096, 4096};
        EngineVertex v[4] = {};
        const std::uint32_t device = ConvertColourToArgb(colour);
        for (int k = 0; k < 4; ++k)
        {
            const Vec4 p = Matrix44_TransformPoint(m, 0.0f, ys[k], zs[k]);
            v[k].x = p.x;
            v[k].y = p.y;
            v[k].z = p.z;
            v[k].colour = device;
            SetPackedTexCoords(v[k], us[k], vs[k]);
        }
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kImmediateFormat);
        Scene::DrawQuad(v, b);
        Scene::CommitVertices();
        if (b.primitive)
            Scene::AddDrawRecord(m_materials[i], b.primitive, view->frameView, kRecordFlags);
    }
}
