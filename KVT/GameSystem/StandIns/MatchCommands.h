// Handlers of the Game commands that belong to the match code: the two seeker-game commands go to
// the normal match (Score reads the bars it forces on the next release-bar change, -1 for none).
#pragma once

#include "CLI/CLIValue.h"

#include <cstdint>

namespace MatchCommands
{
void TwoGlintet(std::uintptr_t data, int count, CLIValue* values);
void GlintetGameOver(std::uintptr_t data, int count, CLIValue* values);

float Score(int team);
void Reset();
} // namespace MatchCommands
