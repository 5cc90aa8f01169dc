// The special moves: each a fixed chain of move segments on the rider, announced by a
// special-move start command on its match queue. Every position is taken once, when the move is
// queued; a segment gives no start placement, so it starts wherever the rider is when it begins.
// Segments interpolate the orientation plainly (axes mode 4) between their ends.
#include "Gameplay/Team/Behaviours/SpecialMoves.h"

#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cmath>
#include <cstring>

namespace
{

// Move kinds of the start command.
constexpr std::int32_t kKindHalfLoop = 1, kKindLoop = 2, kKindDash = 1, kKindDive = 3, kKindRoll = 4,
                       kKindBoost = 5;
// Lengths in ticks; the boost's 0.65 s and the roll's quarters of 0.33 s truncate to whole ticks.
constexpr std::int32_t kHalfLoopTicks = 14, kLoopTicks = 36, kDashTicks = 15, kDiveTicks = 22;
constexpr std::int32_t kBoostTicks = static_cast<std::int32_t>(0.65f * 24.0f);
constexpr std::int32_t kRollQuarters = 4;
constexpr std::int32_t kRollQuarterTicks = static_cast<std::int32_t>(0.33f * 24.0f);
// The roll's positions run on the unrounded time of its quarters, seconds.
constexpr float kRollSeconds = kRollQuarters * 0.33f;
// One loop segment of 7 ticks, seconds.
constexpr float kLoopSegmentSeconds = 7.0f / 24.0f;
constexpr float kPi = 3.14159265358979f;

struct Axes
{
    Vec4 right, up, forward;
};

Vec4 V(float x, float y, float z)
{
    return Vec4{x, y, z, 0.0f};
}
Vec4 Add(const Vec4& a, const Vec4& b)
{
    return V(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vec4 Mul(const Vec4& a, float s)
{
    return V(a.x * s, a.y * s, a.z * s);
}
Vec4 Neg(const Vec4& a)
{
    return V(-a.x, -a.y, -a.z);
}

// (D.x, 0, D.z) as a unit vector; (0, 0, 0) when that is (nearly) zero.
Vec4 HorizontalUnit(const Vec4& d)
{
    Vec4 h = V(d.x, 0.0f, d.z);
    const float length = Vec3_Length(h);
    return length >= 1e-6f ? Mul(h, 1.0f / length) : Vec4{};
}

// The unit vector along d; zero stays zero.
Vec4 Unit(const Vec4& d)
{
    const float length = Vec3_Length(d);
    return length >= 1e-6f ? Mul(d, 1.0f / length) : Vec4{};
}

// The right side of a horizontal direction.
Vec4 RightOf(const Vec4& h)
{
    return V(h.z, 0.0f, -h.x);
}

Axes Level(const Vec4& h)
{
    return Axes{RightOf(h), V(0.0f, 1.0f, 0.0f), h};
}

Vec4 Row(const CActorController* c, int r)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[r][0], m.m[r][1], m.m[r][2], r == 3 ? 1.0f : 0.0f};
}

// The height of play at a point: the pitch's height map and the height graph's offset there.
float FlightHeightAt(const Vec4& point)
{
    const float ground = CGameplay::Get().GetHeightMapHeight(point);
    return g_pMatchMode ? ground + g_pMatchMode->SampleHeightGraph(point) : ground;
}

// A move being laid: its rider and start command. Once the rider's record refuses a command the
// move ends with what it already queued (the record warns), and the height graph is not held.
struct MovePlan
{
    CPlayerController* player;
    PlayerMoveCommand* start;
    bool full;
};

// The start command of a move: its length is filled in once the path is laid.
MovePlan Begin(CPlayerController* player, std::int32_t start, std::int32_t kind)
{
    auto* c =
        static_cast<PlayerMoveCommand*>(QueueCommand(kQueueMatchEvents, 15, start + 1, player->actor, start));
    if (c)
    {
        c->controller = player;
        c->moveKind = kind;
    }
    return MovePlan{player, c, c == nullptr};
}

// One segment of the path: a move on queue 0 to the position with the vector and axes.
MoveCommand* Segment(MovePlan& plan, std::int32_t start, std::int32_t end, const Vec4& position,
                     const Vec4& vector, const Axes& axes)
{
    auto* move =
        plan.full ? nullptr
                  : static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, end, plan.player->actor, start));
    if (!move)
    {
        plan.full = true;
        return nullptr;
    }
    Transform target;
    Transform_ResetWithTranslation(target, position.x, position.y, position.z, 1.0f);
    Transform_SetAxes(target, axes.right, axes.up, axes.forward);
    target.vector = V(vector.x, vector.y, vector.z);
    ActionCommand_SetTarget(move, target);
    move->targetMode[kMoveAxes] = 4;
    return move;
}

// The rider's state word at a frame.
void StateAt(MovePlan& plan, std::int32_t frame, std::int32_t value)
{
    if (!plan.full && !QueueCallbackCommand(plan.player, frame, value))
        plan.full = true;
}

// The rider's special-move flag (its display word 2) for one tick.
void SpecialMoveFlagAt(MovePlan& plan, std::int32_t frame, std::uint32_t value)
{
    auto* c = plan.full ? nullptr
                        : static_cast<FieldCommand*>(
                              QueueCommand(kQueueFields, 19, frame + 1, plan.player->actor, frame));
    if (!c)
    {
        plan.full = true;
        return;
    }
    c->field = kFieldDisplay2;
    c->toBits = value;
}

// The move's last steps: its length into the start command, the due match commands now, and the
// height graph held for the move (not for the boost).
void Finish(MovePlan& plan, std::int32_t length, bool holdGraph)
{
    if (plan.start)
        plan.start->durationFrames = length;
    Behaviour_RunMatchCommands(plan.player);
    if (holdGraph && !plan.full && g_pMatchMode)
        g_pMatchMode->HeightGraphHold = length;
}

bool Usable(const CPlayerController* player)
{
    return player && player->actor && player->actor->record;
}

} // namespace

void QueueHalfLoop(CPlayerController* player, std::int32_t s, const Vec4& argument)
{
    if (!Usable(player))
        return;
    Behaviour_StartNowReset(player, s);
    const Vec4 p = Row(player, 3), F = Row(player, 2);
    const Vec4 h = HorizontalUnit(F);
    // The up axis of the rotation built from F's components read as three angles.
    const float sa = std::sin(F.x), ca = std::cos(F.x), sb = std::sin(F.y), cb = std::cos(F.y);
    const float sc = std::sin(F.z), cc = std::cos(F.z);
    const Vec4 U = V(sa * sb * cc + ca * sc, ca * cc - sa * sb * sc, -sa * cb);

    MovePlan plan = Begin(player, s, kKindHalfLoop);
    StateAt(plan, s, 2);
    SpecialMoveFlagAt(plan, s, 1);
    Vec4 right;
    Vec3_Cross(right, Neg(h), U);
    // Nose up over the top, then upside down flying back.
    Segment(plan, s, s + 7, Add(p, V(5.0f * h.x, 4.0f, 5.0f * h.z)), V(0.0f, 20.0f, 0.0f),
            Axes{right, Neg(h), U});
    Segment(plan, s + 7, s + 14, Add(p, V(0.0f, 8.0f, 0.0f)), Mul(h, -20.0f),
            Axes{RightOf(h), V(0.0f, -1.0f, 0.0f), Neg(h)});
    auto* end =
        plan.full
            ? nullptr
            : static_cast<ComboCommand*>(QueueCommand(kQueueMatchEvents, 16, s + 14, player->actor, s + 13));
    if (end)
    {
        end->controller = player;
        std::memcpy(end->values, &argument, sizeof end->values);
    }
    plan.full = plan.full || !end;
    Finish(plan, kHalfLoopTicks, true);
}

void QueueLoop(CPlayerController* player, std::int32_t k, std::int32_t s, const Vec4& direction)
{
    if (!Usable(player))
        return;
    Behaviour_StartNowReset(player, s);
    const Vec4 p = Row(player, 3);
    const Vec4 h = HorizontalUnit(direction), n = RightOf(h);
    const float side = static_cast<float>(k);
    // The sideways drift of each segment, as a speed over one segment's time.
    const float drift = 1.0f / (2.0f * kLoopSegmentSeconds);

    MovePlan plan = Begin(player, s, kKindLoop);
    StateAt(plan, s, 2);
    SpecialMoveFlagAt(plan, s, 1);
    Segment(plan, s, s + 7, Add(p, Add(Mul(h, 5.0f), V(side * n.x, 4.0f, side * n.z))),
            Add(V(0.0f, 20.0f, 0.0f), Mul(n, side * 9.0f * drift)), Axes{n, Neg(h), V(0.0f, 1.0f, 0.0f)});
    const Vec4 w = Add(Mul(h, -20.0f), Mul(n, side * 8.0f * drift));
    const Vec4 f = HorizontalUnit(w);
    Segment(plan, s + 7, s + 14, Add(p, V(5.0f * side * n.x, 8.0f, 5.0f * side * n.z)), w,
            Axes{V(-f.z, 0.0f, f.x), V(0.0f, -1.0f, 0.0f), f});
    Segment(plan, s + 14, s + 21, Add(p, Add(Mul(h, -5.0f), V(9.0f * side * n.x, 4.0f, 9.0f * side * n.z))),
            Add(V(0.0f, -20.0f, 0.0f), Mul(n, side * 5.0f * drift)), Axes{n, h, V(0.0f, -1.0f, 0.0f)});
    // Level again: control returns and the rider flies on where the loop began (or 10 aside).
    StateAt(plan, s + 21, 0);
    SpecialMoveFlagAt(plan, s + 21, 0);
    Segment(plan, s + 21, s + 36, Add(p, Mul(n, 10.0f * side)), Mul(h, 15.0f), Level(h));
    Finish(plan, kLoopTicks, true);
}

void QueueDash(CPlayerController* player, std::int32_t s, const Vec4& direction)
{
    if (!Usable(player))
        return;
    Behaviour_StartNowReset(player, s);
    const Vec4 p = Row(player, 3);
    const Vec4 h = HorizontalUnit(direction);
    const float speed = std::fmax(Vec3_Length(player->placement.vector), 4.0f);

    MovePlan plan = Begin(player, s, kKindDash);
    StateAt(plan, s, 0);
    SpecialMoveFlagAt(plan, s, 0);
    Segment(plan, s, s + 15, Add(p, Mul(h, speed * 15.0f / 24.0f)), Mul(h, 15.0f), Level(h));
    Finish(plan, kDashTicks, true);
}

void QueueDive(CPlayerController* player, std::int32_t s, const Vec4& direction)
{
    if (!Usable(player))
        return;
    const Vec4 p = Row(player, 3);
    const Vec4 h = HorizontalUnit(direction);

    MovePlan plan = Begin(player, s, kKindDive);
    // Nose down, then level out 8 below the start.
    Segment(plan, s, s + 7, Add(p, V(-5.0f * h.x, -4.0f, -5.0f * h.z)), V(0.0f, -20.0f, 0.0f),
            Axes{RightOf(h), h, V(0.0f, -1.0f, 0.0f)});
    StateAt(plan, s + 7, 0);
    SpecialMoveFlagAt(plan, s + 7, 0);
    Segment(plan, s + 7, s + 22, Add(p, V(0.0f, -8.0f, 0.0f)), Mul(h, 15.0f), Level(h));
    Finish(plan, kDiveTicks, true);
}

void QueueBoost(CPlayerController* player, std::int32_t s, const Vec4& direction)
{
    if (!Usable(player))
        return;
    const Vec4 p = Row(player, 3);
    const Vec4 u = Unit(direction);
    Vec4 x = Add(p, Mul(u, 10.0f));
    x.w = 1.0f;
    x.y = FlightHeightAt(x);

    MovePlan plan = Begin(player, s, kKindBoost);
    Transform facing;
    Transform_Reset(facing);
    Transform_SetHeading(facing, u);
    const Matrix44& m = facing.matrix;
    MoveCommand* move = Segment(plan, s, s + kBoostTicks, x, Mul(u, 25.0f),
                                Axes{V(m.m[0][0], m.m[0][1], m.m[0][2]), V(m.m[1][0], m.m[1][1], m.m[1][2]),
                                     V(m.m[2][0], m.m[2][1], m.m[2][2])});
    if (move)
    {
        const float one = 1.0f;
        std::memcpy(&move->arcA, &one, sizeof move->arcA);
        move->arcKind = 1;
    }
    Finish(plan, kBoostTicks, false);
}

void QueueBarrelRoll(CPlayerController* player, std::int32_t s, std::int32_t k)
{
    if (!Usable(player))
        return;
    const Vec4 p = Row(player, 3), F = Row(player, 2), v = player->placement.vector;
    const float d = F.x * v.x + F.y * v.y + F.z * v.z;
    // The roll turns about the direction of travel along the forward axis (backward when the
    // rider flies backward); at a standstill about the forward axis itself, and about the
    // rider's own axes when that is vertical.
    Vec4 h = d != 0.0f ? HorizontalUnit(V(d * F.x, 0.0f, d * F.z)) : HorizontalUnit(F);
    Vec4 R = RightOf(h), U = V(0.0f, 1.0f, 0.0f);
    if (Vec3_LengthSq(h) == 0.0f)
    {
        R = Row(player, 0);
        U = Row(player, 1);
        h = F;
    }
    Vec4 x = Add(p, V(kRollSeconds * d * F.x, 0.0f, kRollSeconds * d * F.z));
    x.w = 1.0f;
    const float height = FlightHeightAt(x);
    const Vec4 W = Mul(V(x.x - p.x, height - p.y, x.z - p.z), 1.0f / kRollSeconds);
    const float side = static_cast<float>(k);

    MovePlan plan = Begin(player, s, kKindRoll);
    for (std::int32_t i = 1; i <= kRollQuarters; ++i)
    {
        const float share = static_cast<float>(i) / static_cast<float>(kRollQuarters);
        const float a = 2.0f * kPi * share * side;
        const float ca = std::cos(a), sa = std::sin(a);
        const Axes axes{Add(Mul(R, ca), Mul(U, -sa)), Add(Mul(R, sa), Mul(U, ca)), h};
        // A circle of radius 2 about a centre that drifts 2 units toward -kR over the roll.
        const Vec4 position =
            Add(Add(p, Mul(W, 1.5f * share)),
                Add(Mul(R, -(2.0f * sa + side * 2.0f * share)), V(0.0f, 2.0f - 2.0f * ca, 0.0f)));
        Vec4 across;
        Vec3_Cross(across, h, axes.up);
        const Vec4 vector = Add(W, Mul(Unit(across), 2.0f * 6.0f * side / kRollSeconds));
        Segment(plan, s + (i - 1) * kRollQuarterTicks, s + i * kRollQuarterTicks, position, vector, axes);
    }
    Finish(plan, kRollQuarters * kRollQuarterTicks, true);
}

void QueueSpecialMove(CPlayerController* player, std::int32_t code, float attackDirection,
                      const Vec4& argument)
{
    if (!Usable(player))
        return;
    const std::int32_t now = MatchClock::Now();
    const Vec4 attack = V(attackDirection, 0.0f, 0.0f);
    switch (code)
    {
        case 1:
            QueueLoop(player, 1, now, attack);
            break;
        case 2:
            QueueLoop(player, -1, now, attack);
            break;
        case 3:
            QueueHalfLoop(player, now, argument);
            break;
        case 4:
            QueueDash(player, now, argument);
            break;
        case 5:
            QueueDive(player, now, argument);
            break;
        case 6:
            QueueBarrelRoll(player, now, 1);
            break;
        case 7:
            QueueBarrelRoll(player, now, -1);
            break;
        case 8:
            QueueLoop(player, 0, now, Row(player, 2));
            break;
        case 9:
            QueueBoost(player, now, Row(player, 2));
            break;
        default:
            break;
    }
}
