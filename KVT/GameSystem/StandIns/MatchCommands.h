// Handlers of the Game commands that belong to the match and camera code. Until that code
// lands they keep the least state: the two seeker-game scores and the single-spline switch.
#pragma once

#include "CLI/CLIValue.h"

#include <cstdint>

namespace MatchCommands
{
void TwoGlintet(std::uintptr_t data, int count, CLIValue* values);
void GlintetGameOver(std::uintptr_t data, int count, CLIValue* values);
void SetSpline(std::uintptr_t data, int count, CLIValue* values);
void RevertSpline(std::uintptr_t data, int count, CLIValue* values);
void UseSingleSpline(std::uintptr_t data, int count, CLIValue* values);

float Score(int team);
bool SingleSpline();
void Reset();
} // namespace MatchCommands
