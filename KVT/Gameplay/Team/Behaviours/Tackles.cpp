// Tackles: the resolution of a tackle the match mode took (both riders posed and the tackle's
// cut-scene), the special-move tackle, the tackler's run into the meeting point, the victim
// knocked to it, the ball changing hands, and the small builders used around a tackle or a catch.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Common/Random.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/Team.h"

namespace
{

// Bit 15 of the flyer control's flag word: a special run drives the rider's body.
constexpr std::uint32_t kFlagSpecialRun = 1u << 15;

// Alternates the special run's animation between its two variants.
std::int32_t g_RunVariantToggle = 0;

// Tests from the outside in, so a null controller is a plain false. QueueTackle relies on this
// when a participant is not a player and its pointer stays null.
bool HasRecord(const CActorController* c)
{
    return c && c->actor && c->actor->record;
}

// The unit vector from one point to another; (0, 0, 0) when they (nearly) coincide, so a
// meeting point at the rider's own position never gives NaN.
Vec4 Direction(const Vec4& to, const Vec4& from)
{
    Vec4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = Vec3_Length(d);
    // Written as a negated comparison so that a NaN length also ends in the zero vector instead of
    // being divided by.
    if (!(length >= 1e-6f))
        return Vec4{};
    Vec3_DivideInPlace(d, length);
    d.w = 0.0f;
    return d;
}

// The tackle pose: never in the half toward which the victim's team plays, at least 10 high and
// within 10 of the pitch's long axis.
constexpr float kPoseMinHeight = 10.0f;
constexpr float kPoseLateral = 10.0f;
// 36 ticks are 1.5 seconds at 24 ticks per second.
constexpr std::int32_t kSpecialTackleTicks = 36;
// Indexed by the variant chosen in QueueTackle; the count below must match the number of names.
constexpr const char* kTackleScenes[] = {"tacar", "takick", "tasum"};
constexpr std::int32_t kTackleSceneCount = 3;

// Snaps the rider to the pose at once: a one-tick snap move to {vector 0, facing along x in the
// direction, position}, applied and committed now.
void SnapTo(CActorController* rider, const Vec4& position, float direction)
{
    const std::int32_t now = MatchClock::Now();
    MoveCommand* snap = QueueMoveCommand(rider, now, -1);
    if (!snap)
        return;
    Transform pose;
    Transform_Reset(pose);
    Transform_SetHeading(pose, Vec4{direction, 0.0f, 0.0f, 0.0f});
    Transform_SetPosition(pose, position);
    pose.vector = Vec4{};
    // Start and target are the same pose, so no blend between them can leave the rider part of the
    // way there.
    ActionCommand_SetStart(snap, pose);
    ActionCommand_SetTarget(snap, pose);
    snap->snap = 1;
    CActor* actor = rider->actor;
    // The motion is blended and committed before the model and the controller are updated from it.
    // The pose therefore takes hold within this call instead of waiting for the queue to be
    // processed.
    actor->BlendMotion(*snap, now);
    actor->CommitTransform();
    actor->UpdateAnimModel();
    rider->SyncTransformFromActor();
}

// Replaces only the translation row; the axes stay as they are and the point's own w is ignored.
void SetPosition(Matrix44& m, const Vec4& p)
{
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

} // namespace

// Two moves back to back: the victim flies to the point, then stays there for the last frame. The
// animation is queued only when both were accepted; if the second is refused the result is false,
// but the first remains queued.
bool QueueTackledFlight(CPlayerController* player, CPlayerController* other, const Vec4& point,
                        std::int32_t start, std::int32_t end)
{
    if (!HasRecord(player))
        return false;
    Behaviour_StartNowReset(player, start);
    // The last frame holds at the point; no window is shorter than that frame.
    const std::int32_t hold = end == -1 ? start + 1 : (end - 1 > start ? end - 1 : start);
    // Start 100 and end 136 give a flight to 135 and a hold to 136. An end of -1 gives 101 and
    // 102, and an end equal to the start gives 100 and 101, so the hold lasts at least one tick.
    const std::int32_t last = end == -1 || end <= hold ? hold + 1 : end;

    // A copy of the whole placement, so the victim keeps its present orientation and only the
    // position changes.
    Transform at = player->placement;
    SetPosition(at.matrix, point);
    auto* fly = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, hold, player->actor, start));
    if (!fly)
        return false;
    ActionCommand_SetTarget(fly, at);
    // The flight starts and ends with a zero vector, overriding the one copied in with the
    // placement. The hold below instead carries the rider's own vector at both ends.
    fly->target.vector = Vec4{};
    fly->startPlacement.vector = Vec4{};
    fly->startGiven[kMoveVector] = 1;

    auto* stay = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, player->actor, hold));
    if (stay)
    {
        ActionCommand_SetTarget(stay, at);
        stay->startPlacement.vector = player->placement.vector;
        stay->startGiven[kMoveVector] = 1;
    }
    const Vec4 from = other ? Direction(point, Behaviour_PositionOf(other)) : Vec4{};
    if (stay)
        Behaviour_SpecialAnim(player, 16, Direction(point, Behaviour_PositionOf(player)), from, point, 0,
                              start, hold, nullptr);
    Behaviour_RunMatchCommands(player);
    return stay != nullptr;
}

// A run at constant speed to the point, then adjusted if a model is loaded and accepts the
// animation. Without that the run still counts as queued and ends at the plain point. A missing
// record or a refused move returns false and leaves both outputs unwritten.
bool QueueTackleRun(CPlayerController* runner, CActorController* reference, const Vec4& point,
                    Vec4* outTarget, Vec4* outDirection, std::int32_t start, std::int32_t end,
                    std::uint8_t special, std::uint8_t lunge)
{
    if (!HasRecord(runner))
        return false;
    Behaviour_StartNowReset(runner, start);
    const std::int32_t last = end == -1 ? start + 1 : end;
    // A window of no ticks is taken as one, so the speed stays finite.
    const std::int32_t ticks = last - start > 1 ? last - start : 1;
    const Vec4 p = Behaviour_PositionOf(runner);
    // Turns the distance over the window into units per second: 18 units in 36 ticks gives 18 * 24
    // / 36 = 12.
    const float perTick = 24.0f / static_cast<float>(ticks);
    const Vec4 v{(point.x - p.x) * perTick, (point.y - p.y) * perTick, (point.z - p.z) * perTick, 0.0f};

    auto* run = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, runner->actor, start));
    if (!run)
        return false;
    Transform target;
    Transform_Reset(target);
    target.vector = v;
    SetPosition(target.matrix, point);
    ActionCommand_SetTarget(run, target);
    // The same vector at start and target makes the run even, with no speeding up or slowing down.
    run->startPlacement.vector = v;
    run->startGiven[kMoveVector] = 1;

    const Vec4 toPoint = Direction(point, p);
    Vec4 finish = point;
    if (FlyerModel* model = Behaviour_LoadedModel(runner))
    {
        const Vec4 fromReference =
            reference && reference->actor ? Direction(point, Behaviour_PositionOf(reference)) : Vec4{};
        // The special run takes precedence over the lunge when both flags are set.
        const std::int32_t id = special ? 21 : (lunge ? 20 : 15);
        Vec4 offset;
        if (Behaviour_SpecialAnim(runner, id, fromReference, toPoint, point, 0, start, last, &offset))
        {
            if (special)
            {
                // Flips between 1 and 0, so the first special run gets row 50 and the next row 47.
                // The toggle is shared by all riders, not kept for each.
                g_RunVariantToggle = (g_RunVariantToggle - 1) & 1;
                // The tail is the newest command on the animation queue, reached right after the
                // animation was queued; its type is tested before the cast.
                CActionCommand* anim = runner->actor->record->tail[kQueueAnimation];
                if (anim && anim->GetType() == 20)
                    static_cast<AnimCommand*>(anim)->request.row =
                        static_cast<std::int16_t>(g_RunVariantToggle == 1 ? 50 : 47);
            }
            model->flyer.flags |= kFlagSpecialRun;
            // The end point moves by the offset the animation reported, and callers receive this
            // shifted point through outTarget.
            finish = Vec4{point.x + offset.x, point.y + offset.y, point.z + offset.z, point.w};
            ActionCommand_SetTargetPosition(run, finish.x, finish.y, finish.z, 1);
            Transform facing;
            Transform_Reset(facing);
            Transform_SetHeading(facing, toPoint);
            // Replaces the reset axes given with the target above by a heading along the run.
            ActionCommand_SetTargetAxes(run, facing.matrix, 4);
        }
    }
    if (outTarget)
        *outTarget = finish;
    if (outDirection)
        *outDirection = toPoint;
    Behaviour_RunMatchCommands(runner);
    return true;
}

// The ball rides with the previous holder until the last tick, then goes over to the new one. The
// holder command starts one tick before the end and the carry begins exactly at the end: for 100
// to 136 they fall at 135 and 136. If the holder command is refused, no carry is queued and the
// result is false.
bool QueueBallSteal(CActorController* ball, CPlayerController* holder, CPlayerController* previous,
                    std::int32_t start, std::int32_t end)
{
    if (!HasRecord(ball) || !holder || !holder->actor)
        return false;
    Behaviour_StartNowReset(ball, start);
    // A missing, equal or earlier end becomes a window of one tick, which keeps last - 1 from
    // falling before the start.
    const std::int32_t last = end == -1 || end <= start ? start + 1 : end;
    auto* stay = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, ball->actor, start));
    if (!stay)
        return false;
    // The ball stays with the victim while the tackle lasts.
    stay->attachedActor = previous ? previous->actor : nullptr;
    // A zero position and a zero vector, both in mode 3, go with the attached actor set above, so
    // the ball gets no displacement of its own.
    ActionCommand_SetTargetPosition(stay, 0.0f, 0.0f, 0.0f, 3);
    stay->target.vector = Vec4{};
    stay->targetMode[kMoveVector] = 3;
    stay->attachment = 1;

    Behaviour_StateAt(ball, start, 12);
    Behaviour_StateAt(ball, last - 1, 3);
    auto* p =
        static_cast<BallHolderCommand*>(QueueCommand(kQueueMatchEvents, 9, last, ball->actor, last - 1));
    if (p)
    {
        p->kind = 0;
        p->ball = ball;
        p->holder = holder;
        p->passer = previous;
        Behaviour_Carry(ball, holder, last);
        Behaviour_FieldRamp(ball, kFieldDisplay0, 0.0f, last - 1, last);
    }
    Behaviour_RunMatchCommands(ball);
    return p != nullptr;
}

// Queues the victim's flight, the ball's change of hands and the tackler's run over the same
// window. All three records are checked first so that a missing one queues nothing. The chain
// stops at the first failure, and the parts before it stay queued.
bool QueueInterceptSequence(CEntityRecord*, CActorController* ball, CPlayerController* holder,
                            CPlayerController* tackler, const Vec4& aim, Vec4* end0, Vec4* end1,
                            std::int32_t start, std::int32_t end, std::uint8_t lunge)
{
    if (!HasRecord(ball) || !HasRecord(holder) || !HasRecord(tackler))
        return false;
    Behaviour_StartNowReset(tackler, start);
    return QueueTackledFlight(holder, tackler, aim, start, end) &&
           QueueBallSteal(ball, tackler, holder, start, end) &&
           QueueTackleRun(tackler, ball, aim, end0, end1, start, end, 0, lunge);
}

// Adds a single pivot command to the motion queue. It neither resets the queue nor runs the match
// commands, and a refused command is dropped without notice.
void QueueMoveAlongPoints(CPlayerController* player, const Vec4& point, float value, std::int32_t start,
                          std::int32_t end)
{
    if (!player)
        return;
    if (auto* pivot = static_cast<PivotCommand*>(QueueCommand(kQueueMotion, 2, end, player->actor, start)))
    {
        pivot->point = point;
        pivot->value = value;
    }
}

// Starts at the current tick and replaces the follower's queued commands. The leader needs only an
// actor, since nothing is queued on its record.
bool QueueRideWith(CActorController* follower, CActorController* leader)
{
    if (!HasRecord(follower) || !leader || !leader->actor)
        return false;
    const std::int32_t now = MatchClock::Now();
    Behaviour_StartNowReset(follower, now);
    Behaviour_Carry(follower, leader, now);
    Behaviour_RunMatchCommands(follower);
    return true;
}

// Expects the command's move to hold the meeting point, start and end, because the challenge path
// reads all three. Otherwise it poses both riders, picks a scene and starts it.
void QueueTackle(TackleCommand& tackle, CEntityRecord*)
{
    auto* tackler = tackle.tackler && tackle.tackler->IsPlayer()
                        ? static_cast<CPlayerController*>(tackle.tackler)
                        : nullptr;
    auto* victim =
        tackle.victim && tackle.victim->IsPlayer() ? static_cast<CPlayerController*>(tackle.victim) : nullptr;
    if (!HasRecord(tackler) || !HasRecord(victim))
        return;
    MatchCutScenes* scenes = MatchServicesInUse().cutScenes;
    const std::int32_t override = scenes ? scenes->TackleCutSceneCode() : -1;
    // An override of 0 or more wins over the challenge rule, so its scene plays even in a
    // challenge.
    if (override < 0 && g_MatchRules.ChallengeOn)
    {
        // A challenge plays no scene: the victim is knocked away and the ball changes hands.
        const Matrix44& m = tackle.move.target.matrix;
        const Vec4 point{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
        QueueTackledFlight(victim, tackler, point, tackle.move.start, tackle.move.end);
        QueueBallSteal(tackle.ball, tackler, victim, tackle.move.start, tackle.move.end);
        return;
    }

    const float d = victim->team ? victim->team->AttackDirection() : 1.0f;
    // A copy taken before either rider is snapped, so both poses derive from the same spot. With d
    // = -1, a victim at (-30, 4, -14) gives (0, 10, -10); the tackler goes there and the victim to
    // (-1, 10, -10), one unit ahead, both facing the same way.
    Vec4 p = Behaviour_PositionOf(victim);
    if (d * p.x > 0.0f)
        p.x = 0.0f;
    if (p.y < kPoseMinHeight)
        p.y = kPoseMinHeight;
    p.z = p.z < -kPoseLateral ? -kPoseLateral : (p.z > kPoseLateral ? kPoseLateral : p.z);
    SnapTo(tackler, p, d);
    SnapTo(victim, Vec4{p.x + d, p.y, p.z, 1.0f}, d);

    // The scene's variant: the override when it is set, else a draw over the team's variants.
    const std::int32_t variants = tackler->team ? tackler->team->AiLevelTier() : kTackleSceneCount;
    // The product is truncated to an index: a draw of 16384 over three variants gives about 1.5,
    // hence 1.
    std::int32_t k = override >= 0 ? override
                                   : static_cast<std::int32_t>(static_cast<float>(Random_Next()) *
                                                               static_cast<float>(variants) * 3.0518509e-5f);
    // Limits the override as well as the draw: an override of 5 with three variants becomes 2.
    // With no variants k is -1, and the range test below then falls back to the first scene, as it
    // does for an index past the table.
    if (k > variants - 1)
        k = variants - 1;
    const char* name = k >= 0 && k < kTackleSceneCount ? kTackleScenes[k] : kTackleScenes[0];
    const std::int32_t team = tackler->TeamIndex();
    MoveStartEvent e;
    e.player = static_cast<std::uint32_t>(team);
    e.kind = 1;
    e.name = name;
    Router::Raise(e);
    Behaviour_StartCutScene(name, team, 6);
    // Counted only when a scene is started; the challenge path has returned by now.
    if (tackler->team)
        ++tackler->team->statistics[3];
}

void QueueSpecialMoveTackle(CPlayerController* victim, CPlayerController* flyer, CActorController* ball,
                            std::uint8_t miss)
{
    if (!HasRecord(victim) || !HasRecord(flyer))
        return;
    const std::int32_t start = MatchClock::Now();
    const std::int32_t end = start + kSpecialTackleTicks;
    // Half the window in seconds, 0.75, so a victim moving at 20 along x is met 15 units further
    // on.
    const float lead = static_cast<float>(kSpecialTackleTicks) / 24.0f * 0.5f;
    const Vec4& v = victim->placement.vector;
    const Vec4 at = Behaviour_PositionOf(victim);
    Vec4 point{at.x + v.x * lead, at.y + v.y * lead, at.z + v.z * lead, 1.0f};
    if (miss)
    {
        // The run ends next to the flyer, 10 toward where the victim will be.
        const Vec4 f = Behaviour_PositionOf(flyer);
        const Vec4 toward = Direction(point, f);
        point = Vec4{f.x + 10.0f * toward.x + v.x * lead, f.y + 10.0f * toward.y + v.y * lead,
                     f.z + 10.0f * toward.z + v.z * lead, 1.0f};
    }
    if (!miss)
    {
        // A local carrier for the tackle's data, never queued itself. Its move is filled in
        // because QueueTackle takes the meeting point and the window from it.
        TackleCommand tackle;
        tackle.tackler = flyer;
        tackle.victim = victim;
        tackle.ball = ball;
        tackle.start = start;
        tackle.end = end;
        tackle.move.start = start;
        tackle.move.end = end;
        ActionCommand_SetTargetPosition(&tackle.move, point.x, point.y, point.z, 1);
        tackle.move.target.vector = Vec4{};
        tackle.move.targetMode[kMoveVector] = 1;
        QueueTackle(tackle, nullptr);
        // Outside a challenge the tackle is left to the scene, so no run is queued. In a challenge
        // QueueTackle moves the victim and the ball but not the tackler, whose run follows below.
        if (!g_MatchRules.ChallengeOn)
            return;
    }
    // Reached on a miss and on a hit in a challenge; the special flag selects the alternating run
    // animation.
    QueueTackleRun(flyer, ball, point, nullptr, nullptr, start, end, 1, 0);
}
