// Shots at a hoop: the ball flies straight through it, the goal command falls due one tick
// before it arrives; and the placement of a rider's hands at a point before such a shot.
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"

namespace
{

// Each shot is laid out in advance as timed commands on two records, the shooter's throw and the
// ball's whole flight. The public entry points reduce their flags to a plan, and one shared
// routine resets both records, queues the throw, then the ball's part, and finally runs the match
// commands of both. Queuing stops at the first refusal, but what was queued before it stays and is
// still run. The placement path is separate: it adds one motion command that brings a rider below
// a given point, and it resets nothing first.
constexpr std::int32_t kAfterGoal = 24;
constexpr float kPlacementSpeed = 15.0f;

// What sets one kind of shot apart from another; everything else in the queued sequence is shared.
struct ShotPlan
{
    std::uint8_t throwFlag;
    // Gates the ball's states 8, 9 and 10 and is also copied into the goal command's announce
    // field.
    std::uint8_t stateFlag;
    std::uint8_t arc;
    float secondDisplay;
};

// The ball's part of a shot; false when the record refused a command.
bool QueueShotBall(CPlayerController* shooter, CActorController* ball, const Vec4& hoop,
                   std::int32_t hoopIndex, std::int32_t start, std::int32_t arrival, const ShotPlan& plan)
{
    // Read without a test, because QueueShotPlan has already checked the ball's record.
    CActor* actor = ball->actor;
    auto* loose =
        static_cast<BallHolderCommand*>(QueueCommand(kQueueMatchEvents, 9, start + 1, actor, start));
    if (!loose)
        return false;
    loose->ball = ball;
    // With start 100 and arrival 124 the states fall at 100, 101 and 122, so the last one precedes
    // the goal command at 123.
    if (plan.stateFlag)
    {
        Behaviour_StateAt(ball, start, 8);
        Behaviour_StateAt(ball, start + 1, 9);
        Behaviour_StateAt(ball, arrival - 2, 10);
    }
    auto* flight = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, arrival, actor, start));
    if (!flight)
        return false;
    ActionCommand_SetTargetPosition(flight, hoop.x, hoop.y, hoop.z, 1);
    flight->arcKind = plan.arc;
    // After the hoop the ball flies on ballistically from where it is, as fast as it flew.
    if (!QueueCommand(kQueueMotion, 4, arrival + kAfterGoal, actor, arrival))
        return false;
    auto* goal = static_cast<GoalCommand*>(QueueCommand(kQueueMatchEvents, 6, arrival, actor, arrival - 1));
    if (!goal)
        return false;
    goal->teamIndex = shooter->TeamIndex();
    goal->value = hoopIndex;
    goal->scorer = shooter->actor;
    goal->announce = plan.stateFlag;
    Behaviour_FieldRamp(ball, kFieldDisplay1, plan.secondDisplay, start, arrival, &plan.secondDisplay);
    // With arrival 124 the ballistic flight covers 124 to 148, and this command starts at 147, the
    // last tick of that flight.
    auto* after = static_cast<TeamValueCommand*>(
        QueueCommand(kQueueMatchEvents, 7, arrival + kAfterGoal, actor, arrival + kAfterGoal - 1));
    if (!after)
        return false;
    after->teamIndex = shooter->TeamIndex();
    after->value = hoopIndex;
    after->actor = shooter->actor;
    return true;
}

bool QueueShotPlan(CPlayerController* shooter, CActorController* ball, const Vec4& hoop,
                   std::int32_t hoopIndex, std::int32_t start, std::int32_t arrival, const ShotPlan& plan,
                   std::uint8_t animFlag)
{
    // Both records are checked before either is reset, so a refusal here leaves the queues as they
    // were.
    if (!Behaviour_HasRecord(shooter) || !Behaviour_HasRecord(ball))
        return false;
    // An arrival of -1 means a flight of one tick: start 100 gives end 101.
    const std::int32_t end = arrival == -1 ? start + 1 : arrival;
    Behaviour_StartNowReset(shooter, start);
    Behaviour_StartNowReset(ball, start);

    Behaviour_StateAt(shooter, start, 0);
    auto* t =
        static_cast<ThrowCommand*>(QueueCommand(kQueueMatchEvents, 12, start + 1, shooter->actor, start));
    bool ok = t != nullptr;
    if (t)
    {
        t->controller = shooter;
        t->flagA = plan.throwFlag;
        t->flagB = 0;
        if (animFlag)
        {
            // The aim is taken once, from where the shooter is at queuing time, and lasts for the
            // single tick of the throw.
            const Vec4 p = Behaviour_PositionOf(shooter);
            Behaviour_ThrowAnim(shooter,
                                Behaviour_Normalise(Vec4{hoop.x - p.x, hoop.y - p.y, hoop.z - p.z, 0.0f}),
                                start, start + 1);
        }
        ok = QueueShotBall(shooter, ball, hoop, hoopIndex, start, end, plan);
    }
    // Run even when ok is false, so commands accepted before a refusal still take effect.
    Behaviour_RunMatchCommands(shooter);
    Behaviour_RunMatchCommands(ball);
    return ok;
}

// The offset of the hands from the rider's origin by its move kind, in its own frame (right, up,
// forward).
Vec4 HandsOffset(std::int32_t moveKind)
{
    switch (moveKind)
    {
        case 3:
            return Vec4{0.0f, -2.25f, -0.15f, 0.0f};
        case 5:
            return Vec4{0.0f, -1.75f, 0.0f, 0.0f};
        default:
            return Vec4{0.0f, -2.75f, 0.0f, 0.0f};
    }
}

void QueuePlacement(CPlayerController* player, const Vec4& point, const Vec4& direction, std::int32_t start,
                    std::int32_t end)
{
    // There is no reset here, so the placement joins whatever motion the player already has
    // queued.
    if (!Behaviour_HasRecord(player))
        return;
    auto* move = static_cast<MoveCommand*>(QueueCommand(kQueueMotion, 1, end, player->actor, start));
    if (move)
    {
        Transform target;
        Transform_Reset(target);
        Transform_SetHeading(target, direction);
        // Height is dropped before normalising, so the speed is always horizontal: direction (3,
        // 5, 4) gives (0.6, 0, 0.8) and a vector of (9, 0, 12).
        const Vec4 n = Behaviour_Normalise(Vec4{direction.x, 0.0f, direction.z, 0.0f});
        target.vector = Vec4{kPlacementSpeed * n.x, 0.0f, kPlacementSpeed * n.z, direction.w};
        const Vec4 o = HandsOffset(player->moveKind);
        const Matrix44& m = target.matrix;
        Vec4 at{point.x, point.y, point.z, 1.0f};
        // Rows 0 to 2 of the matrix are the right, up and forward axes, so this turns the offset
        // into world space and adds it to the point. With a vertical up axis, move kind 5 and a
        // point at height 12, the rider's origin goes to 10.25.
        for (int i = 0; i < 3; ++i)
        {
            const float k = i == 0 ? o.x : i == 1 ? o.y : o.z;
            at.x += k * m.m[i][0];
            at.y += k * m.m[i][1];
            at.z += k * m.m[i][2];
        }
        Transform_SetPosition(target, at);
        ActionCommand_SetTarget(move, target);
        // Written after ActionCommand_SetTarget so that this axes mode is the one that stands.
        move->targetMode[kMoveAxes] = 4;
    }
    Behaviour_RunMatchCommands(player);
}

} // namespace

bool QueueShot(CPlayerController* shooter, CActorController* ball, const Vec4& hoop, std::int32_t hoopIndex,
               std::uint8_t special, std::int32_t start, std::int32_t arrival, std::uint8_t stateFlag,
               std::uint8_t animFlag)
{
    // Any nonzero special or state flag becomes 1 in the plan, except throwFlag, which takes
    // special as given.
    const ShotPlan plan{special, stateFlag ? std::uint8_t{1} : std::uint8_t{0},
                        special ? std::uint8_t{1} : std::uint8_t{0}, special ? 1.0f : 0.0f};
    return QueueShotPlan(shooter, ball, hoop, hoopIndex, start, arrival, plan, animFlag);
}

void QueueComboShot(CPlayerController* shooter, CActorController* ball, std::int32_t hoopIndex,
                    const Vec4& hoop, std::int32_t start, std::int32_t arrival)
{
    // Unlike a special shot from QueueShot, this keeps arc kind 0 and plays no throw animation; a
    // refused command is not reported to the caller.
    QueueShotPlan(shooter, ball, hoop, hoopIndex, start, arrival, ShotPlan{1, 1, 0, 1.0f}, 0);
}

void QueueShotPlacement(CPlayerController* player, const Vec4& point, const Vec4& direction,
                        std::int32_t start, std::int32_t end)
{
    QueuePlacement(player, point, direction, start, end);
}

void QueueShotPlacementAt(CPlayerController* player, const Vec4& point, const Vec4& direction,
                          std::int32_t start, std::int32_t end)
{
    QueuePlacement(player, point, direction, start, end);
}
