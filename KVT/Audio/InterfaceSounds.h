// The interface cue objects: the on-screen display's sounds (the HUD, special moves, the attacking
// ball's readiness), the front end's interface sounds and the challenges' timer, countdown and
// scoring sounds. Each is a table of event, cue and sound id over cues created at Start; Update
// moves every cue with the origin, Stop stops them and unsubscribes. Main thread only.
#pragma once

#include "Audio/SoundCue.h"
#include "Audio/SoundObject.h"

#include <cstdint>

struct SpecialMoveEvent;
struct RamballReadyEvent;
struct HudSoundEvent;
struct BarChangeEvent;
struct MatchEndEvent;
struct AudioNotifyEvent;
struct ChallengePhaseEvent;
struct ChallengeProgressEvent;
struct ChallengeRingEvent;
struct ChallengeTargetEvent;
struct ChallengeCountdownEvent;
struct ChallengeOverEvent;

class OsdSounds final : public SoundObject
{
public:
    static OsdSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue target, ramballReadyCue, hudStart, hudSparkle, hudDown, hudSpin, hudMoveBar, glintetBarFull,
        hudButton;

private:
    OsdSounds() = default;
    void Subscribe(bool on);
    void StopAll();
    void OnSpecialMove(SpecialMoveEvent* e);
    void OnRamballReady(RamballReadyEvent* e);
    void OnHudSound(HudSoundEvent* e);
    void OnMatchProgress(BarChangeEvent* e);
    void OnMatchEnd(MatchEndEvent* e);

    std::uint8_t targetActive = 0;
    std::uint8_t ramballReady = 0;
};

class InterfaceSounds final : public SoundObject
{
public:
    static InterfaceSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue gen[3], player, glintet, sparkle, card;

private:
    InterfaceSounds() = default;
    void OnNotify(AudioNotifyEvent* e);
    // One "GenGUI" sound a frame, on the first idle cue of three (else the first, stopped).
    void General(std::uint32_t sound);

    std::uint32_t frame = 1;
    std::uint32_t genFrame = 0;
};

class ChallengeSounds final : public SoundObject
{
public:
    static ChallengeSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue timer, timer2, countdown1, countdown2, pass, throughHoop, ambience, hitByRamball;

private:
    ChallengeSounds() = default;
    void Subscribe(bool on);
    // Every cue but "ChTimer2".
    void StopSeven();
    void OnState(ChallengePhaseEvent* e);
    void OnProgress(ChallengeProgressEvent* e);
    void OnRing(ChallengeRingEvent* e);
    void OnTarget(ChallengeTargetEvent* e);
    void OnCountdown(ChallengeCountdownEvent* e);
    void OnResult(ChallengeOverEvent* e);

    std::int32_t lastCount = 0;
    std::int32_t lastStateWord = 0;
};
