/*
 * Runs the top-level elements in index order and gates them with a few flags set by events. Init
 * sets the heap and appends the root, Subscribe then registers events and textures, and Update and
 * Render pass through to the elements only while m_visible is 1 and the flow has not paused the
 * HUD. Reset takes it all down again. The handlers change the flags in order of arrival, so the
 * latest event can override an earlier one.
 */
#include "HUD/HudManager.h"

#include "Common/CameraView.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudDraw.h"
#include "HUD/HudElement.h"
#include "HUD/HudTree.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/RenderRegion.h"
#include "Resource/ResourceManager.h"

std::uint8_t g_hudBlocked = 0;

HudManager& HudManager::Get()
{
    static HudManager manager;
    return manager;
}

void HudManager::Init(IMemory* heap)
{
    m_heap = heap;
    // The heap is set before the root is created, so the tree can be built from it.
    HudSetHeap(heap);
    Append(HudCreateRoot());
}

// The order of appending is the order of update and drawing. A stored element is deleted by Reset;
// a refused one stays with the caller.
bool HudManager::Append(HudElement* element)
{
    if (!element || m_count >= kMaxElements)
        return false;
    m_elements[m_count++] = element;
    return true;
}

void HudManager::Subscribe()
{
    // A second call would register the handlers and textures again.
    if (m_subscribed)
        return;
    m_subscribed = true;
    Router::Subscribe<ViewConfigEvent>(this, &HudManager::OnViewConfig);
    Router::Subscribe<AutoPauseEvent>(this, &HudManager::OnAutoPause);
    Router::Subscribe<HudPromptEvent>(this, &HudManager::OnShow);
    Router::Subscribe<MatchStartEvent>(this, &HudManager::OnMatchStart);
    Router::Subscribe<MatchEndEvent>(this, &HudManager::OnMatchEnd);
    Router::Subscribe<CameraModeEvent>(this, &HudManager::OnCameraMode);
    Router::Subscribe<PauseEvent>(this, &HudManager::OnPause);
    Router::Subscribe<BarChangeEvent>(this, &HudManager::OnProgress);
    // The elements register their textures in the category "hud"; the category in use before is
    // given back afterwards (its text is its owner's: the manager keeps the pointer, never a copy
    // of its own that would die with this call), so the components that subscribe next register
    // in their own.
    const char* previous = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("hud");
    if (EngineTextureManager::Initialised())
        EngineTextureManager::Set_Context("");
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->Subscribe();
    // A separate loop, so that every element has subscribed before the first is activated.
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->Activate();
    ResourceManager::SetCategory(previous);
}

void HudManager::Unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    // Mirrors Subscribe: all elements are deactivated before the first one releases its materials.
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->Deactivate();
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->Unsubscribe();
    // The shared elements are still held by the layouts of the tree: they are destroyed with it
    // (Reset), so a later Subscribe finds them whole.
    Router::UnsubscribeObjectFromAll(this);
}

void HudManager::Update(RenderViewSet* views, const std::uint64_t* timeMs)
{
    // The test is for exactly 1, since OnShow stores the event's value unchanged. Elements get no
    // Update while hidden, so their per-update counts stand still.
    if (m_pausedByFlow || m_visible != 1 || !timeMs)
        return;
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->Update(views, timeMs);
}

void HudManager::CanvasMatrix(std::uint32_t viewIndex, float width, float height, Matrix44& out) const
{
    // The factors are 1/704 and 1/576: a region of 1408 by 1152 gives a scale of 2 on both axes.
    float sx = width * 0.0014204546f;
    float sy = height * 0.0017361111f;
    // In a two-view layout the second view doubles one axis: in mode 1 a width of 704 gives sx = 2
    // instead of 1. View 0 is never doubled.
    if (viewIndex != 0)
    {
        if (m_layoutMode == 1)
            sx *= 2.0f;
        else if (m_layoutMode == 2)
            sy *= 2.0f;
    }
    out = Matrix44_Identity();
    out.m[0][0] = sx;
    out.m[1][1] = sy;
}

void HudManager::Render(RenderView* view, const std::uint64_t* timeMs)
{
    if (m_pausedByFlow || m_visible != 1 || !view || !timeMs)
        return;
    const RenderRegion* region = RenderRegionManager::Region(view->region);
    if (!region)
        return;
    Matrix44 canvas;
    CanvasMatrix(view->index, static_cast<float>(region->targetWidth),
                 static_cast<float>(region->targetHeight), canvas);
    HudSetDrawView(view->index);
    for (int i = 0; i < m_count; ++i)
        if (m_elements[i]->IsVisibleIn(view))
            m_elements[i]->Render(view, timeMs, canvas);
}

void HudManager::ResetElements()
{
    m_hiddenByState = 0;
    g_hudBlocked = 0;
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->OnMatchStart();
}

void HudManager::Reset()
{
    // Events are cut off while the elements still exist, so no handler is called on a deleted one.
    Unsubscribe();
    for (int i = 0; i < m_count; ++i)
        HudDelete(m_elements[i]);
    for (HudElement*& e : m_elements)
        e = nullptr;
    m_count = 0;
    HudDestroySharedElements();
    m_layoutMode = 0;
    m_matchRunning = 0;
    m_pausedByFlow = 0;
    m_visible = 0;
    m_hiddenByState = 0;
    g_hudBlocked = 0;
    m_heap = nullptr;
    // The heap goes last, after the elements and the shared elements have been destroyed.
    HudSetHeap(nullptr);
}

// Combinations not listed, such as three views, keep the previous mode, as does an event without a
// config.
void HudManager::OnViewConfig(ViewConfigEvent* e)
{
    if (!e || !e->config)
        return;
    const ViewConfig& c = *e->config;
    if (c.viewCount == 1)
        m_layoutMode = 0;
    else if (c.viewCount == 2 && c.stacked == 0)
        m_layoutMode = 1;
    else if (c.viewCount == 2 && c.stacked == 1)
        m_layoutMode = 2;
}

void HudManager::OnAutoPause(AutoPauseEvent* e)
{
    m_pausedByFlow = e->value != 0;
}

void HudManager::OnShow(HudPromptEvent* e)
{
    m_visible = e->value;
}

// Leaves m_visible alone: starting a match does not by itself show the HUD.
void HudManager::OnMatchStart(MatchStartEvent*)
{
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->OnMatchStart();
    m_hiddenByState = 0;
    m_matchRunning = 1;
    g_hudBlocked = 0;
}

void HudManager::OnMatchEnd(MatchEndEvent*)
{
    for (int i = 0; i < m_count; ++i)
        m_elements[i]->OnMatchEnd();
    m_matchRunning = 0;
}

// Looks at the auto-pause flag alone, so mode 0 shows the HUD even with no match running or with
// g_hudBlocked set.
void HudManager::OnCameraMode(CameraModeEvent* e)
{
    if (m_pausedByFlow)
        m_visible = 0;
    else
        m_visible = e->mode == 0 ? 1 : 0;
}

void HudManager::OnPause(PauseEvent* e)
{
    const bool pausing = e->paused != 0;
    // Pausing a visible HUD hides it, and unpausing shows it again if a match runs. With the flow
    // paused, a hiding state or a block in force, either event hides it.
    if (m_pausedByFlow || (m_visible == 1 && pausing) || m_hiddenByState || g_hudBlocked)
        m_visible = 0;
    else if (m_visible == 0 && !pausing && m_matchRunning)
        m_visible = 1;
}

void HudManager::OnProgress(BarChangeEvent* e)
{
    // Takes effect at the next PauseEvent; setting the flag does not hide a HUD that is already
    // showing.
    m_hiddenByState = e->release == 4 || e->release == 5 ? 1 : 0;
}
