/*
 * Flies the small ball by simulating a free point and turning its progress along a spline into the
 * time of the ball's path. OnGlintetState takes a release, picks a place on the path and queues
 * the ball's first move; UpdateGlintetMovement then counts release steps until free flight. From
 * there each tick sets the pace, updates the velocity, moves and steers the point, and places the
 * ball from the path, in that order because each stage reads what the one before wrote. The mode's
 * GlintetFlight holds the simulation, while g_Glintet holds pace and counters, which Reset leaves
 * alone.
 */
#include "Gameplay/Match/GlintetFlight.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "CLI/CLINode.h"
#include "CLI/CLIRegistry.h"
#include "EventSystem/Router.h"
#include "GameUpdate/Splines/CSpline.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Team.h"

#include <cmath>
#include <cstring>

GlintetGlobals g_Glintet;

namespace
{

constexpr float kTickRate = 24.0f;
// Widenings of the search for a second path point before the step gives up.
constexpr int kMaxSecondPointSearch = 100;

// Add, Sub and Scale ignore the incoming w and return w 0, so a position built with them has to go
// through Point to get its w of 1 back.
Vec4 Add(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 Scale(const Vec4& a, float s)
{
    return Vec4{a.x * s, a.y * s, a.z * s, 0.0f};
}
float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const Vec4& a)
{
    return std::sqrt(Dot(a, a));
}
// The unit vector along a; zero stays zero.
Vec4 Unit(const Vec4& a)
{
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : Vec4{};
}
// a without its component along the unit vector u.
Vec4 Reject(const Vec4& a, const Vec4& u)
{
    return Sub(a, Scale(u, Dot(a, u)));
}
bool Same(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
Vec4 Point(const Vec4& a)
{
    return Vec4{a.x, a.y, a.z, 1.0f};
}

void SetRow(Matrix44& m, int row, const Vec4& v, float w)
{
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}

// Axes looking along forward (world up (0, 1, 0) unless forward is vertical).
void LookAlong(Matrix44& m, const Vec4& forwardIn)
{
    Vec4 forward = Unit(forwardIn);
    if (Length(forward) == 0.0f)
        forward = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 upHint{0.0f, 1.0f, 0.0f, 0.0f};
    // Within about 2.6 degrees of vertical the cross product with (0, 1, 0) nears zero and gives
    // no usable right axis, so +z becomes the hint. Forward (0, 0, 1) keeps the usual hint and
    // yields right (1, 0, 0) and up (0, 1, 0). Row 3 is left to the caller.
    if (std::fabs(Dot(forward, upHint)) > 0.999f)
        upHint = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    const Vec4 right =
        Unit(Vec4{upHint.y * forward.z - upHint.z * forward.y, upHint.z * forward.x - upHint.x * forward.z,
                  upHint.x * forward.y - upHint.y * forward.x, 0.0f});
    const Vec4 up{forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                  forward.x * right.y - forward.y * right.x, 0.0f};
    SetRow(m, 0, right, 0.0f);
    SetRow(m, 1, up, 0.0f);
    SetRow(m, 2, forward, 0.0f);
}

// An integer switch of the Game group; 0 when the tree does not hold it.
std::int32_t GameSwitch(const char* name)
{
    const CLINode* game = CLINode::FindChild(CLIRegistry::Get().Root(), "Game", 4);
    const CLINode* node =
        game ? CLINode::FindChild(game, name, static_cast<std::uint32_t>(std::strlen(name))) : nullptr;
    // A missing node and a stored 0 read the same, so without SeekerGameType in the tree the
    // two-team pace rules apply.
    return node && node->data ? *reinterpret_cast<const std::int32_t*>(node->data) : 0;
}

std::int32_t Now()
{
    return CGameplay::Get().StepCounter;
}

// The path's position at a time relative to its start offset.
Vec4 PathPositionAt(const SplinePath& path, float t)
{
    Vec4 p;
    path.Evaluate(t - path.offset, &p, nullptr);
    return p;
}

// Half the distance from the simulated point to the team's seeker; false without one.
bool SeekerHalfDistance(CMatchMode& mode, std::int32_t team, float& out)
{
    CTeam* t = mode.GetTeam(team);
    CActorController* seeker = t ? t->GetSeeker() : nullptr;
    if (!seeker || !seeker->actor)
        return false;
    const Matrix44& m = seeker->actor->current.matrix;
    const Vec4 at{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    // Half the true distance: a limit of 10 in the pace rules means 20 units. When the function
    // returns false, out keeps its old value.
    out = 0.5f * Length(Sub(at, mode.Flight.position));
    return true;
}

void RaiseSeekerEvent(std::int32_t code)
{
    GlintetEvent e;
    e.code = code;
    Router::Raise(e);
}

void StartStadiumPath(SplinePath& path, float speed)
{
    if (MatchSplines* splines = MatchServicesInUse().splines)
        splines->StartStadiumPath(path, kPathPoseFromKeys, 0.0f, 2);
    path.speed = speed;
}

void PublishPathTime(CActorController* ball, float time)
{
    if (!ball || !ball->actor)
        return;
    // The float's bits go into the integer word unchanged; a numeric conversion would lose the
    // fraction.
    if (std::uint32_t* word = ball->actor->FieldWord(2))
        std::memcpy(word, &time, sizeof time);
}

} // namespace

void GlintetFlight::Reset()
{
    position = Vec4{};
    velocity = Vec4{};
    steerDir = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    for (float& t : trailRing)
        t = -1.0f;
    // One past the last slot, so the first free-flight entry wraps to slot 0.
    trailIndex = kGlintetTrailLength;
    path.Unregister();
    path.current = path.base = path.previous = path.next = nullptr;
    path.time = path.offset = path.speed = 0.0f;
    releaseTransform = Transform{};
    viewTransform = Transform{};
    lastState = BarChangeEvent{};
    released = 0;
}

void QueueMoveToTransform(CActorController* controller, std::int32_t frames, const Transform& placement)
{
    const std::int32_t now = Now();
    MoveCommand* move = QueueMoveCommand(controller, now, now + frames);
    if (!move)
        return;
    move->target = placement;
    move->targetMode[0] = move->targetMode[1] = move->targetMode[2] = 1;
    move->arcKind = 0;
    move->flag0 = 1;
}

void UpdateGlintetVelocity(CMatchMode& mode)
{
    GlintetFlight& f = mode.Flight;
    float& p = g_Glintet.paceOffset;
    // The push adds up to 1 + p per tick and the damping below keeps 97 percent, so on a straight
    // course the speed settles near 0.97 * (1 + p) / 0.03: about 32.3 with p at 0, and 19.4 while
    // p is held at -0.4. The offset is used in full before it fades by a tenth, so a pace rule has
    // to fire again each tick to hold its value.
    Vec4 v = Add(f.velocity, Scale(f.steerDir, 1.0f + p));
    p *= 0.9f;
    v = Scale(v, 0.97f);
    const float speed = Length(v);
    // Adding the steering direction again only turns the velocity, because the sum is scaled back
    // to the speed just measured. If the two cancel exactly, the ball's velocity becomes zero.
    const Vec4 u = Add(v, f.steerDir);
    const float ul = Length(u);
    f.velocity = ul > 0.0f ? Scale(u, speed / ul) : Vec4{};
}

void SteerGlintet(CMatchMode& mode, const Vec4& up, float lookAhead, float dirWeight, float velWeight)
{
    GlintetFlight& f = mode.Flight;
    const float speed = Length(f.velocity);
    const Vec4 ahead = PathPositionAt(f.path, f.path.time + lookAhead);
    const Vec4 w = Unit(Sub(ahead, f.position));
    // The velocity turns towards the point ahead at unchanged speed, then loses its part along up,
    // which can slow it. With weight 0.5 and a target at a right angle, the turn is about 26.6
    // degrees. Reject needs up to be a unit vector.
    f.velocity = Reject(Scale(Unit(Add(f.velocity, Scale(w, velWeight * speed))), speed), up);
    f.steerDir = Unit(Reject(Unit(Add(f.steerDir, Scale(w, dirWeight))), up));
}

bool FollowGlintetPath(CMatchMode& mode, float minAdvance, bool allowBackward)
{
    GlintetFlight& f = mode.Flight;
    SplinePath& path = f.path;
    const float t = path.time;
    const float n = std::trunc(t);
    Matrix44 pose;
    path.GetMatrixAt(n, pose);
    const Vec4 p1{pose.m[3][0], pose.m[3][1], pose.m[3][2], 0.0f};
    const Vec4 up{pose.m[1][0], pose.m[1][1], pose.m[1][2], 0.0f};
    float k = 1.0f;
    Vec4 p2 = PathPositionAt(path, n + k);
    int widenings = 0;
    while (Same(p2, p1))
    {
        // Two path times can give the same point, and a segment of zero length has no direction to
        // measure along. The reach grows from 1 by 0.1 to about 11 before giving up, and by then
        // neither position nor time has been touched.
        if (++widenings > kMaxSecondPointSearch)
            return false;
        k += 0.1f;
        p2 = PathPositionAt(path, n + k);
    }
    f.position =
        Point(Add(f.position, Scale(f.velocity, Tweaks::SeekerGame.GlintetSpeedModifier / kTickRate)));
    // Drops the point onto the plane through p1 with normal up, so it cannot drift away from the
    // path in height.
    f.position = Point(Sub(f.position, Scale(up, Dot(up, Sub(f.position, p1)))));
    const Vec4 d = Sub(p2, p1);
    const Vec4 q = Sub(f.position, p1);
    const float along = Dot(d, d) > 0.0f ? Dot(q, d) / Dot(d, d) : 0.0f;
    const Vec4 proj = Scale(d, along);
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    float r = 0.0f;
    // r is the same fraction as along, read from the largest component of d so the division never
    // uses a tiny one. With n = 12, d = (4, 0, 0) and q = (2, 3, 0), along is 0.5 and the time
    // becomes 12.5; the sideways 3 has no effect.
    if (ax > ay && ax > az)
        r = proj.x / d.x;
    else if (az >= ay)
        r = d.z != 0.0f ? proj.z / d.z : 0.0f;
    else
        r = proj.y / d.y;
    float time = n + r;
    // Keeps the path time moving forward even when the point falls back. From t = 12.4, a
    // projection giving 12.3 is raised to 12.4001 with the advance of 0.0001 used in flight.
    if (!allowBackward && time < t + minAdvance)
        time = t + minAdvance;
    path.time = time;
    path.speed = 0.0f;
    SteerGlintet(mode, up, 2.5f, 0.5f, 0.5f);
    return true;
}

void InitGlintetVelocity(CMatchMode& mode)
{
    GlintetFlight& f = mode.Flight;
    // Path speed is used as path time per tick, so the difference is one tick's travel and
    // kTickRate makes it units per second. This has to run before FollowGlintetPath sets the speed
    // to zero.
    const Vec4 ahead = PathPositionAt(f.path, f.path.time + f.path.speed);
    f.velocity = Scale(Sub(ahead, f.path.position), kTickRate);
}

void ApplyGlintetPace(CMatchMode& mode)
{
    float d0 = 0.0f, d1 = 0.0f;
    if (!mode.GetTeam(0) || !mode.GetTeam(1))
        return;
    const bool have0 = SeekerHalfDistance(mode, 0, d0);
    const bool have1 = SeekerHalfDistance(mode, 1, d1);
    float& p = g_Glintet.paceOffset;
    const std::int32_t elapsed = Now() - g_Glintet.paceClock;
    if (GameSwitch("SeekerGameType") == 0)
    {
        if (!have0 || !have1)
            return;
        // Later assignments win over earlier ones, and when none applies the old offset just
        // fades. At 500 steps with distances 3 and 4.5, the offset is first set to 0.15 and then
        // to 0.5.
        const float nearD = d0 < d1 ? d0 : d1;
        const float farD = d0 < d1 ? d1 : d0;
        if (elapsed > 1920)
        {
            if (nearD > 1.5f)
                p = -0.3f;
        }
        else
        {
            if (nearD > 10.0f)
                p = -0.4f;
            else if (farD < 5.0f && elapsed < 1440)
                p = 0.15f;
            if (elapsed < 720 && nearD < 6.0f)
                p = 0.5f;
        }
        // Applies at any elapsed time and overrides the rules above, so one seeker left far behind
        // slows the ball for both.
        if (farD > 20.0f)
            p = -0.8f;
        return;
    }
    if (!have0)
        return;
    // The seeker game's opponent waiting ahead comes with the computer seekers.
    if (elapsed > 1440)
    {
        // Late in the seeker game this is the only rule left: a distance of 25 gives -0.3 here,
        // but -0.9 before step 1440.
        if (d0 > 1.5f)
            p = -0.3f;
        return;
    }
    if (elapsed < 360 && d0 < 5.0f)
        p = 0.5f;
    if (d0 > 10.0f)
        p = -0.4f;
    if (d0 > 20.0f)
        p = -0.9f;
}

void GlintetReleaseStep(CMatchMode& mode, CActorController* /*ball*/)
{
    GlintetFlight& f = mode.Flight;
    const std::int32_t s = g_Glintet.releaseStep;
    g_Glintet.releaseStep = s + 1;
    // s is the count before this call, so flutter starts on the 51st step, while the test below
    // uses the count after it and starts free flight on the 118th.
    if (s == 50)
    {
        f.lastState.release = kGlintetFlutter;
        Router::Raise(f.lastState);
    }
    if (g_Glintet.releaseStep == 118)
    {
        f.lastState.release = kGlintetFreeFlight;
        // The simulated point takes over from the path here, and both position and velocity are
        // ready before the events go out.
        f.position = Point(f.path.position);
        InitGlintetVelocity(mode);
        RaiseSeekerEvent(3);
        Router::Raise(f.lastState);
    }
}

void UpdateGlintetMovement(CMatchMode& mode)
{
    GlintetFlight& f = mode.Flight;
    // The flag stops the start call from repeating on every tick; kGlintetOver clears it so that a
    // later game can start again.
    if (GameSwitch("SeekerGameType") != 0 && !g_Glintet.seekerGameStarted)
    {
        mode.OnSeekerGameStart();
        g_Glintet.seekerGameStarted = true;
    }
    CActorController* ball = mode.GetGlintet();
    // Runs before the hold check below, so the countdown goes on during a hold. The pace clock
    // therefore starts just after the release, and the pace rules' elapsed time includes the
    // release steps.
    if (g_Glintet.flightAnimCountdown != 0 && --g_Glintet.flightAnimCountdown == 0)
    {
        RaiseSeekerEvent(0);
        g_Glintet.paceClock = Now();
    }
    if (CTeam* team0 = mode.GetTeam(0); team0 && team0->frontEndHold)
        return;
    const std::int32_t state = f.lastState.release;
    if (ball && ball->actor)
    {
        SplinePath& path = f.path;
        if (!path.current)
            StartStadiumPath(path, 1.0f);
        if (path.current)
            path.current->scale = Tweaks::SeekerGame.Spline_SplineBaseScale;
        switch (state)
        {
            case kGlintetReleased:
            case kGlintetFlutter:
                GlintetReleaseStep(mode, ball);
                return;
            case kGlintetCaught:
                path.Advance();
                return;
            case kGlintetOver:
                g_Glintet.seekerGameStarted = false;
                path.Advance();
                return;
            case kGlintetFreeFlight:
                ApplyGlintetPace(mode);
                [[fallthrough]];
            // A ball that is not yet released also flies along the path, but without pace rules or
            // trail entries.
            default:
                UpdateGlintetVelocity(mode);
                // Advance comes after the new time is set, and the placement below reads the axes
                // and position it leaves in the path. If either call fails, no new move is queued
                // this tick.
                if (FollowGlintetPath(mode, 0.0001f, false) && path.Advance())
                {
                    PublishPathTime(ball, path.time);
                    Transform placement;
                    Vec4 right = path.right, forward = path.forward;
                    // Negating both axes is a half turn about up and keeps the matrix's
                    // handedness, where negating one would mirror the ball. The vector set further
                    // down still follows the path's own forward.
                    if (g_MatchRules.ChallengeOn)
                    {
                        right = Scale(right, -1.0f);
                        forward = Scale(forward, -1.0f);
                    }
                    SetRow(placement.matrix, 0, right, 0.0f);
                    SetRow(placement.matrix, 1, path.up, 0.0f);
                    SetRow(placement.matrix, 2, forward, 0.0f);
                    SetRow(placement.matrix, 3, path.position, 1.0f);
                    placement.vector = Scale(path.forward, 20.0f);
                    QueueMoveToTransform(ball, 1, placement);
                }
                break;
        }
    }
    else if (state == kGlintetReleased || state == kGlintetFlutter || state == kGlintetCaught ||
             state == kGlintetOver)
    {
        if (state == kGlintetOver)
            g_Glintet.seekerGameStarted = false;
        return;
    }
    if (f.lastState.release == kGlintetFreeFlight)
    {
        // An entry is written on each free-flight tick that gets here, even if the path time did
        // not change. Slot 71 is followed by slot 0, overwriting the oldest entry.
        f.trailIndex = f.trailIndex + 1 >= kGlintetTrailLength ? 0 : f.trailIndex + 1;
        f.trailRing[f.trailIndex] = f.path.time;
    }
}

void CMatchMode::OnGlintetState(BarChangeEvent* event)
{
    if (!event)
        return;
    GlintetFlight& f = Flight;
    // Under challenge rules the event is only recorded: no path placement, queued move or release
    // count is started here.
    if (g_MatchRules.ChallengeOn)
    {
        f.lastState = *event;
        GlintetState = event->release;
        return;
    }
    if (event->release == kGlintetReleased)
    {
        CActorController* ball = GetGlintet();
        // Without a ball the release is dropped before anything is recorded, so the former state
        // stays in force.
        if (!ball || !ball->actor)
            return;
        SplinePath& path = f.path;
        const CTeam* team0 = GetTeam(0);
        f.viewTransform = Transform{};
        LookAlong(f.viewTransform.matrix, team0 ? team0->cameraForward : Vec4{0.0f, 0.0f, 1.0f, 0.0f});
        if (team0)
            SetRow(f.viewTransform.matrix, 3, team0->lastView.position, 1.0f);
        if (!path.current)
            StartStadiumPath(path, Tweaks::SeekerGame.Spline_SplineBaseSpeed);
        else
            path.speed = Tweaks::SeekerGame.Spline_SplineBaseSpeed + 0.005f;
        path.SetTime(path.FindLevelSection(10, 0.15f, false));
        path.Advance();
        // The ball starts at team 0's view and travels from there to one unit above the chosen
        // path point. The path has to be set and advanced first, since the release transform reads
        // its forward and position.
        ball->actor->SetTransform(f.viewTransform);
        f.releaseTransform = Transform{};
        LookAlong(f.releaseTransform.matrix, path.forward);
        SetRow(f.releaseTransform.matrix, 3, Add(path.position, Vec4{0.0f, 1.0f, 0.0f, 0.0f}), 1.0f);
        if (team0)
            f.releaseTransform.vector = team0->lastView.eyeDelta;
        QueueMoveToTransform(ball, 186, f.releaseTransform);
        // Reaches zero in the next UpdateGlintetMovement, which then raises its event and starts
        // the pace clock.
        g_Glintet.flightAnimCountdown = 1;
        g_Glintet.releaseStep = 0;
        RaiseSeekerEvent(9);
    }
    f.released = event->release >= kGlintetReleased && event->release <= kGlintetOver ? 1 : 0;
    f.lastState = *event;
    GlintetState = event->release;
}
