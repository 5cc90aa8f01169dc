// The rider actions the controlled player's steering asks for (the lunge, the missed and the
// blocked tackle, the shove's start, hit and miss) and the volleys' passes, shots and placements.
// Each queues its commands on the rider for [start, end).
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class CActorController;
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

// The volleys' plans: the pass of a chain from the thrower to the receiver at the catch point,
// drifting along the direction, arriving at arrival; the chain's closing shot through the hoop
// (its index and position) over [start, arrival); a rider placed so that its hands meet the
// point facing the direction over [start, end) (the At form serves the volley shot).
void QueueComboPass(CActorController* ball, std::int32_t start, CPlayerController* thrower,
                    CPlayerController* receiver, const Vec4& point, const Vec4& drift, std::int32_t arrival);
void QueueComboShot(CPlayerController* shooter, CActorController* ball, std::int32_t hoop,
                    const Vec4& hoopPosition, std::int32_t start, std::int32_t arrival);
void QueueShotPlacement(CPlayerController* player, const Vec4& point, const Vec4& direction,
                        std::int32_t start, std::int32_t end);
void QueueShotPlacementAt(CPlayerController* player, const Vec4& point, const Vec4& direction,
                          std::int32_t start, std::int32_t end);
