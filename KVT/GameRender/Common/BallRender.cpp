/*
 * Draws the match's balls for a view from render states that arrive as events. Subscribe loads the
 * models and acquires a groper handle for each glow state, the handlers keep the latest ball
 * states and the seeker chase, and Render draws a lit model and a glow quad for the balls that are
 * visible. Ball states are kept as pointers to the events themselves, so an event must stay alive
 * until another replaces it or Unsubscribe clears the table. Unsubscribe gives back the models and
 * handles that Subscribe took.
 */
#include "GameRender/Common/BallRender.h"

#include "CLI/CLINode.h"
#include "CLI/CLIRegistry.h"
#include "Common/Colour.h"
#include "Common/Quat.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/RenderMath.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <cstring>

namespace
{

// Queues a mesh under a live groper handle; false (nothing queued) for any other.
bool QueueMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform, const Matrix44* world,
               std::uint32_t flags)
{
    if (!GroperDirector::Live(handle) || !primitive || !transform)
        return false;
    GropersComponent::Get().DrawMesh(handle, primitive, transform, world, flags);
    return true;
}

constexpr int kLayer = 30;
constexpr std::uint32_t kModelFlags = 15;
const char* const kModelNames[BallRender::kKinds] = {"lobbet", "ramball", "glintet"};
const char* const kRamballStates[2] = {"ramball_normal", "ramball_attacking"};
const char* const kLobbetStates[4] = {"lobbet_normal", "lobbet_thrown", "lobbet_caught", "lobbet_held"};
const char* const kGlintetStates[2] = {"glintet_normal", "glintet_caught"};

// The application's Game.SkipSeekerGame, found in the command tree; null when it is not there.
const std::int32_t* FindSkipSeekerGame()
{
    // The numbers are the lengths of the names without the terminator. Callers keep the pointer
    // and read through it each time, so a later change of the value is seen.
    const CLINode* game = CLINode::FindChild(CLIRegistry::Get().Root(), "Game", 4);
    const CLINode* skip = game ? CLINode::FindChild(game, "SkipSeekerGame", 14) : nullptr;
    return skip ? reinterpret_cast<const std::int32_t*>(skip->data) : nullptr;
}

void PutUv(EngineVertex& v, std::uint32_t u, std::uint32_t t)
{
    // Both coordinates share one 32-bit word, u in the low half and t in the high half: 4096 and
    // 4096 give 0x10001000. A u above 65535 would spill into t.
    const std::uint32_t word = u | t << 16;
    std::memcpy(&v.u, &word, 4);
}

} // namespace

BallRender& BallRender::Get()
{
    static BallRender instance;
    return instance;
}

void BallRender::Init(IMemory* heap)
{
    m_heap = heap;
    for (const BallRenderStateEvent*& s : m_states)
        s = nullptr;
}

void BallRender::Subscribe()
{
    // The category is given back as it was found (the pointer itself).
    const char* category = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("balls");
    EngineTextureManager::Set_Context("");
    for (int k = 0; k < kKinds; ++k)
        ModelRender::LoadModel(kModelFlags, kModelNames[k], &m_models[k], "balls", -1);
    ResourceManager::SetCategory("fx");
    EngineTextureManager::Set_Context("");
    // The two sizes are the quad's half-sizes at glow level 0 and 1. A handle's place in its table
    // follows the order of the names, and Render picks by that place.
    const auto acquire = [](Glow* glows, const char* const* names, int count, float a, float b)
    {
        for (int i = 0; i < count; ++i)
        {
            glows[i].sizeAtZero = a;
            glows[i].sizeAtOne = b;
            glows[i].handle = GroperDirector::Acquire(0, names[i], kLayer);
        }
    };
    acquire(m_ramball, kRamballStates, 2, 0.65f, 2.0f);
    acquire(m_lobbet, kLobbetStates, 4, 0.65f, 2.0f);
    acquire(m_glintet, kGlintetStates, 2, 0.2f, 0.2f);
    // A chase left from an earlier subscription must not show the glintet's glow again.
    m_chaseOn = false;
    m_skipSeekerGame = FindSkipSeekerGame();
    Router::Subscribe<BallRenderStateEvent>(this, &BallRender::OnBall);
    Router::Subscribe<SeekerChaseEvent>(this, &BallRender::OnChase);
    Router::Subscribe<PlayResetEvent>(this, &BallRender::OnPlayReset);
    ResourceManager::SetCategory(category);
}

void BallRender::Unsubscribe()
{
    // Done first, so no handler can put a state back into the table cleared below.
    Router::UnsubscribeObjectFromAll(this);
    // Given back here rather than held to the end of the run, so that a later Subscribe takes
    // them once again instead of twice.
    for (ModelInstance& m : m_models)
    {
        ModelRender::ReleaseRequest(&m);
        m.Unload();
    }
    for (Glow* table : {m_ramball, m_glintet})
        for (int i = 0; i < 2; ++i)
        {
            GroperDirector::Release(table[i].handle);
            table[i].handle = 0;
        }
    for (Glow& g : m_lobbet)
    {
        GroperDirector::Release(g.handle);
        g.handle = 0;
    }
    m_skipSeekerGame = nullptr;
    for (const BallRenderStateEvent*& s : m_states)
        s = nullptr;
}

void BallRender::OnBall(BallRenderStateEvent* event)
{
    // The index comes from the event and is checked because it addresses a fixed table; any other
    // ball is ignored.
    if (event->ballIndex >= 0 && event->ballIndex < kBalls)
        m_states[event->ballIndex] = event;
}

void BallRender::OnChase(SeekerChaseEvent* event)
{
    // Copied, unlike the ball states, so the chase outlives its event.
    m_chase = *event;
    m_chaseOn = true;
}

void BallRender::OnPlayReset(PlayResetEvent*)
{
    m_chaseOn = false;
}

bool BallRender::ChaseShown() const
{
    // When the setting was not found in the command tree, the chase counts as not skipped.
    const bool skip = m_skipSeekerGame && *m_skipSeekerGame != 0;
    return !skip && m_chaseOn && m_chase.phase >= 2 && m_chase.phase <= 4;
}

void BallRender::Update(RenderViewSet*, const std::uint64_t*)
{
    for (Glow& g : m_ramball)
    {
        // These repeat the values Subscribe gives, so a new ramball size set only there would last
        // until the first Update.
        g.sizeAtZero = 0.65f;
        g.sizeAtOne = 2.0f;
    }
}

void BallRender::Render(RenderView* view, const std::uint64_t*)
{
    // Cleared ahead of the null check, so a call without a view leaves an empty list. The list
    // covers one Render call, not a whole frame of several views.
    m_queuedCount = 0;
    if (!view)
        return;
    for (const BallRenderStateEvent* s : m_states)
    {
        // The kind indexes the model table below, so a state with a kind out of range is skipped
        // whole.
        if (!s || !s->visible || s->ballKind < 0 || s->ballKind >= kKinds)
            continue;
        Matrix44 world;
        Quat_ToMatrix44(world, s->orientation);
        Matrix44_SetTranslation(world, s->displayPosition.x, s->displayPosition.y, s->displayPosition.z);
        const int kind = s->ballKind;
        // The glow further down does not depend on this test: a ball whose model is still loading
        // already shows its glow.
        if (kind != 2 && m_models[kind].Loaded())
        {
            Matrix44 modelView;
            Matrix44_Multiply(world, view->view, modelView);
            LightSet lights;
            StadiumLights::Get().SetLightsForDraw(world, ModelRender::GetBounds(m_models[kind]), lights);
            ModelRender::DrawModelLit(m_models[kind], modelView, world, view->camera, lights, 0);
        }
        const float t = s->glowLevel;
        const std::uint32_t white = PackColour(1.0f, 1.0f, 1.0f, 1.0f);
        // Stays null for a glintet outside the chase, and then no quad is built.
        const Glow* glow = nullptr;
        const char* name = "";
        std::uint32_t colour = white;
        if (kind == 0)
        {
            const int state = s->held ? 3 : 0;
            glow = &m_lobbet[state];
            name = kLobbetStates[state];
            // The lobbet's glow goes from white at level 0 to red at level 1; the other kinds stay
            // white.
            colour = LerpColour(white, PackColour(1.0f, 0.0f, 0.0f, 1.0f), t);
        }
        else if (kind == 1)
        {
            glow = &m_ramball[0];
            name = kRamballStates[0];
        }
        else if (ChaseShown())
        {
            glow = &m_glintet[0];
            name = kGlintetStates[0];
        }
        // The half-size runs linearly with the glow level: a ramball at 0.5 gets 0.65 + 1.35 * 0.5
        // = 1.325, while the glintet's equal ends keep it at 0.2.
        if (glow)
            DrawGlow(*s, *view, *glow, name, glow->sizeAtZero + (glow->sizeAtOne - glow->sizeAtZero) * t,
                     colour);
    }
}

void BallRender::DrawGlow(const BallRenderStateEvent& state, const RenderView& view, const Glow& glow,
                          const char* name, float halfSize, std::uint32_t colour)
{
    const std::uint16_t handle = glow.handle;
    Matrix44 billboard;
    // The transpose of a rotation is its inverse, so this undoes the camera's turn and the quad
    // faces the viewer. The translation then puts it at the ball.
    Matrix44_TransposeRotation(billboard, view.view);
    Matrix44_SetTranslation(billboard, state.displayPosition.x, state.displayPosition.y,
                            state.displayPosition.z);
    // The corners run round the square from the lower left. The second texture coordinate is 4096
    // at the bottom edge and 0 at the top.
    const float xs[4] = {-halfSize, halfSize, halfSize, -halfSize};
    const float ys[4] = {-halfSize, -halfSize, halfSize, halfSize};
    const std::uint32_t us[4] = {0, 4096, 4096, 0};
    const std::uint32_t vs[4] = {4096, 4096, 0, 0};
    EngineVertex v[4] = {};
    AABox box;
    // The box starts inside out, so the first corner added sets both its minimum and its maximum.
    box.min = Vec4{3.402823e38f, 3.402823e38f, 3.402823e38f, 0.0f};
    box.max = Vec4{-3.402823e38f, -3.402823e38f, -3.402823e38f, 0.0f};
    for (int k = 0; k < 4; ++k)
    {
        const Vec4 p = Matrix44_TransformPoint(billboard, xs[k], ys[k], 0.0f);
        v[k].x = p.x;
        v[k].y = p.y;
        v[k].z = p.z;
        PutUv(v[k], us[k], vs[k]);
        SetVertexColour(&v[k], colour);
        AABB_AddPoint(box, p);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEngineColour | kEnginePackedTexCoords);
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    if (!b.primitive || !GroperDirector::Live(handle))
        return;
    // The corners were added to the box in world space, so it is tested against this view's
    // combined view and projection.
    SetCullingMatrix(view.viewProjection);
    std::uint32_t clip = 0;
    if (!BoxVisible(box, clip))
        return;
    // A glow enters the list only when its mesh was queued. The count is tested last, so a full
    // list would not stop the drawing.
    if (QueueMesh(handle, b.primitive, view.frameView, nullptr, kRecordFlags) && m_queuedCount < kBalls)
        m_queued[m_queuedCount++] = QueuedGlow{state.ballIndex, name, colour, halfSize, handle};
}
