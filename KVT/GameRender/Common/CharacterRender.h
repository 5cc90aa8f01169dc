// CharacterRender: the "character" component beside the character animation renderer. It owns the
// `CharacterRender` tuning group of the flyers' effects (glow, trails, vortex, highlight, charge
// sphere, transition) and holds the effect materials (six player and six keeper highlights and the
// boost sphere) while it is subscribed. It draws nothing.
#pragma once

#include "Common/RenderComponent.h"

#include <cstdint>

class CharacterRender final : public RenderComponent
{
public:
    static constexpr int kHighlights = 6;

    static CharacterRender& Get();

    void Init(IMemory* heap) override;
    void Subscribe() override;
    void Unsubscribe() override;

    std::uint16_t PlayerHighlight(int id) const { return id >= 0 && id < kHighlights ? m_player[id] : 0; }
    std::uint16_t KeeperHighlight(int id) const { return id >= 0 && id < kHighlights ? m_keeper[id] : 0; }
    std::uint16_t BoostSphere() const { return m_boostSphere; }

    // The tuning values.
    struct Tuning
    {
        std::uint8_t enable = 0;
        std::uint8_t glowEnable = 1;
        float activeWidth = 0.5f, activeAlpha = 800.0f, activeFadeIn = 0.1f, activeSizeScale = 5.0f;
        float boostWidth = 1.0f, boostAlpha = 800.0f, boostFadeIn = 0.1f, boostSizeScale = 5.0f;
        float normalWidth = 0.25f, normalAlpha = 1000.0f, normalFadeIn = 0.1f, normalSizeScale = 5.0f;
        float trailY = 0.0f, trailZ = 1.0f;
        std::uint8_t trailEnable = 1;
        float chargeX = 0.0f, chargeY = 0.0f, chargeZ = 1.0f, chargeSizeMin = 0.0f, chargeSizeMax = 0.6f;
        float vortexX = 0.0f, vortexY = 0.2f, vortexZ = 0.1f, vortexWidth = 0.4f, vortexAlpha = 1000.0f;
        float vortexFadeIn = 0.1f, vortexSizeScale = 1.0f, vortexSpeed = 0.01f;
        std::uint8_t vortexEnable = 1;
        std::uint8_t highlightEnable = 0; // also named PlayerHighlight
        float highlightX = 0.0f, highlightY = -0.75f, highlightZ = 0.0f, highlightSize = 1.5f;
        std::uint8_t highlightFlat = 1;
        float highlightLag = 0.125f;
        float transitionTime = 0.5f, transitionSizeMin = 10.1f, transitionSizeMax = 0.1f;
        float transitionAlphaStart = 0.0f, transitionAlphaEnd = 1.0f;
    };
    Tuning tuning;

private:
    CharacterRender() = default;

    std::uint16_t m_player[kHighlights] = {};
    std::uint16_t m_keeper[kHighlights] = {};
    std::uint16_t m_boostSphere = 0;
};
