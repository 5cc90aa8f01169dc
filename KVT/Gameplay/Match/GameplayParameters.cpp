#include "Gameplay/Match/GameplayParameters.h"

void RegisterGameplayParameters()
{
    RegisterPitchCommands();
}
