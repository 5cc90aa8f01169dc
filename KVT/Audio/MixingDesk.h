// MixingDesk: the volume of every game sound, as a tree of named channels.
//
// Four master faders, ten sound categories and one channel per sound cue are registered in one
// list, a child always after its parent. A channel's mixed value is its fader (0 when muted) times
// its parent's mixed value times the current values of its modifiers: the five duckers, ramped
// in reaction to game events, and each cue's own fader. The desk is a SoundObject: its Update
// recomputes the whole list when more than 50 ms of game time (the low 32 bits of the latched
// GameTickEvent value) passed since the last recomputation, so values stand still while game
// time does. "mix.cli" sets the faders through the commands Audio.Mixingdesk.FaderSetValue and
// Audio.Mixingdesk.FaderMute. Main thread only.
#pragma once

#include "Audio/SoundObject.h"

#include <cstdint>

struct NameNode;
struct SpeechStreamEvent;
struct BarChangeEvent;
struct HudSoundEvent;
struct CutSceneEvent;
struct ScoreCutsceneEvent;
struct PauseEvent;
struct ChallengePhaseEvent;
struct ChallengeOverEvent;
struct ChallengeCountdownEvent;
struct MatchStartEvent;
struct CutsceneInstanceEvent;
struct MixingDeskEvent;

// A value ramped on the desk clock, read as a gain. Unsigned 32-bit time differences, so a
// clock that wraps past 2^32 ms still ramps; a duration of 0 jumps at the next advance.
struct AudioRamp
{
    float current = 1.0f;
    float start = 1.0f;
    float target = 1.0f;
    std::uint32_t startTime = 0;
    std::uint32_t endTime = 0;

    // Moves current to where the ramp stands at time t.
    void Advance(std::uint32_t t);
    // Starts a ramp from the current value at clock to target over durationMs.
    void Begin(float to, std::uint32_t durationMs, std::uint32_t clock);
    // Current and target at once.
    void Set(float value) { current = target = value; }
};

struct MixerChannel
{
    MixerChannel* next = nullptr; // in the desk's list
    float gain = 1.0f;            // fader, 0..1
    float mixed = 1.0f;           // the computed volume
    MixerChannel* parent = nullptr;
    AudioListNode* modifiers = nullptr; // nodes whose values are AudioRamp*
    NameNode* nameId = nullptr;         // interned, letter case folded
    std::uint8_t muted = 0;
    std::uint8_t listed = 0; // in the desk's list
};

class MixingDesk final : public SoundObject
{
public:
    static constexpr int kBuiltIn = 14;
    static constexpr std::uint32_t kStep = 50; // ms of game time between recomputations

    static MixingDesk& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    // Interns the name and appends the channel; a channel already in the list stays as it is.
    void RegisterChannel(MixerChannel* channel, const char* name);
    // Takes a channel out of the list (a cue that goes away).
    void UnregisterChannel(MixerChannel* channel);
    // The first channel of that name (any letter case), or null.
    MixerChannel* FindChannel(const char* name) const;
    // The game-tick time of the last recomputation; every ramp runs on it.
    std::uint32_t Clock() const { return clock; }
    // Recomputes every channel in list order at time t.
    void Recompute(std::uint32_t t);
    // A new run: every built-in fader at 1.0 unmuted, the duckers at 1.0, the clock at 0.
    void Reset();
    // Registers group "Audio", subgroup "Mixingdesk" and its two commands.
    static void RegisterCommands();
    // The low 32 bits of the latched GameTickEvent value (0 when the type is not registered).
    static std::uint32_t GameTime();
    int ChannelCount() const;
    const MixerChannel* Channels() const { return channels; }

    AudioRamp duckSpeech;
    AudioRamp duckCutscene;
    AudioRamp duckPause;
    AudioRamp duckChallenge;
    AudioRamp duckCutsceneMusic;

private:
    MixingDesk() = default;
    void Subscribe(bool on);
    void Duck(AudioRamp& ramp, float to, std::uint32_t ms) { ramp.Begin(to, ms, clock); }

    void OnSpeechStream(SpeechStreamEvent* e);
    void OnMatchProgress(BarChangeEvent* e);
    void OnHudSound(HudSoundEvent* e);
    void OnCutsceneState(CutSceneEvent* e);
    void OnScoreCutscene(ScoreCutsceneEvent* e);
    void OnPause(PauseEvent* e);
    void OnChallengeState(ChallengePhaseEvent* e);
    void OnChallengeResult(ChallengeOverEvent* e);
    void OnCountdown(ChallengeCountdownEvent* e);
    void OnMatchStart(MatchStartEvent* e);
    void OnCutsceneInstance(CutsceneInstanceEvent* e);
    void OnMixingDesk(MixingDeskEvent* e);

    static void FaderSetValue(std::uintptr_t data, int count, struct CLIValue* values);
    static void FaderMute(std::uintptr_t data, int count, struct CLIValue* values);

    MixerChannel* channels = nullptr;
    MixerChannel* last = nullptr;
    std::uint32_t clock = 0;
    std::uint32_t clockHigh = 0;
    MixerChannel builtIn[kBuiltIn];
};
