// The gameplay parameter tree of the console. Until the whole tree lands, registering it adds the
// pitch's commands and the few related ones of groups Game, AI, HeightGraph and Tackle.
#pragma once

void RegisterGameplayParameters();
// The commands of the pitch (PitchCommands.cpp).
void RegisterPitchCommands();
