// CS2: creation, the per-tick update, timers, skipping and the fade-out near the end.
#include "GameUpdate/CutSceneMgr/CS2.h"

#include "Core/GameServices.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Host/AsciiText.h"
#include "Platform/GameInput.h"

#include <cstring>

namespace
{

constexpr std::uint32_t kPlayersField = 0x74FD59E6;
constexpr float kSkipFadeMs = 500.0f;

bool SkipPressed(GameInput& input, int player)
{
    return input.players[player].pressed[0] || input.menus[player].pressed[0];
}

} // namespace

bool CSTimer::Advance(float dt)
{
    if (!running)
        return false;
    ms -= dt;
    if (ms > 0.0f)
        return false;
    ms = 0.0f;
    running = false;
    expired = true;
    return true;
}

CS2::CS2()
{
    state.instance = this;
    Reset();
}

CS2::~CS2()
{
    ReleaseScript();
}

void CS2::Reset()
{
    name[0] = '\0';
    next = nullptr;
    playbackTimer = CSTimer{};
    endDelayTimer = CSTimer{};
    puppets = CSPuppetArray{};
    dofEnabled = 0;
    dofDistance = dofRange = 0.0f;
    state.Reset();
    for (CSCharacterBinding& b : bindings)
        b.Reset();
    fadeOutMs = endDelayMs = 0.0f;
    code = -1;
    PhaseWord = 0;
    preProcessOverride = postProcessOverride = -1;
    value = -1;
    slot = -1;
    loadTimeout = 144;
    timingCharacter = -1;
    finalDelay = 0;
    fadeInDelay = 0;
    elapsedUpdates = 0.0f;
    playbackSpeed = 1.0f;
    largestFrameCount = 0.0f;
    for (float& f : frameCounts)
        f = 0.0f;
    FlagWord = 0;
    loadFlags = 0;
    CutSceneType = -1;
    CutSceneKind = 0;
    CutScenePlayHeight = 0.0f;
    Flags = 0;
    TeamIndex = 0;
}

void CS2::QueueAfter(CS2* previous)
{
    FlagWord &= ~kCSReleased;
    if (previous && previous != this)
        previous->next = this;
}

std::int32_t CS2::CreateInstanceGeneral(CSController* controller, const char* csName, std::int32_t csCode,
                                        std::int32_t csValue, bool test)
{
    if (!controller)
        return -1;
    CSMgr& mgr = GetCutSceneManager();
    const std::int32_t at = mgr.FindOrAllocSlot(csName, csCode);
    if (at < 0)
        return -1;
    CS2* cs = mgr.slots[at];
    if (!cs->Has(kCSActive))
    {
        cs->Reset();
        const std::int32_t override = mgr.vars.LoadTimeOutOverride;
        if (override > 0)
            cs->loadTimeout = override;
        // The name is cut at its field.
        std::size_t n = 0;
        for (; csName && csName[n] && n + 1 < sizeof cs->name; ++n)
            cs->name[n] = csName[n];
        cs->name[n] = '\0';
        cs->code = csCode;
        cs->CutSceneType = csCode;
        cs->value = csValue;
        cs->controller = controller;
        cs->slot = at;
        cs->FlagWord = kCSActive;
        if (csCode != -1)
            cs->FlagWord |= kCSCoded;
        if (test)
            cs->FlagWord |= kCSNoFades | kCSNoProcessTypes | kCSTest;
    }
    mgr.currentSlot = at;
    return at;
}

std::int32_t CS2::CreateWithOptions(CSController* controller, const char* csName, std::int32_t csCode,
                                    bool queue, std::int32_t csValue, std::int32_t abandonPostProcess,
                                    bool cutScenesOff, bool test, bool crowdSetup, bool captureFrames)
{
    CSMgr& mgr = GetCutSceneManager();
    cutScenesOff = cutScenesOff || mgr.vars.AllCutScenesOff;
    if (!queue && mgr.IsAnyActive())
        return -1;
    (void)crowdSetup; // the crowd test's selection belongs to the crowd tables
    const CutSceneHostServices& host = CSMgr::Services();
    mgr.capture = 0;
    if (captureFrames && csName && CSMgr::CheckName(csName) && host.startCapture)
    {
        mgr.capture = 1;
        host.startCapture(csName);
    }
    const std::int32_t previous = mgr.currentSlot;
    const std::int32_t at = CreateInstanceGeneral(controller, csName, csCode, csValue, test);
    if (at < 0)
        return -1;
    CS2* cs = mgr.slots[at];
    if (cutScenesOff)
        cs->FlagWord |= kCSCutScenesOff;
    else
        cs->FlagWord &= ~kCSCutScenesOff;
    cs->PhaseWord = abandonPostProcess;
    CS2* before = mgr.Slot(previous);
    if (queue && before && before != cs && before->Has(kCSActive))
    {
        // Behind the last of the chain, so a second queued instance waits for the first.
        while (before->next && before->next != cs)
            before = before->next;
        cs->QueueAfter(before);
    }
    else
        cs->FlagWord |= kCSReleased | kCSStarted;
    return at;
}

void CS2::Update()
{
    if (Has(kCSPlaying))
        CheckSkip();
    if (Has(kCSCoded))
    {
        if (Has(kCSPlaying) && controller && controller->CodedIsDone(state))
            FlagWord |= kCSEndRequested;
        CodedStep();
    }
    else
    {
        if (Has(kCSPlaying))
            AdvanceTimers();
        Step();
    }
    if (fadeInDelay > 0 && --fadeInDelay == 0)
        FadeInInitial();
    CheckFadeOut();
    UpdatePuppets();
    state.flags &= static_cast<std::uint8_t>(~kStateCameraCut);
}

void CS2::CheckSkip()
{
    const bool intro = AsciiEqualNoCase(name, "FEIntro") && GetCutSceneManager().frontEndIntroSkippable;
    const bool skippable = !script || (script->flags & kScriptInterruptible) || intro;
    if (!skippable)
        return;
    const CutSceneHostServices& host = CSMgr::Services();
    if (!host.input)
        return;
    bool pressed = SkipPressed(*host.input, 0);
    if (!pressed && host.dataStore && host.dataStore->GetU32(kPlayersField, 0) >= 2)
        pressed = SkipPressed(*host.input, 1);
    if (!pressed)
        return;
    loadFlags |= kCSLoadSkipped;
    fadeOutMs = kSkipFadeMs;
    if (playbackTimer.ms > kSkipFadeMs)
        playbackTimer.Start(kSkipFadeMs);
}

void CS2::AdvanceTimers()
{
    const float dt = kCutsceneTickMs;
    const bool playbackExpired = playbackTimer.Advance(dt);
    if (endDelayTimer.Advance(dt))
        FlagWord |= kCSEndRequested;
    elapsedUpdates += 1.0f;
    state.elapsedSeconds += dt * 0.001f;
    if (playbackExpired)
    {
        if (endDelayMs > 0.0f)
            endDelayTimer.Start(endDelayMs);
        else
            FlagWord |= kCSEndRequested;
    }
}

void CS2::CheckFadeOut()
{
    if (Has(kCSCoded) || !Has(kCSPlaying) || !playbackTimer.running || fadeOutMs <= 0.0f ||
        Has(kCSFadeOutSent))
        return;
    if (playbackTimer.ms > fadeOutMs)
        return;
    FlagWord |= kCSFadeOutSent;
    if (!Has(kCSNoFades))
    {
        FadeEvent fade;
        fade.direction = 1;
        fade.duration = fadeOutMs * 0.001f;
        fade.restart = 0;
        Router::Raise(fade);
    }
}

void CS2::UpdatePuppets()
{
    if (!Has(kCSPlaying) || Has(kCSFinished) || !controller)
        return;
    if (Has(kCSCoded))
    {
        controller->CodedUpdateBefore();
        controller->CodedUpdateAfter();
        return;
    }
    controller->UpdateBefore(state);
    const std::int32_t count = script ? script->characterCount : 0;
    // Characters first, then the cameras, which film where the characters now are.
    for (int pass = 0; pass < 2; ++pass)
        for (std::int32_t i = 0; i < count && i < kCutsceneMaxPuppets; ++i)
            if (CSPuppet* p = puppets.puppets[i];
                p && ((bindings[i].kindBits & kBindCamera) != 0) == (pass == 1))
                p->Update(state, bindings[i]);
    controller->UpdateAfter(state);
}

void CS2::CodedStep()
{
    if (Has(kCSStarted))
    {
        Setup();
        ComputeLengths();
        if (Has(kCSReleased))
        {
            FlagWord &= ~(kCSStarted | kCSReleased);
            FlagWord |= kCSPlaying;
            playbackTimer.Start(0.0f);
            if (controller)
                controller->CodedStarted(state);
        }
    }
    if (Has(kCSEndRequested))
    {
        FlagWord &= ~(kCSPlaying | kCSEndRequested);
        FadeInFinal();
        if (controller)
            controller->CodedEnded(state);
        FlagWord |= kCSFinished;
    }
}
