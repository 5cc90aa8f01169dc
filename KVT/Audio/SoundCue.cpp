/*
 * Plays, fades and moves one engine sound at a time per cue. Create gives the cue a mixing desk
 * channel and AttachTo a map slot; without a loaded map, Play sends nothing. Volume changes only
 * touch the fader, and PushVolume later sends the channel's mixed value to the engine, so Update
 * must be called regularly. A handle of zero means idle, and most calls then do nothing.
 */
#include "Audio/SoundCue.h"

#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "Audio/MapSlots.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"

namespace
{

// One generator state for all cues: each draw moves the sequence on for every other user.
std::uint32_t g_random = AudioRandom::kSeed;

float Clamp01(float v)
{
    // Written as a negated test so that NaN fails it too and becomes 0.
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

TbAudioBody* Body()
{
    return GameAudio::Instance().Body();
}

} // namespace

std::uint32_t AudioRandom::Next()
{
    // Relies on unsigned wrap-around; with these constants the sequence passes through all 2^32
    // values before repeating.
    g_random = g_random * 69069u + 41u;
    return g_random;
}

std::uint32_t AudioRandom::Value()
{
    return g_random;
}

void AudioRandom::Reset()
{
    g_random = kSeed;
}

// The order matters: the channel leaves the desk and drops its pointer to the fader node before
// that node goes back to the pool.
SoundCue::~SoundCue()
{
    // Cues of the game live for the run; a cue that goes (tests) leaves nothing behind it.
    AttachTo(nullptr);
    MixingDesk::Get().UnregisterChannel(&own);
    own.modifiers = nullptr;
    AudioListPool::Give(faderNode);
}

void SoundCue::Create(const char* cueName, const char* categoryName)
{
    MixingDesk& desk = MixingDesk::Get();
    name = cueName ? cueName : "";
    MixerChannel* category = desk.FindChannel(categoryName);
    MixerChannel* named = desk.FindChannel(name);
    // A desk channel that already has the cue's name is used instead of the cue's own. The own
    // fader is not linked in then, and volume follows the shared channel.
    if (named && named != &own)
    {
        channel = named;
        return;
    }
    channel = &own;
    // A repeated Create keeps its node. If the pool is empty the cue still works, but without a
    // fader on its channel.
    if (faderNode == nullptr)
    {
        faderNode = AudioListPool::Take(&fader);
        if (faderNode == nullptr)
            GameAudioMessage("out of list nodes for cue %s", name);
    }
    own.modifiers = faderNode;
    own.parent = category;
    desk.RegisterChannel(&own, name);
}

std::uint32_t SoundCue::Play(std::uint32_t soundId, const TbVector3& position)
{
    TbAudioBody* body = Body();
    // Returns the old handle when nothing can be played, so a non-zero result does not prove that
    // a new sound began.
    if (mapSlot == nullptr || mapSlot->mapId == -1 || body == nullptr)
        return handle;
    const PlayRequest request(static_cast<std::uint32_t>(mapSlot->mapId), soundId, position, 0);
    handle = body->Play(handle, &request);
    if (AudioTrace* trace = AudioTrace::Get())
        trace->CuePlay(name, soundId, mapSlot->index, mapSlot->mapId, handle);
    return handle;
}

std::uint32_t SoundCue::PlayAt(float volume, std::uint32_t soundId, const TbVector3& position)
{
    // Must be cleared before PushVolume, which would otherwise stop the new sound at once if the
    // mix stands at zero.
    fadingOut = 0;
    Play(soundId, position);
    fader.Set(Clamp01(volume));
    // Treats the new sound as being at full volume, so PushVolume sends a command only when the
    // mix differs from 1.
    lastVolume = 1.0f;
    if (handle)
        PushVolume();
    return handle;
}

void SoundCue::SetVolume(float volume)
{
    fader.Set(Clamp01(volume));
    fadingOut = 0;
}

void SoundCue::FadeTo(float volume, float durationMs)
{
    // Zero, negative and NaN durations become 0, and fractions of a millisecond are dropped.
    const std::uint32_t ms = durationMs > 0.0f ? static_cast<std::uint32_t>(durationMs) : 0;
    fader.Begin(Clamp01(volume), ms, MixingDesk::Get().Clock());
    fadingOut = 0;
}

// Marks the cue as ending, so that PushVolume stops it when the mix reaches zero; a plain FadeTo
// of 0 leaves it running.
void SoundCue::FadeOut(float durationMs)
{
    fadingOut = 1;
    const std::uint32_t ms = durationMs > 0.0f ? static_cast<std::uint32_t>(durationMs) : 0;
    fader.Begin(0.0f, ms, MixingDesk::Get().Clock());
}

void SoundCue::PushVolume()
{
    if (channel == nullptr)
        return;
    const float value = channel->mixed;
    // Sends only changes, which spares the engine a command per cue and frame.
    if (value != lastVolume)
    {
        lastVolume = value;
        if (TbAudioBody* body = Body(); body && handle)
        {
            SetSoundVolumeCommand command(value, handle);
            body->Execute(&command);
            if (AudioTrace* trace = AudioTrace::Get())
                trace->CueVolume(name, value);
        }
    }
    if (fadingOut && value == 0.0f)
        Stop();
}

void SoundCue::Stop()
{
    if (handle == 0)
        return;
    // Even without an engine body the handle is cleared below, so the cue counts as idle.
    if (TbAudioBody* body = Body())
    {
        StopSoundCommand command(handle);
        body->Execute(&command);
    }
    if (AudioTrace* trace = AudioTrace::Get())
        trace->CueStop(name);
    handle = 0;
}

void SoundCue::SetPaused(bool paused)
{
    TbAudioBody* body = Body();
    if (handle == 0 || body == nullptr)
        return;
    if (paused)
    {
        PauseSoundCommand command(handle);
        body->Execute(&command);
    }
    else
    {
        ResumeSoundCommand command(handle);
        body->Execute(&command);
    }
    if (AudioTrace* trace = AudioTrace::Get())
        trace->CuePause(name, paused);
}

void SoundCue::Update(const TbVector3& position, std::uint32_t, std::uint32_t controlId,
                      std::uint32_t controlValue)
{
    if (handle == 0)
        return;
    PushVolume();
    TbAudioBody* body = Body();
    // Tested again because PushVolume may just have stopped the cue at the end of a fade.
    if (handle == 0 || body == nullptr)
        return;
    if (controlId != 0)
        handle = body->SetSoundControl(handle, controlId, controlValue);
    const TbVector3 still{};
    handle = body->SetSoundPosition(handle, &position, &still);
}

void SoundCue::AttachTo(MapSlot* slot)
{
    if (mapSlot)
    {
        // Walks the links themselves, so removing the first cue needs no special case.
        for (SoundCue** at = &mapSlot->cues; *at; at = &(*at)->next)
        {
            if (*at == this)
            {
                *at = next;
                break;
            }
        }
    }
    next = nullptr;
    mapSlot = slot;
    if (slot)
    {
        // New cues go to the front of the slot's list; a null slot only detaches.
        next = slot->cues;
        slot->cues = this;
    }
}

std::uint32_t ChanceSoundCue::Play(std::uint32_t soundId, const TbVector3& position)
{
    // Plays about every second time: remainders 0 to 99 play, 100 to 199 do not. A skipped call
    // returns 0 but leaves an earlier sound running.
    if (AudioRandom::Next() % 200 >= 100)
        return 0;
    SetVolume(1.0f);
    return SoundCue::Play(soundId, position);
}

void TimedSoundCue::Schedule(float fadeInMs, std::uint32_t id, std::uint32_t holdMs, std::uint32_t delayMs)
{
    // Ignored while the cue sounds; before that, a new call replaces the waiting times.
    if (handle != 0)
        return;
    const std::uint32_t clock = MixingDesk::Get().Clock();
    const std::uint32_t fadeInWhole = fadeInMs > 0.0f ? static_cast<std::uint32_t>(fadeInMs) : 0;
    soundId = id;
    fadeIn = fadeInMs;
    fadeOut = delayMs;
    startTime = clock + delayMs;
    stopTime = clock + fadeInWhole + holdMs;
    startSet = stopSet = 1;
}

void TimedSoundCue::Update(const TbVector3& position, std::uint32_t unused, std::uint32_t controlId,
                           std::uint32_t controlValue)
{
    const std::uint32_t clock = MixingDesk::Get().Clock();
    // The signed difference survives the clock wrapping: clock 5 against start 0xFFFFFFFA gives
    // 11, so it is due. If start and stop are both due, the stop waits for the next update.
    if (startSet && static_cast<std::int32_t>(clock - startTime) > 0)
    {
        startSet = 0;
        SoundCue::Stop();
        SetVolume(0.0f);
        FadeTo(1.0f, fadeIn);
        PlayAt(1.0f, soundId, TbVector3{});
    }
    else if (stopSet && static_cast<std::int32_t>(clock - stopTime) > 0)
    {
        stopSet = 0;
        // Lets PushVolume stop the sound once the fade has brought the mix to zero.
        fadingOut = 1;
        fader.Begin(0.0f, fadeOut, clock);
    }
    SoundCue::Update(position, unused, controlId, controlValue);
}
