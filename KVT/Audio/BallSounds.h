// The balls' sound objects: the attacking balls (summon, hit, fly-by and the flight loop that
// follows an active ball) and the small ball (its flight loop, turns and explosion).
// Sound ids of their maps: "HIT" 9, "FLYING" 14, "FLYBY" 26, "MISSILE" 75, "TURN" 12, "BANG" 74,
// "SUCK" 72. Main thread only.
#pragma once

#include "Audio/SoundCue.h"
#include "Audio/SoundObject.h"

#include <cstdint>

struct RamballHitEvent;
struct RamballLaunchEvent;
struct RamballStrikeEvent;
struct BallRenderStateEvent;
struct CutSceneEvent;
struct MatchEndEvent;
struct GlintetEvent;

class AttackingBallSounds final : public SoundObject
{
public:
    static AttackingBallSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue hit, fly, flyBy, summon;
    bool Active(int i) const { return active[i & 1] != 0; }

private:
    AttackingBallSounds() = default;
    void Subscribe(bool on);
    void StopAll();
    void OnHit(RamballHitEvent* e);
    void OnLaunch(RamballLaunchEvent* e);
    void OnContact(RamballStrikeEvent* e);
    void OnBall(BallRenderStateEvent* e);
    void OnCutscene(CutSceneEvent* e);
    void OnMatchEnd(MatchEndEvent* e);

    std::uint8_t muted = 0;
    std::uint8_t paused = 0;
    std::uint8_t active[2] = {};
    TbVector3 position{};
};

class SmallBallSounds final : public SoundObject
{
public:
    static SmallBallSounds& Get();
    void Start() override;
    void Stop() override;
    void Update() override;

    SoundCue fly, explosion, turn, burn;

private:
    SmallBallSounds() = default;
    void Subscribe(bool on);
    void StopAll();
    void OnBall(BallRenderStateEvent* e);
    void OnGlintet(GlintetEvent* e);
    void OnMatchEnd(MatchEndEvent* e);

    TbVector3 position{};
    std::int32_t countdown = 0;
};
