// CS2: playback start, the fades around it, and the two ways an instance ends.
#include "GameUpdate/CutSceneMgr/CS2.h"

#include "Core/GameServices.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstring>

namespace
{

// Direction 0 fades the picture in.
void RaiseFade(std::uint32_t direction, float seconds, std::uint8_t restart)
{
    FadeEvent fade;
    fade.direction = direction;
    fade.duration = seconds;
    fade.restart = restart;
    Router::Raise(fade);
}

void RaiseHud(std::uint32_t visible)
{
    Router::Raise(HudPromptEvent{nullptr, visible});
}

} // namespace

// A speed of 0 or less, or not a number, would divide by zero: it plays as the slowest the
// PLAYBACK SPEED trigger can ask for.
float CutscenePlayableSpeed(float speed)
{
    // A NaN fails any ordered comparison, so testing for greater than 0 sends it to the fallback
    // too.
    return (speed > 0.0f) ? speed : 0.01f;
}

void CS2::StartPlaybackTimer()
{
    const float duration = script ? script->duration : 0.0f;
    // A duration of 5 seconds at speed 2 gives 2500 ms.
    const float ms = std::trunc(duration / CutscenePlayableSpeed(playbackSpeed) * 1000.0f);
    playbackTimer.Start(std::isfinite(ms) && ms > 0.0f ? ms : 0.0f);
    state.elapsedSeconds = 0.0f;
}

// Phase 0 announces the start and 1 the end. The script's own name is preferred, so the end event
// must be raised while the script still exists.
void CS2::RaiseCutSceneEvent(std::uint32_t phase)
{
    CutSceneEvent e{};
    e.state = phase;
    const char* text = (script && script->name[0]) ? script->name : name;
    // The first nine characters; byte0 terminates them.
    const std::size_t n = std::strlen(text);
    // A shorter name is ended by the zeros that e{} left in the rest of the field.
    std::memcpy(e.code, text, n < sizeof e.code ? n : sizeof e.code);
    e.byte0 = 0;
    e.byte1 = (loadFlags & kCSLoadSkipped) ? 1 : 0;
    Router::Raise(e);
}

void CS2::StartPlayback()
{
    CSMgr& mgr = GetCutSceneManager();
    fadeInDelay = mgr.vars.FadeInDelayFrames;
    StartPlaybackTimer();
    mgr.testPlaying = (FlagWord & (kCSNoProcessTypes | kCSTest)) ? 1 : 0;
    RaiseCutSceneEvent(0);
    RaiseCrowdSpeechCue();
    // The controller hears of the start before any puppet begins its animation.
    if (controller)
        controller->Started(state);
    if (script)
        for (std::int32_t r = 0; r < script->roleCount; ++r)
        {
            // A role may name a character that has no puppet; it is passed over.
            const std::int32_t c = script->roles[r].character;
            if (c < 0 || c >= kCutsceneMaxPuppets || !puppets.puppets[c])
                continue;
            CSCharacterBinding& b = bindings[c];
            if (b.animName && b.animName[0])
                puppets.puppets[c]->StartAnim(state, b);
        }
    if (CrowdBoxService* box = CSMgr::Services().crowdBox)
        box->SetCrowdBoxPosition(mgr.crowdBoxOffset);
}

void CS2::FadeInInitial()
{
    float seconds = 0.25f;
    if (script)
    {
        const CSMgr::Variables& v = GetCutSceneManager().vars;
        // A negative override means the script's time is used; 0 is a real override and gives an
        // instant fade. The factors apply in both cases.
        seconds = (v.FadeInSecsOverride >= 0.0f ? v.FadeInSecsOverride : script->fadeInInitial) *
                  v.FadeInSecsFactor;
        if (script->crowdBox)
            seconds *= v.FadeInSecsFactorCrowd;
    }
    RaiseFade(0, seconds, 1);
}

void CS2::FadeInFinal()
{
    // The HUD returns even when the fade below is held back.
    RaiseHud(1);
    // Before a scripted next instance the screen stays black.
    if (script && !Has(kCSNoFades) && script->fadeInFinal > 0.0f && (!next || next->Has(kCSCoded)))
        RaiseFade(0, script->fadeInFinal, 0);
}

void CS2::EndScripted()
{
    CSMgr& mgr = GetCutSceneManager();
    const CutSceneHostServices& host = CSMgr::Services();
    if (mgr.capture)
    {
        // Capture is cleared here, so it covers one scene only.
        mgr.capture = 0;
        if (host.stopCapture)
            host.stopCapture();
    }
    FadeInFinal();
    for (std::int32_t i = 0; i < kCutsceneMaxPuppets; ++i)
        if (CSPuppet* p = puppets.puppets[i])
            p->End(state, bindings[i]);
    if (controller)
        controller->Ended(state);
    if (host.depthOfField)
        host.depthOfField->Set(dofEnabled != 0, dofDistance, dofRange);
    // The end is announced after the puppets and the controller have ended, but before the time
    // scale and crowd box are reset.
    RaiseCutSceneEvent(1);
    ResetPlaybackSettings();
}

// Each host service is optional and tested on its own.
void CS2::ResetPlaybackSettings()
{
    const CutSceneHostServices& host = CSMgr::Services();
    if (host.setTimeScale)
        host.setTimeScale(1.0f);
    if (host.crowdBox)
    {
        host.crowdBox->SetCrowdBox(0);
        host.crowdBox->SetCrowdBoxPosition(Vec4{});
    }
    ResourceManager::SetCategory("stadium");
}

void CS2::Abandon()
{
    // Set before Ended, so the controller sees the abandon type and not the script's.
    state.postProcessType = PhaseWord;
    if (controller)
        controller->Ended(state);
    CameraOverrideEvent mode;
    mode.value = 0;
    mode.on = 1;
    Router::Raise(mode);
    RaiseHud(1);
    // Undoes the fade-out sent at the start of loading, with a fixed time because there may be no
    // script to ask.
    RaiseFade(0, 1.0f, 0);
    // Must precede ReleaseScript; it does nothing if loading gave up before the script was parsed.
    FinishController();
    ReleaseScript();
}
