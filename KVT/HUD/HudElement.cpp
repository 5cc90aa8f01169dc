/*
 * Provides the container elements of the HUD tree and the heap its elements live on. A group
 * passes every call to its children in the order they were added; a switch passes drawing,
 * updating and activation to the selected child only, but subscriptions and match events to all; a
 * slide group is a group with a moving offset. Containers destroy only the children they were
 * given as owned, through HudDelete, so the heap set by HudSetHeap must stay in place until the
 * tree is gone.
 */
#include "HUD/HudElement.h"

#include "HUD/HudDraw.h"
#include "HUD/HudManager.h"
#include "Memory/IMemory.h"

namespace
{

IMemory* g_heap = nullptr;

} // namespace

bool HudMaskShows(std::uint32_t mask, std::uint32_t view, std::uint32_t layout)
{
    // layout indexes the three-entry table below, so larger values must be turned away first.
    if (layout > 2)
        return false;
    if (view == 0)
        return (mask & kHudViewFull) != 0;
    if (view == 1)
    {
        static constexpr std::uint32_t kFirst[3] = {kHudViewSingle, kHudViewSplitA1, kHudViewSplitB1};
        return (mask & kFirst[layout]) != 0;
    }
    // The second view exists only in the split layouts 1 and 2; in layout 0 nothing shows there.
    if (view == 2)
        return layout == 1 ? (mask & kHudViewSplitA2) != 0 : layout == 2 && (mask & kHudViewSplitB2) != 0;
    return false;
}

bool HudElement::IsVisibleIn(const RenderView* view) const
{
    return view && HudMaskShows(viewMask, view->index, HudManager::Get().LayoutMode());
}

IMemory* HudHeap()
{
    return g_heap;
}

void HudSetHeap(IMemory* heap)
{
    g_heap = heap;
}

void* HudAllocate(std::size_t bytes)
{
    // Alloc takes a 32-bit size, and a larger request would be cut down to a smaller block without
    // notice.
    if (!g_heap || bytes > 0xFFFFFFFFu)
        return nullptr;
    return g_heap->Alloc(static_cast<std::uint32_t>(bytes), "HUD\\HudElement", 0);
}

void HudFree(void* block)
{
    if (g_heap && block)
        g_heap->Free(block, "HUD\\HudElement", 0);
}

void HudDelete(HudElement* element)
{
    if (!element)
        return;
    // Destructor and release are separate steps because the block belongs to the HUD heap; the
    // element must therefore come from HudAllocate, not from plain new.
    element->~HudElement();
    HudFree(element);
}

// Group.

HudElementGroup::~HudElementGroup()
{
    for (int i = 0; i < m_count; ++i)
        if (m_owned[i])
            HudDelete(m_children[i]);
}

// On false the child was not taken, so the caller must still dispose of it, even if it passed
// owned as true.
bool HudElementGroup::Add(HudElement* child, bool owned)
{
    if (!child || m_count >= kMaxChildren)
        return false;
    m_owned[m_count] = owned;
    m_children[m_count++] = child;
    return true;
}

void HudElementGroup::Subscribe()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Subscribe();
}

void HudElementGroup::Unsubscribe()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Unsubscribe();
}

void HudElementGroup::Update(RenderViewSet* context, const std::uint64_t* time)
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Update(context, time);
}

void HudElementGroup::Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix)
{
    // Children are placed relative to the group, and nested groups add up: a child at 5 in a group
    // at 10 lands at 15 under an unscaled parent.
    const Matrix44 m = HudTranslate(matrix, x, y);
    for (int i = 0; i < m_count; ++i)
        if (m_children[i]->IsVisibleIn(view))
            m_children[i]->Render(view, time, m);
}

void HudElementGroup::OnMatchStart()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->OnMatchStart();
}

void HudElementGroup::OnMatchEnd()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->OnMatchEnd();
}

void HudElementGroup::Activate()
{
    active = 1;
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Activate();
}

void HudElementGroup::Deactivate()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Deactivate();
    // Cleared after the children, the reverse of Activate, so the group still counts as active
    // while they shut down.
    active = 0;
}

// Switch.

HudElementSwitch::HudElementSwitch(std::uint32_t mask, float px, float py, int options)
    : HudElement(mask, px, py), m_options(options < 0 ? 0 : (options > kMaxOptions ? kMaxOptions : options))
{
}

HudElementSwitch::~HudElementSwitch()
{
    for (int i = 0; i < m_count; ++i)
        if (m_owned[i])
            HudDelete(m_children[i]);
}

// Returns the child's index, the number that Select and the option table use, or -1 when the child
// is null or there is no room.
int HudElementSwitch::Add(HudElement* child, bool owned)
{
    if (!child || m_count >= kMaxChildren)
        return -1;
    m_owned[m_count] = owned;
    m_children[m_count] = child;
    return m_count++;
}

void HudElementSwitch::SetOption(int option, int child)
{
    if (option >= 0 && option < m_options)
        m_table[option] = child;
}

void HudElementSwitch::SelectOption(int option)
{
    Select(Option(option));
}

void HudElementSwitch::Select(int index)
{
    // Selecting the current child again must not deactivate and reactivate it.
    if (index == m_current)
        return;
    // The old child is shut down before m_current changes, because CurrentElement depends on it.
    // While the switch is inactive only the index moves, and Activate later starts whichever child
    // is selected then.
    if (active)
        if (HudElement* old = CurrentElement())
            old->Deactivate();
    m_current = index;
    if (active)
        if (HudElement* now = CurrentElement())
            now->Activate();
}

void HudElementSwitch::Subscribe()
{
    // Children that are not selected subscribe too, so they can follow events while hidden.
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Subscribe();
}

void HudElementSwitch::Unsubscribe()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->Unsubscribe();
}

void HudElementSwitch::Update(RenderViewSet* context, const std::uint64_t* time)
{
    // Children that are not selected get no updates, so their timers stand still until they are
    // chosen.
    if (HudElement* c = CurrentElement())
        c->Update(context, time);
}

void HudElementSwitch::Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix)
{
    HudElement* c = CurrentElement();
    if (c && c->IsVisibleIn(view))
        c->Render(view, time, HudTranslate(matrix, x, y));
}

void HudElementSwitch::OnMatchStart()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->OnMatchStart();
}

void HudElementSwitch::OnMatchEnd()
{
    for (int i = 0; i < m_count; ++i)
        m_children[i]->OnMatchEnd();
}

void HudElementSwitch::Activate()
{
    active = 1;
    if (HudElement* c = CurrentElement())
        c->Activate();
}

void HudElementSwitch::Deactivate()
{
    if (HudElement* c = CurrentElement())
        c->Deactivate();
    active = 0;
}

// Slide group.

HudSlideGroup::HudSlideGroup(std::uint32_t mask, float px, float py, std::int32_t durationMs, float fromX,
                             float fromY, float toX, float toY)
    : HudElementGroup(mask, px, py), duration(durationMs), from{fromX, fromY}, to{toX, toY}
{
}

void HudSlideGroup::Update(RenderViewSet* context, const std::uint64_t* time)
{
    if (state == 1)
    {
        // Moves by a fixed step per Update and ignores the time passed in, so the slide's real
        // length depends on how often Update runs. State 1 runs towards `to`, state 2 back towards
        // `from`, and 0 rests.
        elapsed += kStep;
        if (elapsed >= duration)
        {
            elapsed = duration;
            state = 0;
        }
    }
    else if (state == 2)
    {
        elapsed -= kStep;
        if (elapsed < 1)
        {
            elapsed = 0;
            state = 0;
        }
    }
    HudElementGroup::Update(context, time);
}

void HudSlideGroup::Offset(float& ox, float& oy) const
{
    // A duration of 0 avoids the division and puts the group at its end position. Otherwise the
    // path is linear: 50 of 200 elapsed, from 0 to 100, gives an offset of 25.
    const float f = duration != 0 ? static_cast<float>(elapsed) / static_cast<float>(duration) : 1.0f;
    ox = from[0] + (to[0] - from[0]) * f;
    oy = from[1] + (to[1] - from[1]) * f;
}

void HudSlideGroup::Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix)
{
    float ox, oy;
    Offset(ox, oy);
    // The slide offset comes on top of the group's own x and y, which the base Render adds.
    HudElementGroup::Render(view, time, HudTranslate(matrix, ox, oy));
}
