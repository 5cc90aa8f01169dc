// CMatchMode: the rule engine of one kind of match, and the idle mode that stands in for it while
// a cut-scene holds play.
//
// The match object calls the active mode every game tick (TouchChecks, then Update), at match
// start (Start, which runs Init; then Reset), at match end (Shutdown), around cut-scenes and
// whenever a queued match-event command falls due (HandleMatchEvent). Modes are static objects,
// switched by pointer. The active one is published as g_pMatchMode (null between matches).
#pragma once

#include "Common/Vector.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cstdint>

class CActionCommand;
class CActorController;
class CGameplay;
class CTeam;
class CutSceneInstance;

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
    virtual void TouchChecks() = 0;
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
    // The player of a global player number; null until the mode's player table is built.
    virtual CActorController* GetPlayer(std::int32_t /*n*/) { return nullptr; }
    virtual void RegisterBall(CActorController* ball, std::int32_t kind) = 0;
    virtual CActorController* GetBall(std::int32_t /*index*/) { return nullptr; }
    virtual CTeam* GetTeam(std::int32_t index) = 0;
    virtual CActorController* GetLobbet() = 0;
    virtual CActorController* GetGlintet() { return nullptr; }
    virtual CActorController* GetRamball(std::int32_t index) = 0;
    // The scoring ball's height; 10.0 without one.
    virtual float GetLobbetHeight();
    // The match-event commands of team play; the mode's event rules fill them.
    virtual void OnPossessionCommand(CActionCommand* /*command*/) {}
    virtual void OnGoal(CActionCommand* /*command*/, std::uint8_t /*flag*/) {}
    virtual void OnGoalFollowUp(CActionCommand* /*command*/) {}
    virtual void OnRestartAwarded(CActionCommand* /*command*/) {}
    virtual void OnShotCommand(CActionCommand* /*command*/) {}
    virtual void OnTackle(CActionCommand* /*command*/) {}
    virtual void OnPlayerMove(CActionCommand* /*command*/) {}
    virtual void OnRamballStrike(CActionCommand* /*command*/) {}
    virtual void OnRamballHit(CActionCommand* /*command*/) {}
    virtual void OnHitReaction(CActionCommand* /*command*/) {}
    virtual void OnTeamTarget(CActionCommand* /*command*/) {}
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
    // The team newly took the scoring ball: its team states and formation requests.
    virtual void RestartFormations(std::int32_t /*team*/) {}
    virtual void OnSeekerGameStart() {}
    // A ball changed hands within a team.
    void SetKickOffFormations(std::int32_t /*team*/) {}
    // Empties the hoop table (the hoops come with the mode base).
    virtual void ClearHoops() {}
    // The height graph's offset at a position (team play's); 0 without one.
    virtual float SampleHeightGraph(const Vec4& /*position*/) const { return 0.0f; }
    // Whether the seeker phase has been released (the mode base's).
    virtual bool SeekerPhase() const { return false; }
    // Sets the number of kick records the mode keeps (1..24).
    virtual void SetKickRecordCount(std::int32_t /*count*/) {}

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

protected:
    ~CMatchMode() = default;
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

// The active match mode; null between matches.
extern CMatchMode* g_pMatchMode;
