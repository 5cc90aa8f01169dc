// The animation sounds: sounds that animation and cut-scene triggers name. A trigger's name after
// "AUDIO_" is a map slot's tag, "_", and a sound name; the sound plays on a free cue attached to
// that slot (eight for plain maps, three for the emote maps, one for a streamed map). The crowd
// cut-scene's slot plays the crowd sound the last cut-scene instance chose. Main thread only.
#pragma once

#include "Audio/SoundCue.h"
#include "Audio/SoundObject.h"

#include <cstdint>
#include <string_view>

struct AnimAudioTriggerEvent;
struct CutsceneInstanceEvent;
struct CutSceneEvent;
struct PauseEvent;
struct MatchEndEvent;

// The sound id an animation trigger's sound name selects (names compared exactly), or -1.
std::int32_t AnimationSoundId(std::string_view name);

class AnimationSounds final : public SoundObject
{
public:
    static constexpr int kSounds = 8;
    static constexpr int kEmotes = 3;
    static constexpr int kCrowdSlot = 46;

    static AnimationSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    // What a trigger does, as the router's handler: (text after "AUDIO_", actor, on).
    void Trigger(const char* text, std::int32_t actor, bool on);

    SoundCue sounds[kSounds];
    SoundCue emotes[kEmotes];
    SoundCue streamed;

private:
    AnimationSounds() = default;
    void Subscribe(bool on);
    void StopAll();
    void OnTrigger(AnimAudioTriggerEvent* e);
    void OnInstance(CutsceneInstanceEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnPause(PauseEvent* e);
    void OnMatchEnd(MatchEndEvent* e);

    std::int32_t crowdKind = -1;
    std::int32_t crowdType = -1; // -1 once used
};
