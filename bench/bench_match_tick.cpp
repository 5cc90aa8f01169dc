// One game tick of the normal match (24 entities, seed 1, started as kvt-match run --kickoff
// keeper starts it: the kick-off team's keeper carries the scoring ball) as kvt-match run runs it
// (the game tick event, the odd and the even update step: both animation passes, CGameplay::Update
// and the pose pass), loaded through kvt-match's start-up path (with the animation loadset, so the
// 14 riders and the small ball are bound) from a freshly written default data set, against a plain
// loop over a struct of arrays of the same 24 entities doing the match's share of the work (the
// riders' curves when they are given one (the teams stand on their spots), their response to the
// fixed collision items, the height graph's phase, the possessor's zone, the attacking balls
// roaming on their formotions, the commits, the display-record reset) with no queues, virtual
// calls or events. Both run 1000 ticks from one
// snapshot and must end with the same positions (the carried scoring ball, which rides its
// holder's posed hand, aside) before anything is timed. BM_ModeUpdate times the mode's touch
// checks and update alone. After
// the table: the per-tick p99 against the budget, the allocations per tick (a failure above 0)
// and the ratio. BM_ActorPasses times the command, placement and model-drive passes of
// CGameplay::Update alone, inside the same full ticks, against the arrays' actor share alone
// (BM_SoaActor: the motions, responses and commits, without the mode's share, the display reset
// or the skeletons). The plain loop poses each rider with a straightforward blend of its
// three flight channels.
#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Common/Bezier.h"
#include "Common/Random.h"
#include "EventSystem/GameEvents.h"
#include "GameSystem/GameUpdate.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/FormationMotion.h"
#include "DataSet.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/NormalMatch.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Host/Time.h"
#include "MatchTool.h"
#include "ModeOptions.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"
#include "support/MatchTickSupport.h"
#include "support/RatioReporter.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kTimedTicks = 10000;
constexpr int kCheckTicks = 1000;
constexpr int kEntities = 24;

// The attacking balls' formotions as plain tables: per key the share of the motion at which it
// ends, its offset, its arrival velocity and its heading.
struct PlainKey
{
    float fraction;
    float offset[3];
    float arrival[3];
    bool fixedHeading;
    float heading[3];
};
struct PlainMotion
{
    std::int32_t frames;
    int first; // into g_plainKeys
    int count;
};
std::vector<PlainKey> g_plainKeys;
std::vector<PlainMotion> g_plainMotions;
std::vector<const FormotionRecord*> g_motionRecords; // the match's record of each plain motion

constexpr int kPathEntries = 21;
constexpr float kLaneSpeed = 100.0f;    // an attacking ball's top speed on its formotion
constexpr float kRoamLeadSpeed = 10.0f; // its roaming track's lead speed
constexpr float kRoamHeight = 10.0f;    // the height of the centre it roams about
constexpr float kBox[3] = {40.0f, 30.0f, 40.0f};

// An attacking ball roaming the pitch on formotions drawn from its table: the key it flies to,
// where it started and where it ends in the lane frame (lane 1 turned half about y), and the
// track of the centre it follows.
struct Lane
{
    int ball = -1; // entity index
    float sign = 1.0f;
    int candidates[kSlotNames];
    int candidateCount = 0;
    int motion = -1;
    int key = 0;
    std::int32_t frame = 0, keyStart = 0, keyEnd = 0;
    bool finished = false;
    float startPos[3], startVel[3], endPos[3], endVel[3];
    float pathPos[kPathEntries][3], pathVel[kPathEntries][3];
    float facing[3];
};

// The same 24 entities as plain arrays.
struct Soa
{
    int count = 0;
    int now = 0;
    std::int32_t kind[kEntities];
    float pos[kEntities][3];
    float vel[kEntities][3];
    float acc[kEntities][3];
    float prevPos[kEntities][3];
    // Riders' current blend.
    std::int32_t start[kEntities];
    std::int32_t end[kEntities];
    float from[kEntities][3];
    float fromVel[kEntities][3];
    float to[kEntities][3];
    // The mode's share.
    float phase = 0.0f;
    float velocity = 0.0f;
    std::int32_t zone = 4;
    std::int32_t state[kEntities];
    std::int32_t display[26][4];
    // The attacking balls' formotions.
    Lane lanes[2];
};

Soa g_soa;
std::uint32_t g_snapshotRandom = 0;
Soa g_snapshot;

bool IsRider(std::int32_t k)
{
    return k >= 0 && k <= 4;
}

void Commit(Soa& s, int i, const float (&pending)[3], const float (&pendingVel)[3])
{
    for (int c = 0; c < 3; ++c)
    {
        s.acc[i][c] = (pendingVel[c] - s.vel[i][c]) * (1.0f / 24.0f);
        s.vel[i][c] = pendingVel[c];
        s.pos[i][c] = pending[c];
        s.prevPos[i][c] = pending[c];
    }
}

// The fixed collision items as plain values, tested without the list.
struct Items
{
    CollisionLine lines[6];
    CollisionEllipse ellipse;
};
Items g_items;

// A rider's response to the items of its role (0 chasers: the two chaser planes and the
// ellipse; 2: the ellipse alone), as the commit gives it.
void Respond(int role, const float (&from)[3], float (&p)[3], float (&v)[3])
{
    const Vec4 at{p[0], p[1], p[2], 1.0f};
    Vec4 d{p[0] - from[0], p[1] - from[1], p[2] - from[2], 0.0f};
    Vec4 vel{v[0], v[1], v[2], 0.0f};
    auto one = [&](const CollisionItem& item, auto test)
    {
        float distance = -10000.0f;
        Vec4 n{1.0f, 0.0f, 0.0f, 0.0f};
        test(at, &distance, &n);
        n.y = 0.0f;
        n.w = 0.0f;
        Vec3_NormaliseInPlace(n);
        float w = (10.0f + distance) / 10.0f;
        if (!(w > 0.0f))
            return;
        w *= w;
        if (w > 1.0f)
            w = 1.0f;
        const float k = n.x * d.x + n.y * d.y + n.z * d.z;
        if (k >= 0.0f)
            return;
        const float j = n.x * vel.x + n.y * vel.y + n.z * vel.z;
        if (j < 0.0f)
        {
            vel.x -= n.x * j * w;
            vel.z -= n.z * j * w;
            vel.y *= 0.5f;
        }
        d = Vec4{d.x - n.x * k * w, d.y - n.y * k * w, d.z - n.z * k * w, 0.0f};
        const Vec4 moved{(from[0] + d.x) / 1.0f, (from[1] + d.y) / 1.0f, (from[2] + d.z) / 1.0f, 1.0f};
        float again = 0.0f;
        Vec4 n2{1.0f, 0.0f, 0.0f, 0.0f};
        test(moved, &again, &n2);
        if (again > 0.0f)
        {
            n2.y = 0.0f;
            n2.w = 0.0f;
            Vec3_NormaliseInPlace(n2);
            d = Vec4{d.x + n2.x * again, d.y + n2.y * again, d.z + n2.z * again, 0.0f};
        }
        (void)item;
    };
    if (role == 0)
        for (int l = 4; l < 6; ++l)
            one(g_items.lines[l], [l](const Vec4& q, float* dist, Vec4* n)
                { g_items.lines[l].CollisionLine::Test(q, dist, n, nullptr); });
    one(g_items.ellipse, [](const Vec4& q, float* dist, Vec4* n)
        { g_items.ellipse.CollisionEllipse::Test(q, dist, n, nullptr); });
    p[0] = from[0] + d.x;
    p[2] = from[2] + d.z;
    v[0] = vel.x;
    v[1] = vel.y;
    v[2] = vel.z;
}

// The curve of a rider's move from rest or from its captured velocity, with no end velocity of
// its own (it keeps the start's).
void Curve(const Soa& s, int i, int now, float (&p)[3], float (&v)[3])
{
    const float T = static_cast<float>(s.end[i] - s.start[i]) / 24.0f;
    BezierCurve c;
    c.p0 = Vec4{s.from[i][0], s.from[i][1], s.from[i][2], 0.0f};
    c.p1 = Vec4{s.from[i][0] + s.fromVel[i][0] * T / 3.0f, s.from[i][1] + s.fromVel[i][1] * T / 3.0f,
                s.from[i][2] + s.fromVel[i][2] * T / 3.0f, 0.0f};
    c.p2 = Vec4{s.to[i][0] - s.fromVel[i][0] * T / 3.0f, s.to[i][1] - s.fromVel[i][1] * T / 3.0f,
                s.to[i][2] - s.fromVel[i][2] * T / 3.0f, 0.0f};
    c.p3 = Vec4{s.to[i][0], s.to[i][1], s.to[i][2], 0.0f};
    const float progress = static_cast<float>(static_cast<std::int64_t>(now) - s.start[i] + 1) /
                           static_cast<float>(s.end[i] - s.start[i]);
    const float t = progress < 1.0f ? progress : 1.0f;
    Vec3 point, tangent;
    Bezier_Evaluate(point, c, t);
    Bezier_Tangent(tangent, c, t);
    p[0] = point.x;
    p[1] = point.y;
    p[2] = point.z;
    v[0] = tangent.x / T;
    v[1] = tangent.y / T;
    v[2] = tangent.z / T;
}

using Mat4 = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;
constexpr int kRiderNodes = 30;

// The riders' skeletons: one parent table and local matrices, and the world matrices the pose
// makes of them each tick with the root at the placement lowered by 1 along its up axis.
struct Skeletons
{
    int parent[kRiderNodes];
    Mat4 local[kRiderNodes];
    Mat4 world[kEntities][kRiderNodes];
};
Skeletons g_skeletons;

// The flight's three channels of each rider, blended straightforwardly: hover, fly and bank
// turn UpperSpine about x through 0, A and 0 over 40 frames (1.25 frames a tick) with weights 1,
// 1 and a bank weight following a sine; the blend is the weighted mean angle.
float g_flightFrame = 0.0f;

void BlendFlight(int rider, Mat4& upperSpine)
{
    constexpr float kAmplitude[3] = {0.1f, 0.14f, 0.26f};
    const float f = g_flightFrame;
    const float shape = f < 20.0f ? f / 20.0f : (40.0f - f) / 20.0f;
    const float weights[3] = {1.0f, 1.0f, std::fabs(std::sin(0.03f * f + static_cast<float>(rider)))};
    float angle = 0.0f, total = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        angle += weights[c] * kAmplitude[c] * shape;
        total += weights[c];
    }
    angle /= total;
    const float cs = std::cos(angle), sn = std::sin(angle);
    upperSpine(1, 1) = cs;
    upperSpine(1, 2) = sn;
    upperSpine(2, 1) = -sn;
    upperSpine(2, 2) = cs;
}

void PoseRiders(const Soa& s)
{
    g_flightFrame += 1.25f;
    if (g_flightFrame >= 40.0f)
        g_flightFrame -= 40.0f;
    for (int i = 0; i < s.count; ++i)
    {
        if (!IsRider(s.kind[i]))
            continue;
        BlendFlight(i, g_skeletons.local[4]);
        Mat4 root = Mat4::Identity();
        root(3, 0) = s.pos[i][0];
        root(3, 1) = s.pos[i][1] - 1.0f;
        root(3, 2) = s.pos[i][2];
        Mat4* w = g_skeletons.world[i];
        w[0] = root;
        for (int n = 1; n < kRiderNodes; ++n)
            w[n].noalias() = g_skeletons.local[n] * w[g_skeletons.parent[n]];
    }
}

// Where the ball stands against the lane's centre, in the lane frame.
void LaneRelative(const Soa& s, const Lane& lane, float (&pos)[3], float (&vel)[3])
{
    const int b = lane.ball;
    const float sign[3] = {lane.sign, 1.0f, lane.sign};
    for (int c = 0; c < 3; ++c)
    {
        pos[c] = sign[c] * (s.pos[b][c] - lane.pathPos[0][c]);
        vel[c] = sign[c] * (s.vel[b][c] - lane.pathVel[0][c]);
    }
}

// The key's target: its offset in the formation box (grown with its forwardness) and arrival.
void LaneEnd(Lane& lane)
{
    const PlainKey& k = g_plainKeys[g_plainMotions[lane.motion].first + lane.key];
    const float a = k.offset[0], b = k.offset[1], c = k.offset[2];
    lane.endPos[0] = -c * kBox[0];
    lane.endPos[1] = b * kBox[1];
    lane.endPos[2] = a * kBox[2];
    if (c > 0.0f)
    {
        lane.endPos[0] -= c * c * 1.0f;
        lane.endPos[1] += b * c * 1.0f;
        lane.endPos[2] += a * c * 1.0f;
    }
    lane.endVel[0] = -kBox[0] * k.arrival[2];
    lane.endVel[1] = kBox[1] * k.arrival[1];
    lane.endVel[2] = kBox[2] * k.arrival[0];
}

std::int32_t LaneKeyEnd(const Lane& lane)
{
    const PlainMotion& m = g_plainMotions[lane.motion];
    const float length = static_cast<float>(m.frames + 1);
    return static_cast<std::int32_t>(length * g_plainKeys[m.first + lane.key].fraction);
}

float LengthSq(const float (&v)[3])
{
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// One step of an attacking ball on its formotion: a new motion drawn when the last one ended,
// the centre's track fed, the ball's point on the key's curve, limited to its top speed, as a
// one-frame curve (to, toVel) for the commit.
bool LaneStep(Soa& s, Lane& lane, float (&to)[3], float (&toVel)[3])
{
    if (lane.motion < 0 || lane.finished)
    {
        if (lane.candidateCount == 0)
            return false;
        const int n = lane.candidateCount;
        int k =
            static_cast<int>(static_cast<float>(Random_Next()) * static_cast<float>(n) * (1.0f / 32767.0f));
        if (k > n - 1)
            k = n - 1;
        lane.motion = lane.candidates[k];
        for (int e = 0; e < kPathEntries - 1; ++e)
            for (int c = 0; c < 3; ++c)
            {
                lane.pathPos[e][c] = c == 1 ? kRoamHeight : 0.0f;
                lane.pathVel[e][c] = 0.0f;
            }
        lane.key = 0;
        lane.frame = 1;
        lane.keyStart = 0;
        lane.finished = g_plainMotions[lane.motion].count == 0;
        if (lane.finished)
            return false;
        lane.keyEnd = LaneKeyEnd(lane);
        LaneRelative(s, lane, lane.startPos, lane.startVel);
        LaneEnd(lane);
    }
    const std::int32_t span = lane.keyEnd - lane.keyStart;
    const float T = span > 0 ? static_cast<float>(span) / 24.0f : 1.0f / 24.0f;
    const float t =
        span > 0 ? static_cast<float>(lane.frame - lane.keyStart) / static_cast<float>(span) : 1.0f;

    // The centre's track: the history smoothed toward the newer entries, the head moved toward the
    // centre at the lead speed.
    for (int e = kPathEntries - 1; e >= 1; --e)
        for (int c = 0; c < 3; ++c)
        {
            lane.pathPos[e][c] = lane.pathPos[e - 1][c] * 0.9f + lane.pathPos[e][c] * 0.1f;
            lane.pathVel[e][c] = lane.pathVel[e - 1][c] * 0.9f + lane.pathVel[e][c] * 0.1f;
        }
    {
        float d[3] = {0.0f - lane.pathPos[1][0], kRoamHeight - lane.pathPos[1][1], 0.0f - lane.pathPos[1][2]};
        const float lead = kRoamLeadSpeed / 24.0f;
        const float sq = LengthSq(d);
        if (sq > lead * lead && sq > 0.0f)
            for (float& x : d)
                x *= lead / std::sqrt(sq);
        for (int c = 0; c < 3; ++c)
        {
            lane.pathPos[0][c] = lane.pathPos[1][c] + d[c];
            lane.pathVel[0][c] = 0.0f;
        }
    }

    const int b = lane.ball;
    const float sign[3] = {lane.sign, 1.0f, lane.sign};
    float B[3];
    const float u = 1.0f - t;
    for (int c = 0; c < 3; ++c)
    {
        const float p = lane.pathPos[0][c] + lane.pathVel[0][c] * 0.0f;
        const float P0 = sign[c] * lane.startPos[c] + p;
        const float P3 = sign[c] * lane.endPos[c] + p;
        const float C1 = P0 + sign[c] * lane.startVel[c] * (T / 3.0f);
        const float C2 = P3 - sign[c] * lane.endVel[c] * (T / 3.0f);
        B[c] = (P0 * (u * u * u) + C1 * (3.0f * u * u * t)) + (C2 * (3.0f * u * t * t) + P3 * (t * t * t));
    }
    float d[3] = {B[0] - s.pos[b][0], B[1] - s.pos[b][1], B[2] - s.pos[b][2]};
    const float step = kLaneSpeed / 24.0f;
    const float sq = LengthSq(d);
    if (sq > step * step && sq > 0.0f)
        for (float& x : d)
            x *= step / std::sqrt(sq);
    for (int c = 0; c < 3; ++c)
    {
        to[c] = s.pos[b][c] + d[c];
        toVel[c] = d[c] * 24.0f;
    }
    // The ball turns a third of the way toward its travel (or the key's heading) each step.
    {
        const PlainKey& k = g_plainKeys[g_plainMotions[lane.motion].first + lane.key];
        float want[3] = {toVel[0], 0.0f, toVel[2]};
        if (k.fixedHeading)
        {
            want[0] = -k.heading[2] * lane.sign;
            want[2] = k.heading[0] * lane.sign;
        }
        if (LengthSq(want) > 0.0001f)
        {
            float f[3];
            for (int c = 0; c < 3; ++c)
                f[c] = lane.facing[c] + (want[c] / std::sqrt(LengthSq(want)) - lane.facing[c]) * 0.3f;
            const float len = std::sqrt(LengthSq(f));
            if (len > 0.0f)
                for (int c = 0; c < 3; ++c)
                    lane.facing[c] = f[c] / len;
        }
    }

    ++lane.frame;
    if (lane.frame > lane.keyEnd)
    {
        if (lane.key + 1 >= g_plainMotions[lane.motion].count)
            lane.finished = true;
        else
        {
            ++lane.key;
            lane.keyStart = lane.frame - 1;
            lane.keyEnd = LaneKeyEnd(lane);
            float nowPos[3], nowVel[3];
            LaneRelative(s, lane, nowPos, nowVel);
            const float gap[3] = {lane.endPos[0] - nowPos[0], lane.endPos[1] - nowPos[1],
                                  lane.endPos[2] - nowPos[2]};
            // A ball that kept up starts the key from the last target.
            const bool behind = step * step < LengthSq(gap);
            for (int c = 0; c < 3; ++c)
            {
                lane.startPos[c] = behind ? nowPos[c] : lane.endPos[c];
                lane.startVel[c] = behind ? nowVel[c] : lane.endVel[c];
            }
            LaneEnd(lane);
        }
    }
    return true;
}

// The one-frame curve of a commanded ball from where it is to (to, toVel): the point at its end
// and its tangent there.
void BallCurve(const Soa& s, int i, const float (&to)[3], const float (&toVel)[3], float (&p)[3],
               float (&v)[3])
{
    const float T = 1.0f / 24.0f;
    BezierCurve c;
    c.p0 = Vec4{s.pos[i][0], s.pos[i][1], s.pos[i][2], 0.0f};
    c.p1 = Vec4{s.pos[i][0] + s.vel[i][0] * T / 3.0f, s.pos[i][1] + s.vel[i][1] * T / 3.0f,
                s.pos[i][2] + s.vel[i][2] * T / 3.0f, 0.0f};
    c.p2 = Vec4{to[0] - toVel[0] * T / 3.0f, to[1] - toVel[1] * T / 3.0f, to[2] - toVel[2] * T / 3.0f, 0.0f};
    c.p3 = Vec4{to[0], to[1], to[2], 0.0f};
    Vec3 point, tangent;
    Bezier_Evaluate(point, c, 1.0f);
    Bezier_Tangent(tangent, c, 1.0f);
    p[0] = point.x;
    p[1] = point.y;
    p[2] = point.z;
    v[0] = tangent.x / T;
    v[1] = tangent.y / T;
    v[2] = tangent.z / T;
}

// Where the mode's update sends the attacking balls this tick.
struct BallMoves
{
    float to[2][3];
    float toVel[2][3];
    bool moves[2] = {false, false};
};

// The mode's own share: the height graph's phase, the zone of the possessor's ball and the
// attacking balls' formotions.
void SoaModeShare(Soa& s, BallMoves& balls)
{
    s.velocity = std::clamp(s.velocity, -0.08f, 0.08f) * 0.1f;
    s.phase = s.phase + s.velocity;
    s.phase -= std::floor(s.phase);
    {
        const float dx = s.pos[0][0] - 150.0f;
        s.zone = dx * dx + s.pos[0][2] * s.pos[0][2] < 84.0f * 84.0f ? 0 : 2;
    }
    for (int l = 0; l < 2; ++l)
        if (s.lanes[l].ball >= 0)
            balls.moves[l] = LaneStep(s, s.lanes[l], balls.to[l], balls.toVel[l]);
}

// The actors' share (the command, placement and model-drive passes): each entity's motion, its
// response to the items and its commit.
void SoaActors(Soa& s, const BallMoves& balls)
{
    const int now = s.now;
    for (int i = 0; i < s.count; ++i)
    {
        float p[3] = {s.pos[i][0], s.pos[i][1], s.pos[i][2]};
        float v[3] = {0.0f, 0.0f, 0.0f};
        if (IsRider(s.kind[i]))
        {
            // The teams stand on their start lines: a rider flies only a curve it was given.
            if (s.end[i] > s.start[i])
                Curve(s, i, now, p, v);
            // Chasers answer their planes and the ellipse; a keeper without highlight only the
            // ellipse; beaters outside a challenge and seekers nothing.
            if (s.kind[i] == 0 || s.kind[i] == 1)
                Respond(s.kind[i] == 0 ? 0 : 2, s.pos[i], p, v);
        }
        else
            for (int l = 0; l < 2; ++l)
                if (balls.moves[l] && s.lanes[l].ball == i)
                    BallCurve(s, i, balls.to[l], balls.toVel[l], p, v);
        Commit(s, i, p, v);
    }
}

// The step's end: the display records reset and the clock advanced.
void SoaFinish(Soa& s)
{
    for (int r = 0; r < 26; ++r)
    {
        s.display[r][0] = r;
        s.display[r][1] = -1;
        s.display[r][2] = -1;
        s.display[r][3] = 0;
    }
    s.now = s.now + 1;
}

// One tick of the same work, in the match's order.
void SoaTick(Soa& s)
{
    BallMoves balls;
    SoaModeShare(s, balls);
    SoaActors(s, balls);
    SoaFinish(s);
}

// The arrays from the match as it stands.
Soa Snapshot()
{
    const CGameplay& g = CGameplay::Get();
    const CNormalMatch& m = CNormalMatch::Get();
    Soa s;
    s.count = g.EntityCount;
    s.now = g.StepCounter;
    for (int i = 0; i < g.EntityCount; ++i)
    {
        const CActor* a = g.Actors[i];
        s.kind[i] = a->kind;
        for (int c = 0; c < 3; ++c)
        {
            s.pos[i][c] = a->current.matrix.m[3][c];
            s.prevPos[i][c] = a->committed.matrix.m[3][c];
            s.acc[i][c] = 0.0f;
        }
        s.vel[i][0] = a->current.vector.x;
        s.vel[i][1] = a->current.vector.y;
        s.vel[i][2] = a->current.vector.z;
        s.state[i] = g.Controllers[i]->stateWord;
        s.start[i] = s.end[i] = 0;
        const CActionCommand* head = a->record->head[kQueueMotion];
        if (IsRider(a->kind) && head && head->GetType() == 1)
        {
            const auto* move = static_cast<const MoveCommand*>(head);
            s.start[i] = move->start;
            s.end[i] = move->end;
            for (int c = 0; c < 3; ++c)
            {
                s.from[i][c] = move->startPlacement.matrix.m[3][c];
                s.to[i][c] = move->target.matrix.m[3][c];
            }
            s.fromVel[i][0] = move->startPlacement.vector.x;
            s.fromVel[i][1] = move->startPlacement.vector.y;
            s.fromVel[i][2] = move->startPlacement.vector.z;
        }
    }
    s.phase = m.HeightGraph.phase;
    s.velocity = m.HeightGraph.velocity;
    s.zone = m.ZoneState;
    for (int l = 0; l < 2; ++l)
    {
        const FormationRecord& r = g_RamballLanes[l];
        Lane& lane = s.lanes[l];
        lane = Lane{};
        for (int i = 0; i < g.EntityCount; ++i)
            if (r.Active && g.Actors[i] == r.Player)
                lane.ball = i;
        if (lane.ball < 0)
            continue;
        lane.sign = r.FormationFrame.m[0][0];
        // The roaming table's formotions, those flagged for the ball's team first.
        const NamedSlotTable& table = g_FormationDBs[0].Tables[15];
        const int count = std::clamp(table.Count, 0, kSlotNames);
        for (int pass = 0; pass < 2 && lane.candidateCount == 0; ++pass)
            for (int k = 0; k < count; ++k)
                if (const auto* f = static_cast<const FormotionRecord*>(table.Item[k]);
                    f && (pass == 1 || (f->Flags & (l == 0 ? 0x01u : 0x02u))))
                    lane.candidates[lane.candidateCount++] =
                        static_cast<int>(std::find(g_motionRecords.begin(), g_motionRecords.end(), f) -
                                         g_motionRecords.begin());
        const auto at = std::find(g_motionRecords.begin(), g_motionRecords.end(), r.Formotion);
        lane.motion = at == g_motionRecords.end() ? -1 : static_cast<int>(at - g_motionRecords.begin());
        lane.key = 0;
        for (const FormotionKeyLink* link = r.Formotion ? r.Formotion->Keys : nullptr;
             link && link->Key != r.Key; link = link->Next)
            ++lane.key;
        lane.frame = r.Frame;
        lane.keyStart = r.KeyStartFrame;
        lane.keyEnd = r.KeyEndFrame;
        lane.finished = r.Finished != 0 || !r.Key;
        for (int c = 0; c < 3; ++c)
        {
            lane.startPos[c] = r.StartPose.pose.m[3][c];
            lane.endPos[c] = r.EndPose.pose.m[3][c];
            lane.facing[c] = r.Player->current.matrix.m[2][c];
            for (int e = 0; e < kPathEntries; ++e)
            {
                lane.pathPos[e][c] = (&r.Path.Pos[e].x)[c];
                lane.pathVel[e][c] = (&r.Path.Vel[e].x)[c];
            }
        }
        lane.startVel[0] = r.StartPose.velocity.x;
        lane.startVel[1] = r.StartPose.velocity.y;
        lane.startVel[2] = r.StartPose.velocity.z;
        lane.endVel[0] = r.EndPose.velocity.x;
        lane.endVel[1] = r.EndPose.velocity.y;
        lane.endVel[2] = r.EndPose.velocity.z;
    }
    return s;
}

// The roaming formotions of the default database as plain tables.
bool CopyFormotions()
{
    const NamedSlotTable& table = g_FormationDBs[0].Tables[15];
    for (int k = 0; k < std::clamp(table.Count, 0, kSlotNames); ++k)
    {
        const auto* f = static_cast<const FormotionRecord*>(table.Item[k]);
        if (!f || std::find(g_motionRecords.begin(), g_motionRecords.end(), f) != g_motionRecords.end())
            continue;
        PlainMotion m{f->Frames, static_cast<int>(g_plainKeys.size()), 0};
        for (const FormotionKeyLink* link = f->Keys; link && link->Key; link = link->Next, ++m.count)
        {
            const FormotionKey& key = *link->Key;
            g_plainKeys.push_back(PlainKey{key.Fraction,
                                           {key.OffsetA, key.OffsetB, key.OffsetC},
                                           {key.ArrivalA, key.ArrivalB, key.ArrivalC},
                                           (key.KeyFlags & 1) != 0,
                                           {key.HeadingA, key.HeadingB, key.HeadingC}});
        }
        g_motionRecords.push_back(f);
        g_plainMotions.push_back(m);
    }
    return !g_plainMotions.empty();
}

// The plain loop flies the attacking balls on their roaming table with the lanes' own box and
// speed; the run keeps them roaming (their team neither holds nor chases the scoring ball).
bool LanesRoam()
{
    for (int l = 0; l < 2; ++l)
    {
        const FormationRecord& r = g_RamballLanes[l];
        if (!r.Active)
            continue;
        const CActorController* ball = r.Player ? r.Player->controller : nullptr;
        if (!ball || ball->stateWord != 13 || r.Focus || r.TimeScale != 1.0f || r.Speed != kLaneSpeed ||
            r.Path.LeadSpeed != kRoamLeadSpeed || r.Path.LookBack != 0 || r.Extent.x != kBox[0] ||
            r.Extent.y != kBox[1] || r.Extent.z != kBox[2] || r.ForwardExtent.x != 1.0f ||
            r.ForwardExtent.y != 1.0f || r.ForwardExtent.z != 1.0f)
        {
            std::fprintf(stderr,
                         "bench_match_tick: attacking ball %d is not on the roaming lane the plain loop "
                         "flies (state %d)\n",
                         l, ball ? ball->stateWord : -1);
            return false;
        }
    }
    return true;
}

GameClock g_clock;

// One game tick as kvt-match run runs it.
void FullTick()
{
    MatchToolTick(g_clock);
}

std::vector<double> g_tickNs;
std::uint64_t g_allocations = 0;
std::uint64_t g_ticksTimed = 0;

void BM_MatchTick(benchmark::State& state)
{
    host::Time& clock = host::RealTime();
    const double nsPerCount = 1e9 / static_cast<double>(clock.PerfFrequency());
    const std::uint64_t before = kvtbench::HeapAllocations();
    for (auto _ : state)
    {
        const std::uint64_t t0 = clock.PerfCounter();
        FullTick();
        const std::uint64_t t1 = clock.PerfCounter();
        g_tickNs.push_back(static_cast<double>(t1 - t0) * nsPerCount);
    }
    g_allocations += kvtbench::HeapAllocations() - before;
    g_ticksTimed += state.iterations();
}
BENCHMARK(BM_MatchTick)->Iterations(kTimedTicks);

void BM_SoaLoop(benchmark::State& state)
{
    Soa s = g_snapshot;
    Random_Seed(g_snapshotRandom);
    for (auto _ : state)
    {
        SoaTick(s);
        PoseRiders(s);
        benchmark::DoNotOptimize(s.pos);
        benchmark::DoNotOptimize(g_skeletons.world);
    }
}
BENCHMARK(BM_SoaLoop)->Iterations(kTimedTicks);

// The GAMEPLAY task as CGameplay::Update runs it, with the command, placement and model-drive
// passes timed on the host clock.
class TimedGameplayTask final : public GameTask
{
public:
    void Init(IMemory*) override {}
    void Shutdown() override {}
    void Subscribe() override {}
    void Unsubscribe() override {}
    void Update() override
    {
        CGameplay& g = CGameplay::Get();
        if (!g.Running)
            return;
        CMatchMode* phaseMode = g.UpdateRules();
        const std::uint64_t t0 = clock->PerfCounter();
        g.RunCommandPass();
        g.RunPlacementPass();
        g.RunModelPass();
        passCounts += clock->PerfCounter() - t0;
        g.FinishStep(phaseMode);
    }

    host::Time* clock = &host::RealTime();
    std::uint64_t passCounts = 0;
};

void BM_ActorPasses(benchmark::State& state)
{
    TimedGameplayTask timed;
    GameTask*& slot = GameUpdate::Get().slots[TASK_GAMEPLAY].task;
    GameTask* const task = slot;
    slot = &timed;
    const double secondsPerCount = 1.0 / static_cast<double>(timed.clock->PerfFrequency());
    for (auto _ : state)
    {
        const std::uint64_t before = timed.passCounts;
        FullTick();
        state.SetIterationTime(static_cast<double>(timed.passCounts - before) * secondsPerCount);
    }
    slot = task;
}
BENCHMARK(BM_ActorPasses)->Iterations(kTimedTicks)->UseManualTime();

// The peer's share of the same: the arrays' actor share, without the mode's share, the step's
// end or the skeletons.
void BM_SoaActor(benchmark::State& state)
{
    Soa s = g_snapshot;
    Random_Seed(g_snapshotRandom);
    host::Time& clock = host::RealTime();
    const double secondsPerCount = 1.0 / static_cast<double>(clock.PerfFrequency());
    for (auto _ : state)
    {
        // The mode's share and the step's end run outside the actor passes, so outside the time.
        BallMoves balls;
        SoaModeShare(s, balls);
        const std::uint64_t t0 = clock.PerfCounter();
        SoaActors(s, balls);
        benchmark::DoNotOptimize(s.pos);
        state.SetIterationTime(static_cast<double>(clock.PerfCounter() - t0) * secondsPerCount);
        SoaFinish(s);
    }
}
BENCHMARK(BM_SoaActor)->Iterations(kTimedTicks)->UseManualTime();

// The mode's touch checks and update alone, in the running match.
std::vector<double> g_modeNs;

void BM_ModeUpdate(benchmark::State& state)
{
    host::Time& clock = host::RealTime();
    const double nsPerCount = 1e9 / static_cast<double>(clock.PerfFrequency());
    CMatchMode& mode = CNormalMatch::Get();
    for (auto _ : state)
    {
        const std::uint64_t t0 = clock.PerfCounter();
        mode.TouchChecks();
        mode.Update();
        g_modeNs.push_back(static_cast<double>(clock.PerfCounter() - t0) * nsPerCount);
    }
}
BENCHMARK(BM_ModeUpdate)->Iterations(kTimedTicks);

// Set once the match tool's start-up has run, so every exit shuts down what it brought up.
bool g_startedUp = false;

bool Prepare(std::string& folder)
{
    if (!kvtbench::StartMatchTool("bench_match_tick", folder, g_startedUp))
        return false;
    Random_Seed(1);
    MatchStartEvent start;
    start.mode = 0;
    Router::Raise(start);
    KickOffChoice kickOff;
    kickOff.kind = KickOffChoice::kKeeper;
    PlayKickOff(kickOff);
    CGameplay& g = CGameplay::Get();
    if (g.EntityCount != kEntities)
    {
        std::fprintf(stderr, "bench_match_tick: the match has %d entities\n", g.EntityCount);
        return false;
    }
    for (int i = 0; i < 200; ++i)
        FullTick();
    int bound = 0;
    for (int i = 0; i < g.EntityCount; ++i)
        bound += g.Actors[i]->GetAnimModel() && g.Actors[i]->GetAnimModel()->IsBound();
    if (bound != 15)
    {
        std::fprintf(stderr, "bench_match_tick: %d bodies are bound, not 15\n", bound);
        return false;
    }
    for (int i = 0; i < 6; ++i)
        g_items.lines[i] = *static_cast<const CollisionLine*>(Collision_FixedItem(i));
    // The skeleton of the first rider's body, as plain tables.
    AnimationModelControl* body = g.Actors[4]->GetAnimModel()->control;
    if (!body || body->GetNodeCount() != kRiderNodes)
    {
        std::fprintf(stderr, "bench_match_tick: the keeper's body has no %d nodes\n", kRiderNodes);
        return false;
    }
    for (int n = 0; n < kRiderNodes; ++n)
    {
        const AnimationNode* node = body->nodes[n];
        g_skeletons.parent[n] = 0;
        for (int q = 0; q < n; ++q)
            if (node->parent == body->nodes[q])
                g_skeletons.parent[n] = q;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                g_skeletons.local[n](r, c) = node->local.m[r][c];
    }
    g_items.ellipse = *static_cast<const CollisionEllipse*>(Collision_FixedItem(6));

    // The riders' idle fidgets and waving draw from the match's generator, which the plain loop
    // replays draw for draw: they are switched off; the rest of each rider's control runs.
    for (int i = 0; i < g.EntityCount; ++i)
        if (AnimationModel* m = g.Actors[i]->GetAnimModel(); m && m->IsMatchFlyer())
            static_cast<MatchFlyerModel*>(m)->flyer.flags |= SFlyerAnimControl::kFlagNoIdle;
    if (!CopyFormotions())
    {
        std::fprintf(stderr, "bench_match_tick: the default database has no roaming formotions\n");
        return false;
    }
    if (!LanesRoam())
        return false;
    // Both loops from one snapshot must end in the same places.
    g_snapshot = Snapshot();
    g_snapshotRandom = Random_State();
    for (int i = 0; i < kCheckTicks; ++i)
        FullTick();
    const std::uint32_t matchRandom = Random_State();
    Soa check = g_snapshot;
    Random_Seed(g_snapshotRandom);
    for (int i = 0; i < kCheckTicks; ++i)
        SoaTick(check);
    const auto* lobbet = static_cast<const CLobbetController*>(CNormalMatch::Get().Lobbet);
    for (int i = 0; i < g.EntityCount; ++i)
        for (int c = 0; c < 3; ++c)
            if (!(lobbet && lobbet->holder && g.Controllers[i] == lobbet) &&
                check.pos[i][c] != g.Actors[i]->current.matrix.m[3][c])
            {
                std::fprintf(stderr, "bench_match_tick: entity %d differs: %g against %g\n", i,
                             static_cast<double>(check.pos[i][c]),
                             static_cast<double>(g.Actors[i]->current.matrix.m[3][c]));
                return false;
            }
    // The peer starts its timed run where the match starts its own.
    g_snapshot = Snapshot();
    g_snapshotRandom = matchRandom;
    Random_Seed(matchRandom);
    g_tickNs.reserve(kTimedTicks * 4);
    g_modeNs.reserve(kTimedTicks * 4);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder;
    const bool ready = Prepare(folder);
    int status = ready ? 0 : 1;
    if (!ready)
        std::fprintf(stderr, "bench_match_tick: set-up failed; nothing timed\n");
    if (ready)
    {
        benchmark::Initialize(&argc, argv);
        kvtbench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        std::sort(g_tickNs.begin(), g_tickNs.end());
        const double p99 = g_tickNs.empty() ? 0.0 : g_tickNs[(g_tickNs.size() * 99) / 100];
        double mean = 0.0;
        for (double ns : g_tickNs)
            mean += ns;
        mean = g_tickNs.empty() ? 0.0 : mean / static_cast<double>(g_tickNs.size());
        const double perTick =
            g_ticksTimed ? static_cast<double>(g_allocations) / static_cast<double>(g_ticksTimed) : 0.0;
        const double ours = reporter.cpu["BM_MatchTick/iterations:10000"];
        const double peer = reporter.cpu["BM_SoaLoop/iterations:10000"];
        std::printf("tick_mean_ns=%.0f\n", mean);
        std::sort(g_modeNs.begin(), g_modeNs.end());
        double modeMean = 0.0;
        for (double ns : g_modeNs)
            modeMean += ns;
        modeMean = g_modeNs.empty() ? 0.0 : modeMean / static_cast<double>(g_modeNs.size());
        const double modeP99 = g_modeNs.empty() ? 0.0 : g_modeNs[(g_modeNs.size() * 99) / 100];
        std::printf("mode_update_mean_ns=%.0f mode_update_p99_ns=%.0f\n", modeMean, modeP99);
        kvtbench::PrintRatio("allocations per tick", perTick, 0);
        kvtbench::PrintRatio("tick p99 in ns", p99, 500000);
        kvtbench::PrintRatio("match_tick/soa_loop", peer > 0 ? ours / peer : 0.0, 6);
        const double passes = reporter.real["BM_ActorPasses/iterations:10000/manual_time"];
        const double soaActor = reporter.real["BM_SoaActor/iterations:10000/manual_time"];
        kvtbench::PrintRatio("actor_passes/soa_actor", soaActor > 0 ? passes / soaActor : 0.0, 10);
        if (perTick > 0)
            status = 1;
    }
    if (g_startedUp)
    {
        Router::Raise(MatchEndEvent{});
        if (ready)
            MatchToolShutDown();
        else
            MatchToolQuietShutDown();
    }
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ec);
    return status;
}
