// AudioTrace: what the game audio system tells an observer (the tools' per-frame log, tests).
//
// Each operation is called at the moment it happens, on the main thread: the library calls made
// through a cue, the desk's recomputations and the channels whose mixed value changed, listener
// updates, map slot loads and unloads, and the system's one-line messages. No observer is
// installed by default; the messages then go to the debugger output only.
#pragma once

#include <cstdint>

class AudioTrace
{
public:
    virtual ~AudioTrace() = default;
    virtual void CuePlay(const char* /*cue*/, std::uint32_t /*sound*/, int /*slot*/, std::int32_t /*map*/,
                         std::uint32_t /*handle*/)
    {
    }
    virtual void CueStop(const char* /*cue*/) {}
    virtual void CueVolume(const char* /*cue*/, float /*value*/) {}
    virtual void CuePause(const char* /*cue*/, bool /*paused*/) {}
    virtual void DeskRecompute(std::uint32_t /*clock*/) {}
    virtual void ChannelChanged(const char* /*name*/, float /*mixed*/) {}
    virtual void Listener(std::uint32_t /*index*/, std::uint32_t /*count*/, float /*x*/, float /*y*/,
                          float /*z*/)
    {
    }
    virtual void SlotLoaded(int /*slot*/, std::int32_t /*map*/) {}
    virtual void SlotUnloaded(int /*slot*/) {}
    virtual void Message(const char* /*text*/) {}

    // The installed observer, or null.
    static AudioTrace* Get();
    static void Set(AudioTrace* trace);
};

// One line "GameAudio: ..." on the debugger output, also handed to the observer.
void GameAudioMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
