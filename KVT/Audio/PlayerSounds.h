// The players' sound objects: the chaser sounds (the listened rider's broom loop and boost,
// emotes, impacts, catches), the beater sounds, the seeker sounds (the duel's loops) and the broom
// ambience of the riders around the listened one.
//
// Each creates its cues at Start (name, desk category, map slot), starts, moves and stops them
// from router events, and stops them all at Stop. The listened flyer is the one the last
// SelectedPlayerEvent of team 0 names. Sound ids are those of the players' maps: "BOOST" 5,
// "TURN" 12, "CATCH" 7, "START" 28, "FAIL" 77, "HIT" 9, "DODGE" 60, "REBOOST" 35, "EMOTE" 59 and
// so on, as the animation triggers name them. Main thread only.
#pragma once

#include "Audio/SoundCue.h"
#include "Audio/SoundObject.h"

#include <cstdint>

struct CutSceneFlagEvent;
struct CatchEvent;
struct LobbetTakenEvent;
struct TackleEvent;
struct RamballHitEvent;
struct DodgeEvent;
struct MoveFailedEvent;
struct KickOffCueEvent;
struct PlayerMoveEvent;
struct SelectedPlayerEvent;
struct FlyerRenderStateEvent;
struct FlyerRenderRecord;
struct MatchEndEvent;
struct BarChangeEvent;
struct GlintetEvent;
struct PowerUpPickupEvent;
struct ChallengeOverEvent;

// The broom loop's volume of a velocity: min(|v|^2 x 10000, 25) x 0.04; 0 for a non-finite one.
float BroomLoopVolume(float vx, float vy, float vz);

class ChaserSounds final : public SoundObject
{
public:
    static constexpr int kQuietEvents = 10; // render events of silence after the listened flyer changes

    static ChaserSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    bool Muted() const { return muted != 0; }
    float EmoteTimer() const { return emoteTimer; }

    SoundCue boostCharge, dodge, reboost, broomTurn, lobbetCatch, lobbetStart, moveFailed;
    SoundCue impact1[3], impact2[3];
    SoundCue emoteM, emoteF, emote2M, emote2F, ramball;

private:
    ChaserSounds() = default;
    void Subscribe(bool on);
    void StopAll();
    void PlayImpact(std::int32_t team, std::uint32_t id);
    void Emote(std::int32_t team, bool female);
    void OnPlayStart(CutSceneFlagEvent* e);
    void OnBallTouch(CatchEvent* e);
    void OnCatch(LobbetTakenEvent* e);
    void OnTackle(TackleEvent* e);
    void OnRamballHit(RamballHitEvent* e);
    void OnDodge(DodgeEvent* e);
    void OnMoveFailed(MoveFailedEvent* e);
    void OnKickOff(KickOffCueEvent* e);
    void OnThrow(PlayerMoveEvent* e);
    void OnCarrier(SelectedPlayerEvent* e);
    void OnFlyers(FlyerRenderStateEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnMatchProgress(BarChangeEvent* e);

    std::uint8_t muted = 0;
    std::uint32_t flyer = 0;
    std::int32_t loopFlyer = -1;
    int quiet = 0;
    std::uint8_t flyerFlag = 0;
    std::uint8_t boosting = 0;
    float emoteTimer = 5.0f;
};

class BeaterSounds final : public SoundObject
{
public:
    static BeaterSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue hitByRamball, broomFalling;

private:
    BeaterSounds() = default;
    void Subscribe(bool on);
    void OnRamballHit(RamballHitEvent* e);
    void OnCarrier(SelectedPlayerEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnMatchProgress(BarChangeEvent* e);

    std::uint8_t muted = 0;
    std::uint32_t flyer = 0;
};

class SeekerSounds final : public SoundObject
{
public:
    static constexpr int kCues = 13;
    static SeekerSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    bool Duel() const { return duel != 0; }
    SoundCue& Cue(int i) { return cues[i]; }

private:
    SeekerSounds() = default;
    void Subscribe(bool on);
    void StopAll();
    // The loop layers' volumes from the duel and slip-stream flags.
    void Layers();
    void OnGlintet(GlintetEvent* e);
    void OnPowerUp(PowerUpPickupEvent* e);
    void OnCarrier(SelectedPlayerEvent* e);
    void OnFlyers(FlyerRenderStateEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnResult(ChallengeOverEvent* e);

    SoundCue cues[kCues];
    std::uint8_t duel = 0;
    std::uint8_t active = 0;
    std::uint8_t slip = 0;
    std::uint32_t flyer = 0;
    TbVector3 position{};
};

class BroomAmbience final : public SoundObject
{
public:
    static BroomAmbience& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue ambience, start;
    float Level() const { return level; }

private:
    BroomAmbience() = default;
    void Subscribe(bool on);
    void OnPlayStart(CutSceneFlagEvent* e);
    void OnFlyers(FlyerRenderStateEvent* e);
    void OnCarrier(SelectedPlayerEvent* e);
    void OnMatchEnd(MatchEndEvent* e);
    void OnMatchProgress(BarChangeEvent* e);

    std::uint8_t muted = 0;
    std::uint32_t flyer = 0;
    std::uint32_t events = 0;
    float level = 0.0f;
};
