// The stadium crowd and the seeker-duel crowd: the sound objects that give the crowd its voice.
//
// The crowd plays three ambient loops at rising intensity, reactions to play (possession, saves,
// tackles) and the goal celebrations, some of them on a schedule of the desk clock; from the
// match's decisive phase on only the match end and the match reset reach it. The seeker-duel
// crowd plays its own loops and reactions while the two seekers chase the small ball. Both create
// their cues at Start, move every cue in Update and stop them all at Stop. Their volumes pass
// through the desk categories "Crowd", "Seeker" and "SFX". Main thread only.
#pragma once

#include "Audio/SoundCue.h"
#include "Audio/SoundObject.h"

#include <cstdint>

struct TeamControlEvent;
struct BarStateEvent;
struct PossessionEvent;
struct GoalEvent;
struct CutSceneFlagEvent;
struct CatchEvent;
struct BarChangeEvent;
struct RamballHitEvent;
struct MatchEndEvent;
struct GlintetEvent;

class CrowdAudio final : public SoundObject
{
public:
    // Sound ids of "crowd.map" (slot 7), "stadium.map" (slot 8) and "Team.map" (slots 0, 1).
    enum Sound : std::uint32_t
    {
        kLow = 1,
        kMid = 2,
        kHi = 3,
        kCheer = 4,
        kHorns = 5,
        kTackle = 6,
        kSave = 7,
        kGoalCheer = 8,
        kGoalHorn = 1,
        kGoalExplosion = 2,
        kStadiumChant = 3,
        kDrums = 4,
        kChant = 1
    };
    static constexpr float kGoalFadeIn = 250.0f; // ms, the scheduled goal cues
    static constexpr std::uint32_t kGoalHold = 4000;

    static CrowdAudio& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    bool Ended() const { return ended != 0; }

    SoundCue low, mid, hi, cheer, horns, tackle, save;
    TimedSoundCue goalCheer, goalHorn, goalExplosion, stadiumChant, homeChant, awayChant, drums;

private:
    CrowdAudio() = default;
    void Subscribe(bool on);
    void StopAll();
    void OnMatchReset(TeamControlEvent* e);
    void OnMatchStage(BarStateEvent* e);
    void OnPossession(PossessionEvent* e);
    void OnGoal(GoalEvent* e);
    void OnPlayStart(CutSceneFlagEvent* e);
    void OnBallTouch(CatchEvent* e);
    void OnMatchProgress(BarChangeEvent* e);
    void OnRamballHit(RamballHitEvent* e);
    void OnMatchEnd(MatchEndEvent* e);

    std::uint8_t ended = 0;
};

class SeekerCrowdAudio final : public SoundObject
{
public:
    static constexpr int kCues = 8;
    // "SKCrowdLow" ... "SKCrowdGoalExpl" play sounds 11 to 18 of "seeker.map" (slot 21).
    static constexpr std::uint32_t kFirstSound = 11;
    static constexpr float kLoopFloor = 0.04f;

    static SeekerCrowdAudio& Get();

    void Start() override;
    void Stop() override;
    void Update() override;

    bool Idle() const { return idle != 0; }
    SoundCue& Cue(int i) { return cues[i]; }

private:
    SeekerCrowdAudio() = default;
    void Subscribe(bool on);
    void StopAll();
    void OnMatchProgress(BarChangeEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnGlintet(GlintetEvent* e);

    SoundCue cues[kCues];
    std::uint8_t idle = 1;
    std::uint8_t wasPlaying = 0;
};
