// The tuning values team play reads, in plain static storage with their compiled-in defaults.
//
// One struct per group of the gameplay parameter tree (Tweaks::Keeper is the tree's "Keeper"
// group), so the names follow the tree without clashing with the mode's own tables. The
// parameter tree's console commands will read and write these same variables.
#pragma once

#include <cstdint>

namespace Tweaks
{

struct AIValues
{
    unsigned char UseNew = 1; // computer teams run the computer's tree; off: the player tree
};
extern AIValues AI;

struct KeeperValues
{
    float Speed = 5.0f; // units per second
};
extern KeeperValues Keeper;

struct PassingValues
{
    float PassCone = 60.0f; // degrees
    struct PassHelpValues
    {
        float MaxDistance = 30.0f;
        float Lead = 12.0f; // longest lead of a catch point ahead of its receiver
    } PassHelp;
    // The computer's per-team passing values (entry i for team i).
    float ProbDirectPass[2] = {1.0f, 1.0f};
    float ChargeUpRate[2] = {1.0f, 1.0f}; // not read
    float ProbThrow[2] = {0.25f, 0.25f};
    std::int32_t WindUpBase[2] = {12, 12};
    float PassOutRange[2] = {3.0f, 3.0f};
    float PassOutBase[2] = {1.0f, 1.0f};
    float PassOutRangeGP[2] = {0.5f, 0.5f};
    float PassOutBaseGP[2] = {0.25f, 0.25f};
    float PassNumberRange[2] = {2.0f, 2.0f};
    float PassNumberBase[2] = {2.0f, 2.0f};
    float PassInFrontDist[2] = {0.0f, 0.0f};
    float ProbSuperPassingMode[2] = {0.25f, 0.25f};
    float ComboProb[2] = {0.0f, 0.0f};
    float ComboMinChain[2] = {1.0f, 1.0f};
    float ComboRangeChain[2] = {5.0f, 5.0f};
    float VolleyProb[2] = {0.25f, 0.25f};
    float PassSpeed[2] = {12.48f * 0.8f, 22.0f * 0.8f}; // Passing.SpeedScale's pair, not read
};
extern PassingValues Passing;

struct TackleValues
{
    float LungeConeAngle = 90.0f; // degrees
    int MinTackleFrames = 9;      // bounds of an interception's length, ticks
    int MaxTackleFrames = 13;
    int PivotTackleFrames = 0;        // ticks of the turn after an interception; 0 none
    float PivotSizeAngle = 1.570796f; // radians
};
extern TackleValues Tackle;

struct HandlingValues
{
    float ActionDelay = 0.5f;  // seconds between two actions of the controlled player
    float Acceleration = 1.0f; // stick acceleration per tick
    float MaxSpeed = 20.0f;    // with Acceleration: the damping 1 - Acceleration / MaxSpeed
    float BlendHeadingJoy = 1.0f;
    float BlendHeadingVel = 0.0f;
    float RollDampFactorDispl = 0.5f;
    float RollDampFactorVel = 0.75f;
    float RollDampFactorAccel = 1.0f;
    std::uint8_t BodyMotionFactorDebugEnabled = 0; // not read
    float BodyMotionAngZAccelFactor = 0.2f;        // not read
    float BodyMotionAngZDampFactor = 0.75f;        // not read
};
extern HandlingValues Handling;

struct RopeValues
{
    float Length = 5.0f;
    float ChallengeLengthModifier = 2.0f;
    float ForceScale = 0.2f; // pull per unit of overstretch
    float ForceMax = 2.0f;   // largest pull per tick
};
extern RopeValues Rope;

struct PitchValues
{
    float GoalRadius = 84.0f;            // radius of a scoring zone at scale 1
    float GoalOffset = 150.0f;           // distance of a scoring zone's centre from the pitch centre
    float CollisionRenderHeight = 10.0f; // not read
};
extern PitchValues Pitch;

struct HeightGraphValues
{
    float ChartMaxVel = 0.08f;  // largest phase velocity, phase units per tick
    float ChartDampVel = 0.1f;  // factor applied to the velocity on every advance
    float ScaleJoyKick = 0.25f; // a carrier's turn to a kick record
    float ScaleVelKick = 0.1f;  // not read
    float ScaleAIKick = 0.1f;   // the same, further scaled for a team that started as the computer's
};
extern HeightGraphValues HeightGraph;

struct PowerUpValues
{
    bool Active = true;
    float LeadDistance = 10.0f;
    std::uint8_t AICanCatch = 1;
};
extern PowerUpValues PowerUps;

struct BMValues
{
    float TackleMissIncrement = 0.02f; // not read
    float RamballIncrement = 0.05f;    // not read
};
extern BMValues BM;

struct SpecialShootValues // not read
{
    float Rad0 = 10.0f, Rad1 = 20.0f, Rad2 = 30.0f;
    std::int32_t Frames0 = 12, Frames1 = 24, Frames2 = 48;
    float GlintetRequired0 = 0.05f, GlintetRequired1 = 0.1f, GlintetRequired2 = 0.15f;
};
extern SpecialShootValues SpecialShoot;

struct RamballValues
{
    float acc_homing = 1.5f;
    float acc_control = 2.5f;
    float drag = 0.06f;
    float max_dist = 10.0f;
    std::int32_t SummonPeriod = 24; // ticks
};
extern RamballValues Ramball;

struct BeaterValues
{
    float block_angle = 35.0f; // not read
    float block_dist = 1.5f;
};
extern BeaterValues Beater;

struct SpecialMoveValues
{
    float Acceleration = 2.0f;
    float Homing = 2.0f;
    float Damping = 0.8f;
    float TrackingLag = 0.0f; // not read
};
extern SpecialMoveValues SpecialMove;

struct BoostValues // not read
{
    float min_vel = 30.0f;
    float max_vel = 50.0f;
    float damping = 0.9f;
    std::int32_t decay_rate = 2;
};
extern BoostValues Boost;

// Per team: entry i for team i.
struct EvadingValues
{
    float SpinProb[2] = {0.5f, 0.5f};
    float WeaveProb[2] = {0.5f, 0.5f};
    float DodgeProb[2] = {0.0f, 0.0f};
    float DodgeRollProb[2] = {0.33f, 0.33f};
    float DodgeLoopProb[2] = {0.33f, 0.33f};
    float DodgeBoostProb[2] = {0.33f, 0.33f};
};
extern EvadingValues Evading;

struct TeamOPsValues
{
    float ChaseWeight = 1.0f;
    float SpecialMoveWeight = 0.0f;
    float RamballWeight = 0.0f;
    float SpecialMoveShootWeight[2] = {0.0f, 0.0f};
    float UberMoveWeight[2] = {0.0f, 0.0f};
};
extern TeamOPsValues TeamOPs;

struct SeekerPowerBarValues
{
    float SpecialMoveTackleCost = 0.15f; // not read
};
extern SeekerPowerBarValues SeekerPowerBar;

// The seeker duel's values (SeekerGame, its AI and Spline sub-groups as AI_ and Spline_).
struct SeekerGameValues
{
    float GlintetSpeedModifier = 1.0f;
    float NearGlintetFOVDelta = 45.0f;
    float NearGlintetDropBackFactor = 8.0f;
    float SpeedBoost = 0.01f;
    float StartBoostCost = 0.008f;
    float HeightAboveTrail = 0.75f;
    float MinimumBoostLevel = 0.1f;
    float MaxYaw = 15.0f;
    float MaxRoll = 60.0f;
    float RollSpeed = 0.00018f;
    float YawSpeed = 0.8f;
    float RollDamping = 0.9f;
    float RollVelDamping = 0.9f;
    float LateralVel = 2.0f;
    float InputMod = 1.18f;
    float VelDamping = 0.97f;
    float AIVelocityHelper = 0.15f;
    float AIHeadingHelper = 0.15f;
    float VelocityHelper = 0.4f;
    float HeadingHelper = 0.5f;
    float FrameLookAhead = 0.3f;
    float TrailWidth = 1.25f;
    float PlayerHeadingBias = 1.5f;
    float PlayerTurnRate = 0.625f;
    float BoostRechargeSweetSpotSize = 0.5f;
    float MaximumGrabGlintetDistance = 1.8f;
    float GrabGlintetStanceDistance = 1.8f;
    float ChallengeTimeLimit = 180.0f;
    float ChallengeTimeWarning = 15.0f;
    float ChallengeTimeCritical = 5.0f;
    float HitByOpponentSpeedPenlty = 0.65f;
    float MaximumGrabGlintetLateralOffset = 99.0f;
    std::uint8_t CanCatchGlintet = 1;
    float AI_InitialSpeed = 0.98f;
    float AI_MaxLead = 5.0f;
    float AI_AttackDistance = 0.5f;
    float AI_GrabGlintetRange = 1.0f;
    float AI_KeepNearLead = 4.0f;
    float AI_KeepNearTrail = 1.5f;
    float AI_KeepDistance = 0.0f;
    float AI_IgnorePlayerMovePenalty = 3.0f;
    float AI_AimPointSpeedBoost = 1.15f;
    float AI_AimPointBrake = 0.85f;
    float AI_OpponentBoostLeadingPenalty = 0.75f;
    float AI_OpponentBoostTrailingPenalty = 0.97f;
    float AI_PlayerOvertakeSpeedAdjust = 0.8f;
    float AI_PlayerDropBackSpeedAdjust = 1.2f;
    float AI_ChaseGlintetSpeedBonus = 1.15f;
    float AI_SpeedChangeRate = 0.35f;
    std::int32_t AI_DecisionTimer = 0;
    std::uint8_t AI_KeepBehindWhenOpponentBoost = 1;
    std::uint8_t AI_DontMoveForwardUntilCaughtUp = 1;
    float AI_BlockRange = 0.8f;
    float AI_GlintetFocus = 1.5f;
    std::uint8_t AI_LeaveMeAlone = 0;
    float AI_TimeUntilBoost = 0.8f;
    float AI_UseBoostWhenInDelta = 1.0f;
    std::uint8_t AI_UseBoostAdvantage = 1;
    float AI_FrameLookAhead = 1.0f;
    float AI_ChaseGlintetRange = 5.0f;
    float AI_ChaseGlintetChance = 0.5f;
    std::uint8_t AI_CanCatchGlintet = 1;
    float AI_Aggression = 0.3f;
    float AI_OpportunisticAttack = 0.05f;
    float AI_Defensiveness = 0.1f;
    float AI_GrabGlintetChance = 0.3f;
    float AI_GrabGlintetSuccessRate = 0.3f;
    float AI_HitSpeedPenalty = 0.65f;
    float AI_HitPenaltyTime = 1.0f;
    float AI_DefenseRefresh = 1.5f;
    float AI_AttackRefresh = 1.0f;
    float AI_ChaseGlintetRefresh = 1.2f;
    float AI_NearPlayerRefresh = 1.0f;
    float AI_MissedGlintetRecovery = 2.0f;
    float AI_MissedGlintetSpeedPenalty = 0.65f;
    float AI_LateralMovementRate = 0.8f;
    float AI_AlwaysChaseGlintetAfterTime = -1.0f;
    float AI_MinimumBoost = 0.1f;
    float Spline_SplineBaseSpeed = 0.4f;
    float Spline_SplineBaseScale = 0.015f;
};
extern SeekerGameValues SeekerGame;

} // namespace Tweaks
