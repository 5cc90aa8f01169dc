// The tuning values team play reads, in plain static storage with their compiled-in defaults.
//
// One struct per group of the gameplay parameter tree (Tweaks::Keeper is the tree's "Keeper"
// group), so the names follow the tree without clashing with the mode's own tables. The
// parameter tree's console commands will read and write these same variables.
#pragma once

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
        float Lead = 12.0f; // longest lead of a catch point ahead of its receiver
    } PassHelp;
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
    float GoalRadius = 84.0f;  // radius of a scoring zone at scale 1
    float GoalOffset = 150.0f; // distance of a scoring zone's centre from the pitch centre
};
extern PitchValues Pitch;

struct HeightGraphValues
{
    float ChartMaxVel = 0.08f;  // largest phase velocity, phase units per tick
    float ChartDampVel = 0.1f;  // factor applied to the velocity on every advance
    float ScaleJoyKick = 0.25f; // a carrier's turn to a kick record
    float ScaleAIKick = 0.1f;   // the same, further scaled for a team that started as the computer's
};
extern HeightGraphValues HeightGraph;

struct PowerUpValues
{
    bool Active = true;
    float LeadDistance = 10.0f;
};
extern PowerUpValues PowerUps;

} // namespace Tweaks
