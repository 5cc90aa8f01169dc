/*
 * Holds a fixed array of pointers to debug lists, which it does not delete, and passes each Render
 * call to them in registration order with one shared counter. Subscribe and Unsubscribe pair up
 * through m_subscribed, which keeps the material and font from being made or released twice in a
 * row.
 */
#include "DebugSystem/DebugRenderManager.h"

#include "CLI/ConsoleOutput.h"
#include "DebugSystem/DebugChannel.h"
#include "Resource/ResourceManager.h"

namespace
{
constexpr const char* kSource = "DebugSystem\\DebugRenderManager";
constexpr int kMaterialLine = 190;
} // namespace

DebugRenderManager& DebugRenderManager::Get()
{
    static DebugRenderManager manager;
    return manager;
}

std::uint32_t DebugRenderManager::ViewMask(std::uint32_t viewNumber)
{
    // Views 1 and 2 share a mask: view 0 gives 1, view 2 gives 2 and view 3 gives 0.
    if (viewNumber == 0)
        return 1;
    return viewNumber <= 2 ? 2 : 0;
}

bool DebugRenderManager::RegisterList(DebugRenderList* list)
{
    if (!list)
        return false;
    if (m_count >= kMaxLists)
    {
        ConsoleOutput::Printf("DebugRenderManager: %d lists are registered; another is refused\n", kMaxLists);
        return false;
    }
    m_lists[m_count++] = list;
    return true;
}

void DebugRenderManager::Subscribe()
{
    if (m_subscribed)
        return;
    // The channels' lists exist before the first frame draws them.
    DebugChannels::Count();
    // The current category is saved and put back below, so that resources made later do not land
    // in "system".
    const char* category = ResourceManager::CurrentCategory();
    ResourceManager::SetCategory("system");
    OverlayDrawService& draw = OverlayDraw::Get();
    m_material = draw.RegisterMaterial(draw.NoTexture(), kMaterialLayer, kSource, kMaterialLine);
    draw.SetUseTexture(m_material, true);
    m_font = draw.CreateFont("ConsoleFont", kFontLayer);
    ResourceManager::SetCategory(category);
    m_subscribed = true;
}

void DebugRenderManager::Unsubscribe()
{
    if (!m_subscribed)
        return;
    OverlayDrawService& draw = OverlayDraw::Get();
    draw.ReleaseMaterial(m_material);
    draw.UnloadFont(m_font);
    m_subscribed = false;
}

void DebugRenderManager::Update(RenderViewSet*, const std::uint64_t*)
{
    ++m_updateCounter;
}

void DebugRenderManager::Render(RenderView* view, const std::uint64_t*)
{
    for (int i = 0; i < m_count; ++i)
        m_lists[i]->Render(view, m_renderCounter);
    // Raised after the loop, so every list in one call gets the same counter value.
    ++m_renderCounter;
}

void DebugRenderManager::Reset()
{
    Unsubscribe();
    m_count = 0;
    m_renderCounter = 0;
    m_updateCounter = 0;
    m_heap = nullptr;
}
