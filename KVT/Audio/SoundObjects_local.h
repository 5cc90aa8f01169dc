// Helpers the game audio's sound objects share: binding a cue to its desk category and map slot,
// subscribing while an event type's channel exists, and sending a speech request.
#pragma once

#include "Audio/MapSlots.h"
#include "Audio/SoundCue.h"
#include "EventSystem/Router.h"

#include <cstdint>

namespace audio_local
{

// Creates the cue under its category and attaches it to the slot (none without a container).
inline void Bind(SoundCue& cue, const char* name, const char* category, int slot)
{
    cue.Create(name, category);
    MapSlotContainer* maps = MapSlotContainer::Current();
    cue.AttachTo(maps ? maps->Slot(slot) : nullptr);
}

// Subscribes or unsubscribes the object; nothing while the type has no channel (its raiser has
// not registered it yet).
template <class E, class T> void Hook(bool on, T* object, void (T::*fn)(E*))
{
    if (!EventType<E>::channel)
        return;
    if (on)
        Router::Subscribe<E>(object, fn);
    else
        Router::UnsubscribeObject<E>(object);
}

// SPCH_pfnRequest(SPCH_eventid(a, b, n), count, args...) with the trace told first; count 0..9.
void SpeechRequest(std::uint32_t a, std::uint32_t b, std::uint32_t n, int count, const std::uint32_t* args);

inline void MatchSpeech(std::uint32_t n)
{
    SpeechRequest(0, 0, n, 0, nullptr);
}
template <class... A> void MatchSpeech(std::uint32_t n, A... words)
{
    const std::uint32_t args[] = {static_cast<std::uint32_t>(words)...};
    SpeechRequest(0, 0, n, static_cast<int>(sizeof...(A)), args);
}
template <class... A> void FrontEndSpeech(std::uint32_t n, A... words)
{
    const std::uint32_t args[] = {static_cast<std::uint32_t>(words)...};
    SpeechRequest(0, 1, n, static_cast<int>(sizeof...(A)), args);
}

// Chance rule: draws the audio random generator once; true when the new value is divisible by n.
inline bool Chance(std::uint32_t n)
{
    const std::uint32_t v = AudioRandom::Next();
    return n != 0 && v % n == 0;
}

} // namespace audio_local
