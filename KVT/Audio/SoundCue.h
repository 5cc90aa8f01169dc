// SoundCue: one named, individually mixed game sound, and the audio random generator.
//
// A cue owns a channel of the mixing desk (its own embedded one with its fader as the channel's
// only modifier, or the desk channel that already carries its name), belongs to the map slot
// whose map holds its sounds, and reaches the library through the place-holder handle it keeps
// (0 while nothing plays). Its volume is the channel's mixed value, sent to the library only when
// it changed; a cue fading out stops itself when that value reaches exactly 0. Cues are members
// of their sound objects and live for the whole run. Main thread only.
#pragma once

#include "Audio/MixingDesk.h"
#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cstdint>

class MapSlot;

// The one generator of all audio code: value := value * 69069 + 41, from 12345.
namespace AudioRandom
{
constexpr std::uint32_t kSeed = 0x00003039;
std::uint32_t Next();
std::uint32_t Value();
void Reset();
} // namespace AudioRandom

class SoundCue
{
public:
    SoundCue() = default;
    SoundCue(const SoundCue&) = delete;
    SoundCue& operator=(const SoundCue&) = delete;
    virtual ~SoundCue();

    // Starts sound soundId of the slot's map at position; returns the new handle (0: nothing plays).
    virtual std::uint32_t Play(std::uint32_t soundId, const TbVector3& position);
    // Pushes the volume, then the control and the position, when a handle exists.
    virtual void Update(const TbVector3& position, std::uint32_t unused = 0, std::uint32_t controlId = 0,
                        std::uint32_t controlValue = 0);
    virtual void Stop();
    // Moves the cue from its former slot's list to the front of the new slot's.
    virtual void AttachTo(MapSlot* slot);
    virtual void SetPaused(bool paused);

    // Binds the cue to the desk: the channel named cueName when one exists, else its own channel
    // under that name with categoryName's channel as parent.
    void Create(const char* cueName, const char* categoryName);
    std::uint32_t PlayAt(float volume, std::uint32_t soundId, const TbVector3& position = {});
    void SetVolume(float volume);
    void FadeTo(float volume, float durationMs);
    void FadeOut(float durationMs);

    bool Playing() const { return handle != 0; }
    const char* Name() const { return name; }
    std::uint32_t Handle() const { return handle; }
    MapSlot* Slot() const { return mapSlot; }
    const MixerChannel* Channel() const { return channel; }
    const AudioRamp& Fader() const { return fader; }
    float LastVolume() const { return lastVolume; }
    bool FadingOut() const { return fadingOut != 0; }
    // Whether the fader is on the embedded channel's modifier list.
    bool FaderLinked() const { return faderNode != nullptr; }

    SoundCue* next = nullptr; // next cue of the same map slot

protected:
    void PushVolume();

    std::uint32_t handle = 0;
    MapSlot* mapSlot = nullptr;
    AudioRamp fader;
    MixerChannel* channel = nullptr;
    MixerChannel own;
    AudioListNode* faderNode = nullptr;
    std::uint8_t fadingOut = 0;
    float lastVolume = 1.0f;
    const char* name = "";
};

// Plays on about half of its calls, at volume 1.0.
class ChanceSoundCue final : public SoundCue
{
public:
    std::uint32_t Play(std::uint32_t soundId, const TbVector3& position) override;
};

// A cue started and stopped on a schedule of the desk clock.
class TimedSoundCue final : public SoundCue
{
public:
    // Ignored while the cue plays. Starts soundId delayMs from now, fading in over fadeInMs, and
    // fades it out over delayMs once fadeInMs + holdMs from now have passed.
    void Schedule(float fadeInMs, std::uint32_t soundId, std::uint32_t holdMs, std::uint32_t delayMs);
    void Update(const TbVector3& position, std::uint32_t unused = 0, std::uint32_t controlId = 0,
                std::uint32_t controlValue = 0) override;
    bool Scheduled() const { return startSet || stopSet; }

private:
    std::uint8_t startSet = 0;
    std::uint8_t stopSet = 0;
    std::uint32_t startTime = 0;
    std::uint32_t stopTime = 0;
    float fadeIn = 0.0f;
    std::uint32_t fadeOut = 0;
    std::uint32_t soundId = 0;
};
