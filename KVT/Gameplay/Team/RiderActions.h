// The rider actions the controlled player's steering asks for: the lunge, the missed and the
// blocked tackle, the shove's start, hit and miss. Each queues its commands on the rider for
// [start, end).
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class CPlayerController;

void QueueLunge(CPlayerController* player, std::int32_t start, std::int32_t end);
void QueueTackleMiss(CPlayerController* player, const Vec4& point, std::int32_t start, std::int32_t end);
void QueueTackleRecoil(CPlayerController* player, std::int32_t start, std::int32_t end);
// Answers the side of the shove, 0 or 1 (1 with the victim on the rider's right); the offset is the
// victim's position less the rider's.
std::int32_t QueueBarge(CPlayerController* player, CPlayerController* victim, const Vec4& offset,
                        std::int32_t start, std::int32_t end);
void QueueShoved(CPlayerController* victim, std::int32_t side, const Vec4& velocity, std::int32_t start,
                 std::int32_t end);
void QueueBargeMiss(CPlayerController* player, std::int32_t side, std::int32_t start, std::int32_t end);
