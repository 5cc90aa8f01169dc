// The music player: one of five interactive music tracks at a time, each a music path of the
// sound engine with one streamed part.
//
// A track is a standing request for its path image (".mpf", category "music"); while the image is
// loaded the track's control listens to the game and decides which track plays and which path
// event it gets. Playing a track loads its path, attaches the stream and applies an event asked
// for while nothing played; the path's volume follows the track's desk channel (under "Music")
// each frame. Main thread only.
#pragma once

#include "Audio/MixingDesk.h"
#include "Audio/SoundObject.h"
#include "Resource/ResourceRequest.h"

#include <cstdint>

class MusicPlayer;
class MusicControl;
struct KickOffPlayerEvent;
struct TeamControlEvent;
struct MatchEndEvent;
struct MatchStartEvent;
struct GoalEvent;
struct BarStateEvent;
struct GlintetEvent;
struct NationLineEvent;
struct ScoreCutsceneEvent;
struct AudioNotifyEvent;
struct ChallengeCountdownEvent;

class MusicTrack final : public ResourceRequest
{
public:
    void OnLoad(void* data, std::uint32_t size) override;
    bool OnUnload() override;

    const char* name = "";
    const char* pathFile = "";
    const char* streamPath = nullptr;
    MusicControl* control = nullptr;
    MusicPlayer* player = nullptr;
    MixerChannel channel;
    float lastVolume = -1.0f;
};

// What decides a track's events; subscribed only while its track's image is loaded.
class MusicControl
{
public:
    virtual ~MusicControl() = default;
    virtual void Attach(MusicTrack* track) = 0;
    virtual void Detach() = 0;
    virtual void Update() {}

    MusicTrack* owner = nullptr;
};

class MatchMusicControl final : public MusicControl
{
public:
    void Attach(MusicTrack* track) override;
    void Detach() override;
    // Passes e to the path when the filter lets it through.
    void RequestEvent(std::int32_t e);
    bool Accepts(std::int32_t e) const;

    std::int32_t scoreA = 0;
    std::int32_t scoreB = 0;
    std::uint8_t resetPending = 1;
    std::uint64_t lastStageTime = 0;
    std::int32_t currentEvent = -1;
    std::uint8_t glintetCaught = 0;
    std::int32_t previousStage = 2;

private:
    void OnKickOff(KickOffPlayerEvent* e);
    void OnMatchReset(TeamControlEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnGoal(GoalEvent* e);
    void OnStage(BarStateEvent* e);
    void OnGlintet(GlintetEvent* e);
    void OnNationLine(NationLineEvent* e);
    void OnScoreCutscene(ScoreCutsceneEvent* e);
    void Subscribe(bool on);
};

class FrontEndMusicControl final : public MusicControl
{
public:
    void Attach(MusicTrack* track) override;
    void Detach() override;
    void Update() override;

    std::uint8_t armed = 1;
    std::int32_t currentEvent = -1;
    std::int32_t state = 1;
    std::int32_t savedState = 0;

private:
    void OnNotify(AudioNotifyEvent* e);
};

class ChallengeMusicControl final : public MusicControl
{
public:
    void Attach(MusicTrack* track) override;
    void Detach() override;

    std::int32_t currentEvent = -1;
    std::int32_t lastCount = 0;

private:
    void OnMatchStart(MatchStartEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnCountdown(ChallengeCountdownEvent* e);
    void Subscribe(bool on);
};

class MusicPlayer final : public SoundObject
{
public:
    static constexpr int kTracks = 5;
    // Player instance 0, path id 0, part 0.
    static constexpr std::uint32_t kPathHandle = 0x11000001;

    static MusicPlayer& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    void Play(MusicTrack* track);
    void StopIfCurrent(MusicTrack* track);
    void OnTrackLoaded(MusicTrack*) {}
    bool OnTrackUnload(MusicTrack* track);
    void SetEvent(std::int32_t event);
    // Clamped to 0..1 (a non-finite value sends 0) and sent as a percentage.
    void SetVolume(float volume);

    MusicTrack& Track(int i) { return tracks[i]; }
    const MusicTrack* Current() const { return current; }
    std::uint32_t Handle() const { return handle; }
    // The path layer's object of the playing part, -1 while none plays.
    std::int32_t PartObject() const { return handle ? partObject : -1; }
    MatchMusicControl& Match() { return matchControl; }
    FrontEndMusicControl& FrontEnd() { return frontEndControl; }
    ChallengeMusicControl& Challenge() { return challengeControl; }

private:
    MusicPlayer() = default;
    void StopCurrent();

    MusicTrack tracks[kTracks];
    std::uint32_t handle = 0;
    std::int32_t partObject = -1;
    std::int32_t pendingEvent = -1;
    std::int32_t appliedEvent = -1;
    MusicTrack* current = nullptr;
    MatchMusicControl matchControl;
    FrontEndMusicControl frontEndControl;
    ChallengeMusicControl challengeControl;
};
