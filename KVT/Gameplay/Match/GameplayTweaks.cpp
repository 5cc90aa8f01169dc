#include "Gameplay/Match/GameplayTweaks.h"

namespace Tweaks
{

AIValues AI;
KeeperValues Keeper;
PassingValues Passing;
TackleValues Tackle;
HandlingValues Handling;
RopeValues Rope;
PitchValues Pitch;
HeightGraphValues HeightGraph;
PowerUpValues PowerUps;

} // namespace Tweaks
