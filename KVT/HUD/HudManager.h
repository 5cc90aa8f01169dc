// HudManager: the render component "hud", which draws the match HUD.
//
// It owns the HUD's element tree (built at Init: one root), decides whether the HUD shows at
// all, maps the 704 x 576 design canvas onto each view's render region and hears the events
// that show, hide or reset the whole HUD. It starts hidden: a HudPromptEvent of 1 or a camera
// back in its normal mode shows it; a pause, a special camera mode, the flow's auto-pause and
// the small-ball game's ends hide it. Everything it draws is driven by events.
//
// One static object, main thread only: events arrive synchronously, Update and Render run in the
// render step.
#pragma once

#include "Common/RenderComponent.h"

#include <cstdint>

class HudElement;
struct AutoPauseEvent;
struct BarChangeEvent;
struct CameraModeEvent;
struct HudPromptEvent;
struct MatchEndEvent;
struct MatchStartEvent;
struct PauseEvent;
struct ViewConfigEvent;

class HudManager final : public RenderComponent
{
public:
    static constexpr int kMaxElements = 32;
    static constexpr float kCanvasWidth = 704.0f;
    static constexpr float kCanvasHeight = 576.0f;

    static HudManager& Get();

    void Init(IMemory* heap) override;
    // Destroys the tree and returns its memory to the heap, so a later Init starts afresh.
    void Shutdown() override { Reset(); }
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // A challenge restarted: every element back to its match-start state; the visibility and the
    // running match are kept.
    void ResetElements();

    // Appends a top-level element; false when null or the table is full.
    bool Append(HudElement* element);
    // The canvas matrix of a view whose region's orthographic extents are width by height.
    void CanvasMatrix(std::uint32_t viewIndex, float width, float height, Matrix44& out) const;

    std::uint32_t LayoutMode() const { return m_layoutMode; }
    int ElementCount() const { return m_count; }
    HudElement* Element(int i) const { return i >= 0 && i < m_count ? m_elements[i] : nullptr; }
    bool Visible() const { return m_visible != 0; }
    bool PausedByFlow() const { return m_pausedByFlow != 0; }
    bool HiddenByState() const { return m_hiddenByState != 0; }
    bool MatchRunning() const { return m_matchRunning != 0; }

    // Back to the state at program start: the tree destroyed, every flag 0 (tests and tools).
    void Reset();

    void OnViewConfig(ViewConfigEvent* e);
    void OnAutoPause(AutoPauseEvent* e);
    void OnShow(HudPromptEvent* e);
    void OnMatchStart(MatchStartEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnCameraMode(CameraModeEvent* e);
    void OnPause(PauseEvent* e);
    void OnProgress(BarChangeEvent* e);

private:
    HudManager() = default;

    std::uint32_t m_layoutMode = 0;
    HudElement* m_elements[kMaxElements] = {};
    int m_count = 0;
    std::uint8_t m_matchRunning = 0;
    std::uint8_t m_pausedByFlow = 0;
    std::uint32_t m_visible = 0;
    std::uint8_t m_hiddenByState = 0;
    bool m_subscribed = false;
};

// Set by the move panels while a cut-scene runs; cleared at a match start and by ResetElements.
extern std::uint8_t g_hudBlocked;
