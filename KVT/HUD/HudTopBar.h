// HudTopBar: the main strip of the match HUD.
//
// Each team's power bar grows from its end of the strip towards the other; around the bars the
// top bar draws team-coloured overlays, the small-ball icon at each bar's end and a ghost at its
// target, a glow when the bars are almost full, a burst when a bar jumps and a message line (pass
// combos, feats, special moves, challenge values). It owns and draws the score numerals, the move
// panels, the plasma rows and the intro bursts, in its parent's frame; its own quads add its
// position.
#pragma once

#include "HUD/HudKinds.h"

#include <cstdint>

struct BarChangeEvent;
struct BarFillEvent;
struct ChallengeProgressEvent;
struct ChallengeStartEvent;
struct CutSceneEvent;
struct CutSceneFlagEvent;
struct FeatMetEvent;
struct GoalEvent;
struct HudCueEvent;
struct PassComboEvent;
struct PossessionEvent;
struct TeamAIControlEvent;

class HudTopBar final : public HudElement
{
public:
    static constexpr int kStrings = 7;
    static constexpr std::uint32_t kStringIds[kStrings] = {0x943D755D, 0xB8D64DFF, 0x98E53AD7, 0x99F38556,
                                                           0xCFED11EC, 0x68F553DD, 0x51055046};

    struct Team
    {
        float barTarget = 0.0f, barCurrent = 0.0f;
        float barFromTarget = 0.0f, barFromValue = 0.0f;
        float barTimer = -1.0f, gainTimer = -1.0f;
        float gainAlpha = 0.0f;
        std::int32_t gainFrame = -1;
        float barGlow = 0.0f, gainBrightness = 0.0f;
        std::uint8_t computerControlled = 0;
        std::int32_t comboChain = 0, lastComboChain = 0;
        std::uint32_t moveFlagsShown = 0, moveFlagsLast = 0;
    };

    HudTopBar(std::uint32_t mask, float px, float py);
    ~HudTopBar() override;

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    void OnMatchStart() override;
    void OnMatchEnd() override;
    const char* KindName() const override { return "HudTopBar"; }

    void OnBars(BarFillEvent* e);
    void OnPlayStart(CutSceneFlagEvent* e);
    void OnGoal(GoalEvent* e);
    void OnProgress(BarChangeEvent* e);
    void OnCombo(PassComboEvent* e);
    void OnFeat(FeatMetEvent* e);
    void OnChallengeStart(ChallengeStartEvent* e);
    void OnChallengeProgress(ChallengeProgressEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnControl(TeamAIControlEvent* e);
    void OnMode(HudCueEvent* e);
    void OnPossession(PossessionEvent* e);

    // The top bar's own fields back to their start values (children untouched).
    void ResetFields();
    void ReleaseStrings();

    Team teams[2];
    float barDuration = 2000.0f;
    std::uint64_t lastTime = 0;
    std::int32_t delay = 0;
    std::uint8_t barsFull = 0;
    std::int32_t iconMode = 2;
    float fullGlowTime = 0.0f;
    std::uint8_t panelsShown = 1;
    std::uint8_t seekerGameOn = 0;
    std::int32_t hudMode = -1;
    std::int32_t possession = -1;
    std::int32_t fadeACount = 0, fadeATotal = 1, fadeBCount = 0, fadeBTotal = 1;
    std::int32_t fadingOut = 1;
    float depth = -1.0f;
    std::int32_t shockFrame = -1;
    float shockAlpha = 255.0f;
    float shockTimer = -1.0f;
    std::int32_t featIndex = -1;
    std::uint8_t featShown = 0;
    float messageTimer = -1.0f, messageDuration = -1.0f;
    std::int32_t messageTeam = 0;
    float messageDriftX = 0.0f, messageDriftY = 0.0f;
    std::uint8_t messageColour[3] = {255, 255, 255};
    std::uint8_t messageFixed = 0;
    char16_t fixedText[HudText::kUnits] = {};
    std::uint8_t stringsReady = 0;
    bool messageFirst = false; // the next message update is its first

    HudScoreNumerals* numerals[2] = {};
    HudMovePanel* panels[2] = {};
    HudText* messageText = nullptr;
    HudIntroBurst* bursts[2] = {};
    HudPlasma* plasmas[2] = {};

    HudMaterial bar[2], overlay[2], strip[2];
    HudMaterial glow, iconLeft, iconRight;
    HudMaterial shock[19];
    HudMaterial gainBursts[20];

private:
    void SetFixed(const char* text);
    void AcquireStrings();
    std::u16string_view StringText(int slot) const;
    void ChooseMessage();
    void Settle();
};

extern std::uint32_t g_hudTopBarStrings[HudTopBar::kStrings];
