// The defensive special move: the team launches its target marker at the scoring ball's carrier.
// For the flight the marker homes in on the carrier, steered by the human's stick or the
// computer's direction, never leashed farther than 6 from it, and locks on within 1.5 of the ball;
// at the finish the current player tackles the carrier, and a locked attempt costs the victim's
// team its penalty. The marker's display words: 0 its state, 1 the flight's value, 2 the fade.
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr std::int32_t kFlightTicks = 48;
constexpr std::int32_t kFinishTicks = 10;
// AdvanceDefenceFlight takes one off per call, so at one call a tick a single close pass keeps the
// lock far beyond the 48 ticks of flight.
constexpr std::int32_t kLockHold = 5000;
constexpr float kInputGain = 4.0f;
constexpr float kLeash = 6.0f;
constexpr float kLockRadius = 1.5f;
constexpr std::int32_t kSpecialMoveBar = 2;
// The marker's display words.
constexpr std::uint32_t kMarkerState = kFieldDisplay0, kMarkerValue = kFieldDisplay1,
                        kMarkerFade = kFieldDisplay2;
// Marker states: 1 locked on in flight, 2 a locked finish, 3 a failed one.
constexpr std::uint32_t kStateLocked = 1, kStateHit = 2, kStateMissed = 3;

Vec4 PositionOf(const CActor* a)
{
    const Matrix44& m = a->current.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

// Reads the controller's placement, whereas the overload above reads the actor's current
// transform; the flight code measures the marker and the ball by their actors.
Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A type-19 word of the marker for one tick.
void SetWord(CActorController* marker, std::uint32_t field, std::uint32_t value, std::int32_t start)
{
    // The command covers a single tick, from start to start + 1. If none can be queued, the write
    // is dropped.
    auto* c = static_cast<FieldCommand*>(QueueCommand(kQueueFields, 19, start + 1, marker->actor, start));
    if (c)
    {
        c->field = field;
        c->toBits = value;
    }
}

std::uint32_t WordOf(CActorController* marker, std::uint32_t field)
{
    // An actor without this field reads as 0. The actor itself is not checked, so callers test
    // Usable first.
    const std::uint32_t* w = marker->actor->FieldWord(field);
    return w ? *w : 0u;
}

float FloatWordOf(CActorController* marker, std::uint32_t field)
{
    const std::uint32_t bits = WordOf(marker, field);
    float f;
    // The word holds the raw bits of a float, so they are copied rather than converted; a numeric
    // cast would give a different value.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool Usable(const CActorController* c)
{
    return c && c->actor && c->actor->record;
}

CActorController* CarrierOf(CActorController* ball)
{
    // The type is checked before the cast, because holder belongs to the lobbet's controller. Null
    // means a loose ball, no ball or another kind of controller.
    return ball && ball->GetType() == kActorLobbet ? static_cast<CLobbetController*>(ball)->holder : nullptr;
}

} // namespace

bool CTeam::CanDefenceFlight() const
{
    if (!g_MatchRules.RuleFlags[3] || actionDelay >= 0)
        return false;
    // In a challenge, team 1 skips the tests of player, opponent and bar below; the rule flag and
    // the delay still apply.
    if (g_MatchRules.ChallengeOn && index == 1)
        return true;
    if (currentPlayer && currentPlayer->GetType() != kActorChaser)
        return false;
    const std::int32_t t = index == 1 ? 1 : 0;
    // The bar must cover the cost already here, although it is FinishDefenceFlight that charges
    // it.
    return opponent && opponent->bigMoveIdle && mode &&
           mode->GetBarValue(t, kSpecialMoveBar) >= CGameDatabase::Get().teams[t].tackleCost;
}

void CTeam::StartDefenceFlight()
{
    CActorController* marker = targetEntity;
    const std::int32_t now = MatchClock::Now();
    if (Usable(marker) && currentPlayer)
    {
        // The marker leaves from the current player, one tick along its flight.
        const Vec4 p = PositionOf(currentPlayer), v = currentPlayer->placement.vector;
        if (MoveCommand* move = QueueMoveCommand(marker, now, now + 1))
        {
            Matrix44& from = move->startPlacement.matrix;
            from.m[3][0] = p.x;
            from.m[3][1] = p.y;
            from.m[3][2] = p.z;
            from.m[3][3] = 1.0f;
            move->startGiven[kMovePosition] = 1;
            // Dividing by 24 turns the velocity into one tick's travel: a v.x of 12 moves the
            // target 0.5 along x.
            ActionCommand_SetTargetPosition(move, p.x + v.x / 24.0f, p.y + v.y / 24.0f, p.z + v.z / 24.0f, 1);
            move->target.vector = Vec4{};
            move->targetMode[kMoveVector] = 1;
        }
        const float zero = 0.0f;
        Behaviour_FieldRamp(marker, kMarkerValue, 0.0f, now, now + 1, &zero);
        Behaviour_FieldRamp(marker, kMarkerFade, 0.0f, now, now + 1, &zero);
        SetWord(marker, kMarkerState, 0, now);
    }
    CameraCueEvent cue;
    cue.cue = 1;
    Router::Raise(cue);
    SpecialMoveEvent e;
    e.values[0] = static_cast<std::uint32_t>(index);
    e.values[1] = 0;
    e.values[2] = 0;
    e.last = kFlightTicks;
    Router::Raise(e);
    // Makes the next SteerDefenceFlight call do the launch, which also resets lockTicks. This
    // happens even when no marker could be placed above.
    flightStarted = 0;
    teamState = 6;
}

// Queues the marker's motion. The first successful call after the start sends it towards the
// carrier; each later one computes a single tick of steered flight, so the method has to be called
// again every tick.
void CTeam::SteerDefenceFlight(const Vec4& direction)
{
    CActorController* marker = targetEntity;
    CActorController* ball = mode ? mode->GetLobbet() : nullptr;
    if (!Usable(marker) || !ball || !ball->actor || !marker->actor->record->rewound)
        return;
    CActorController* carrier = CarrierOf(ball);
    float height = -1.0f, weight = 0.0f;
    LobbetReferenceHeight(&height, &weight);
    const std::int32_t now = MatchClock::Now();
    const Vec4 m = PositionOf(marker->actor);

    if (!flightStarted)
    {
        // Launched: the marker flies to 6 short of the carrier (or the loose ball) over 10 ticks.
        const Vec4 b = PositionOf(ball->actor);
        // The y difference is left out, so the approach direction is level whatever the heights of
        // marker and ball.
        const Vec4 n = Behaviour_Normalise(Vec4{b.x - m.x, 0.0f, b.z - m.z, 0.0f});
        auto* move =
            static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, now + kFinishTicks, marker->actor, now));
        if (move)
        {
            move->attachedActor = carrier && carrier->actor ? carrier->actor : ball->actor;
            // The target is an offset from the attached actor, on the marker's side of it. With
            // the ball 20 away along +x, n is (1, 0, 0) and the offset is (-6, 0, 0).
            ActionCommand_SetTargetPosition(move, -n.x * kLeash, -n.y * kLeash, -n.z * kLeash, 3);
            move->target.vector = Vec4{n.x * kLeash, n.y * kLeash, n.z * kLeash, 0.0f};
            move->targetMode[kMoveVector] = 1;
        }
        lockTicks = 0;
        flightStarted = 1;
        return;
    }

    Vec4 p, v;
    if (carrier && carrier->actor)
    {
        const Vec4 c = PositionOf(carrier->actor);
        const Vec4 mv = marker->actor->current.vector;
        v = Vec4{mv.x * Tweaks::SpecialMove.Damping, mv.y * Tweaks::SpecialMove.Damping,
                 mv.z * Tweaks::SpecialMove.Damping, 0.0f};
        const Vec4 n = Behaviour_Normalise(Vec4{c.x - m.x, c.y - m.y, c.z - m.z, 0.0f});
        // Steering towards the carrier gains extra push. For a unit direction straight at it s is
        // 1 and a is 4 + Acceleration; sideways or away s is 0 and only Acceleration remains.
        const float s = std::fmax(Dot(n, direction), 0.0f);
        const float a = s * kInputGain + Tweaks::SpecialMove.Acceleration;
        const float homing = Tweaks::SpecialMove.Homing;
        v = Vec4{v.x + a * direction.x + n.x * homing, v.y + a * direction.y + n.y * homing,
                 v.z + a * direction.z + n.z * homing, 0.0f};
        p = Vec4{m.x + v.x / 24.0f, m.y + v.y / 24.0f, m.z + v.z / 24.0f, 1.0f};
        // Blends the height: weight 0 keeps the steered y, weight 1 takes the reference height.
        // The leash comes afterwards and may shift y again.
        p.y += (height - p.y) * weight;
        // The leash: never farther than 6 from the carrier, and no speed away from it.
        const Vec4 toCarrier{c.x - p.x, c.y - p.y, c.z - p.z, 0.0f};
        if (Vec3_Length(toCarrier) > kLeash)
        {
            const Vec4 u = Behaviour_Normalise(toCarrier);
            // Example: with the carrier at x = 0 and p at x = 8, u is (-1, 0, 0) and p is pulled
            // back to x = 6. A velocity of (3, 0, 2) has along = -3, and removing that part leaves
            // (0, 0, 2).
            p = Vec4{c.x - kLeash * u.x, c.y - kLeash * u.y, c.z - kLeash * u.z, 1.0f};
            const float along = Dot(v, u);
            if (along < 0.0f)
                v = Vec4{v.x - along * u.x, v.y - along * u.y, v.z - along * u.z, 0.0f};
        }
    }
    else
    {
        // With nobody holding the ball, the marker takes over its position and velocity, and the
        // steering direction has no effect.
        p = PositionOf(ball->actor);
        v = ball->actor->current.vector;
    }
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, now + 1, marker->actor, now));
    if (move)
    {
        ActionCommand_SetTargetPosition(move, p.x, p.y, p.z, 1);
        move->target.vector = Vec4{v.x, v.y, v.z, 0.0f};
        move->targetMode[kMoveVector] = 1;
    }
}

// Runs the lock countdown, renews it near the ball and updates the marker's words. Returns whether
// the lock holds; without a usable marker or ball, the countdown still advances.
bool CTeam::AdvanceDefenceFlight(float value)
{
    // Kept from before the countdown, so a renewal can be told from a new lock: 5000 drops to 4999
    // and returns to 5000 without an event, while 0 raises one.
    const std::int32_t before = lockTicks;
    lockTicks = lockTicks - 1 > 0 ? lockTicks - 1 : 0;
    CActorController* marker = targetEntity;
    CActorController* ball = mode ? mode->GetLobbet() : nullptr;
    if (!Usable(marker) || !ball || !ball->actor)
        return lockTicks > 0;
    const Vec4 m = PositionOf(marker->actor), b = PositionOf(ball->actor);
    if (Vec3_Length(Vec4{b.x - m.x, b.y - m.y, b.z - m.z, 0.0f}) < kLockRadius)
    {
        // Raised once per lock: not again while the hold still runs.
        if (before < 1)
        {
            SpecialMoveEvent e;
            e.values[0] = static_cast<std::uint32_t>(index);
            e.values[1] = 0;
            e.values[2] = 5;
            e.last = -1;
            Router::Raise(e);
        }
        lockTicks = kLockHold;
    }
    const std::int32_t now = MatchClock::Now();
    // The display words are queued only when they differ from what the marker shows, which avoids
    // a command on every call.
    if (FloatWordOf(marker, kMarkerValue) != value)
        Behaviour_FieldRamp(marker, kMarkerValue, value, now, now + 1);
    const std::uint32_t state = lockTicks != 0 ? kStateLocked : 0u;
    if (WordOf(marker, kMarkerState) != state)
        SetWord(marker, kMarkerState, state, now);
    if (marker->actor->GetKind() == kActorTarget)
    {
        CTargetActor* target = static_cast<CTargetActor*>(marker->actor);
        if (target->targetActor != ball->actor)
            target->targetActor = ball->actor;
    }
    return lockTicks > 0;
}

void CTeam::FinishDefenceFlight()
{
    CActorController* ball = mode ? mode->GetLobbet() : nullptr;
    CActorController* carrier = CarrierOf(ball);
    // The victim is the carrier if that is a player, otherwise the opponent's current player. It
    // can still be null when there is no opponent.
    CPlayerController* victim = carrier && carrier->IsPlayer()
                                    ? static_cast<CPlayerController*>(carrier)
                                    : (opponent ? opponent->currentPlayer : nullptr);
    const bool locked = lockTicks > 0;
    teamState = 4;
    QueueSpecialMoveTackle(victim, currentPlayer, ball, locked ? 0 : 1);

    CActorController* marker = targetEntity;
    const std::int32_t now = MatchClock::Now();
    if (Usable(marker))
    {
        const float zero = 0.0f;
        if (locked && ball && ball->actor)
        {
            // The marker sits on the ball.
            auto* move = static_cast<MoveCommand*>(
                QueueCommand(kQueueMotion, 1, now + kFinishTicks, marker->actor, now));
            if (move)
            {
                move->attachedActor = ball->actor;
                // A zero offset from the attached ball, so the marker follows it if it moves
                // during these 10 ticks.
                ActionCommand_SetTargetPosition(move, 0.0f, 0.0f, 0.0f, 3);
            }
        }
        else if (!locked)
        {
            // The marker holds where it is.
            auto* move = static_cast<MoveCommand*>(
                QueueCommand(kQueueMotion, 1, now + kFinishTicks, marker->actor, now));
            if (move)
            {
                const Vec4 m = PositionOf(marker->actor);
                ActionCommand_SetTargetPosition(move, m.x, m.y, m.z, 1);
                // The vector is zeroed at both start and target, so speed left from the flight
                // does not carry the marker away.
                move->startPlacement.vector = Vec4{};
                move->startGiven[kMoveVector] = 1;
                move->target.vector = Vec4{};
                move->targetMode[kMoveVector] = 1;
            }
        }
        SetWord(marker, kMarkerState, locked ? kStateHit : kStateMissed, now);
        // The ramp runs to now + 9 and the word is then cleared for one tick, ending with the
        // 10-tick motion. A locked finish passes 0 for the ramp too, so only a miss shows a fade.
        Behaviour_FieldRamp(marker, kMarkerFade, locked ? 0.0f : 1.0f, now, now + 9, &zero);
        SetWord(marker, kMarkerFade, 0, now + 9);
    }
    SpecialMoveEvent e;
    e.values[0] = static_cast<std::uint32_t>(index);
    e.values[1] = 0;
    e.values[2] = locked ? 2 : 3;
    e.last = -1;
    Router::Raise(e);
    // A hit takes SMTPenalty from the opponent's bar. The team's own cost below is charged whether
    // it hit or missed.
    if (locked && opponent && mode)
        mode->SpendBar(opponent->index == 1 ? 1 : 0, SMTPenalty);
    const std::int32_t t = index == 1 ? 1 : 0;
    if (mode)
    {
        mode->ApplyCost(t);
        mode->SetMoveMeter(t, kSpecialMoveBar, 0.0f);
    }
}
