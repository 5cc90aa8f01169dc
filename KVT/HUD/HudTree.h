// The HUD's element tree: the root switch (match HUD or caption), the match switch (normal match
// or challenge), the play switches with the seeker bars, the challenge layouts, and the elements
// several layouts share (the ten challenge buttons, the top bar, the clock and the countdown).
#pragma once

#include "HUD/HudElement.h"
#include "HUD/HudText.h"

#include <cstdint>

class HudChallengeButton;
class HudClockText;
class HudCountdownText;
class HudElementSeekerBar;
class HudTopBar;
struct BarChangeEvent;
struct ChallengeStartEvent;
struct HudCueEvent;
struct MatchOverEvent;
struct MatchStartEvent;
struct TeamControlEvent;

constexpr std::uint32_t kHudChallengeIndexField = 0x1E394BDC;
constexpr std::uint32_t kHudCaptionString = 0xA2BB4643;
constexpr int kHudChallengeButtons = 10;

struct HudSharedElements
{
    HudChallengeButton* challengeButtons[kHudChallengeButtons] = {};
    HudTopBar* topBar = nullptr;
    HudClockText* clockText = nullptr;
    HudCountdownText* countdownText = nullptr;
};

// Creates the shared elements once (those that could not be allocated stay null).
void HudCreateSharedElements();
void HudDestroySharedElements();
HudSharedElements& HudShared();

// The root of the tree, or null when it could not be allocated.
HudElement* HudCreateRoot();

class HudRootSwitch final : public HudElementSwitch
{
public:
    HudRootSwitch(std::uint32_t mask, float px, float py);
    void Subscribe() override;
    void Unsubscribe() override;
    const char* KindName() const override { return "HudRoot"; }
    void OnMode(HudCueEvent* e);
};

class HudMatchSwitch final : public HudElementSwitch
{
public:
    HudMatchSwitch(std::uint32_t mask, float px, float py);
    void Subscribe() override;
    void Unsubscribe() override;
    const char* KindName() const override { return "HudMatchSwitch"; }
    void OnMatchStartEvent(MatchStartEvent* e);
};

class HudPlaySwitch final : public HudElementSwitch
{
public:
    HudPlaySwitch(std::uint32_t mask, float px, float py);
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet* context, const std::uint64_t* time) override;
    const char* KindName() const override { return "HudPlaySwitch"; }
    void OnProgress(BarChangeEvent* e);
    void OnReset(TeamControlEvent* e);
    void OnOver(MatchOverEvent* e);

    std::uint8_t seekerShown = 0;
    HudSlideGroup* slides[2] = {};
    HudElementSeekerBar* bars[2] = {};
};

class HudChallengeSwitch final : public HudElementSwitch
{
public:
    HudChallengeSwitch(std::uint32_t mask, float px, float py);
    void Subscribe() override;
    void Unsubscribe() override;
    const char* KindName() const override { return "HudChallengeSwitch"; }
    void OnChallengeStart(ChallengeStartEvent* e);
};

// A challenge layout: a number of the shared buttons placed at a match start, the clock, the
// countdown and the top bar (the play layout holds a play switch in place of buttons and bar).
class HudChallengeLayout final : public HudElementGroup
{
public:
    enum Kind
    {
        kTenButtons,
        kThreeButtons,
        kPlay,
        kFiveButtons
    };
    HudChallengeLayout(std::uint32_t mask, float px, float py, Kind kind);
    void OnMatchStart() override;
    const char* KindName() const override { return "HudChallengeLayout"; }

    Kind kind;
};

class HudCaption final : public HudElementGroup
{
public:
    HudCaption(std::uint32_t mask, float px, float py);
    void Unsubscribe() override;
    void OnMatchStart() override;
    void OnMatchEnd() override;
    const char* KindName() const override { return "HudCaption"; }
    void Release();

    HudText* text = nullptr;
    std::uint32_t handle = 0;
};
