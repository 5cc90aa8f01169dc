// The controlled player's contact actions besides the tackle: the lunge toward the carrier, the
// lunge that ends without a tackle, the tackle that bounces off, and the carrier's barge into an
// opponent with the opponent's shove and the barge that misses. Most only queue an animation (the
// player's flight comes from its own per-tick move command); the recoil, the barge and the shove
// also move the rider.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/RiderActions.h"

namespace
{

// Bit 15 of the flyer control's flag word: the action's animation drives the rider's body.
constexpr std::uint32_t kFlagSpecialRun = 1u << 15;
// Milliseconds per tick, rounded: 1000 / 24 + 0.5.
constexpr std::int32_t kMsPerTick = 42;
// The direct requests' blend time in place of the default 100 ms.
constexpr std::int16_t kDirectBlend = 500;

// Kinds and animation rows (side 0, side 1) of the direct requests.
constexpr std::int32_t kBargeKind = 25, kShovedKind = 26, kBargeMissKind = 27;
constexpr std::int16_t kBargeRows[2] = {98, 99};
constexpr std::int16_t kShovedRows[2] = {100, 101};
constexpr std::int16_t kBargeMissRows[2] = {102, 103};

bool HasRecord(const CActorController* c)
{
    return c && c->actor && c->actor->record;
}

bool HasModel(const CActorController* c)
{
    return HasRecord(c) && c->actor->GetAnimModel();
}

Vec4 ForwardOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
}

// The rider's own axes turned to face the horizontal part of the direction (kept when that is
// too short to give a heading).
Matrix44 Facing(const CActorController* c, const Vec4& direction)
{
    Transform t = c->placement;
    Transform_SetHeading(t, direction);
    return t.matrix;
}

void MarkSpecialRun(CActorController* rider)
{
    if (FlyerModel* model = Behaviour_LoadedModel(rider))
        model->flyer.flags |= kFlagSpecialRun;
}

// A special animation of a loaded model, asked for over [start, end) and queued over the
// command's own window.
void SpecialAnimOver(CActorController* rider, std::int32_t id, const Vec4& first, const Vec4& second,
                     const Vec4& point, std::int32_t start, std::int32_t end, std::int32_t commandEnd)
{
    FlyerModel* model = Behaviour_LoadedModel(rider);
    if (!model)
        return;
    FlyerAnimRequest request;
    AnimPlayParams_Init(&request);
    model->PlaySpecialAnim(&request, first, second, point, id, 0, nullptr, (end - start) * kMsPerTick, false);
    QueueAnimCommand(rider, request, start, commandEnd);
}

// A request the action fills itself: its kind, the row of the side and the long blend.
void QueueDirectRequest(CActorController* rider, std::int32_t kind, const std::int16_t (&rows)[2],
                        std::int32_t side, std::int32_t start, std::int32_t end)
{
    FlyerAnimRequest request;
    AnimPlayParams_Init(&request);
    request.code = kind;
    request.row = rows[side == 0 ? 0 : 1];
    request.time = kDirectBlend;
    QueueAnimCommand(rider, request, start, end);
}

// The height of play at a point: the pitch's height map and the height graph's offset there.
float FlightHeightAt(const Vec4& point)
{
    const float ground = CGameplay::Get().GetHeightMapHeight(point);
    return g_pMatchMode ? ground + g_pMatchMode->SampleHeightGraph(point) : ground;
}

} // namespace

void QueueLunge(CPlayerController* player, std::int32_t start, std::int32_t end)
{
    if (!HasRecord(player))
        return;
    const std::int32_t last = end == -1 ? start + 1 : end;
    const Vec4 f = Behaviour_Normalise(ForwardOf(player));
    const Vec4 p = Behaviour_PositionOf(player), v = player->placement.vector;
    // The animation is timed to the whole lunge, its command lasts one tick.
    SpecialAnimOver(player, 18, f, f, Vec4{p.x + v.x, p.y + v.y, p.z + v.z, 1.0f}, start, last, start + 1);
    MarkSpecialRun(player);
}

void QueueTackleMiss(CPlayerController* player, const Vec4& point, std::int32_t start, std::int32_t end)
{
    if (!HasRecord(player))
        return;
    const std::int32_t last = end == -1 ? start + 1 : end;
    const Vec4 p = Behaviour_PositionOf(player);
    SpecialAnimOver(player, 19, Behaviour_Normalise(Vec4{point.x - p.x, point.y - p.y, point.z - p.z, 0.0f}),
                    Behaviour_Normalise(point), point, start, last, last);
    MarkSpecialRun(player);
    Behaviour_RunMatchCommands(player);
}

void QueueTackleRecoil(CPlayerController* player, std::int32_t start, std::int32_t end)
{
    if (!HasRecord(player))
        return;
    Behaviour_StartNowReset(player, start);
    const std::int32_t last = end == -1 ? start + 1 : end;
    const Vec4 p = Behaviour_PositionOf(player), v = player->placement.vector, f = ForwardOf(player);
    // The rider carries on at half its speed over the window and leaves it at a quarter.
    const float half = 0.5f * static_cast<float>(last - start) / 24.0f;
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, player->actor, start));
    if (!move)
        return;
    Transform target;
    target.vector = Vec4{0.25f * v.x, 0.25f * v.y, 0.25f * v.z, 0.0f};
    target.matrix = Facing(player, f);
    ActionCommand_SetTarget(move, target);
    ActionCommand_SetTargetPosition(move, p.x + half * v.x, p.y + half * v.y, p.z + half * v.z, 1);

    // The control's recoil animation takes its duration value in units of 1000/24 s.
    FlyerAnimRequest request;
    AnimPlayParams_Init(&request);
    if (FlyerModel* model = Behaviour_LoadedModel(player))
        model->PlaySpecialAnim(&request, f, Vec4{-f.x, -f.y, -f.z, 0.0f}, p, 15, 0, nullptr,
                               static_cast<std::int32_t>(static_cast<float>(last - start) * 0.024f), false);
    QueueAnimCommand(player, request, start, last - 1 > start ? last - 1 : start + 1);
    Behaviour_RunMatchCommands(player);
}

// The opponent's offset is measured here from both riders' placements; the argument the steering
// passes is that same difference.
std::int32_t QueueBarge(CPlayerController* player, CPlayerController* victim, const Vec4&, std::int32_t start,
                        std::int32_t end)
{
    if (!HasRecord(player))
        return 0;
    Behaviour_StartNowReset(player, start);
    if (!HasModel(player) || !victim)
        return 0;
    const std::int32_t last = end == -1 ? start + 1 : end;
    const Vec4 p = Behaviour_PositionOf(player), v = player->placement.vector, f = ForwardOf(player);
    const Vec4 o = Behaviour_PositionOf(victim);
    const Vec4 d{o.x - p.x, o.y - p.y, o.z - p.z, 0.0f};

    // The barge carries on at the rider's speed at the height of play where it ends.
    const float dt = static_cast<float>(last - start) / 24.0f;
    Vec4 at{p.x + v.x * dt, p.y, p.z + v.z * dt, 1.0f};
    at.y = FlightHeightAt(at);
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, player->actor, start));
    if (!move)
        return 0;
    Transform target;
    target.vector = Vec4{v.x, v.y, v.z, 0.0f};
    target.matrix = Facing(player, f);
    ActionCommand_SetTarget(move, target);
    ActionCommand_SetTargetPosition(move, at.x, at.y, at.z, 1);
    move->targetMode[kMoveAxes] = 4;

    // Side 1 when the opponent lies on the rider's right (or straight ahead, or at its position).
    const Vec4 n = Behaviour_Normalise(d), h = Behaviour_Normalise(Vec4{f.x, 0.0f, f.z, 0.0f});
    const std::int32_t side = h.z * n.x - n.z * h.x >= 0.0f ? 1 : 0;
    QueueDirectRequest(player, kBargeKind, kBargeRows, side, start, last);
    MarkSpecialRun(player);
    Behaviour_RunMatchCommands(player);
    return side;
}

void QueueBargeMiss(CPlayerController* player, std::int32_t side, std::int32_t start, std::int32_t)
{
    if (!HasModel(player))
        return;
    QueueDirectRequest(player, kBargeMissKind, kBargeMissRows, side, start, start + 1);
    MarkSpecialRun(player);
    Behaviour_RunMatchCommands(player);
}

void QueueShoved(CPlayerController* victim, std::int32_t side, const Vec4& velocity, std::int32_t start,
                 std::int32_t end)
{
    if (!HasRecord(victim))
        return;
    Behaviour_StartNowReset(victim, start);
    if (!HasModel(victim))
        return;
    const std::int32_t last = end == -1 ? start + 1 : end;
    const Vec4 o = Behaviour_PositionOf(victim);
    const float dt = static_cast<float>(last - start) / 24.0f;
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, last, victim->actor, start));
    if (!move)
        return;
    Transform target = victim->placement;
    target.vector = Vec4{velocity.x, velocity.y, velocity.z, 0.0f};
    ActionCommand_SetTarget(move, target);
    ActionCommand_SetTargetPosition(move, o.x + velocity.x * dt, o.y + velocity.y * dt, o.z + velocity.z * dt,
                                    1);
    move->targetMode[kMoveAxes] = 4;
    QueueDirectRequest(victim, kShovedKind, kShovedRows, side, start, last);
    MarkSpecialRun(victim);
    Behaviour_RunMatchCommands(victim);
}
