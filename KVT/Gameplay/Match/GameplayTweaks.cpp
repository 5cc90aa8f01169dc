/*
 * Holds the single shared instance of each tuning group, with defaults taken from the header's
 * member initialisers.
 */
#include "Gameplay/Match/GameplayTweaks.h"

namespace Tweaks
{

// All defaults are constants, so they are in place before any dynamic initialiser runs.
AIValues AI;
KeeperValues Keeper;
PassingValues Passing;
TackleValues Tackle;
HandlingValues Handling;
RopeValues Rope;
PitchValues Pitch;
HeightGraphValues HeightGraph;
PowerUpValues PowerUps;
BMValues BM;
SpecialShootValues SpecialShoot;
RamballValues Ramball;
BeaterValues Beater;
SpecialMoveValues SpecialMove;
BoostValues Boost;
EvadingValues Evading;
TeamOPsValues TeamOPs;
SeekerPowerBarValues SeekerPowerBar;
SeekerGameValues SeekerGame;

} // namespace Tweaks
