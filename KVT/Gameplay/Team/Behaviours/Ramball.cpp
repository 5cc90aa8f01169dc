// The Ramballs: a summon's steps, a beater's block, a hit on a rider and the hit's resolution.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "Common/Random.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

namespace
{

// The summon's placements, as weights of V and S about G = 2A - C.
constexpr float kStrikeV = 3.0f, kStrikeS = -1.0f, kStrikeSpeed = 20.0f;
constexpr float kReadyV = 2.5f, kReadyS = -0.8f;
constexpr float kSwingV = 3.5f, kSwingS = -0.4f, kSwingSpeed = 10.0f;
// The swing takes the last 20 ticks of the summon's period; its animation starts 10 ticks before
// the end, halfway through.
constexpr std::int32_t kSwingTicks = 20;
constexpr std::int32_t kSwingAnimLead = 10;
constexpr std::int32_t kSwingAnimKind = 11;

constexpr float kReboundSpeed = 5.0f;
constexpr std::int32_t kHitTicks = 48;
// Cosine between the rider's heading and the ball's flight; below -0.6, about 127 degrees apart,
// the hit counts as head-on.
constexpr float kHeadOn = -0.6f;

Vec4 Add(const Vec4& a, const Vec4& b, float k)
{
    // The w of the first argument is kept, so a position stays a position whatever is added to it.
    return Vec4{a.x + k * b.x, a.y + k * b.y, a.z + k * b.z, a.w};
}

Vec4 Horizontal(const Vec4& v)
{
    return Behaviour_Normalise(Vec4{v.x, 0.0f, v.z, 0.0f});
}

Transform Placement(const Vec4& position, const Vec4& velocity, const Vec4& facing)
{
    Transform t;
    Transform_Reset(t);
    Transform_SetDirection(t, facing);
    Transform_SetPosition(t, position);
    t.vector = Vec4{velocity.x, velocity.y, velocity.z, 0.0f};
    return t;
}

Vec4 Forward(const Transform& t)
{
    return Vec4{t.matrix.m[2][0], t.matrix.m[2][1], t.matrix.m[2][2], 0.0f};
}

// One tick of a curve: the entity moves to the curve point at t with the speed that takes it
// there, facing the blend of the two placements' forward axes.
void QueueCurveStep(CActorController* entity, const Transform pair[2], float t, float seconds)
{
    Vec3 point;
    Transform_CurvePoint(point, pair, t, seconds);
    // The command covers the current tick alone, so the caller has to ask for a new step on every
    // tick of the curve.
    const std::int32_t now = MatchClock::Now();
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, now + 1, entity->actor, now));
    if (!move)
        return;
    const Vec4 p = Behaviour_PositionOf(entity);
    const Vec4 a = Forward(pair[0]), b = Forward(pair[1]);
    Transform target;
    Transform_Reset(target);
    Transform_SetDirection(target, Vec4{(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y,
                                        (1.0f - t) * a.z + t * b.z, 0.0f});
    Transform_SetPosition(target, point);
    // A tick is 1/24 s, so the distance left to the curve point times 24 is the speed needed: 0.5
    // units away gives 12 units a second.
    target.vector = Vec4{(point.x - p.x) * 24.0f, (point.y - p.y) * 24.0f, (point.z - p.z) * 24.0f, 0.0f};
    ActionCommand_SetTarget(move, target);
    move->targetMode[kMoveAxes] = 4;
}

// A one-tick type-19 command writing 0 to the Ramball's third display word.
void ClearThirdDisplay(CActorController* ramball, std::int32_t start)
{
    if (auto* c =
            static_cast<FieldCommand*>(QueueCommand(kQueueFields, 19, start + 1, ramball->actor, start)))
    {
        c->field = kFieldDisplay2;
        c->toBits = 0;
    }
}

// A plain move to a position with a target vector, both by progress.
MoveCommand* QueueMoveTo(CActorController* entity, const Vec4& position, const Vec4& vector,
                         std::int32_t start, std::int32_t end)
{
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, end, entity->actor, start));
    if (!move)
        return nullptr;
    ActionCommand_SetTargetPosition(move, position.x, position.y, position.z, 1);
    move->target.vector = Vec4{vector.x, vector.y, vector.z, 0.0f};
    move->targetMode[kMoveVector] = 1;
    return move;
}

} // namespace

// Called once per step, with step counting from 0 to period - 1. The ball and the beater follow
// separate curves, rebuilt on each call from their saved placements, so those must stay as they
// were when the summon began. With a period of 60, steps 0 to 39 bring the beater to the ready
// placement, 40 to 59 are the swing, the animation starts at 50 and the strike is queued at 59.
void QueueRamballSummonStep(const RamballSummon& summon, CActorController* ramball, CPlayerController* beater,
                            std::int32_t step, std::int32_t period)
{
    // The period divides the step below, so zero must not get past this check.
    if (!Behaviour_HasRecord(ramball) || !Behaviour_HasRecord(beater) || period <= 0)
        return;
    // Mirrors the offsets along S for team 1, so the two sides line up on opposite sides of the V
    // axis.
    const float sg = beater->TeamIndex() == 1 ? -1.0f : 1.0f;
    const Vec4 g{2.0f * summon.a.x - summon.c.x, 2.0f * summon.a.y - summon.c.y,
                 2.0f * summon.a.z - summon.c.z, 1.0f};
    const Vec4& v = summon.v;
    const Vec4& s = summon.s;
    const Vec4 minusV{-v.x, -v.y, -v.z, 0.0f};

    // The ball ends at G + 3V - S (for team 0), moving along -V, while the beater's swing ends at
    // G + 3.5V - 0.4S moving along +V. The two therefore go past each other at the strike.
    const Transform ball[2] = {
        ramball->savedPlacement,
        Placement(Add(Add(g, v, kStrikeV), s, kStrikeS * sg),
                  Vec4{-kStrikeSpeed * v.x, -kStrikeSpeed * v.y, -kStrikeSpeed * v.z, 0.0f}, minusV)};
    QueueCurveStep(ramball, ball, static_cast<float>(step) / static_cast<float>(period),
                   static_cast<float>(period) / 24.0f);

    // At the ready placement the beater is at rest and faces along S, side-on to the V line of the
    // swing.
    const Transform ready =
        Placement(Add(Add(g, v, kReadyV), s, kReadyS * sg), Vec4{}, Vec4{sg * s.x, sg * s.y, sg * s.z, 0.0f});
    const Transform swing = Placement(Add(Add(g, v, kSwingV), s, kSwingS * sg),
                                      Vec4{kSwingSpeed * v.x, kSwingSpeed * v.y, kSwingSpeed * v.z, 0.0f}, v);
    const std::int32_t readyTicks = period - kSwingTicks;
    if (readyTicks <= 0)
    {
        // A period of 20 ticks or less has no ready phase: the beater swings from its start.
        const Transform path[2] = {beater->savedPlacement, swing};
        QueueCurveStep(beater, path, static_cast<float>(step) / static_cast<float>(period),
                       static_cast<float>(period) / 24.0f);
    }
    else if (step < readyTicks)
    {
        const Transform path[2] = {beater->savedPlacement, ready};
        QueueCurveStep(beater, path, static_cast<float>(step) / static_cast<float>(readyTicks),
                       static_cast<float>(readyTicks) / 24.0f);
    }
    else
    {
        // The swing starts from the ready placement at rest, exactly where the first curve ends,
        // so the beater does not jump between phases.
        Transform from = ready;
        from.vector = Vec4{};
        const Transform path[2] = {from, swing};
        QueueCurveStep(beater, path, static_cast<float>(step - readyTicks) / static_cast<float>(kSwingTicks),
                       static_cast<float>(kSwingTicks) / 24.0f);
    }

    const std::int32_t now = MatchClock::Now();
    // A period of 10 ticks or less never meets this condition and has no swing animation.
    if (step == period - kSwingAnimLead && step >= 1)
    {
        AnimPlayParams request;
        AnimPlayParams_Init(&request);
        request.code = kSwingAnimKind;
        request.time = 500;
        if (Behaviour_LoadedModel(beater))
            request.row = static_cast<std::int16_t>(Random_Next() < 16384 ? 67 : 65);
        QueueAnimCommand(beater, request, now, now + kSwingAnimLead);
    }
    // The last step marks the ball as struck. The block uses the same command type with struck set
    // to 0.
    if (step == period - 1)
        if (auto* strike = static_cast<RamballStrikeCommand*>(
                QueueCommand(kQueueMatchEvents, 13, now + 1, ramball->actor, now)))
        {
            strike->ball = ramball;
            strike->beater = beater;
            strike->struck = 1;
        }
}

// The window is split from its end: for ticks 100 to 112 the ball flies to the meeting point over
// 100 to 110, the block command has tick 110 and the rebound tick 111. Unlike the catches, -1 has
// no special meaning for end here. The result tells whether the block command was queued; the
// resets and the final runs happen either way.
bool QueueRamballBlock(CActorController* ramball, CPlayerController* blocker, std::int32_t start,
                       std::int32_t end)
{
    if (!Behaviour_HasRecord(ramball) || !Behaviour_HasRecord(blocker))
        return false;
    Behaviour_StartNowReset(ramball, start);
    Behaviour_StartNowReset(blocker, start);
    const std::int32_t half = (end - start) / 2;
    const Vec4 r = Behaviour_PositionOf(ramball);
    const Vec4& velocity = ramball->placement.vector;
    // The meeting point is where the ball's present velocity takes it in half the window: with 12
    // ticks, a quarter of a second of flight.
    const Vec4 meet = Add(r, velocity, static_cast<float>(half) / 24.0f);
    const Vec4 k = Behaviour_PositionOf(blocker);
    Vec4 n{r.x - k.x, r.y - k.y, r.z - k.z, 0.0f};
    // Within about 0.22 units the direction from blocker to ball is too short to use, so straight
    // up stands in for it. Both side axes below are then zero, and the blocker goes half a unit
    // beneath the meeting point.
    n = Vec3_LengthSq(n) <= 0.05f ? Vec4{0.0f, 1.0f, 0.0f, 0.0f} : Behaviour_Normalise(n);
    const Vec4 e1{n.z, 0.0f, -n.x, 0.0f};
    // The cross product of e1 and n, which completes the frame around the line from blocker to
    // ball.
    const Vec4 e2{e1.y * n.z - e1.z * n.y, e1.z * n.x - e1.x * n.z, e1.x * n.y - e1.y * n.x, 0.0f};

    bool ok = QueueMoveTo(ramball, meet, Vec4{}, start, end - 2) != nullptr;
    auto* block = ok ? static_cast<RamballStrikeCommand*>(
                           QueueCommand(kQueueMatchEvents, 13, end - 1, ramball->actor, end - 2))
                     : nullptr;
    if (block)
    {
        block->ball = ramball;
        block->beater = blocker;
        block->struck = 0;
        const Vec4 rebound{kReboundSpeed * n.x, kReboundSpeed * n.y, kReboundSpeed * n.z, 0.0f};
        // One tick of flight at the rebound speed, about 0.21 units away from the blocker. The
        // start vector is given as well as the target, so the ball has the rebound velocity from
        // the beginning of the move.
        if (MoveCommand* away = QueueMoveTo(ramball, Add(meet, rebound, 1.0f / 24.0f), rebound, end - 1, end))
        {
            away->startPlacement.vector = rebound;
            away->startGiven[kMoveVector] = 1;
        }
        ClearThirdDisplay(ramball, end - 1);
        Behaviour_StateAt(ramball, end - 1, 13);
        // The blocker stops short of the ball and a little to one side. With n = (1, 0, 0), e1 is
        // (0, 0, -1) and e2 is (0, -1, 0), so it ends at the meeting point plus (-0.5, 0.2, 0.3).
        QueueMoveTo(blocker, Add(Add(Add(meet, n, -0.5f), e1, -0.3f), e2, -0.2f), Vec4{}, start, end);
        // When no special animation can be queued, a request with its initial values fills the
        // same window.
        if (!Behaviour_SpecialAnim(blocker, 11, Vec4{}, Vec4{}, k, 0, start, end - 2, nullptr))
        {
            AnimPlayParams request;
            AnimPlayParams_Init(&request);
            QueueAnimCommand(blocker, request, start, end - 2);
        }
    }
    Behaviour_RunMatchCommands(ramball);
    Behaviour_RunMatchCommands(blocker);
    return block != nullptr;
}

// The ball is attached to the player's actor for the whole window and the hit command falls in its
// last tick. The hit is queued only if the ride was accepted, and the result reports the hit.
bool QueueRamballHit(CActorController* ramball, CPlayerController* player, std::int32_t start,
                     std::int32_t end)
{
    if (!Behaviour_HasRecord(ramball) || !Behaviour_HasRecord(player))
        return false;
    Behaviour_StartNowReset(ramball, start);
    Behaviour_StartNowReset(player, start);
    auto* ride = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, end, ramball->actor, start));
    auto* hit = ride ? static_cast<RamballHitCommand*>(
                           QueueCommand(kQueueMatchEvents, 14, end, ramball->actor, end - 1))
                     : nullptr;
    if (ride)
    {
        ride->attachedActor = player->actor;
        ActionCommand_SetTargetPosition(ride, 0.0f, 0.0f, 0.0f, 3);
    }
    if (hit)
    {
        hit->ball = ramball;
        hit->hitPlayer = player;
        ClearThirdDisplay(ramball, end);
    }
    Behaviour_RunMatchCommands(ramball);
    return hit != nullptr;
}

// Resolves a hit over 48 ticks, or two seconds: the player reacts and drifts to a stop, the
// Ramball bounces back for one tick, and a ball the player held is dropped. The result covers the
// player's move and the rebound, not the animation or the dropped ball.
bool QueueRamballRelease(CPlayerController* player, CActorController* ramball, std::int32_t start)
{
    if (!Behaviour_HasRecord(player) || !Behaviour_HasRecord(ramball))
        return false;
    const std::int32_t end = start + kHitTicks;
    // Kept in a local so that the reset, the drop and the final run all deal with the same ball,
    // or with none.
    CActorController* held = Behaviour_HasRecord(player->heldBall) ? player->heldBall : nullptr;
    Behaviour_StartNowReset(ramball, start);
    Behaviour_StartNowReset(player, start);
    if (held)
        Behaviour_StartNowReset(held, start);

    const Vec4 p = Behaviour_PositionOf(player);
    const Vec4 r = Behaviour_PositionOf(ramball);
    const Vec4& rv = ramball->placement.vector;
    if (FlyerModel* model = Behaviour_LoadedModel(player))
    {
        const Vec4 h = Horizontal(Forward(player->placement));
        const Vec4 d = Horizontal(rv);
        // With the rider facing +x, a ball flying along -x gives -1 and starts the cut scene,
        // while one crossing along z gives 0 and plays the reaction.
        if (h.x * d.x + h.z * d.z >= kHeadOn)
        {
            // From the side or behind: the rider's own hit reaction.
            AnimPlayParams request;
            AnimPlayParams_Init(&request);
            Vec4 contact;
            model->PlaySpecialAnim(&request, h, d, p, 12, 0, &contact, 0, false);
            QueueAnimCommand(player, request, start, end);
        }
        else
            Behaviour_StartCutScene("HitRamo", player->TeamIndex(), 0);
    }
    const Vec4& pv = player->placement.vector;
    // The factor 48 / 24 * 0.5 is 1, so the player travels the sum of both velocities times one
    // second, which is how far it gets when slowing evenly to rest over two. With 10 and -4 units
    // a second along x, it ends 6 units further on.
    bool ok = QueueMoveTo(player,
                          Add(p, Vec4{pv.x + rv.x, pv.y + rv.y, pv.z + rv.z, 0.0f}, kHitTicks / 24.0f * 0.5f),
                          Vec4{}, start, end) != nullptr;
    const Vec4 back{-rv.x, -rv.y, -rv.z, 0.0f};
    // The ball's velocity is reversed at full strength, unlike the fixed 5 units a second after a
    // block.
    if (MoveCommand* rebound = QueueMoveTo(ramball, Add(r, back, 1.0f / 24.0f), back, start, start + 1))
    {
        rebound->startPlacement.vector = back;
        rebound->startGiven[kMoveVector] = 1;
    }
    else
        ok = false;
    ClearThirdDisplay(ramball, start);
    if (held)
    {
        // The dropped ball is loose and hangs where it was dropped.
        Behaviour_StateAt(held, start, 0);
        if (auto* loose = static_cast<BallHolderCommand*>(
                QueueCommand(kQueueMatchEvents, 9, start + 1, held->actor, start)))
            loose->ball = held;
        QueueCommand(kQueueMotion, 3, kEndEndless, held->actor, start);
    }
    // Run last, once everything is queued, so that commands due on the start tick are already
    // there to be found.
    Behaviour_RunMatchCommands(player);
    Behaviour_RunMatchCommands(ramball);
    if (held)
        Behaviour_RunMatchCommands(held);
    return ok;
}
