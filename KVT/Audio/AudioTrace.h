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
    // The commentary and speech cues: every request (the whole event id), filter answer, sample
    // handed over and queued, and the speech stream's state, fades and stops.
    virtual void SpeechRequest(std::uint32_t /*event*/, const std::uint32_t* /*args*/, int /*count*/) {}
    virtual void SpeechFilter(std::uint32_t /*type*/, bool /*pass*/) {}
    virtual void SpeechLine(const char* /*header*/, std::uint64_t /*offset*/, std::uint32_t /*type*/) {}
    virtual void SpeechQueue(const char* /*file*/, std::uint64_t /*offset*/) {}
    virtual void SpeechStream(std::uint32_t /*state*/) {}
    virtual void SpeechFade(std::int32_t /*ms*/) {}
    virtual void SpeechStop() {}
    // The music player: tracks started and stopped, path events with their results, volumes.
    virtual void MusicPlay(const char* /*track*/) {}
    virtual void MusicStop(const char* /*track*/) {}
    virtual void MusicEvent(std::uint32_t /*event*/, std::int32_t /*result*/) {}
    virtual void MusicVolume(std::int32_t /*percent*/) {}

    // The installed observer, or null.
    static AudioTrace* Get();
    static void Set(AudioTrace* trace);
};

// One line "GameAudio: ..." on the debugger output, also handed to the observer.
void GameAudioMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for the commentary: "Commentary: ...".
void CommentaryMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
