/*
 * Flies a player through a formotion, a chain of keys that each give a target pose relative to a
 * moving path point. Formotion_Start sets up the first key, and each Formotion_Step then pushes
 * the focus into the path, evaluates a cubic curve around the path point and queues a
 * speed-limited move. When a key's frames are used up, Formotion_NextKey chains to the next one,
 * or the record is marked finished. The path, the extents and FormationFrame must be in place
 * before Formotion_Start, which measures the player and the first target with them.
 */
#include "Gameplay/Match/FormationMotion.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Quat.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/EntityRecord.h"

#include <cmath>

namespace
{

constexpr float kTicksPerSecond = 24.0f;

// These helpers work on x, y and z and return w as 0; code that needs a point sets w to 1 itself.
Vec4 Add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec4 Mul(const Vec4& a, float s)
{
    return Vec4{a.x * s, a.y * s, a.z * s, 0.0f};
}

Vec4 Row(const Matrix44& m, int r)
{
    return Vec4{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

void SetRow(Matrix44& m, int r, const Vec4& v, float w)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = w;
}

// Scaled down to the length when longer.
Vec4 Capped(const Vec4& d, float length)
{
    // Squares are compared so that the root is taken only for a vector that must be cut: (3, 4, 0)
    // with length 2 has 25 > 4 and becomes (1.2, 1.6, 0).
    const float sq = Vec3_LengthSq(d);
    if (sq > length * length && sq > 0.0f)
        return Mul(d, length / std::sqrt(sq));
    return Vec4{d.x, d.y, d.z, 0.0f};
}

// The world direction of a formation-frame direction.
Vec4 ToWorld(const Matrix44& frame, const Vec4& v)
{
    Vec4 out;
    Matrix44_TransformNormal(out, frame, v);
    return out;
}

// The formation-frame direction of a world direction (the frame's transpose).
Vec4 ToFrame(const Matrix44& frame, const Vec4& v)
{
    // The transpose undoes ToWorld only while the frame's rows are of unit length and at right
    // angles.
    const Vec4 r0 = Row(frame, 0), r1 = Row(frame, 1), r2 = Row(frame, 2);
    return Vec4{v.x * r0.x + v.y * r0.y + v.z * r0.z, v.x * r1.x + v.y * r1.y + v.z * r1.z,
                v.x * r2.x + v.y * r2.y + v.z * r2.z, 0.0f};
}

// A yaw-only orientation facing the direction's horizontal part; rows kept when it is too short.
void SetFacing(Matrix44& m, const Vec4& direction)
{
    Vec4 h{direction.x, 0.0f, direction.z, 0.0f};
    // The limit is on the squared length, so a horizontal part shorter than about 0.32 turns
    // nothing. Row 3, the position, is not touched in either case.
    if (Vec3_LengthSq(h) <= 0.1f)
        return;
    Vec3_NormaliseInPlace(h);
    // Row 0 is the up axis crossed with the facing: a direction of (0, 0, 1) gives row 0 (1, 0,
    // 0), the identity rotation.
    SetRow(m, 0, Vec4{h.z, 0.0f, -h.x, 0.0f}, 0.0f);
    SetRow(m, 1, Vec4{0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
    SetRow(m, 2, Vec4{h.x, 0.0f, h.z, 0.0f}, 0.0f);
}

std::int32_t PathSample(const FormationPath& path)
{
    // Limits the look-back to entries pushed so far and to the array: LookBack 5 with Count 3
    // reads entry 2, and Count 0 reads entry 0.
    std::int32_t k = path.LookBack;
    const std::int32_t last =
        path.Count - 1 < kFormationPathEntries - 1 ? path.Count - 1 : kFormationPathEntries - 1;
    if (k > last)
        k = last;
    return k < 0 ? 0 : k;
}

// The player's state relative to the path point, in the formation frame.
FormationPose RelativePose(const FormationRecord& record)
{
    const CActor& player = *record.Player;
    const Vec4 p = FormationPath_GetPoint(record.Path);
    const Vec4 pathVel = record.Path.Vel[PathSample(record.Path)];
    const Vec4 position = Row(player.current.matrix, 3);
    FormationPose pose;
    pose.velocity = ToFrame(record.FormationFrame, Sub(player.current.vector, pathVel));
    pose.pose = player.current.matrix;
    SetRow(pose.pose, 3, ToFrame(record.FormationFrame, Sub(position, p)), 1.0f);
    return pose;
}

// The key's target: a copy of the start pose at the key's offset, arriving with its arrival
// vector, facing its heading.
void SetEndPose(FormationRecord& record)
{
    const FormotionKey& key = *record.Key;
    // Copying the start pose leaves usable facing rows when SetFacing finds the heading too short.
    record.EndPose = record.StartPose;
    const Vec4 offset = Formotion_KeyOffset(record, key);
    SetRow(record.EndPose.pose, 3, offset, 1.0f);
    // Arrival vectors are in units of the extent, with C running along -x, B along y and A along
    // z: ArrivalA 1 with an extent z of 10 arrives at 10 per second.
    record.EndPose.velocity = Vec4{-record.Extent.x * key.ArrivalC, record.Extent.y * key.ArrivalB,
                                   record.Extent.z * key.ArrivalA, key.ArrivalW};
    const Vec4 fallback = Sub(offset, Row(record.StartPose.pose, 3));
    SetFacing(record.EndPose.pose, Formotion_KeyHeading(record, key, fallback));
}

} // namespace

// Leaves the path, extents, poses and speed alone. With Key null and Finished 0, Formotion_Step
// does nothing and answers false until a formotion is started.
void FormationRecord_Reset(FormationRecord& record)
{
    record.Active = 0;
    record.Finished = 0;
    record.FocusSampleValid = 0;
    record.LaneCode = 0;
    record.Player = nullptr;
    record.Focus = nullptr;
    record.Formotion = nullptr;
    record.Link = nullptr;
    record.Key = nullptr;
    record.TimeScale = 1.0f;
    record.Frame = -1;
    record.KeyStartFrame = -1;
    record.KeyEndFrame = -1;
}

void FormationRecord_Construct(FormationRecord& record)
{
    FormationRecord_Reset(record);
    record.Path.Count = 0;
    record.StartPose = FormationPose{};
    record.EndPose = FormationPose{};
}

// The sample replaces the focus actor for one evaluation. Formotion_Start discards a waiting
// sample, so set it after the start.
void FormationRecord_SetBlockA(FormationRecord& record, const Vec4& position, const Vec4& velocity)
{
    record.FocusSamplePos = position;
    record.FocusSampleVel = velocity;
    record.FocusSampleValid = 1;
}

void FormationRecord_SetBlockB(FormationRecord& record, const Vec4& extent, const Vec4& forwardExtent)
{
    record.Extent = extent;
    record.ForwardExtent = forwardExtent;
}

void FormationPath_Reset(FormationPath& path, const Vec4& position, const Vec4& velocity, float leadSpeed,
                         bool useFlightHeight, std::int32_t lookBack)
{
    path.LeadSpeed = leadSpeed;
    path.UseFlightHeight = useFlightHeight ? 1 : 0;
    path.LookBack = lookBack;
    // One valid entry, so a look-back grows into effect: entry 0 is read first, entry 1 after one
    // push, and so on up to LookBack.
    path.Count = 1;
    Vec4 p = position;
    if (useFlightHeight)
        p.y = CGameplay::Get().GetFlightHeight(position);
    for (int k = 0; k < kFormationPathEntries - 1; ++k)
    {
        path.Pos[k] = p;
        path.Vel[k] = velocity;
    }
}

void FormationPath_Push(FormationPath& path, const Vec4& position, const Vec4& velocity)
{
    // Runs from the oldest entry down, so each one blends with its newer neighbour's value from
    // before this push. An entry at 0 whose neighbour was at 10 becomes 9.
    for (int k = kFormationPathEntries - 1; k >= 1; --k)
    {
        path.Pos[k] = Add(Mul(path.Pos[k - 1], 0.9f), Mul(path.Pos[k], 0.1f));
        path.Vel[k] = Add(Mul(path.Vel[k - 1], 0.9f), Mul(path.Vel[k], 0.1f));
    }
    // The head may move at most one tick's travel from the blended entry behind it, about 1.04
    // units at a LeadSpeed of 25, so a focus that jumps is caught up over several pushes.
    const Vec4 d = Capped(Sub(position, path.Pos[1]), path.LeadSpeed / kTicksPerSecond);
    path.Pos[0] = Add(path.Pos[1], d);
    if (path.UseFlightHeight)
        path.Pos[0].y = CGameplay::Get().GetFlightHeight(path.Pos[0]);
    path.Vel[0] = Vec4{velocity.x, 0.0f, velocity.z, 0.0f};
    // Counts samples, not filled entries; it runs on past the array size and PathSample clamps it.
    ++path.Count;
}

Vec4 FormationPath_GetPoint(const FormationPath& path)
{
    const std::int32_t k = PathSample(path);
    // The sample is about k ticks old, so it is carried forward by k ticks of its velocity: entry
    // 12 is moved on by half a second.
    const Vec4 p = Add(path.Pos[k], Mul(path.Vel[k], static_cast<float>(k) / kTicksPerSecond));
    return Vec4{p.x, p.y, p.z, 1.0f};
}

std::int32_t Formotion_KeyEndFrame(const FormationRecord& record, const FormotionKey& key)
{
    const std::int32_t frames = record.Formotion ? record.Formotion->Frames : 0;
    // Fractions count from the start of the formotion, not of the key. With 24 frames and a time
    // scale of 1.5 the length is 36 + 1 = 37, so a fraction of 0.5 ends at frame 18 and 1.0 at 37.
    const float length =
        static_cast<float>(static_cast<std::int32_t>(static_cast<float>(frames) * record.TimeScale) + 1);
    return static_cast<std::int32_t>(length * key.Fraction);
}

Vec4 Formotion_KeyOffset(const FormationRecord& record, const FormotionKey& key)
{
    const Vec4& e = record.Extent;
    const Vec4& f = record.ForwardExtent;
    const float a = key.OffsetA, b = key.OffsetB, c = key.OffsetC;
    Vec4 out{-c * e.x, b * e.y, a * e.z, 0.0f};
    // Keys with a positive C are spread further by the forward extent. With extent (10, 8, 10),
    // forward extent (1, 1, 1), A and B 0.5 and C 1, the offset (-10, 4, 5) becomes (-11, 4.5,
    // 5.5).
    if (c > 0.0f)
    {
        out.x -= c * c * f.x;
        out.y += b * c * f.y;
        out.z += a * c * f.z;
    }
    return out;
}

Vec4 Formotion_KeyHeading(const FormationRecord& record, const FormotionKey& key, const Vec4& fallback)
{
    // A fixed heading is returned without normalising; SetFacing does that for its horizontal
    // part.
    if (key.KeyFlags & 1)
        return Vec4{-key.HeadingC, key.HeadingB, key.HeadingA, key.HeadingW};
    Vec4 h{-record.Extent.x * key.ArrivalC, record.Extent.y * key.ArrivalB, record.Extent.z * key.ArrivalA,
           key.ArrivalW};
    // An arrival vector this short gives no dependable direction, so the way travelled is used, or
    // +x when that is short too.
    if (Vec3_LengthSq(h) <= 0.2f)
        h = Vec3_LengthSq(fallback) > 0.1f ? fallback : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    h.w = 0.0f;
    return Vec3_NormaliseInPlace(h);
}

// The position is turned but stays relative to the path point, which the caller adds.
FormationPose Formotion_FrameToWorld(const FormationRecord& record, const FormationPose& pose)
{
    const Matrix44& frame = record.FormationFrame;
    FormationPose out = pose;
    out.velocity = ToWorld(frame, pose.velocity);
    SetFacing(out.pose, ToWorld(frame, Row(pose.pose, 2)));
    SetRow(out.pose, 3, ToWorld(frame, Row(pose.pose, 3)), 1.0f);
    return out;
}

void Formotion_Start(const FormotionRecord* formotion, FormationRecord& record, float timeScale)
{
    record.TimeScale = timeScale;
    record.Formotion = formotion;
    record.Link = formotion ? formotion->Keys : nullptr;
    record.Key = record.Link ? record.Link->Key : nullptr;
    // Starting at 1 makes the first evaluation move already: a key ending at frame 25 begins with
    // t = 0.04.
    record.Frame = 1;
    record.KeyStartFrame = 0;
    record.Finished = 0;
    record.FocusSampleValid = 0;
    if (!record.Key)
    {
        // No key to play: the formotion is over before it starts.
        record.Link = nullptr;
        record.KeyEndFrame = 0;
        // A null formotion leaves Finished at 0; with no key, evaluation then does nothing.
        record.Finished = formotion ? 1 : 0;
        return;
    }
    // Reads Formotion and TimeScale, so both have to be stored before this.
    record.KeyEndFrame = Formotion_KeyEndFrame(record, *record.Key);
    if (record.Player)
        record.StartPose = RelativePose(record);
    SetEndPose(record);
}

void Formotion_StartFree(FormationRecord& record, CActor* focus, CActor* player,
                         const FormotionRecord* formotion)
{
    FormationRecord_SetBlockB(record, Vec4{10.0f, 8.0f, 10.0f, 0.0f}, Vec4{1.0f, 1.0f, 1.0f, 0.0f});
    if (focus)
        FormationPath_Reset(record.Path, Row(focus->current.matrix, 3), focus->current.vector, 25.0f, false,
                            0);
    // Path and player must be set before Formotion_Start, which takes the start pose from them.
    record.Player = player;
    record.Focus = focus;
    record.Speed = 30.0f;
    float scale = 1.0f;
    // The cast to CPlayerController relies on IsPlayer. Without such a controller, or without a
    // state for its team, the scale stays 1.
    if (player && player->controller && player->controller->IsPlayer())
        if (const CFormationState* team =
                FormationState_Get(static_cast<const CPlayerController*>(player->controller)->TeamIndex()))
            scale = team->TimeScale[FT_AI_DEF];
    Formotion_Start(formotion, record, scale);
}

bool Formotion_NextKey(FormationRecord& record)
{
    record.Link = record.Link ? record.Link->Next : nullptr;
    if (!record.Link || !record.Link->Key)
    {
        record.Link = nullptr;
        record.Key = nullptr;
        return false;
    }
    record.Key = record.Link->Key;
    // Frame has already been advanced, so this is the frame just played, and the old key's t = 1
    // is the new key's t = 0. After a key ending at 12, Frame is 13 and the new key starts at 12.
    record.KeyStartFrame = record.Frame - 1;
    record.KeyEndFrame = Formotion_KeyEndFrame(record, *record.Key);
    if (record.Player)
    {
        const FormationPose now = RelativePose(record);
        // The tolerance is one tick's travel, 1.25 units at a speed of 30. A player further behind
        // starts from its real pose, so the curve does not begin at a place it has not reached.
        const Vec4 gap = Sub(Row(record.EndPose.pose, 3), Row(now.pose, 3));
        // A player who kept up starts the key from the last target, so the curve stays continuous.
        record.StartPose = Vec3_IsLongerThan(gap, record.Speed / kTicksPerSecond) ? now : record.EndPose;
    }
    else
        record.StartPose = record.EndPose;
    // Needs the new key and start pose, as it copies the one and measures the other.
    SetEndPose(record);
    return true;
}

void Formotion_Evaluate(FormationRecord& record)
{
    if (!record.Key || !record.Player)
        return;
    CActor& player = *record.Player;

    // A key of no length is played at its end.
    const std::int32_t span = record.KeyEndFrame - record.KeyStartFrame;
    const float T = span > 0 ? static_cast<float>(span) / kTicksPerSecond : 1.0f / kTicksPerSecond;
    const float t =
        span > 0 ? static_cast<float>(record.Frame - record.KeyStartFrame) / static_cast<float>(span) : 1.0f;

    // A supplied sample takes precedence over the focus actor and is used up here. With neither,
    // the path is not pushed and its point stays put.
    if (record.FocusSampleValid)
    {
        FormationPath_Push(record.Path, record.FocusSamplePos, record.FocusSampleVel);
        record.FocusSampleValid = 0;
    }
    else if (record.Focus)
        FormationPath_Push(record.Path, Row(record.Focus->current.matrix, 3), record.Focus->current.vector);

    const Vec4 p = FormationPath_GetPoint(record.Path);
    // Converted afresh at each step, so the curve follows changes of the formation frame as well
    // as of the path point.
    const FormationPose S = Formotion_FrameToWorld(record, record.StartPose);
    const FormationPose E = Formotion_FrameToWorld(record, record.EndPose);
    const Vec4 P0 = Add(Row(S.pose, 3), p);
    const Vec4 P3 = Add(Row(E.pose, 3), p);
    // Control points a third of the key's time along the velocities make the curve leave with the
    // start velocity and arrive with the end velocity. A span of 12 frames gives T = 0.5, so a
    // velocity of 6 puts C1 one unit from P0.
    const Vec4 C1 = Add(P0, Mul(S.velocity, T / 3.0f));
    const Vec4 C2 = Sub(P3, Mul(E.velocity, T / 3.0f));
    const float u = 1.0f - t;
    const Vec4 B = Add(Add(Mul(P0, u * u * u), Mul(C1, 3.0f * u * u * t)),
                       Add(Mul(C2, 3.0f * u * t * t), Mul(P3, t * t * t)));

    const Matrix44& m = player.current.matrix;
    const Vec4 position = Row(m, 3);
    // The player heads for the curve point but covers at most one tick's travel, so it can fall
    // behind the curve.
    const Vec4 d = Capped(Sub(B, position), record.Speed / kTicksPerSecond);
    const Vec4 newPosition = Add(position, d);
    // Derived from the limited step, so the velocity sent agrees with the position sent.
    const Vec4 newVelocity = Mul(d, kTicksPerSecond);

    Vec4 facing;
    // A fixed heading faces the key's heading; otherwise the player faces its movement, or keeps
    // its facing when almost still.
    if (record.Key->KeyFlags & 1)
        facing = Row(E.pose, 2);
    else
        facing = Vec3_LengthSq(newVelocity) < 0.0001f ? Row(m, 2) : newVelocity;
    Vec3_NormaliseInPlace(facing);
    // A y above 0.5 in a unit vector means a climb or dive steeper than 30 degrees. It is
    // flattened, and if hardly anything horizontal is left, the current facing is used, then +z.
    if (std::fabs(facing.y) > 0.5f)
    {
        facing.y = 0.0f;
        if (Vec3_LengthSq(facing) < 0.001f)
        {
            facing = Row(m, 2);
            facing.y = 0.0f;
            if (Vec3_LengthSq(facing) < 0.001f)
                facing = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        }
    }
    // Starts from the current matrix, so a facing too short for SetFacing asks for no turn.
    Matrix44 wanted = m;
    SetFacing(wanted, facing);

    // Turn gradually: a third of the way and a little less each step.
    Quat q;
    // With a weight of 0.3, a 90 degree turn begins with 27 degrees and, once that is carried out,
    // goes on with 18.9 of the remaining 63.
    Quat_Slerp(q, Matrix44_ToQuat(m), Matrix44_ToQuat(wanted), 0.3f);
    Matrix44 turned = Matrix44_Identity();
    // A zero quaternion has no direction to normalise; the identity rotation is kept in that case.
    if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 0.0f)
    {
        Quat_Normalise(q);
        Quat_ToMatrix44(turned, q);
    }
    SetRow(turned, 3, newPosition, 1.0f);

    // If the record is missing or its rewound is 0, no move is queued, yet the path and Frame
    // still advance.
    if (player.record && player.record->rewound)
    {
        const std::int32_t now = MatchClock::Now();
        if (MoveCommand* move = QueueMoveCommand(player.controller, now, now + 1))
        {
            Transform target;
            target.vector = newVelocity;
            target.matrix = turned;
            ActionCommand_SetTarget(move, target);
        }
    }

    // Advanced after use, so the key's end frame is itself played at t = 1 before the next key is
    // taken.
    ++record.Frame;
    if (record.Frame > record.KeyEndFrame && !Formotion_NextKey(record))
        record.Finished = 1;
}

bool Formotion_Step(FormationRecord& record)
{
    // The step that plays the last frame still answers false; true comes from the following call.
    if (record.Finished)
        return true;
    Formotion_Evaluate(record);
    return false;
}
