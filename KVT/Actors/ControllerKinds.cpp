/*
 * Resets the controllers of riders and balls, answers riders' questions about team, reach and free
 * balls, and covers target choice and start-up for the power-ups. The resets run the base reset
 * first and then clear their own fields. The power-ups live in one block that InitAll rebuilds and
 * the tick handler stamps with the match step.
 */
#include "Actors/ControllerKinds.h"

#include "Actors/Actor.h"
#include "Common/Random.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Team/Team.h"
#include "Gameplay/Team/TeamLinks.h"

#include <cmath>
#include <new>

CPlayerController::CPlayerController()
{
    // The player words start as Reset leaves them, but the reaction factor is drawn only when an
    // entity takes the controller: a draw here would move the game's generator during static
    // construction.
    for (Transform& t : placements)
        Transform_Reset(t);
}

void CPlayerController::Reset()
{
    CActorController::Reset();
    word16 = 0;
    byte8 = 0;
    for (std::int32_t& w : words)
        w = 0;
    // The spots themselves keep their old matrices; only their marks are cleared.
    for (std::uint8_t& v : homeValid)
        v = 0;
    moveKind = 0;
    // A draw of 0 gives 0.9 and the largest draw 1.1.
    reactionFactor = 0.9f + 0.2f * static_cast<float>(Random_Next()) / static_cast<float>(kRandomMax);
    minusOneWord = -1;
    clearedWord = 0;
    heldBall = nullptr;
    lastRamballHit = nullptr;
}

std::int32_t CPlayerController::FramesToReach(const Transform& target) const
{
    const float dx = target.matrix.m[3][0] - placement.matrix.m[3][0];
    const float dy = target.matrix.m[3][1] - placement.matrix.m[3][1];
    const float dz = target.matrix.m[3][2] - placement.matrix.m[3][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Distance over speed is a time, at 24 frames to its unit: 25 away at the default speed of 10
    // gives 60 frames.
    return static_cast<std::int32_t>(d / GetMaxSpeed() * 24.0f);
}

void CLobbetController::Reset()
{
    CActorController::Reset();
    holder = nullptr;
    exclusiveToucher = nullptr;
}

void CGlintetController::Reset()
{
    CActorController::Reset();
    holder = nullptr;
}

std::int32_t CPlayerController::TeamIndex() const
{
    if (team)
        return TeamLinks::TeamIndex(team);
    const CEntityDesc* d = CActor::GetDescription(actor);
    return d && d->IsPlayer() ? static_cast<const CPlayerDesc*>(d)->teamIndex : -1;
}

bool CPlayerController::QueryA(const CActorController* object) const
{
    if (object == heldBall || !team)
        return false;
    return team->IsBallFree(object);
}

bool CPlayerController::QueryB(const CActorController* object) const
{
    if (object == heldBall || !team)
        return false;
    return team->IsBallFree(object);
}

CTargetingController::CTargetingController() = default;

std::int16_t CTargetingController::PickTargetInRange(CActor* first, CActor* second)
{
    // The teams' seekers are passed, and a team may have none: a null actor is out of range.
    auto inRange = [this](const CActor* a)
    {
        if (!a)
            return false;
        const Matrix44& m = a->current.matrix;
        const Vec3 d{position.x - m.m[3][0], position.y - m.m[3][1], position.z - m.m[3][2], 0.0f};
        // The test is strict, so the default range of 0 lets nobody in.
        return Vec3_Length(d) < range;
    };
    const bool inSecond = inRange(second);
    const bool inFirst = inRange(first);
    std::int16_t result = -1;
    target = nullptr;
    if (inFirst && inSecond)
    {
        // A draw is spent only in this case, so the generator's later sequence depends on who was
        // in range.
        const bool even = (Random_Next() & 1) == 0;
        target = even ? second : first;
        result = even ? 0 : 1;
    }
    else if (inSecond)
    {
        target = second;
        result = 0;
    }
    else if (inFirst)
    {
        target = first;
        result = 1;
    }
    return result;
}

PowerUpBlock& PowerUps()
{
    // Built on the first call, so users do not depend on the order of static construction.
    static PowerUpBlock block;
    return block;
}

void CPowerUp::InitAll()
{
    PowerUpBlock& b = PowerUps();
    for (CPowerUp& p : b.powerUps)
    {
        // Rebuilding in place returns the fields to their defaults while each power-up keeps its
        // address.
        p.~CPowerUp();
        new (&p) CPowerUp();
    }
    b.lastTick = MatchClock::Now();
    for (CPowerUp& p : b.powerUps)
    {
        // A draw of 1000 gives 120 + 200 = 320 steps.
        p.firstDelay = 120 + Random_Next() % 800;
        p.kind = 10;
    }
}

namespace
{

void StampPowerUps(void*, const void*)
{
    PowerUps().lastTick = MatchClock::Now();
}

} // namespace

void CPowerUp::EventSubscribe_PowerUpStamp()
{
    // Without a channel nothing is subscribed, so the channel has to exist before this call.
    // Unsubscribe names the same block and function; keep the two pairs alike.
    if (EventChannel* channel = EventType<GameTickEvent>::channel)
        Router::Subscribe(channel, &PowerUps(), &StampPowerUps);
}

void CPowerUp::Unsubscribe()
{
    if (EventChannel* channel = EventType<GameTickEvent>::channel)
        Router::Unsubscribe(channel, &PowerUps(), &StampPowerUps);
}
