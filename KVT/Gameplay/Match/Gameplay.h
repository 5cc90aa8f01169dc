// CGameplay: the match object, the scheduler's GAMEPLAY task.
//
// It registers the match's event types, owns the 45 entity slots and their command records,
// selects the match mode when MatchStartEvent arrives and ends the match on MatchEndEvent. While a
// match runs, every game tick runs the world update: feat checks, the phase mode's touch checks
// and update, the actors' command queues, the ordered placement commit, the display records, and
// the retirement of finished commands. StepCounter is the match clock (MatchClock::Now()).
//
// Phase 1 is the chosen mode; while a cut-scene plays the in-game cut-scene controller selects
// phase 0, the idle mode, so the actors still run their queues but no mode logic runs.
#pragma once

#include "Core/GameTask.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cstdint>

class CActor;
class CActorController;
class CollisionItem;
class CutSceneInstance;
class IMemory;
struct EntityLoadEvent;
struct EntityWaitEvent;
struct MatchEndEvent;
struct MatchStartEvent;
struct SelectedPlayerEvent;
struct BatDisplayEvent;

// Actor kind 10 (a power-up controller without an actor) is refused.
constexpr std::int32_t kActorKindPowerUp = 10;

class CGameplay final : public GameTask
{
public:
    static CGameplay& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    // One game tick of the running match; nothing at all while no match runs.
    void Update() override;
    // Update's steps in order, for a caller that runs them one by one (the benchmark times the
    // three actor passes alone). Feat checks, AI requests, the phase and the phase mode's touch
    // checks and update; the phase mode it ran, which FinishStep ends:
    CMatchMode* UpdateRules();
    // Every actor's due match and animation commands.
    void RunCommandPass();
    // The ordered placement commit.
    void RunPlacementPass();
    // The display records reset, then every actor's model drive and display record.
    void RunModelPass();
    // The highlights, the published records, the mode's end of step, the controllers' copies,
    // the step counter and the retirement of finished commands.
    void FinishStep(CMatchMode* phaseMode);

    void OnMatchStart(MatchStartEvent* event);
    void OnMatchEnd(MatchEndEvent* event);
    void OnEntityWaitEvent(EntityWaitEvent* event);
    void OnSelectedPlayerEvent(SelectedPlayerEvent* event);
    void OnBatDisplayEvent(BatDisplayEvent*) {}

    // Kick-off reset: step 0, every queue cleared, the crowd intro, TeamControlEvent, the mode's
    // Reset.
    void ResetMatch();

    // Creates and binds one entity of the kind; its controller, or null with nothing changed
    // when the kind is outside 0..9, no pool member or no slot is free.
    CActorController* AddEntity(std::int32_t kind);
    // Releases every added entity (one EntityUnloadEvent each, in order of addition), then
    // publishes the reset display records.
    void RemoveAllEntities();

    void OnCutSceneStart(CutSceneInstance& instance);
    void OnCutSceneEnd(CutSceneInstance& instance);
    void NotifyCutSceneEnd(CutSceneInstance& instance);
    bool AreWaitingEntitiesDone(CutSceneInstance& instance);

    void ApplyAIControlRequests();
    void ResetDisplayRecords();
    void PublishDisplayRecords();

    // Number of teams the per-team loops visit: 2, or in a challenge the match description's
    // player count; never more than the two request entries.
    int TeamLoopCount() const;
    // The mode of the selected phase, or null.
    CMatchMode* PhaseMode() const;
    // While off, every tick leaves out the phase mode's Update (its touch checks still run), so
    // queued commands play alone (kvt-match --idle). On by default.
    void SetModeUpdateEnabled(bool on) { ModeUpdateEnabled = on; }

    // The pitch's queries (Pitch.cpp, Collision.cpp).
    // The next collision item after *cursor (from the head when it is null) that applies to the
    // role and side, tested at the position divided by PitchScale: true with the item's distance,
    // its normal made horizontal, and the contact scaled back (y 0); false at the end of the list.
    bool FindCollision(CollisionItem** cursor, std::int32_t role, std::int32_t side, const Vec4& position,
                       float* distance, Vec4* normal, Vec4* contact) const;
    // start + displacement, stepped back one unit at a time while within 2 units of an item
    // (types 0 and, for role 0, 1; every item for role -1). A displacement of length 0.1 or less,
    // or one that is not finite, returns start.
    Vec4 SweepCollision(const Vec4& start, std::int32_t role, const Vec4& displacement) const;
    // HeightMapIndex := the first map whose cumulative probability exceeds a draw, else
    // DefaultHeightMap.
    void ChooseHeightMap();
    // The current map's bilinear value at the position, in heights: 1.0 is PlayHeight, each 1.0
    // more HeightMapHeight higher.
    float GetHeightMapHeight(const Vec4& position) const;
    // The height held near the pitch ends: PlayHeight within EndMargin of an end, ramping towards
    // the free height over EndRamp.
    float ClampHeightNearPitchEnds(const Vec4& position) const;
    // The height map's height, clamped near the ends, plus the active mode's height graph.
    float GetFlightHeight(const Vec4& position) const;

    std::int32_t EntityCount = 0;
    CActor* Actors[kEntitySlots] = {};
    CActorController* Controllers[kEntitySlots] = {};
    IMemory* Memory = nullptr;
    std::int32_t PhaseIndex = 1;
    std::int32_t RequestedPhase = 1;
    std::int32_t SavedPhase = 1;
    CMatchMode* Phases[3] = {}; // idle, chosen, active
    CEntityRecord Records[kEntitySlots];
    std::int32_t StepCounter = 0;
    bool ModeUpdateEnabled = true;
    CEntityRecord* RecordsBase = nullptr;
    std::uint8_t Running = 0;
    std::int32_t AIControlRequests[2] = {-1, -1};
    std::int32_t CLITeam = 0;
    std::uint8_t WaitFlags[kEntitySlots] = {};
    std::uint8_t PublishFlags[4] = {}; // flyers, balls, bats, targets
    CollisionItem* CollisionHead = nullptr;
    float PlayHeight = 20.0f;
    std::int32_t HeightMapIndex = 0;
    float HeightMapHeight = 15.0f;

    FlyerDisplayEvent FlyerDisplay{};
    BallDisplayEvent BallDisplay{};
    BatDisplayEvent BatDisplay{};
    TargetDisplayEvent TargetDisplay{};
    HudButtonRecord HudButtons{};

private:
    CGameplay();
    // Back to the state of construction (the end of Shutdown).
    void RestoreStartState();
};

// Creates the model of the record's actor when the record names a skeleton and an animation
// file (file count 2): side 0 for folder "team1", 1 for "team2", else -1. Every raiser of
// EntityLoadEvent calls it just before raising.
void BindLoadedAnimSet(const EntityLoadEvent& record);
