// DebugRenderManager: game render's component "debugrender". It draws every registered debug list
// over each view and counts rendered frames, by which list entries retire. Its material and the
// console font are made at Subscribe and released at Unsubscribe. Main thread only.
#pragma once

#include "CLI/OverlayDraw.h"
#include "Common/RenderComponent.h"

#include <cstdint>

class DebugRenderList;

class DebugRenderManager final : public RenderComponent
{
public:
    static constexpr int kMaxLists = 32;
    static constexpr int kMaterialLayer = 78;
    static constexpr int kFontLayer = 87;

    static DebugRenderManager& Get();

    void Init(IMemory* heap) override { m_heap = heap; }
    void Shutdown() override {}
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // Adds a list; false (with a message) when 32 are registered.
    bool RegisterList(DebugRenderList* list);
    int ListCount() const { return m_count; }
    DebugRenderList* List(int i) const { return i >= 0 && i < m_count ? m_lists[i] : nullptr; }
    std::uint32_t RenderCounter() const { return m_renderCounter; }
    std::uint32_t UpdateCounter() const { return m_updateCounter; }
    OverlayMaterial Material() const { return m_material; }
    OverlayFont Font() const { return m_font; }
    // The view mask of a view number: 1 full screen, 2 the players' views, 0 otherwise.
    static std::uint32_t ViewMask(std::uint32_t viewNumber);
    // Forgets every list and counter (tests).
    void Reset();

private:
    DebugRenderManager() = default;

    IMemory* m_heap = nullptr;
    int m_count = 0;
    DebugRenderList* m_lists[kMaxLists] = {};
    std::uint32_t m_renderCounter = 0;
    std::uint32_t m_updateCounter = 0;
    OverlayMaterial m_material = 0;
    OverlayFont m_font = kNoOverlayFont;
    bool m_subscribed = false;
};
