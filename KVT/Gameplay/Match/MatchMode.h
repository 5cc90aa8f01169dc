// CMatchMode: the rule engine of one kind of match, and the idle mode that stands in for it while
// a cut-scene holds play.
//
// The match object calls the active mode every game tick (TouchChecks, then Update), at match
// start (Start, which runs Init; then Reset), at match end (Shutdown), around cut-scenes and
// whenever a queued match-event command falls due (HandleMatchEvent). Modes are static objects,
// switched by pointer. The active one is published as g_pMatchMode (null between matches).
#pragma once

#include "CLI/CLIScriptRequest.h"
#include "Common/Vector.h"
#include "Gameplay/Match/GlintetFlight.h"
#include "Gameplay/Match/HeightGraph.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cstdint>

class CActorController;
class CPlayerController;
class CGameplay;
class CTeam;
class CutSceneInstance;
struct BarChangeEvent;
struct EventActor;
struct GoalTriggerEvent;
struct SpeechStreamEvent;
struct TouchEvent;

// One entity slot's touch state, ticked once per step by the mode's touch checks.
struct TouchLatch
{
    std::uint8_t current;   // touched in this step
    std::uint8_t previous;  // touched in the step before
    std::uint8_t changed;   // a touch that follows a release
    std::uint8_t released;  // the last touch has ended
    std::int32_t countdown; // steps during which the latch is frozen; negative: never ticks
};

// One hoop of the hoop table; every placement uses w 0 and size 1.0.
struct HoopEntry
{
    float x, y, z, w;
    std::int32_t owner; // the team whose hoop it is
    float size;
    std::uint8_t active;
};

constexpr int kHoopSlots = 6;

// The timing of a restart throw, during which the control states decide which team wins the ball.
struct KickOffBanner
{
    std::uint8_t armed = 0;
    std::int32_t elapsed = 0;     // ticks since the start tick
    std::int32_t windowStart = 0; // ticks
    std::int32_t earlyLimit = 0;  // presses before it are ignored
    std::int32_t windowEnd = 0;
    std::int32_t decidingTeam = -1; // written by the control states
    std::uint8_t handled[2] = {};   // per team, written by the control states
    std::uint8_t windowAnnounced = 0;
    std::uint8_t playerAnnounced = 0;
    std::int32_t startTick = 0;
    std::int32_t endTick = 0; // stored, read by no one
};

constexpr int kKickRecordSlots = 24;

// The phase of the height graph with its kick records.
struct HeightGraphState : HeightGraphPhase
{
    HeightGraphTable* graph = &g_HeightGraph;
    std::int32_t kickRecordCount = 5;
    std::int32_t kickRecordIndex = 0;
    float kickRecords[kKickRecordSlots] = {};
};

// What team play leaves of the shot in flight.
struct PendingShotRecord
{
    std::int32_t chaserIndex = 0; // of the shooting team
};

// The small ball's state block: what the small-ball code writes and reads.
struct GlintetBlock
{
    Matrix44 matrices[3] = {Matrix44_Identity(), Matrix44_Identity(), Matrix44_Identity()};
    std::int32_t pathActive = 0;
    float trailing[8] = {};
};

constexpr int kGlintetPaceSamples = 72;

// Advances every latch one step: a positive countdown counts down (changed cleared); at 0 a touch
// that ended sets released and current moves to previous; a negative countdown freezes it.
void TickTouchLatches(TouchLatch (&latches)[kEntitySlots]);

class CMatchMode
{
public:
    CMatchMode();
    CMatchMode(const CMatchMode&) = delete;
    CMatchMode& operator=(const CMatchMode&) = delete;

    // Stores the owning match object, then runs Init.
    virtual void Start(CGameplay* gameplay);
    virtual void Init() = 0;
    virtual void Update() = 0;
    // Every rider tested against the scoring ball, after the latches' tick.
    virtual void TouchChecks();
    virtual void Shutdown() = 0;
    virtual void EndStep() = 0;
    // A due match-event command: the base runs the command's own Dispatch.
    virtual void HandleMatchEvent(CActionCommand* command);
    virtual void Reset() = 0;
    virtual void PlaceHoops() {}
    // The bars of a team: its release bar, its bar of a kind (0..3 the move meters, 4 the power
    // bars), and their changes. The modes' own bar rules fill them; the base keeps no bars.
    virtual float GetReleaseBar(std::int32_t /*team*/) { return 0.0f; }
    virtual float GetBarValue(std::int32_t /*team*/, std::int32_t /*kind*/) { return 0.0f; }
    virtual void AddToBar(std::int32_t /*team*/, float /*amount*/, std::uint8_t /*alsoMeters*/) {}
    virtual void SetPowerBar(std::int32_t /*team*/, float /*value*/) {}
    virtual void ApplyCost(std::int32_t /*team*/) {}
    virtual void SetCost(std::int32_t /*team*/, float /*amount*/) {}
    // SetCost, then ApplyCost.
    virtual void SpendBar(std::int32_t team, float amount);
    virtual void SetMoveMeter(std::int32_t /*team*/, std::int32_t /*kind*/, float /*value*/) {}
    // The player of a global player number: team 0's players, then team 1's; null beyond.
    virtual CActorController* GetPlayer(std::int32_t n);
    virtual void RegisterBall(CActorController* ball, std::int32_t kind) = 0;
    virtual CActorController* GetBall(std::int32_t /*index*/) { return nullptr; }
    virtual CTeam* GetTeam(std::int32_t index) = 0;
    virtual CActorController* GetLobbet() = 0;
    virtual CActorController* GetGlintet() { return nullptr; }
    virtual CActorController* GetRamball(std::int32_t index) = 0;
    // The scoring ball's height; 10.0 without one.
    virtual float GetLobbetHeight();
    // The match-event commands of team play (MatchMode_Events.cpp, MatchMode_Touches.cpp).
    virtual void OnPossessionCommand(CActionCommand* command);
    virtual void OnGoal(CActionCommand* command, std::uint8_t replay);
    virtual void OnGoalFollowUp(CActionCommand* command);
    virtual void OnRestartAwarded(CActionCommand* command);
    virtual void OnShotCommand(CActionCommand* command);
    virtual void OnTackle(CActionCommand* command);
    virtual void OnPlayerMove(CActionCommand* command);
    virtual void OnRamballStrike(CActionCommand* command);
    virtual void OnRamballHit(CActionCommand* command);
    virtual void OnHitReaction(CActionCommand* command);
    virtual void OnTeamTarget(CActionCommand* command);
    // Whether a position lies in the scoring zone at the end of a team index, scaled.
    virtual bool IsInGoalZone(const Vec4& /*position*/, std::int32_t /*end*/, float /*scale*/)
    {
        return false;
    }
    virtual std::int32_t GetPointsPerGoal() { return 10; }
    virtual void OnCutSceneStarted(CutSceneInstance& /*instance*/) {}
    virtual void OnCutSceneEnded(CutSceneInstance& /*instance*/) {}
    virtual void OnCutScenePrepare(CutSceneInstance& /*instance*/) {}
    virtual void OnCutSceneStarting(CutSceneInstance& /*instance*/) {}
    virtual void OnCutSceneKindEnded(CutSceneInstance& /*instance*/) {}
    // The team newly took the scoring ball: it takes state 1 and formation request 1, the other
    // team state 4 and request 0.
    virtual void RestartFormations(std::int32_t team);
    virtual void OnSeekerGameStart() {}
    // A ball changed hands within the team: its formation asks for 7 unless it is in 2, the
    // other's for 8 unless it is in 1.
    void SetKickOffFormations(std::int32_t team);
    // Empties the hoop table: every entry inactive, one HoopEvent each.
    virtual void ClearHoops();
    // Adds an active hoop and raises its HoopEvent; false with six hoops present.
    bool AddHoop(float x, float y, float z, float w, std::int32_t owner, float size);
    // The height offset of play at a position: the graph at the phase, scaled from -1..1 to
    // 0..HeightGraphMaxHeight of the clamped height there.
    virtual float SampleHeightGraph(const Vec4& position) const;
    // The phase at which the graph gives the position's height; the velocity stops. Within the
    // pitch ends' margin, where bottom and top meet, the middle of the graph.
    void SyncHeightGraphPhase(const Vec4& position);
    // Adds a kick to the records; one above their average speeds the phase up.
    void KickRecords_Add(float value);
    // Whether the small ball has been released (the seekers race for it).
    bool SeekerPhase() const { return SeekerPhaseFlag != 0; }
    // Sets the number of kick records the mode keeps (1..24).
    virtual void SetKickRecordCount(std::int32_t count);

    // Team 0 or 1 attacks: the holder of the scoring ball, else the other of a team in state 4,
    // 5 or 6, else team 0.
    void ChooseAttackingTeam();
    // Stores a score (team 0 or 1), mirrors it into the DataStore and raises ScoreEvent.
    void SetScore(std::int32_t team, std::int32_t value);
    // Arms the kick-off banner and raises KickOffCueEvent {0, 0}.
    void StartKickOffBanner(std::int32_t startTick, std::int32_t endTick);
    void UpdateKickOffBanner();
    bool IsKickOffWindowOpen() const;
    KickOffBanner& GetKickOffBanner() { return Banner; }
    // Players of both teams.
    std::int32_t CountPlayers();

    // The bookkeeping of a ball's holder (MatchMode_Touches.cpp): how 0 won in play, 2 placed by
    // the rules. A null holder releases the ball and leaves PossessingTeam.
    void SetBallHolder(CActorController* ball, CActorController* holder, std::int32_t how);
    // TouchEvent: the latch of the touching rider, then OnBallTouched.
    void OnTouchEvent(TouchEvent* event);
    // A rider touched a ball: a catch of a loose or flying ball, a tackle of a carried one.
    void OnBallTouched(CPlayerController* rider, CActorController* ball);
    // The handlers of the goal trigger and the speech stream.
    void OnGoalTrigger(GoalTriggerEvent* event);
    void OnSpeechStream(SpeechStreamEvent* event);
    // The small ball's state changed (the small-ball work's handler).
    // The small ball's state changed: the release starts here (GlintetFlight.cpp).
    void OnGlintetState(BarChangeEvent* event);

    // Creates the ball entities of the match description's ball list, each bound to its
    // description, placed at the origin, registered and announced by EntityLoadEvent. An entry
    // of another kind or without a description is left out with a warning.
    void CreateBallEntities();
    // Every latch {0, 0, 0, 1, 0}.
    void ResetTouchLatches();

    CGameplay* Gameplay = nullptr;
    std::int32_t HoopCount = 0; // hoops in use, 0..6
    HoopEntry Hoops[kHoopSlots];
    TouchLatch TouchLatches[kEntitySlots];
    std::int32_t GoalTriggerCount = 0;
    std::int32_t PendingShotTeam = 0; // written by team play
    std::int32_t PendingShotKind = 0; // 1, 2, 3; written by team play
    std::int32_t GoalCutSceneChoice = 0;
    PendingShotRecord* PendingShot = nullptr; // written by team play
    std::uint8_t SpecialShot = 0;             // a volley shot ends a pass chain; written by team play
    KickOffBanner Banner;
    CTeam* TeamPtrs[2] = {};
    std::int32_t GlintetCaughtBy = -1;
    std::int32_t Scores[2] = {};
    std::uint8_t TacklePending = 0;
    std::uint8_t SpeechPlaying = 0;
    TackleCommand PendingTackle;
    CLIScriptRequest MatchScript;
    std::int32_t KickOffTeam = 0;
    std::int32_t ZoneState = 2;
    std::int32_t PossessingTeam = -1;
    HeightGraphState HeightGraph;
    std::int32_t HeightGraphHold = 0; // ticks the phase stands still
    std::uint8_t SeekerPhaseFlag = 0;
    GlintetBlock Glintet;
    float GlintetPaceHistory[kGlintetPaceSamples] = {};
    std::int32_t GlintetPaceIndex = 0;
    std::int32_t AttackingTeam = 0;
    float GlintetPathTime = 0.0f;
    std::int32_t GlintetState = 0;
    GlintetFlight Flight;

protected:
    ~CMatchMode() = default;
    // The shared steps of every mode's Init, Reset, Update and Shutdown.
    void BaseInit();
    void BaseReset();
    void BaseUpdate();
    void BaseShutdown();
    // The attacking balls flown by formation motions toward the scoring ball's holder.
    void UpdateRamballControl();
    // Creates the power-up entities of the match description's second list and subscribes the
    // power-ups' tick stamp once.
    void CreatePowerUpEntities();
    // The crowd cut-scenes of the coming match, from the front end's DataStore fields.
    void SelectCrowdMatchItem();
    // The power-ups' step during the seeker phase.
    void UpdatePowerUps();
    // The end of a match: the descriptions let go of their actors.
    static void ReleaseDescriptions();
    // The attacking ball's index from its description's subtype; -1 (with a warning) for
    // another subtype.
    static std::int32_t RamballIndex(const CActorController* ball);
};

// The mode of phase 0: Start stores the owner and runs Init; everything else does nothing.
class CIdleMode final : public CMatchMode
{
public:
    static CIdleMode& Get();

    void Init() override {}
    void Update() override {}
    void TouchChecks() override {}
    void Shutdown() override {}
    void EndStep() override {}
    void HandleMatchEvent(CActionCommand*) override {}
    void Reset() override {}
    void RegisterBall(CActorController*, std::int32_t) override {}
    CTeam* GetTeam(std::int32_t) override { return nullptr; }
    CActorController* GetLobbet() override { return nullptr; }
    CActorController* GetRamball(std::int32_t) override { return nullptr; }
};

// What listeners of an event read of a rider: its team and, for a human team's rider, its pad.
// One record per entity slot, refreshed on each call; null without a slot.
const EventActor* EventActorOf(const CActorController* controller);

// The active match mode; null between matches.
extern CMatchMode* g_pMatchMode;
