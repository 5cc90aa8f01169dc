// FxTriggerManager: the named on/off switches effects wait on. It creates the global, attacking-ball
// and hoop triggers at subscription and thirty triggers for each player spawned, switches them from
// the match's events, and once per particle-system update derives the rest: every player's NORMAL
// and highlight rings, the wind gusts and the players' breathing. Any trigger can also be set by
// name; a name no effect holds is then made and freed again, and its state is lost.
#pragma once

#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include <cstdint>

class ParticleSystem;
struct AnimParticleTriggerEvent;
struct AttackEvent;
struct EventActor;
struct AttackingTeamEvent;
struct BallCarrierEvent;
struct BallRenderStateEvent;
struct BargeEvent;
struct CutSceneEvent;
struct EntityLoadEvent;
struct EntityUnloadEvent;
struct FlyerRenderStateEvent;
struct GoalHoopEvent;
struct HighlightModeEvent;
struct HoopEffectTriggerEvent;
struct KickOffEvent;
struct MatchStartEvent;
struct PassTargetEvent;
struct PlayResumeEvent;
struct PossessionEvent;
struct RamballBatHitEvent;
struct RamballPlayerHitEvent;
struct SeekerChargeEvent;
struct SeekerChaseEvent;

using FxTriggerEntry = ParticleHashNode<FxTrigger>;

class FxTriggerManager
{
public:
    static constexpr int kIds = 40;
    enum Global
    {
        kAlwaysOn,
        kGoalScored,
        kNever,
        kGust,
        kInCutscene,
        kLobbetNormalTrail,
        kLobbetSuperTrail,
        kLobbetTrailCut,
        kLobbetKickedOff,
        kGlintetTrail,
        kGlintetTrailCut,
        kGlintetNormal,
        kGlintetSeeking,
        kGlobals
    };
    enum Node
    {
        kActive,
        kAttacked,
        kAttackElbowLeft, // then elbow right, kick left, kick right, swipe left, swipe right
        kBarged = 8,
        kBargeShoulderLeft,
        kBargeShoulderRight,
        kBoost,
        kBoostCharging,
        kBoostTackling,
        kBreath,
        kHighlightActive,
        kHighlightPossession,
        kHighlightInGoalArea,
        kInGoalArea,
        kNormal,
        kPassTarget,
        kPossession,
        kSeeking,
        kSeekCharging,
        kSeekFalling,
        kStateTransition,
        kSuperBoost,
        kTeleport,
        kTrailCut,
        kStateTransitionDefense,
        kNodes
    };
    enum BallNode
    {
        kBallAttacking,
        kBallNormal,
        kBallHitBat,
        kBallHitPlayer,
        kBallTrailCut,
        kBallNodes
    };
    enum HoopNode
    {
        kHoopGlow,
        kHoopGoal,
        kHoopTarget,
        kHoopNodes
    };
    static const char* const kGlobalNames[kGlobals];
    static const char* const kNodeNames[kNodes];

    // The start-up state: time 0, no slot in use, the gust generator at 0.
    void Init(ParticleSystem* system);
    void Subscribe();
    void Unsubscribe();
    void Update(std::uint64_t now);

    std::uint64_t Time() const { return m_time; }
    // Set by name at the manager's time: the entry is taken for the call only.
    void SetByName(const char* name, std::uint32_t value);
    // A restart of an existing entry; false when there is none.
    bool Restart(const char* name);

    FxTriggerEntry* GlobalTrigger(int id) const { return id >= 0 && id < kGlobals ? m_globals[id] : nullptr; }
    FxTriggerEntry* Player(int id, int node) const;
    // A slot's name ("" while never spawned) and whether it is in use.
    const char* SlotName(int id) const;
    bool SlotInUse(int id) const;

    void OnSpawn(EntityLoadEvent* e);
    void OnRemove(EntityUnloadEvent* e);
    void OnRamballBatHit(RamballBatHitEvent* e);
    void OnRamballPlayerHit(RamballPlayerHitEvent* e);
    void OnPlayResume(PlayResumeEvent* e);
    void OnMatchStart(MatchStartEvent* e);
    void OnCutScene(CutSceneEvent* e);
    void OnBall(BallRenderStateEvent* e);
    void OnFlyers(FlyerRenderStateEvent* e);
    void OnBallCarrier(BallCarrierEvent* e);
    void OnPossession(PossessionEvent* e);
    void OnPassTarget(PassTargetEvent* e);
    void OnBarge(BargeEvent* e);
    void OnAttack(AttackEvent* e);
    void OnSeekerCharge(SeekerChargeEvent* e);
    void OnSeekerChase(SeekerChaseEvent* e);
    void OnKickOff(KickOffEvent* e);
    void OnHighlightMode(HighlightModeEvent* e);
    void OnTargetHoop(AttackingTeamEvent* e);
    void OnGoalHoop(GoalHoopEvent* e);
    void OnHoopEffect(HoopEffectTriggerEvent* e);
    void OnParticleTrigger(AnimParticleTriggerEvent* e);

private:
    struct Slot
    {
        std::uint32_t inUse = 0;
        char name[128] = {};
    };
    struct Description
    {
        bool inUse = false;
        bool player = false;
        std::int32_t team = -1;
    };

    FxTriggerEntry* Take(const char* name) const;
    void Set(FxTriggerEntry* t, std::uint32_t value) const;
    void Restart(FxTriggerEntry* t) const;
    bool State(const FxTriggerEntry* t) const { return t && t->payload.state != 0; }
    FxTriggerEntry* PlayerOf(const EventActor* actor, int node) const;
    static Description DescriptionOf(int id);
    void HoopReset();
    void MatchReset();

    ParticleSystem* m_system = nullptr;
    FxTriggerEntry* m_globals[kGlobals] = {};
    FxTriggerEntry* m_always = nullptr;
    FxTriggerEntry* m_active = nullptr;
    FxTriggerEntry* m_players[kIds][kNodes] = {};
    FxTriggerEntry* m_balls[2][kBallNodes] = {};
    FxTriggerEntry* m_hoops[6][kHoopNodes] = {};
    Slot m_slots[kIds];
    std::uint64_t m_time = 0;
    // The gusts: a cycle of a blow of 2 to 12 s and a pause of 4 to 10 s.
    std::uint64_t m_gustStart = 0;
    float m_gustLength = 0.0f;
    float m_gustPause = 0.0f;
    std::uint32_t m_gustRandom = 0; // not reset by a subscription
    std::uint8_t m_kickOff = 0;
    std::uint8_t m_kickOffBefore = 0;
    std::uint8_t m_highlightMode = 1;
};
