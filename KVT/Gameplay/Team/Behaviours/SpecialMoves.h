// The special moves a chaser flies: the half loop, the loop (over its start point or drifting to
// a side), the dash, the dive, the boost and the barrel roll. Each lays down its fixed flight path
// as a chain of move commands on the rider from the start frame (always now), announces the move
// with a special-move start command, and, all but the boost, holds the height graph for the
// move's length. A move is over once the rider's queues have run out.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class CPlayerController;

// The argument is the four words of the caller's move stick, handed on by the end command.
void QueueHalfLoop(CPlayerController* player, std::int32_t start, const Vec4& argument);
// side -1, 0 or +1: the loop drifts 10 units to that side of the direction.
void QueueLoop(CPlayerController* player, std::int32_t side, std::int32_t start, const Vec4& direction);
void QueueDash(CPlayerController* player, std::int32_t start, const Vec4& direction);
void QueueDive(CPlayerController* player, std::int32_t start, const Vec4& direction);
void QueueBoost(CPlayerController* player, std::int32_t start, const Vec4& direction);
// side +1 or -1: the way the rider rolls.
void QueueBarrelRoll(CPlayerController* player, std::int32_t start, std::int32_t side);

// The move of a special-move code (1..9) from now: 1 and 2 loop to either side of the attack
// direction (+1 or -1 along x), 3 the half loop, 4 and 5 dash and dive along the argument, 6 and
// 7 roll either way, 8 loops along the rider's forward axis, 9 boosts along it. Any other code
// queues nothing.
void QueueSpecialMove(CPlayerController* player, std::int32_t code, float attackDirection,
                      const Vec4& argument);
