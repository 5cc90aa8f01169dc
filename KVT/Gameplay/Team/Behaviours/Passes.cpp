// Passes: the ball flies straight to the catch point while the receiver flies there to meet it.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/Team.h"

#include <utility>

namespace
{

constexpr std::int32_t kInFlightDelay = 2;
constexpr std::int32_t kArrivingLead = 2;
constexpr float kDriftWeight = 0.5f;
constexpr float kReceiverSpeed = 15.0f;
constexpr std::int32_t kDisplayWindow = 24;

struct PassPlan
{
    CActorController* ball;
    CPlayerController* thrower;
    CPlayerController* receiver;
    Vec4 point;
    Vec4 facing; // the throw direction, or the combo's drift
    std::int32_t start, arrival;
    std::uint8_t arc;           // the ball's move halves its arc
    float secondDisplay;        // held on the ball's second display word
    std::uint8_t catchAnimFlag; // the receiver's catch animation flag
};

// The receiver flies to the point facing along the attack axis (turned toward the throw), and
// takes it moving at 15 units a second; a loaded model's catch animation moves the end point.
void QueueReceiver(const PassPlan& p)
{
    float d = p.receiver->team ? p.receiver->team->AttackDirection() : 1.0f;
    if (d * p.facing.x <= -0.5f)
        d = -d;
    auto* move =
        static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, p.arrival, p.receiver->actor, p.start));
    if (!move)
        return;
    Transform target;
    Transform_SetAxes(target, Vec3{0.0f, 0.0f, -d, 0.0f}, Vec3{0.0f, 1.0f, 0.0f, 0.0f},
                      Vec3{d, 0.0f, 0.0f, 0.0f});
    Transform_SetPosition(target, p.point);
    const Vec4 n = Behaviour_Normalise(
        Vec4{kDriftWeight * p.facing.x + d, kDriftWeight * p.facing.y, kDriftWeight * p.facing.z, 0.0f});
    target.vector = Vec4{kReceiverSpeed * n.x, 0.0f, kReceiverSpeed * n.z, 0.0f};
    ActionCommand_SetTarget(move, target);

    const Vec4 fromBall = Behaviour_Normalise(Vec4{p.point.x - Behaviour_PositionOf(p.ball).x,
                                                   p.point.y - Behaviour_PositionOf(p.ball).y,
                                                   p.point.z - Behaviour_PositionOf(p.ball).z, 0.0f});
    Vec4 offset;
    if (Behaviour_SpecialAnim(p.receiver, 8, Vec4{d, 0.0f, 0.0f, 0.0f}, fromBall, p.point, p.catchAnimFlag,
                              p.start, p.arrival, &offset))
        ActionCommand_SetTargetPosition(move, p.point.x + offset.x, p.point.y + offset.y,
                                        p.point.z + offset.z, 1);
}

// The ball: loose while it flies, its states, the receiver's possession in the last tick, the
// straight flight, the carry from the arrival, the link to the receiver and the display words.
// False when the record refused a command.
bool QueueBall(const PassPlan& p)
{
    CActorController* ball = p.ball;
    CActor* actor = ball->actor;
    auto* loose =
        static_cast<BallHolderCommand*>(QueueCommand(kQueueMatchEvents, 9, p.start + 1, actor, p.start));
    if (!loose)
        return false;
    loose->ball = ball;
    // The states in frame order, each within [start, arrival - 1]: the match queue's walk stops at
    // a command not yet due, so in a pass of fewer than four ticks a state queued behind a later
    // one would never run, and the in-flight state must not follow the catch.
    struct State
    {
        std::int32_t frame, value;
    } states[] = {
        {p.start, 5}, {p.start + kInFlightDelay, 6}, {p.arrival - kArrivingLead, 7}, {p.arrival - 1, 3}};
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && states[j].frame < states[j - 1].frame; --j)
            std::swap(states[j], states[j - 1]);
    for (const State& state : states)
        if (state.frame >= p.start && state.frame <= p.arrival - 1)
            Behaviour_StateAt(ball, state.frame, state.value);
    auto* caught =
        static_cast<BallHolderCommand*>(QueueCommand(kQueueMatchEvents, 9, p.arrival, actor, p.arrival - 1));
    if (!caught)
        return false;
    caught->kind = 1;
    caught->ball = ball;
    caught->holder = p.receiver;
    auto* flight = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, p.arrival, actor, p.start));
    if (!flight)
        return false;
    ActionCommand_SetTargetPosition(flight, p.point.x, p.point.y, p.point.z, 1);
    flight->arcKind = p.arc;
    Behaviour_Carry(ball, p.receiver, p.arrival);
    auto* link = static_cast<LinkCommand*>(QueueCommand(kQueueLinks, 17, p.arrival, actor, p.start));
    if (!link)
        return false;
    link->other = p.receiver;
    const std::int32_t displayEnd =
        p.start + kDisplayWindow < p.arrival ? p.start + kDisplayWindow : p.arrival;
    Behaviour_FieldRamp(ball, kFieldDisplay0, 0.0f, p.start, displayEnd);
    Behaviour_FieldRamp(ball, kFieldDisplay1, p.secondDisplay, p.start, displayEnd, &p.secondDisplay);
    return true;
}

// The throw command on the thrower's queue for the start tick.
bool QueueThrow(CPlayerController* thrower, std::int32_t start, std::uint8_t flagA, std::uint8_t flagB)
{
    auto* t =
        static_cast<ThrowCommand*>(QueueCommand(kQueueMatchEvents, 12, start + 1, thrower->actor, start));
    if (!t)
        return false;
    t->controller = thrower;
    t->flagA = flagA;
    t->flagB = flagB;
    return true;
}

} // namespace

bool QueuePass(CActorController* ball, std::int32_t start, CPlayerController* thrower,
               CPlayerController* receiver, CPlayerController* second, const Vec4& point,
               std::uint8_t special, std::int32_t arrival)
{
    if (!Behaviour_HasRecord(ball) || !Behaviour_HasRecord(thrower) || !Behaviour_HasRecord(receiver))
        return false;
    const std::int32_t end = arrival == -1 ? start + 1 : arrival;
    Behaviour_StartNowReset(thrower, start);
    Behaviour_StartNowReset(receiver, start);
    if (Behaviour_HasRecord(second))
        Behaviour_StartNowReset(second, start);
    Behaviour_StartNowReset(ball, start);

    const Vec4 p = Behaviour_PositionOf(thrower);
    const Vec4 u = Behaviour_Normalise(Vec4{point.x - p.x, point.y - p.y, point.z - p.z, 0.0f});
    Behaviour_StateAt(thrower, start, 0);
    bool ok = QueueThrow(thrower, start, special, 1);
    if (ok)
        Behaviour_ThrowAnim(thrower, u, start, start + 1);

    const std::uint8_t sameTeam = thrower->team && thrower->team == receiver->team && thrower->moveKind == 0;
    const PassPlan plan{ball,
                        thrower,
                        receiver,
                        Vec4{point.x, point.y, point.z, 1.0f},
                        u,
                        start,
                        end,
                        special,
                        special ? 1.0f : 0.0f,
                        sameTeam};
    if (ok)
        QueueReceiver(plan);
    if (ok && !g_MatchRules.ChallengeOn && receiver->team && receiver->team->opponent)
        receiver->team->opponent->OnOpponentPassTarget(plan.point);
    ok = ok && QueueBall(plan);

    Behaviour_RunMatchCommands(thrower);
    Behaviour_RunMatchCommands(receiver);
    if (Behaviour_HasRecord(second))
        Behaviour_RunMatchCommands(second);
    Behaviour_RunMatchCommands(ball);
    return ok;
}

void QueueComboPass(CActorController* ball, std::int32_t start, CPlayerController* thrower,
                    CPlayerController* receiver, const Vec4& point, const Vec4& drift, std::int32_t arrival)
{
    if (!Behaviour_HasRecord(ball) || !Behaviour_HasRecord(thrower) || !Behaviour_HasRecord(receiver))
        return;
    const std::int32_t end = arrival == -1 ? start + 1 : arrival;
    Behaviour_StartNowReset(thrower, start);
    Behaviour_StartNowReset(receiver, start);
    Behaviour_StartNowReset(ball, start);

    Behaviour_StateAt(thrower, start, 0);
    const std::uint8_t sameTeam = thrower->team && thrower->team == receiver->team && thrower->moveKind == 0;
    const PassPlan plan{ball, thrower, receiver, Vec4{point.x, point.y, point.z, 1.0f}, drift, start, end,
                        0,    1.0f,    sameTeam};
    if (QueueThrow(thrower, start, 1, 1))
    {
        QueueReceiver(plan);
        QueueBall(plan);
    }
    Behaviour_RunMatchCommands(thrower);
    Behaviour_RunMatchCommands(receiver);
    Behaviour_RunMatchCommands(ball);
}
