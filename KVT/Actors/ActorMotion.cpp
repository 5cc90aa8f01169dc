// The motion of the position commands: the linear blend, the curve, the orbit, the scoring
// ball's flights, the small ball's snap, and the extrapolation moves that follow another actor
// use. Single precision in the order of the operations as written.
#include "Actors/Actor.h"
#include "Actors/BallActors.h"
#include "Common/Bezier.h"
#include "Common/Matrix44.h"
#include "Common/Quat.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cmath>
#include <cstdint>

namespace
{

constexpr float kStepsPerSecond = 24.0f;
constexpr float kExtrapolationLimit = 10.0f; // the longest predicted offset
constexpr float kTurnFactor = 4.0f;          // quarters of a curve move spent turning
constexpr float kHalfGravity = 6.0f;         // the ball's, shared with the pass computation

Vec4 PositionOf(const Matrix44& m)
{
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

void SetPosition(Matrix44& m, const Vec4& p)
{
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

// Row 3, the position, stays as it is, so callers can set position and axes in either order.
void CopyAxes(Matrix44& to, const Matrix44& from)
{
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c)
            to.m[row][c] = from.m[row][c];
}

void SetAxesFromQuat(Matrix44& m, const Quat& q)
{
    Matrix44 r;
    Quat_ToMatrix44(r, q);
    CopyAxes(m, r);
}

// (position - from) x 24, w 0: the velocity of a step from `from` to `position`.
Vec4 StepVelocity(const Matrix44& position, const Matrix44& from)
{
    return Vec4{(position.m[3][0] - from.m[3][0]) * kStepsPerSecond,
                (position.m[3][1] - from.m[3][1]) * kStepsPerSecond,
                (position.m[3][2] - from.m[3][2]) * kStepsPerSecond, 0.0f};
}

// v limited to length `limit` (w kept).
Vec4 Limited(Vec4 v, float limit)
{
    const float l2 = Vec3_LengthSq(v);
    // A vector within the limit, the zero vector included, never reaches the division. With limit
    // 10, (12, 0, 16) has length 20, k is 0.5 and the result is (6, 0, 8).
    if (l2 > limit * limit)
    {
        const float k = limit / std::sqrt(l2);
        v.x *= k;
        v.y *= k;
        v.z *= k;
    }
    return v;
}

// The command's duration in frames: its override when given, else end - start.
std::int64_t Duration(const MoveCommand& c)
{
    // Widened to 64 bits before the subtraction, so a very large end minus a negative start cannot
    // overflow.
    return c.durationOverride != 0 ? c.durationOverride : static_cast<std::int64_t>(c.end) - c.start;
}

bool IsEndless(const CActionCommand& c)
{
    return c.end == kEndEndless || c.end == kEndHeld;
}

// The end position by the position mode: 0 the start, 3 an offset from `reference`.
Vec4 EndPosition(const MoveCommand& c, const Vec4& start, const Vec4* reference)
{
    // A mode other than 0 and 3 takes the target position as it is, and so does mode 3 when there
    // is no reference.
    Vec4 e = PositionOf(c.target.matrix);
    switch (c.targetMode[kMovePosition])
    {
        case 0:
            e = start;
            break;
        case 3:
            if (reference)
            {
                e.x += reference->x;
                e.y += reference->y;
                e.z += reference->z;
            }
            break;
        default:
            break;
    }
    return e;
}

} // namespace

void CActor::BlendMotion(MoveCommand& command, std::int32_t frame)
{
    const Matrix44& start = command.startPlacement.matrix;
    const Vec4 s = PositionOf(start);
    const CActor* reference = command.attachedActor;
    // Read anew each step from the reference's current placement, so in position mode 3 the end
    // point moves along with the reference.
    const Vec4 refPosition = reference ? PositionOf(reference->current.matrix) : Vec4{};
    const Vec4 e = EndPosition(command, s, reference ? &refPosition : nullptr);
    // Not clamped here: with s.x 0, e.x 4 and a progress of 1.25, x becomes 5, beyond the end.
    const float t = command.GetProgress(frame);
    Matrix44& m = pending.matrix;
    SetPosition(
        m, Vec4{s.x * (1.0f - t) + e.x * t, s.y * (1.0f - t) + e.y * t, s.z * (1.0f - t) + e.z * t, 1.0f});
    pending.vector = StepVelocity(m, current.matrix);

    if (command.targetMode[kMoveAxes] == 3 && reference)
        CopyAxes(m, reference->current.matrix);
    // Modes 1 and 2 replace the measured step velocity, wholly or in y alone; other modes keep it.
    switch (command.targetMode[kMoveVector])
    {
        case 1:
            pending.vector = command.target.vector;
            break;
        case 2:
            pending.vector.y = command.target.vector.y;
            break;
        default:
            break;
    }
    if (command.targetMode[kMoveAxes] == 1)
    {
        Quat q;
        Quat_Slerp(q, Matrix44_ToQuat(start), Matrix44_ToQuat(command.target.matrix), t);
        SetAxesFromQuat(m, q);
    }
}

void CActor::MoveCurve(MoveCommand& command, std::int32_t frame)
{
    Vec4 refPosition, refVelocity;
    CActor* reference = command.attachedActor;
    // The curve aims at where the reference is predicted to be at the end frame of this move, not
    // at where it is now.
    if (reference)
        reference->Extrapolate(command.end, refPosition, refVelocity);

    const Vec4 s = PositionOf(command.startPlacement.matrix);
    const Vec4 e = EndPosition(command, s, reference ? &refPosition : nullptr);
    const Vec4 vs = command.startPlacement.vector;
    Vec4 ve = command.target.vector;
    if (command.targetMode[kMoveVector] == 0)
        ve = vs;
    else if (command.targetMode[kMoveVector] == 3 && reference)
    {
        ve.x += refVelocity.x;
        ve.z += refVelocity.z;
    }

    // A duration of 0 or less (end = start, or a negative override) is one frame: the curve ends
    // at E with velocity Ve instead of dividing by it.
    const std::int64_t duration = Duration(command);
    const float T = duration > 0 ? static_cast<float>(duration) / kStepsPerSecond : 1.0f / kStepsPerSecond;
    BezierCurve curve;
    curve.p0 = Vec4{s.x, s.y, s.z, 0.0f};
    // The inner points lie a third of velocity times T from the ends, which makes the curve leave
    // at vs and arrive at ve. With s.x 0, vs.x 6 and T 2, p1.x is 4; the tangent at the start is 3
    // x 4 = 12, and divided by T it is 6 again.
    curve.p1 = Vec4{s.x + vs.x * T / 3.0f, s.y + vs.y * T / 3.0f, s.z + vs.z * T / 3.0f, 0.0f};
    curve.p2 = Vec4{e.x - ve.x * T / 3.0f, e.y - ve.y * T / 3.0f, e.z - ve.z * T / 3.0f, 0.0f};
    curve.p3 = Vec4{e.x, e.y, e.z, 0.0f};

    const float progress = command.GetProgress(frame);
    const float t = progress < 1.0f ? progress : 1.0f;
    Vec3 point, tangent;
    Bezier_Evaluate(point, curve, t);
    Bezier_Tangent(tangent, curve, t);
    Matrix44& m = pending.matrix;
    SetPosition(m, point);
    pending.vector = Vec4{tangent.x / T, tangent.y / T, tangent.z / T, 0.0f};

    // The end orientation by the orientation mode: 0 the start's, or the heading of a given end
    // velocity; 3 the start's; 1 and 4 the command's own.
    const Quat r0 = Matrix44_ToQuat(command.startPlacement.matrix);
    Quat r1 = Matrix44_ToQuat(command.target.matrix);
    const std::int32_t axesMode = command.targetMode[kMoveAxes];
    if (axesMode == 0 || axesMode == 3)
    {
        r1 = r0;
        // An end speed of 1 or less gives no heading, so the start orientation stays. Vector mode
        // 0 carries no end velocity of its own and is left out too.
        if (axesMode == 0 && command.targetMode[kMoveVector] != 0 && Vec3_LengthSq(ve) > 1.0f)
        {
            Transform facing = command.startPlacement;
            Transform_SetHeading(facing, ve);
            r1 = Matrix44_ToQuat(facing.matrix);
        }
    }

    const Vec4& v = pending.vector;
    // A direction of travel with no horizontal part has no heading to face: keep slerping.
    if (axesMode == 4 || Vec3_LengthSq(v) < 0.2f || v.x * v.x + v.z * v.z < 1e-6f)
    {
        Quat q;
        Quat_Slerp(q, r0, r1, progress);
        Quat_Normalise(q);
        SetAxesFromQuat(m, q);
        return;
    }
    Transform facing;
    Transform_Reset(facing);
    Transform_SetDirection(facing, v);
    const Quat rf = Matrix44_ToQuat(facing.matrix);
    // At t 0.125, k is 0.5 and w1 is 0.5, halfway from the start orientation to the direction of
    // travel. From t 0.25 to 0.75 both weights are 0 and the actor faces its travel. At t 0.875 w2
    // is 0.5, and at t 1 the end orientation is reached.
    const float k = kTurnFactor * t;
    const float w1 = 1.0f - (k < 1.0f ? k : 1.0f);
    const float w2 = k - 3.0f > 0.0f ? k - 3.0f : 0.0f;
    Quat ra, r;
    Quat_Slerp(ra, rf, r0, w1);
    Quat_Slerp(r, ra, r1, w2);
    Quat_Normalise(r);
    SetAxesFromQuat(m, r);
}

void CActor::MoveOrbit(PivotCommand& command, std::int32_t frame)
{
    const float progress = command.GetProgress(frame);
    const float t = progress < 1.0f ? progress : 1.0f;
    Matrix44 r;
    // The value is the angle of the whole command, so a progress of 0.25 turns by a quarter of it.
    // Each step turns the captured start placement, so rounding errors do not build up over the
    // frames.
    Matrix44_SetRotationY(r, -(t * command.value));
    const Matrix44& start = command.placement.matrix;
    const Vec4& c = command.point;
    const float dx = start.m[3][0] - c.x, dy = start.m[3][1] - c.y, dz = start.m[3][2] - c.z;
    Matrix44& m = pending.matrix;
    SetPosition(m, Vec4{c.x + dx * r.m[0][0] + dy * r.m[1][0] + dz * r.m[2][0],
                        c.y + dx * r.m[0][1] + dy * r.m[1][1] + dz * r.m[2][1],
                        c.z + dx * r.m[0][2] + dy * r.m[1][2] + dz * r.m[2][2], 1.0f});
    const Vec3 forward{start.m[2][0], start.m[2][1], start.m[2][2], 0.0f};
    const Vec3 turned{forward.x * r.m[0][0] + forward.y * r.m[1][0] + forward.z * r.m[2][0], 0.0f,
                      forward.x * r.m[0][2] + forward.y * r.m[1][2] + forward.z * r.m[2][2], 0.0f};
    Transform_SetHeading(pending, turned);
}

bool CActor::Extrapolate(std::int32_t frame, Vec4& position, Vec4& velocity)
{
    const std::int32_t now = MatchClock::Now();
    MoveCommand* head = DueMove();
    // A prediction that comes back to this actor (two moves that follow each other) predicts
    // from the current placement instead of recursing.
    if (head && !m_extrapolating)
    {
        m_extrapolating = true;
        // BlendMotion writes its result into pending, so the placement of the running step is
        // saved first and put back once the prediction is read.
        const Transform saved = pending;
        BlendMotion(*head, frame);
        Vec4 p = PositionOf(pending.matrix);
        if (frame < head->start || frame >= head->end)
        {
            const float k = static_cast<float>(static_cast<std::int64_t>(head->end) - now) / kStepsPerSecond;
            const Vec4 offset =
                Limited(Vec4{pending.vector.x * k, pending.vector.y * k, pending.vector.z * k, 0.0f},
                        kExtrapolationLimit);
            p.x += offset.x;
            p.y += offset.y;
            p.z += offset.z;
        }
        position = p;
        velocity = pending.vector;
        pending = saved;
        m_extrapolating = false;
    }
    else
    {
        // 24 frames ahead at 6 units per second gives an offset of 6; at 20 units per second the
        // offset is cut to 10.
        const float k = static_cast<float>(static_cast<std::int64_t>(frame) - now) / kStepsPerSecond;
        const Vec4 offset =
            Limited(Vec4{pending.vector.x * k, pending.vector.y * k, pending.vector.z * k, 0.0f},
                    kExtrapolationLimit);
        const Vec4 c = PositionOf(current.matrix);
        position = Vec4{c.x + offset.x, c.y + offset.y, c.z + offset.z, 0.0f};
        velocity = current.vector;
    }
    position.y = current.matrix.m[3][1];
    return true;
}

// Picks one of four paths: carried by the holder, placed at the end of an endless move, thrown
// with its launch velocity, or passed along an arc. Attachment is tested first, so an endless
// attached move still follows the contact matrix, and endless moves are sorted out before a flight
// time is computed from their end.
void CLobbetActor::BlendMotion(MoveCommand& command, std::int32_t frame)
{
    const Vec4 s = PositionOf(command.startPlacement.matrix);
    CActor* holder = command.attachedActor;
    const Vec4 refPosition = holder ? PositionOf(holder->current.matrix) : Vec4{};
    const Vec4 e = EndPosition(command, s, holder ? &refPosition : nullptr);
    const Vec4 v = command.startPlacement.vector;
    const float t = command.GetProgress(frame);
    Matrix44& m = pending.matrix;

    if (command.attachment && holder)
    {
        // On the holder's contact matrix, turned to face its heading only.
        holder->GetContactMatrix(m);
        // Dropping y keeps the ball upright when the contact matrix is tilted. When almost nothing
        // horizontal is left, +z is used instead of normalising a near-zero vector.
        Vec3 forward{m.m[2][0], 0.0f, m.m[2][2], 0.0f};
        if (Vec3_LengthSq(forward) > 0.0001f)
            Vec3_NormaliseInPlace(forward);
        else
            forward = Vec3{0.0f, 0.0f, 1.0f, 0.0f};
        Transform_SetAxes(pending, Vec3{forward.z, 0.0f, -forward.x, 0.0f}, Vec3{0.0f, 1.0f, 0.0f, 0.0f},
                          forward);
    }
    else if (IsEndless(command))
        SetPosition(m, e);
    else if (command.ballistic)
    {
        const float dy = e.y - s.y;
        const float T =
            static_cast<float>(static_cast<std::int64_t>(command.end) - command.start) / kStepsPerSecond;
        // The height that the launch velocity alone would gain. If it is below dy, reaching the
        // end would take an upward pull, so the ball follows a straight line instead.
        const float h = v.y * T;
        if (T <= 0.0f)
            SetPosition(m, e); // no time to fly: at the end at once
        else if (h < dy)
            SetPosition(m, Vec4{s.x * (1.0f - t) + e.x * t, s.y * (1.0f - t) + e.y * t,
                                s.z * (1.0f - t) + e.z * t, 1.0f});
        else
        {
            const float st = T * t;
            // Chosen so that the height at T equals e.y: with v.y 6, T 2 and dy 0, h is 12 and a
            // is -6, and 12 - 0.5 x 6 x 4 = 0. In x and z the launch velocity decides, not e.
            const float a = (dy - h) / (0.5f * T * T);
            SetPosition(m, Vec4{s.x + v.x * st, s.y + v.y * st + 0.5f * a * st * st, s.z + v.z * st, 1.0f});
        }
    }
    else
    {
        const float dy = e.y - s.y;
        float g = static_cast<float>(static_cast<std::int64_t>(command.end) - command.start) /
                  kStepsPerSecond * (-kHalfGravity);
        if (command.arcKind == 1)
            g *= 0.5f;
        // The bend cancels at both ends: t 0 gives s.y and t 1 gives e.y. With 48 frames and dy 0,
        // g is -12 and the ball is 3 units up at t 0.5; arcKind 1 halves that to 1.5.
        SetPosition(m, Vec4{s.x * (1.0f - t) + e.x * t, s.y + (dy - g) * t + g * t * t,
                            s.z * (1.0f - t) + e.z * t, 1.0f});
    }
    pending.vector = StepVelocity(m, current.matrix);
}

void CLobbetActor::HoverMotion(CActionCommand& command, std::int32_t frame)
{
    auto& hover = static_cast<HoverCommand&>(command);
    const float s = static_cast<float>(static_cast<std::int64_t>(frame) - command.start) / kStepsPerSecond;
    Vec4 p = PositionOf(hover.placement.matrix);
    // The ball first sinks up to 1 unit below the captured height, then rises up to 1 above it,
    // one cycle taking about 151 frames. The velocity is still given as 0.
    p.y -= std::sin(s);
    SetPosition(pending.matrix, p);
    pending.vector = Vec4{};
}

void CLobbetActor::BallisticMotion(CActionCommand& command, std::int32_t frame)
{
    auto& flight = static_cast<BallisticCommand&>(command);
    const float s = static_cast<float>(static_cast<std::int64_t>(frame) - command.start) / kStepsPerSecond;
    const Vec4 v0 = flight.placement.vector;
    const Vec4 p0 = PositionOf(flight.placement.matrix);
    // With v0.y 12 the ball is 6 units up after 1 second and back at launch height after 2. There
    // is no ground test here; the fall goes on while the command is due.
    SetPosition(pending.matrix,
                Vec4{p0.x + v0.x * s, p0.y + (v0.y * s - kHalfGravity * s * s), p0.z + v0.z * s, 1.0f});
    pending.vector = StepVelocity(pending.matrix, current.matrix);
}

void CGlintetActor::BlendMotion(MoveCommand& command, std::int32_t)
{
    // Takes the target at once, velocity included, so the ball jumps there on the first due step;
    // progress and the target modes play no part.
    pending = command.target;
}
