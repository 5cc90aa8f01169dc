// The tuning values team play reads, in plain static storage with their compiled-in defaults.
//
// One struct per group of the gameplay parameter tree (Tweaks::Keeper is the tree's "Keeper"
// group), so the names follow the tree without clashing with the mode's own tables. The
// parameter tree's console commands will read and write these same variables.
#pragma once

namespace Tweaks
{

struct KeeperValues
{
    float Speed = 5.0f; // units per second
};
extern KeeperValues Keeper;

struct PassingValues
{
    float PassCone = 60.0f; // degrees
};
extern PassingValues Passing;

struct TackleValues
{
    float LungeConeAngle = 90.0f; // degrees
};
extern TackleValues Tackle;

struct HandlingValues
{
    float ActionDelay = 0.5f; // seconds between two actions of the controlled player
};
extern HandlingValues Handling;

struct RopeValues
{
    float Length = 5.0f;
};
extern RopeValues Rope;

} // namespace Tweaks
