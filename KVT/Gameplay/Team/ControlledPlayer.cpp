// The controlled player: one tick of a team's current player flown from the input (velocity
// from the stick, heading blend, bank, flight height), the tackle with its lunge and steal, the
// shove, the drag between carrier and challenger and the ropes, queued as a one-tick move.
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Matrix44.h"
#include "Common/Transform.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/RiderActions.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kTick = 1.0f / 24.0f;
// Larger than kStandOff on purpose of the checks below: a lunge that stops 1.5 from the carrier is
// still within the 2.5 that a steal needs.
constexpr float kReach = 2.5f;       // tackle and shove reach
constexpr float kStandOff = 1.5f;    // hold distance from the ball, lunge arrival
constexpr float kLungeSpeed = 10.0f; // closing speed of a lunge
constexpr float kMinLunge = 0.3f;    // seconds
constexpr float kLungeExtra = 0.1f;  // seconds
// Serves as a nonzero mark in contestMark and as seconds in dragTime, where it is so long that a
// drag in practice lasts until some rule clears it.
constexpr float kMarker = 10000.0f;  // drag and contest marker
constexpr float kContestEnd = 3.0f;
constexpr float kSpeedCap = 50.0f;
constexpr float kMaxBank = 60.0f * 3.14159265f / 180.0f;
constexpr std::int32_t kStealTicks = 10;

Vec4 Pos(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

Vec4 Fwd(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
}

// The w of 0 makes the result a direction; code that turns it back into a position sets w to 1
// itself.
Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 Add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vec4 Mul(const Vec4& a, float s)
{
    return Vec4{a.x * s, a.y * s, a.z * s, 0.0f};
}

float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 Norm(const Vec4& v)
{
    Vec4 out;
    Vec3_Normalised(v, out);
    return out;
}

float Distance(const CActorController* a, const CActorController* b)
{
    return Vec3_Length(Sub(Pos(a), Pos(b)));
}

// Also the null check for the player: callers rely on it before they dereference the pointer.
bool IsIdle(const CActorController* c)
{
    return c && c->actor && c->actor->record && c->actor->record->rewound;
}

CPlayerController* AsPlayer(CActorController* c)
{
    return c && c->IsPlayer() ? static_cast<CPlayerController*>(c) : nullptr;
}

bool InChallenge()
{
    return g_MatchRules.ChallengeOn != 0;
}

float RopeLength()
{
    return InChallenge() ? Tweaks::Rope.Length * Tweaks::Rope.ChallengeLengthModifier : Tweaks::Rope.Length;
}

} // namespace

// Stores a kick that the next steering tick adds to the velocity. The lock and the end of the
// lunge apply even for a zero vector, which is how a shove stuns its victim without pushing him
// through this path.
void CTeam::SetImpulse(const Vec4& vector)
{
    impulse = vector;
    actionLockTicks = 15;
    lungeTime = 0.0f;
}

// Works out the flight height and how strongly to seek it, then hands the tick to
// UpdateControlledPlayer. Without tackle the target is null, so the ball still guides the height
// but gives no rope, contest or lunge.
void CTeam::SteerTowardLobbet(const ControlInput& input, bool tackle)
{
    CPlayerController* player = currentPlayer;
    if (!IsIdle(player) || !mode)
        return;
    CActorController* lobbet = mode->GetLobbet();
    const auto* ball = dynamic_cast<const CLobbetController*>(lobbet);
    CActorController* holder = ball ? ball->holder : nullptr;
    CActorController* target = tackle ? lobbet : nullptr;
    float heightFactor = tackle ? 1.0f : 0.0f;
    if (holder && holder->stateWord == 2)
        heightFactor = 0.0f;
    if (!tackle)
        ropeLength = Tweaks::Rope.Length;

    const Vec4 pos = Pos(player);
    float targetHeight = mode->Gameplay ? mode->Gameplay->GetHeightMapHeight(pos) : pos.y;
    targetHeight += mode->SampleHeightGraph(pos);
    // Under this rule the height comes from the holder, or from the ball itself when nobody holds
    // it, instead of from the ground.
    if (g_MatchRules.RuleFlags[8] && lobbet)
        targetHeight = Pos(holder ? holder : lobbet).y;
    if (player->GetType() == kActorKeeper)
        targetHeight = pos.y;

    if (lobbet)
    {
        const float d = Distance(player, lobbet);
        if (d > 1.0f)
        {
            // The pull toward the height grows as the ball gets near compared with the height gap.
            // At distance 4 and a gap of 1, a is 3 and b is 6, giving 0.5. A gap of 0 makes b 0,
            // which fails a < b and so avoids the division.
            const float a = d - 1.0f, b = std::fabs(6.0f * (targetHeight - pos.y));
            heightFactor = a < b ? (b - a) / b : 0.0f;
        }
    }
    UpdateControlledPlayer(player, input, input.button[0] != 0 && target, input.button[7] != 0, target,
                           targetHeight, heightFactor);
}

// Draws the current player toward the opponent's player with a one-tick move, using the ropeLength
// that the steering calls set. The move replaces steering for the tick: it carries a zero velocity
// and a position on the line between the two.
void CTeam::ApplyRopePull()
{
    CPlayerController* player = currentPlayer;
    CPlayerController* opp = opponent ? opponent->currentPlayer : nullptr;
    if (!player || !opp || !mode || !mode->Gameplay)
        return;
    const Vec4 pos = Pos(player), oppPos = Pos(opp);
    const Vec4 d = Sub(pos, oppPos);
    const float length = Vec3_Length(d);
    const float pull = std::min((length - ropeLength) * Tweaks::Rope.ForceScale, Tweaks::Rope.ForceMax);
    // The max keeps the pull from overshooting the rope's end. At length 12, rope 10 and scale
    // 0.5, below the cap, pull is 1 and the player ends 11 away.
    const float held = std::max(length - pull, ropeLength);
    const Vec4 p = Add(oppPos, Mul(Norm(d), held));
    const std::int32_t now = mode->Gameplay->StepCounter;
    MoveCommand* command = QueueMoveCommand(player, now, now + 1);
    if (!command)
        return;
    ActionCommand_SetTargetPosition(command, p.x, p.y, p.z, 1);
    command->target.vector = Vec4{};
    command->targetMode[1] = 1;
    Transform facing = player->placement;
    const Vec4 toward = Sub(p, pos);
    // A horizontal shift of 0.1 or less gives no dependable direction, so the player keeps his
    // facing.
    Transform_SetHeading(facing, toward.x * toward.x + toward.z * toward.z > 0.01f ? toward : Fwd(player));
    ActionCommand_SetTargetAxes(command, facing.matrix, 4);
}

// Advances one tick in a fixed order: timers, tackle, shove, drag, rope, lunge, then velocity,
// pose and the queued move. Steps share b, the velocity being built, and start, the position the
// tick begins from. A steal or a new shove queues its own action and returns early, so no steering
// move is queued over it.
void CTeam::UpdateControlledPlayer(CPlayerController* player, const ControlInput& input, bool tackleRequest,
                                   bool shoveRequest, CActorController* target, float targetHeight,
                                   float heightFactor)
{
    // 1. Gates.
    if (!g_MatchRules.RuleFlags[4])
        shoveRequest = false;
    // Runs ahead of the idle gate, so the lock expires even while the player is busy with a queued
    // action; actionDelay below counts only the ticks that pass the gate.
    if (actionLockTicks != 0)
        --actionLockTicks;
    if (!IsIdle(player) || !mode || !mode->Gameplay)
        return;
    --actionDelay;
    // The delay is already reduced here, so a value of 1 becomes 0 and blocks this tick, and the
    // next tick gives -1 and lets the tackle through.
    tackleRequest = tackleRequest && actionDelay < 0 && player->GetType() == kActorChaser;
    const std::int32_t now = mode->Gameplay->StepCounter;
    CPlayerController* opp = opponent ? opponent->currentPlayer : nullptr;

    // 2. The carrier: the holder of a ball target, or a rider target itself.
    CPlayerController* carrier = nullptr;
    // A ball that no player holds leaves carrier null, which also makes near false and rules out
    // tackles and contests.
    if (target && target->GetType() == kActorLobbet)
        carrier = AsPlayer(static_cast<CLobbetController*>(target)->holder);
    else if (target && (target->GetType() == kActorChaser || target->GetType() == kActorKeeper))
        carrier = AsPlayer(target);

    // 3, 4. The stick, acceleration and damping.
    const Vec4 m{input.move.x, input.move.y, input.move.z, 0.0f};
    // c is the stick limited to length 1 and shapes the heading; the unclamped m drives the
    // velocity further down.
    Vec4 c = m;
    if (Vec3_Length(c) > 1.0f)
        c = Norm(c);
    const float mag = Vec3_Length(c);
    const Vec4 dir = mag > 0.1f ? Norm(c) : c;
    float accel = Tweaks::Handling.Acceleration;
    // Damping sets the top speed. With acceleration 1 and MaxSpeed 20, damp is 0.95, and a full
    // stick settles where (v + 1) * 0.95 = v, at 19, that is MaxSpeed less one step of
    // acceleration.
    const float damp = 1.0f - Tweaks::Handling.Acceleration / Tweaks::Handling.MaxSpeed;
    const Vec4 pos = Pos(player);
    const Vec4 vel = player->placement.vector;
    Vec4 b = vel;

    // Measured in every call: the lunge's end reads it also while the tackle step is locked.
    const bool near = carrier && Distance(player, carrier) < kReach;
    bool lungeStarted = false, tackleMissed = false, shoveMissed = false;
    const bool opponentShoving = opponent && opponent->shoveTicks != 0;

    // 5. The tackle: a steal at close range, else a lunge at the carrier.
    if (actionLockTicks <= 0 && tackleRequest && carrier && lungeTime <= 0.0f)
    {
        if (near && !opponentShoving)
        {
            const Vec4 cp = Pos(carrier), cv = carrier->placement.vector;
            const float lead = static_cast<float>(kStealTicks) * kTick;
            // Aims where the carrier will be when the 10-tick sequence ends: at 6 units a second
            // he is led by 2.5 units. His height is taken as it is now.
            const Vec4 point{cp.x + cv.x * lead, cp.y, cp.z + cv.z * lead, 0.0f};
            QueueInterceptSequence(records, carrier->heldBall, carrier, player, point, nullptr, nullptr, now,
                                   now + kStealTicks);
            dragTime = 0.0f;
            if (opponent)
            {
                opponent->dragTime = 0.0f;
                opponent->OnRobbed();
            }
            return;
        }
        if (near)
        {
            // Reached only when the opponent is in the middle of a shove. No steal follows, and
            // the rest of the tick still runs.
            QueueTackleRecoil(player, now, now + kStealTicks);
        }
        else
        {
            const Vec4 cp = Pos(carrier), cv = carrier->placement.vector;
            const Vec4 d = Sub(pos, cp);
            // Positive when the carrier is flying toward the player, and then his speed shortens
            // the lunge. From 6.5 away the gap to cover is 5: 0.5 seconds against a still carrier,
            // 0.4 if he closes at 2.5. A fleeing carrier does not lengthen it.
            const float s = Dot(Norm(d), cv);
            const float length = Vec3_Length(d);
            float t =
                s > 0.0f ? (length - kStandOff) / (s + kLungeSpeed) : (length - kStandOff) / kLungeSpeed;
            t = std::max(t, kMinLunge);
            // Vector from the player to the carrier's predicted position after t seconds.
            Vec4 p = Sub(Add(cp, Mul(cv, t)), pos);
            // A stick pushed at least halfway chooses the lunge direction; otherwise the facing
            // does.
            Vec4 a = Vec3_LengthSq(m) >= 0.25f ? m : Fwd(player);
            a.y = 0.0f;
            a = Norm(a);
            const float cosine = Dot(Norm(p), a);
            // lungeCone is the full angle in degrees, so dividing by 360 yields half of it in
            // radians.
            const float h = std::cos(lungeCone * 3.14159265f / 360.0f);
            if (cosine <= h)
            {
                // Outside the cone the lunge follows the stick or facing instead of the carrier
                // and gets shorter the further off it is, down to 0.3 of its length. With h 0.9
                // and cosine 0.7, f is 0.6 and the factor 0.58.
                const float f = std::clamp(3.0f * (h - cosine), 0.0f, 1.0f);
                p = Mul(a, Vec3_Length(p) * ((1.0f - f) + 0.3f * f));
            }
            lungeVector = p;
            lungeVelocity = Mul(p, 1.0f / t);
            // The extra tenth of a second lets the lunge reach its mark before the timer calls it
            // a miss.
            lungeTime = t + kLungeExtra;
            lungeStarted = true;
        }
    }

    // 6. The carrier's drag.
    if (player->stateWord == 2 || (opp && opp->stateWord == 2))
    {
        // State 2 on either side wipes the contest for both teams, so neither keeps a drag begun
        // earlier.
        dragTime = contestMark = 0.0f;
        if (opponent)
            opponent->dragTime = opponent->contestMark = 0.0f;
    }
    if (dragTime > 0.0f)
    {
        if (player->heldBall)
        {
            dragTime = std::max(0.0f, dragTime - kTick);
            if (opp && dragTime != 0.0f)
            {
                // The carrier takes on half of the challenger's horizontal velocity; step 8 does
                // the same for the challenger from the other team's dragTime. The vertical part
                // stays his own.
                b.x = 0.5f * opp->placement.vector.x + 0.5f * vel.x;
                b.z = 0.5f * opp->placement.vector.z + 0.5f * vel.z;
                b.w = 0.0f;
            }
        }
        else
        {
            dragTime = 0.0f;
        }
    }

    // 7. The shove, resolved one call after it starts; without an opponent it starts nothing and
    // a pending one misses.
    if (!player->heldBall)
    {
        // Losing the ball cancels a shove that has started but not yet landed.
        shoveTicks = 0;
    }
    else if (shoveRequest && actionLockTicks <= 0 && shoveTicks == 0)
    {
        if (opp)
        {
            shoveSide = QueueBarge(player, opp, Sub(Pos(opp), pos), now, now + 13);
            // The next call that passes the idle gate brings this to 0 and settles the hit, which
            // is why the distance is measured again there.
            shoveTicks = 1;
            return;
        }
    }
    else if (shoveTicks != 0 && --shoveTicks == 0)
    {
        const Vec4 f = Fwd(player);
        // Horizontal perpendicular of the facing: looking along +z it is +x. Side 0 takes the
        // opposite one.
        Vec4 side = Norm(Vec4{f.z, 0.0f, -f.x, 0.0f});
        if (shoveSide == 0)
            side = Mul(side, -1.0f);
        if (opp && Distance(opp, player) < kReach)
        {
            opponent->SetImpulse(Vec4{});
            const Vec4 of = Fwd(opp);
            // Expresses the push in the victim's own frame. With a push along +x, a victim facing
            // +z gets side 1 and one facing -z gets side 0.
            shoveSide = side.z * of.x - side.x * of.z > 0.0f ? 0 : 1;
            EventActor first{-1, index, -1}, second{-1, opponent->index, -1};
            ControlledPlayerEvent e;
            // The event points at two locals, so the pointers are valid only within this block.
            e.first = &first;
            e.second = &second;
            Router::Raise(e);
            QueueShoved(opp, shoveSide, Add(opp->placement.vector, Mul(side, 10.0f)), now, now + 1);
            dragTime = 0.0f;
            opponent->contestMark = 0.0f;
        }
        else
        {
            actionLockTicks = 14;
            shoveMissed = true;
        }
    }

    // 8. The challenger's drag.
    if (opp && opponent->dragTime > 0.0f)
    {
        b.x = 0.5f * vel.x + 0.5f * opp->placement.vector.x;
        b.z = 0.5f * vel.z + 0.5f * opp->placement.vector.z;
        b.w = 0.0f;
    }

    // 9, 10. A pending kick; a lunge ends outside play.
    if (Vec3_LengthSq(impulse) > 0.1f)
    {
        b = Add(b, impulse);
        impulse = Vec4{};
    }
    if (teamState != 0 && teamState != 4)
    {
        lungeVelocity = Vec4{};
        lungeTime = 0.0f;
    }

    // 11. The rope to the target.
    Vec4 start = pos;
    Transform startFrame = player->placement;
    if (target)
    {
        const Vec4 tp = Pos(target);
        const Vec4 d = Sub(tp, pos);
        const float length = Vec3_Length(d);
        // Outside a challenge a computer team gets 100, which leaves it practically free of the
        // rope.
        ropeLength = InChallenge() ? RopeLength() : (aiControlled ? 100.0f : Tweaks::Rope.Length);
        if (length < kStandOff && actionLockTicks == 0)
        {
            // Moves the start of the tick back to 1.5 from the target, so the player cannot fly
            // into it. The lock suspends this hold.
            start = Sub(tp, Mul(Norm(d), kStandOff));
            start.w = 1.0f;
            // The mark lets a contest begin once per approach: it starts inside 1.5 and is cleared
            // beyond 3, so hovering between the two does not restart it. The drag time goes to the
            // carrier's team, the mark to the challenger's.
            if (contestMark == 0.0f && carrier && lungeTime <= 0.0f)
            {
                contestMark = kMarker;
                if (carrier->team)
                    carrier->team->dragTime = kMarker;
            }
        }
        else if (length > ropeLength)
        {
            const float pull =
                std::min((length - ropeLength) * Tweaks::Rope.ForceScale, Tweaks::Rope.ForceMax);
            const float held = std::max(length - pull, ropeLength);
            start = Sub(tp, Mul(Norm(d), held));
            start.w = 1.0f;
            // Turns the player halfway between the direction he is being pulled and his own
            // facing, rather than snapping him round.
            Transform_SetHeading(startFrame, Norm(Add(Norm(Sub(start, pos)), Fwd(player))));
        }
        if (length > kContestEnd)
        {
            contestMark = 0.0f;
            if (opponent)
                opponent->dragTime = 0.0f;
        }
    }
    else
    {
        ropeLength = RopeLength();
        // Left nonzero so that a target picked up at close range cannot start a contest until the
        // mark is reset, for example by moving beyond 3.
        contestMark = 1.0f;
    }

    // 12. The lunge runs out or arrives: a steal when near, else a miss.
    if (lungeTime > 0.0f)
    {
        // Also runs in the tick that starts the lunge, so the first tick is already spent when
        // QueueLunge is given its length.
        lungeTime = std::max(0.0f, lungeTime - kTick);
        const bool arrived = opp && Distance(player, opp) <= kStandOff;
        if (lungeTime == 0.0f || arrived)
        {
            if (near && !opponentShoving)
            {
                const Vec4 cp = Pos(carrier), cv = carrier->placement.vector;
                // Uses what is left of the lunge, but at least a third of a second, so the
                // sequence gets no fewer than 8 ticks.
                const float lead = std::max(lungeTime, 8.0f / 24.0f);
                const Vec4 point{cp.x + cv.x * lead, cp.y, cp.z + cv.z * lead, 0.0f};
                QueueInterceptSequence(records, carrier->heldBall, carrier, player, point, nullptr, nullptr,
                                       now, now + static_cast<std::int32_t>(24.0f * lead));
                if (opponent)
                    opponent->OnRobbed();
            }
            else
            {
                actionLockTicks = 12;
                tackleMissed = true;
            }
            lungeTime = 0.0f;
            lungeVelocity = Vec4{};
            dragTime = 0.0f;
            if (opponent)
                opponent->dragTime = 0.0f;
            if (near)
                return;
        }
    }

    // 13. Steering: stronger toward the target, weaker while locked.
    if (target)
    {
        const float g = Dot(Norm(Sub(Pos(target), pos)), dir);
        // g is the cosine between stick and target: straight at it multiplies acceleration by 1.6,
        // straight away by 0.4. A computer team gets the gain but not the loss, and a ball holder
        // gets neither.
        if (!player->heldBall && (!aiControlled || g > 0.0f))
            accel *= 1.0f + 0.6f * g;
    }
    // Control returns gradually: a lock of 5 or more gives no acceleration, 3 gives 0.4 of it and
    // 1 gives 0.8.
    if (actionLockTicks != 0)
        accel = std::max(0.0f, accel * (1.0f - 0.2f * static_cast<float>(actionLockTicks)));
    const Vec4 s = Mul(Add(b, Mul(m, accel)), damp);

    // 14. The drag ends when the carrier is locked or turns away from the challenger.
    if (dragTime > 0.0f && opp)
    {
        const Vec4 f = Fwd(player);
        const float a = Dot(f, Fwd(opp));
        // Below -0.7 the challenger is within about 45 degrees of straight behind; a below 0.1
        // means the two facings differ by more than about 84 degrees.
        const float bb = Dot(f, Norm(Sub(Pos(opp), pos)));
        if (actionLockTicks > 0 || (bb < -0.7f && a < 0.1f))
            dragTime = 0.0f;
    }

    // 15. The tick's velocity, heading, height and bank.
    Vec4 v = s;
    if (lungeTime > 0.0f)
    {
        lungeVelocity = Mul(Add(lungeVelocity, m), damp);
        const Vec4 n = Norm(lungeVector);
        const float p = Dot(n, lungeVelocity);
        // Splits the velocity along and across the lunge and keeps the forward part at no less
        // than the length of lungeVector, read here as a speed. The stick can bend a lunge but not
        // stall it.
        lungeVelocity = Add(Sub(lungeVelocity, Mul(n, p)), Mul(n, std::max(p, Vec3_Length(lungeVector))));
        v = lungeVelocity;
    }
    if (Vec3_Length(v) > kSpeedCap)
    {
        const Vec4 capped = Mul(Norm(v), kSpeedCap);
        v.x = capped.x;
        v.z = capped.z;
    }
    Vec4 velocity{v.x, s.y, v.z, 0.0f};
    const Vec4 newPos{start.x + v.x * kTick, start.y + s.y * kTick, start.z + v.z * kTick, 1.0f};

    const Matrix44& sm = startFrame.matrix;
    const Vec4 f{sm.m[2][0], sm.m[2][1], sm.m[2][2], 0.0f};
    // The locked or target-adjusted acceleration also limits how far the stick turns the heading,
    // so a fully locked player does not turn by stick.
    const float k = std::min(1.0f, accel);
    Vec4 h = Add(f, Mul(c, Tweaks::Handling.BlendHeadingJoy * k));
    const Vec4 flat{s.x, 0.0f, s.z, 0.0f};
    if (Vec3_Length(flat) > 1.0f)
        h = Add(h, Mul(Norm(flat), Tweaks::Handling.BlendHeadingVel));
    if (target && lungeTime > 0.0f)
    {
        Vec4 l = Mul(lungeVelocity, 0.1f);
        if (Vec3_Length(l) > 1.0f)
            l = Norm(l);
        h = Add(h, Mul(l, 0.8f));
    }
    h = Norm(h);
    float pitch;
    if (mag > 0.66f)
    {
        Vec4 motion = Sub(newPos, start);
        if (Vec3_Length(motion) > 1.0f)
            motion = Norm(motion);
        pitch = (0.66f * motion.y + h.y) * 0.9f;
    }
    else
    {
        pitch = 0.9f * h.y;
    }
    // Moves the pitch a third of the way per tick. From level, with h.y 0.5 and a slack stick,
    // pitch is 0.45 and the new value about 0.15.
    h.y = (pitch - f.y) * 0.33f + f.y;
    h = Norm(h);
    Transform placed = startFrame;
    // When the blended directions cancel out, the orientation of startFrame is kept.
    if (Vec3_LengthSq(h) > 0.1f)
        Transform_SetDirection(placed, h);

    if (heightFactor > 0.0f)
        velocity.y = std::min((targetHeight - newPos.y) * heightFactor * 24.0f,
                              std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z));
    if (target && lungeTime > 0.0f)
    {
        const Vec4 rel = Sub(Mul(Sub(newPos, pos), 24.0f), target->placement.vector);
        const float relLength = Vec3_Length(rel);
        // Time until the lunge is 1.5 from the target, so both heights meet at that moment. At
        // distance 6.5 and relative speed 10 it is 0.5 seconds, and a target 2 higher asks for 4
        // upward. The one-tick minimum keeps the division finite.
        float t = relLength > 0.1f ? std::max(0.0f, Distance(player, target) - kStandOff) / relLength : 1.0f;
        t = std::max(t, kTick);
        velocity.y = (Pos(target).y - newPos.y) / t;
    }

    Matrix44& pm = placed.matrix;
    // Sine-like measure of the horizontal turn from old to new facing, positive from +z toward +x;
    // it feeds the bank.
    const float turn = pm.m[2][0] * f.z - pm.m[2][2] * f.x;
    const float rate = player->rollRate + Tweaks::Handling.RollDampFactorAccel * turn;
    const float angle = std::clamp(player->roll + rate, -kMaxBank, kMaxBank);
    // Rate and roll persist in the player between ticks, so a bank builds up over a turn and fades
    // by the damping factors instead of following the stick at once.
    player->rollRate = rate * Tweaks::Handling.RollDampFactorVel;
    player->roll = angle * Tweaks::Handling.RollDampFactorDispl;
    Matrix44 axes;
    Matrix44_SetIdentity(axes);
    // Only the rotation is copied, so banking cannot shift the position, which is written back
    // separately.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            axes.m[r][col] = pm.m[r][col];
    Matrix44 roll;
    Matrix44_SetRotationZ(roll, -player->roll);
    Matrix44 banked;
    Matrix44_Multiply(roll, axes, banked);
    for (int r = 0; r < 3; ++r)
    {
        for (int col = 0; col < 3; ++col)
            pm.m[r][col] = banked.m[r][col];
        pm.m[r][3] = 0.0f;
    }
    pm.m[3][0] = newPos.x;
    pm.m[3][1] = newPos.y;
    pm.m[3][2] = newPos.z;
    pm.m[3][3] = 1.0f;
    placed.vector = velocity;

    // 16. The one-tick move command.
    MoveCommand* command = QueueMoveCommand(player, now, now + 1);
    if (!command)
        return;
    command->flag0 = 1;
    command->arcA = 0;
    command->arcKind = lungeTime > 0.0f ? 2 : 0;
    ActionCommand_SetTarget(command, placed);

    // 17. Follow-ups.
    if (lungeStarted)
    {
        // The timer has already lost this tick: a t of 0.5 starts at 0.6, stands at about 0.558
        // here and gives 13 ticks.
        QueueLunge(player, now, now + static_cast<std::int32_t>(24.0f * lungeTime));
        PlayerMoveEvent e;
        // The event field is unsigned, so a missing actor or negative index is sent as 0 instead
        // of wrapping to a huge number.
        e.player = player->actor && player->actor->descIndex >= 0
                       ? static_cast<std::uint32_t>(player->actor->descIndex)
                       : 0;
        e.moveCode = 5;
        e.flag = 1;
        Router::Raise(e);
    }
    if (tackleMissed)
        QueueTackleMiss(player, Add(pos, vel), now, now + 1);
    if (pendingAnimation)
    {
        // The pass wind-up's animation request comes with passing.
        pendingAnimation = 0;
        return;
    }
    if (shoveMissed)
        QueueBargeMiss(player, shoveSide, now, now + 1);
}
