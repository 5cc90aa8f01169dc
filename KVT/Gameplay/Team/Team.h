// CTeam: one side of a match, with its seven players, the balls it holds, its tuning values, its
// human or computer control and the camera basis its human player steers by.
//
// Each match mode embeds two team objects of a subclass (CMatchTeam in the normal match); nothing
// of a team is allocated. Init (once per match) sets the fields, requests "Formations.dat" and
// subscribes the team; LoadPlayers and CreatePlayers make its entities through the match object;
// Reset runs before each kick-off; Update once per game tick; Shutdown at the end of the match.
// Players, bats and the target marker are borrowed from the match object's entity pools.
#pragma once

#include "Common/CameraView.h"
#include "Common/Vector.h"
#include "EventSystem/MatchEvents.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/ControlInput.h"
#include "Gameplay/Team/FormationsFileRequest.h"
#include "Gameplay/Team/MotionHistory.h"

#include <cstdint>

class CActorController;
class CControlStateSet;
class CFormationState;
class CMatchMode;
class CPlayerController;
class CPlayerDesc;
struct CEntityRecord;
struct FlyerContactEvent;

// The record of a human player's controlled flight.
struct HumanPlayerRecord
{
    std::int32_t state = 7;
    std::int32_t timers[2] = {};
    float blend = 1.0f;
    std::int32_t ids[2] = {-1, -1};
};

// The team's chain of special moves: 20 entries, then the count, the active flag and the four
// words of the last special-move end command.
struct ComboRecord
{
    std::int32_t entries[20][2] = {};
    std::int32_t count = 0;
    std::uint8_t active = 0;
    std::int32_t words[4] = {};
};

class CTeam
{
public:
    static constexpr int kMaxPlayers = 7;
    static constexpr int kMaxChasers = 3;
    static constexpr int kMaxBeaters = 2;
    // DataStore fields the team reads.
    static constexpr std::uint32_t kHumanPlayersField = 0x74FD59E6;   // u32: human players, 0..2
    static constexpr std::uint32_t kHouseField = 0xED986418;          // u8: the selected house
    static constexpr std::uint32_t kLevelField = 0xA20DAF5D;          // u32: the level value
    static constexpr std::uint32_t kCollectedCardsField = 0x1527016b; // 15 x u16

    CTeam();
    CTeam(const CTeam&) = delete;
    CTeam& operator=(const CTeam&) = delete;
    virtual ~CTeam() = default;

    virtual void Init(CEntityRecord* records, std::int32_t index);
    virtual void Reset();
    virtual void Shutdown();
    virtual void Update();
    // Records the player under its role code (0 keeper, 1 chaser, 2 beater, 3 seeker).
    virtual void AssignRole(CPlayerController* player, std::int32_t role) = 0;
    // -1 for team 0, +1 for team 1.
    virtual float AttackDirection() const { return index == 0 ? -1.0f : 1.0f; }
    virtual CActorController* GetTargetEntity() const { return targetEntity; }
    virtual CPlayerController* GetKeeper() const = 0;
    // Null outside 0..2.
    virtual CPlayerController* GetChaser(std::int32_t i) const = 0;
    // Null outside 0..1.
    virtual CPlayerController* GetBeater(std::int32_t i) const = 0;
    virtual CPlayerController* GetSeeker() const = 0;
    virtual CActorController* GetBat(std::int32_t) const { return nullptr; }
    virtual void SetBat(std::int32_t, CActorController*) {}
    // The hoop the player would shoot at along the aim, or -1 outside the opponent's scoring zone.
    virtual std::int32_t ChooseShotHoop(const CPlayerController* player, const Vec4& aim) const;
    // The position of the other team's hoop horizontally nearest to the point; false (out
    // untouched) when the table holds none.
    virtual bool NearestTargetHoop(Vec4& out, const Vec4& point) const;
    // The searches below skip null slots and the excluded player, compare squared distances
    // from a bound of 9999999 and keep the earlier of equally near players.
    // The own chaser nearest to the point.
    virtual CPlayerController* NearestChaserTo(const Vec4& point, const CPlayerController* except) const;
    // The chaser of either team with the smallest weighted distance: own distances times
    // ThisTeamCatchMod, the opponent's times its ThisTeamCatchMod and this team's
    // OtherTeamCatchMod, a weight eased by the pass chain while the excluded player is in a
    // special move.
    virtual CPlayerController* BestCatcherFor(const Vec4& point, const CPlayerController* except) const;
    // The opponent's chaser nearest to the point.
    virtual CPlayerController* NearestOpponentChaserTo(const Vec4& point,
                                                       const CPlayerController* except) const;
    // The nearest own chaser, or null when a hoop of the other team lies nearer to the point
    // (horizontally) than that chaser.
    virtual CPlayerController* NearestChaserUnlessHoopNearer(const Vec4& point,
                                                             const CPlayerController* except) const;
    // The beater nearer to the object; the base team has none.
    virtual CPlayerController* NearestBeater(const CActorController*) const { return nullptr; }
    virtual bool CanUseBar() const;
    // True unless the ball is one of the two held balls; true for none.
    virtual bool IsBallFree(const CActorController* ball) const;
    virtual bool HoldsLobbet() const = 0;
    // Writes the player's three home placements (spot sets 0, 1 and 2).
    virtual void SetHomeSpots(CPlayerController* player, std::int32_t code, std::int32_t index) = 0;
    virtual void LobbetReferenceHeight(float* height, float* weight) const = 0;

    // Creates this team's players from the match description, in file order.
    void LoadPlayers();
    // Creates the team's target marker.
    void CreatePlayers();
    std::int32_t CountPlayers() const;
    // take false: the ball leaves the held list; take true: it joins it (see ReleaseBall in
    // Team.cpp for the formation requests).
    void ReleaseBall(CActorController* ball, bool take);
    bool HoldsBall(const CActorController* ball) const;
    // Raises TeamNoticeEvent {team, whether the Ramball bar covers the team's Ramball cost}.
    void ReportBarState();
    std::int32_t AiLevelTier() const;
    std::int32_t AiLevelTierB() const;
    bool LevelAllows(std::int32_t kind) const;
    // Of the other team's hoops, the one within 45 degrees of the attack axis best aligned with
    // the aim; while none lies within 45 degrees, the one nearest to the axis; -1 for none.
    std::int32_t BestTargetHoop(const CPlayerController* player, const Vec4& aim) const;

    // The pass-chain divisors of the combo table, by chain length 0..7.
    static constexpr float kComboTable[8] = {2.0f, 3.0f, 5.0f, 7.0f, 10.0f, 15.0f, 20.0f, 25.0f};

    // Team control operations (Team_Control.cpp).
    void SetBallCarrier(CPlayerController* player);
    void SetAIControlled(std::uint8_t flag);
    bool IsAIControlled() const { return aiControlled != 0; }
    bool CanPass() const;
    bool WantsBeaterControl() const;
    bool IsBarMoveLocked(std::int32_t kind) const;
    bool HasTeamCardSet() const;
    bool MovePlayersToSpots(std::int32_t spotSet);
    void ClearComboRecord();

    // The control input of a human team (Team_Input.cpp).
    void BuildControlInput(ControlInput& out);
    const ControlInput& LastInput() const { return lastInput; }

    // The current player's steering, run by the control states (ControlledPlayer.cpp): toward
    // the scoring ball (tackles allowed by the flag), the rope between the two current players,
    // and the carrier's flight from the input (TeamUpdate.cpp).
    void SteerTowardLobbet(const ControlInput& input, bool tackle);
    void ApplyRopePull();
    void SteerCarrier(const ControlInput& input);
    // One tick of the player's flight from the input, with its tackle, shove, drag and rope,
    // queued as a one-tick move command; target is the scoring ball or a rider, or null.
    void UpdateControlledPlayer(CPlayerController* player, const ControlInput& input, bool tackleRequest,
                                bool shoveRequest, CActorController* target, float targetHeight,
                                float heightFactor);
    // A velocity kick added once, with a 15-tick action lock; a running lunge ends.
    void SetImpulse(const Vec4& vector);
    // The team lost the scoring ball to a steal: its bar penalty and the knock-back.
    void OnRobbed();
    // The special moves of the control states (TeamUpdate.cpp): the code of the special-move
    // button (0 none, 6 to 9), its start, its end (true once control is given back) and the
    // dodge test.
    std::int32_t SpecialMoveCode(const ControlInput& input) const;
    bool StartSpecialMove(std::int32_t code, const ControlInput& input);
    bool EndSpecialMove();
    bool CanDodge() const;
    // The volleys of the tick (TeamUpdate.cpp): the computer's request, a pass or shot request
    // (its receiver flies into place), the launch at the release trigger, and the receiver: the
    // own chaser other than except (the current player for null) farthest along the attack
    // direction, null for none.
    void ResolveVolleyRequest();
    void RequestVolleyPass(bool on);
    void RequestVolleyShot(bool on);
    void ReleaseVolleyPass();
    void ReleaseVolleyShot();
    CPlayerController* VolleyReceiver(const CPlayerController* except) const;
    // Units per tick of a volley pass launched from a move of the kind.
    float VolleyPassSpeed(std::int32_t kind) const;
    // The team's block and display bytes of the match's HUD record.
    void UpdateActionBlocks();
    // The other team passes to the point: the own chaser nearest to it becomes the current
    // player, unless the current one is within 10.0 of it horizontally.
    void OnOpponentPassTarget(const Vec4& point);
    // The power shot (Team_PowerShot.cpp): available to a chaser in the opponent's scoring zone
    // whose team's special-move bar covers its pot; the start spends the bar, leaves the shot
    // record and plays the goal as a chain of cut-scenes.
    bool TryPowerShot();
    bool StartPowerShot();
    // The defensive flight of the target marker at the carrier (Team_DefenceFlight.cpp): its
    // test, start, one steering step along a world direction, one advance (true while locked on)
    // and the finish with the special-move tackle.
    bool CanDefenceFlight() const;
    void StartDefenceFlight();
    void SteerDefenceFlight(const Vec4& direction);
    bool AdvanceDefenceFlight(float value);
    void FinishDefenceFlight();
    // Requests whose actions come with later work (StandIns/ActionStandIns.cpp).
    void ProcessRamballHits();
    // Accepted when a receiver was chosen along the aim.
    bool ChoosePassTarget(float charge, const Vec4& aim);
    void AimShot(const Vec4& aim, float charge);
    void QueueRestartCatch();
    void QueueRestartYield();

    // Operations whose behaviour comes with later work (StandIns/TeamStandIns.cpp).
    void KeeperGuard(CPlayerController* keeper);
    void UpdateBeaters();
    void UpdateSeeker();
    void InitSeeker();
    void TryUberMove();
    void RequestFormationState(std::int32_t state);
    // The team's chasers claim their lanes of its formation record.
    void AssignFormationLanes(CFormationState* formation);
    // The pass chain ends without credit; and ends with the bar credit of a goal.
    void BreakPassCombo();
    void CashInPassCombo();
    // The flight of the team's attacking ball ends.
    void EndRamballFlight();
    void EndOfStep() {}

    // Event handlers subscribed by Init.
    void OnCameraView(CameraViewEvent* event);
    void OnGlintetState(BarChangeEvent* event);
    void OnTeamBars(BarFillEvent* event);
    void OnFrontEndHold(FrontEndHoldEvent* event);
    // An animation trigger of one of the team's riders: kept in its actor; a release (4) of a
    // pending volley pass or shot launches it at the end of the tick.
    void OnFlyerTrigger(FlyerContactEvent* event);

    std::int32_t index = -1;
    std::int32_t isSecond = 0;
    CMatchMode* mode = nullptr;
    std::int32_t teamState = 0;      // 0 at match init
    std::int32_t minHandOffTime = 0; // ticks
    float handOffProbability = 0.1f;
    float ShootingSkill = 0.5f;
    float keeperSpeed = 5.0f;
    std::int32_t keeperMode = 2;
    std::int32_t guardHoop = -1;
    std::int32_t pendingHoop = -1;
    std::int32_t guardTicks = 0;
    float PassCone = 60.0f;  // degrees
    float lungeCone = 90.0f; // degrees
    float OtherTeamCatchMod = 3.0f;
    float ThisTeamCatchMod = 1.0f;
    float chaserSpeed = 1.0f;
    std::int32_t actionDelay = 0; // ticks; below 0 once run out
    std::int32_t passChain = 0;
    std::int32_t volleyCount[3] = {};
    std::int32_t comboTimer = 0;
    std::uint8_t passPending = 0, releaseNow = 0, shotPending = 0, volleyRequest = 0;
    float ComboBarMultiplier = 1.0f;
    float TacklePenalty = 0.001f;
    float RamballPenalty = 0.05f;
    float SMTPenalty = 0.1f;
    float UberPenalty = 0.2f;
    float PassIncrement = 0.02f;
    std::uint8_t bigMoveIdle = 1;
    std::uint8_t aiAtStart = 0;
    std::uint8_t aiControlled = 0;
    CControlStateSet* controlSet = nullptr;
    std::uint32_t debugColour = 0;
    CEntityRecord* records = nullptr;
    // Raised by LoadPlayers for each player of the role; never bounded, only checked.
    std::int32_t playerCount = 0, chaserCount = 0, beaterCount = 0, keeperCount = 0, seekerCount = 0;
    CPlayerController* players[kMaxPlayers] = {}; // in creation order
    CPlayerController* currentPlayer = nullptr;
    CPlayerController* passTarget = nullptr;
    // The pass meant for passReceiver at passPoint, and the aim's memory of a receiver or a hoop
    // (-1 none) for stickyCount evaluations.
    CPlayerController* passReceiver = nullptr;
    Vec4 passPoint;
    CPlayerController* stickyReceiver = nullptr;
    std::int32_t stickyHoop = -1;
    std::int32_t stickyCount = 0;
    std::int32_t shotHoop = 0; // of the pending volley shot
    Vec4 aimPoint;
    float power = 0.0f;
    Vec4 aimDirection;
    CActorController* heldBalls[2] = {};
    CTeam* opponent = nullptr;
    Vec4 cameraForward, cameraPrevPosition, cameraPosition, cameraUp, cameraRight;
    std::uint8_t cameraValid = 0;
    CameraView lastView;
    CActorController* targetEntity = nullptr;
    MotionHistory motionHistoryA, motionHistoryB;
    float TimeChaserKnockedOut = 4.0f;
    FormationsFileRequest formationsFile;
    FormationsHolder formations;
    std::int32_t actionLock = 0; // ticks
    std::int32_t statistics[4] = {};
    SeekerPathRef seekerPath;
    std::uint8_t inputLock = 0;
    std::uint8_t frontEndHold = 0;
    std::uint8_t actionRefused = 0;
    std::uint8_t specialMoveActive = 0;
    std::int32_t powerShotHoop = -1; // the hoop of the power shot, chosen by TryPowerShot
    std::uint8_t flightStarted = 0;  // the marker was launched at the carrier
    std::int32_t lockTicks = 0;      // the marker's lock-on hold; positive while locked on
    // Written by the match mode.
    std::int32_t possessionCountdown = 0; // ticks after a change of possession
    std::uint8_t playRequest = 0;
    std::uint8_t shotResolved = 0;
    std::uint8_t targetFlag = 0;
    std::uint32_t targetWord = 0;
    Vec4 targetPoint;
    HumanPlayerRecord humanPlayers[2];

    // Input and control.
    std::uint8_t padNumber = 0;
    std::int32_t button2HeldTicks = 0;
    CActorController* incomingRamball = nullptr;
    ComboRecord comboRecord;
    BarFillEvent teamBars;
    BarChangeEvent glintetState;
    float seekerShare = 0.0f; // the team's share of the seeker bar at the small ball's release
    ControlInput lastInput;
    float ropeLength = 0.0f;
    float contestMark = 0.0f, dragTime = 0.0f;
    Vec4 impulse;
    std::int32_t actionLockTicks = 0;
    std::int32_t shoveTicks = 0, shoveSide = 0, pendingAnimation = 0;
    float lungeTime = 0.0f; // seconds
    Vec4 lungeVelocity;
    Vec4 lungeVector;
    std::uint8_t machineRan = 0; // the control state machine ran in the last update

protected:
    // The player's description (by its actor), or null.
    static CPlayerDesc* PlayerDesc(const CActorController* player);
};

// Whether card test 4, 5 or 6 of the collected cards holds; false for any other test.
bool IsCardUnlocked(std::int32_t test);
