// The two teams' tick of the normal match (both human, the ball given to team 0's current player
// as kvt-match run --kickoff give:0 gives it), loaded through kvt-match's start-up path from a
// freshly written default data set. Team 0's stick turns through a full circle every 96 ticks;
// team 1's rests, so its chaser flies at the scoring ball on the rope. BM_TeamTick times the two
// teams' updates inside each full game tick on the host clock (from the mode's attacking-team
// notice to the second team's carrier notice), the rest of the tick untimed. The peer is a
// plain loop over arrays of the 14 riders doing the same work per tick with no queues, virtual
// calls, state objects or events: per team the motion-history push, the holder scan and the
// input build, the current player's steering written straight onto its placement, and the
// action-block bytes. Both run 240 ticks from one snapshot and must leave the two current players
// within 1e-2 of each other before anything is timed. After the table: the p99 against the
// budget, the allocations per tick (a failure above 0) and the ratio.
#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Common/Matrix44.h"
#include "Common/Random.h"
#include "Common/Transform.h"
#include "DataSet.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameSystem/GameUpdate.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/HeightGraph.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/Team.h"
#include "Host/Time.h"
#include "MatchTool.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"
#include "ModeOptions.h"
#include "Platform/GameInput.h"
#include "TeamOptions.h"
#include "support/MatchTickSupport.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kTimedTicks = 10000;
constexpr int kWarmTicks = 100;
constexpr int kCheckTicks = 240;
constexpr int kRiders = 14;
constexpr int kStickPeriod = 96;
constexpr float kTick = 1.0f / 24.0f;
constexpr float kPi = 3.14159265f;
constexpr std::uint32_t kHumanPlayersField = 0x74FD59E6;

// Team 0's stick at a tick: a full turn every 96 ticks, from full left.
void StickAt(int tick, float& a0, float& a1)
{
    const float angle =
        2.0f * kPi * static_cast<float>(tick % kStickPeriod) / static_cast<float>(kStickPeriod);
    a0 = std::sin(angle);
    a1 = -std::cos(angle);
}

// The two teams' riders and their per-team state as plain arrays.
struct Soa
{
    // Riders 0..6 are team 0's players in slot order, 7..13 team 1's.
    float pos[kRiders][3];
    float vel[kRiders][3];
    float prevVel[kRiders][3];
    float axes[kRiders][3][3];
    float roll[kRiders];
    float rollRate[kRiders];
    std::uint8_t holdsBall[kRiders];
    std::uint8_t keeper[kRiders];
    // Per team.
    int current[2];
    float history[2][24][16];
    int newest[2];
    float cameraForward[2][3];
    std::uint8_t buttons[2][20];
    float move[2][3], aim[2][3], stick[2][3];
    int holdTicks[2];
    int actionDelay[2];
    int actionLock[2];
    int actionLockTicks[2];
    float ropeLength[2];
    float contest[2];
    std::uint8_t block[2][5];
    std::uint8_t shown[2][4];
    float kicks[5];
    int kickIndex = 0;
};

Soa g_snapshot;
// The rest of each recorded match tick as the teams saw it: the height graph's phase and the
// scoring ball's position, which rides its holder's posed hand.
std::vector<float> g_phases;
std::vector<std::array<float, 3>> g_balls;

int RiderOf(const CTeam& team, const CPlayerController* p)
{
    for (int i = 0; i < CTeam::kMaxPlayers; ++i)
        if (team.players[i] == p)
            return (team.index == 1 ? 7 : 0) + i;
    return -1;
}

void ReadPlacement(Soa& s, int r, const Transform& t)
{
    for (int c = 0; c < 3; ++c)
    {
        s.pos[r][c] = t.matrix.m[3][c];
        for (int a = 0; a < 3; ++a)
            s.axes[r][a][c] = t.matrix.m[a][c];
    }
    s.vel[r][0] = t.vector.x;
    s.vel[r][1] = t.vector.y;
    s.vel[r][2] = t.vector.z;
}

Transform PlacementOf(const Soa& s, int r)
{
    Transform t;
    Matrix44_SetIdentity(t.matrix);
    for (int c = 0; c < 3; ++c)
    {
        t.matrix.m[3][c] = s.pos[r][c];
        for (int a = 0; a < 3; ++a)
            t.matrix.m[a][c] = s.axes[r][a][c];
    }
    t.vector = Vec4{s.vel[r][0], s.vel[r][1], s.vel[r][2], 0.0f};
    return t;
}

Soa Snapshot()
{
    Soa s{};
    CNormalMatch& m = CNormalMatch::Get();
    for (int t = 0; t < 2; ++t)
    {
        const CMatchTeam& team = m.Teams[t];
        for (int i = 0; i < CTeam::kMaxPlayers; ++i)
        {
            const int r = t * 7 + i;
            const CPlayerController* p = team.players[i];
            ReadPlacement(s, r, p->placement);
            if (p->actor)
                for (int c = 0; c < 3; ++c)
                    s.prevVel[r][c] = s.vel[r][c] - (&p->actor->acceleration.x)[c] * 24.0f;
            s.roll[r] = p->roll;
            s.rollRate[r] = p->rollRate;
            s.holdsBall[r] = p->heldBall == m.GetLobbet() ? 1 : 0;
            s.keeper[r] = p->GetType() == kActorKeeper ? 1 : 0;
        }
        s.current[t] = RiderOf(team, team.currentPlayer);
        s.newest[t] = team.motionHistoryB.newest;
        s.cameraForward[t][0] = team.cameraForward.x;
        s.cameraForward[t][1] = team.cameraForward.y;
        s.cameraForward[t][2] = team.cameraForward.z;
        s.holdTicks[t] = team.button2HeldTicks;
        s.actionDelay[t] = team.actionDelay;
        s.actionLock[t] = team.actionLock;
        s.actionLockTicks[t] = team.actionLockTicks;
        s.ropeLength[t] = team.ropeLength;
        s.contest[t] = team.contestMark;
    }
    for (int k = 0; k < 5; ++k)
        s.kicks[k] = m.HeightGraph.kickRecords[k];
    s.kickIndex = m.HeightGraph.kickRecordIndex;
    return s;
}

// The flight height of the pitch queries with the graph at the phase.
float GraphOffset(const CGameplay& g, const Vec4& p, float phase)
{
    Vec4 q = p;
    q.y = g.GetHeightMapHeight(p);
    const float bottom = g.ClampHeightNearPitchEnds(q);
    q.y += HeightGraphMaxHeight;
    const float top = g.ClampHeightNearPitchEnds(q);
    const float x = phase * 256.0f;
    int i = x >= 0.0f && x < 256.0f ? static_cast<int>(x) : 0;
    const float f = x >= 0.0f && x < 256.0f ? x - static_cast<float>(i) : 0.0f;
    i %= kHeightGraphSamples;
    const float* graph = g_HeightGraph.samples;
    const float v = (1.0f - f) * graph[i] + f * graph[(i + 1) % kHeightGraphSamples];
    return (v + 1.0f) * 0.5f * (top - bottom);
}

float Length3(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The current player's flight for one tick, steps 1-4, 6, 8, 11 and 13-16 of the steering,
// written onto its placement; target < 0 flies without one.
void Steer(Soa& s, int t, int r, const float* targetPos, float targetHeight, float heightFactor)
{
    if (s.actionLockTicks[t] != 0)
        --s.actionLockTicks[t];
    --s.actionDelay[t];
    const Tweaks::HandlingValues& h = Tweaks::Handling;
    const float* m = s.move[t];
    float c[3] = {m[0], m[1], m[2]};
    float cl = Length3(c);
    if (cl > 1.0f)
        for (float& x : c)
            x /= cl;
    const float mag = Length3(c);
    float dir[3] = {c[0], c[1], c[2]};
    if (mag > 0.1f)
        for (float& x : dir)
            x /= mag;
    float accel = h.Acceleration;
    const float damp = 1.0f - h.Acceleration / h.MaxSpeed;
    float* pos = s.pos[r];
    const float b[3] = {s.vel[r][0], s.vel[r][1], s.vel[r][2]};

    // 11. The rope.
    float start[3] = {pos[0], pos[1], pos[2]};
    float fwd[3] = {s.axes[r][2][0], s.axes[r][2][1], s.axes[r][2][2]};
    if (targetPos)
    {
        const float d[3] = {targetPos[0] - pos[0], targetPos[1] - pos[1], targetPos[2] - pos[2]};
        const float length = Length3(d);
        s.ropeLength[t] = Tweaks::Rope.Length;
        if (length > s.ropeLength[t] && !(length < 1.5f && s.actionLockTicks[t] == 0))
        {
            const float pull =
                std::min((length - s.ropeLength[t]) * Tweaks::Rope.ForceScale, Tweaks::Rope.ForceMax);
            const float held = std::max(length - pull, s.ropeLength[t]);
            for (int k = 0; k < 3; ++k)
                start[k] = targetPos[k] - d[k] / length * held;
            float toward[3] = {start[0] - pos[0], start[1] - pos[1], start[2] - pos[2]};
            const float tl = Length3(toward);
            float hd[3];
            for (int k = 0; k < 3; ++k)
                hd[k] = (tl > 0.0f ? toward[k] / tl : 0.0f) + fwd[k];
            const float hl = Length3(hd);
            Transform frame = PlacementOf(s, r);
            Transform_SetHeading(frame, Vec4{hd[0] / hl, hd[1] / hl, hd[2] / hl, 0.0f});
            for (int k = 0; k < 3; ++k)
                fwd[k] = frame.matrix.m[2][k];
        }
        if (length > 3.0f)
            s.contest[t] = 0.0f;
        // 13. Stronger toward the target.
        if (!s.holdsBall[r])
        {
            const float g = (d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2]) / length;
            accel *= 1.0f + 0.6f * g;
        }
    }
    else
    {
        s.ropeLength[t] = Tweaks::Rope.Length;
        s.contest[t] = 1.0f;
    }
    if (s.actionLockTicks[t] != 0)
        accel = std::max(0.0f, accel * (1.0f - 0.2f * static_cast<float>(s.actionLockTicks[t])));
    float sv[3];
    for (int k = 0; k < 3; ++k)
        sv[k] = (b[k] + m[k] * accel) * damp;

    // 15. Velocity, heading, height and bank.
    float v[3] = {sv[0], sv[1], sv[2]};
    const float vl = Length3(v);
    if (vl > 50.0f)
    {
        v[0] = v[0] / vl * 50.0f;
        v[2] = v[2] / vl * 50.0f;
    }
    float velocity[3] = {v[0], sv[1], v[2]};
    const float newPos[3] = {start[0] + v[0] * kTick, start[1] + sv[1] * kTick, start[2] + v[2] * kTick};
    const float k = std::min(1.0f, accel);
    float hv[3];
    for (int i = 0; i < 3; ++i)
        hv[i] = fwd[i] + c[i] * h.BlendHeadingJoy * k;
    const float flat = std::sqrt(sv[0] * sv[0] + sv[2] * sv[2]);
    if (flat > 1.0f)
    {
        hv[0] += sv[0] / flat * h.BlendHeadingVel;
        hv[2] += sv[2] / flat * h.BlendHeadingVel;
    }
    float hl = Length3(hv);
    for (float& x : hv)
        x /= hl;
    float pitch;
    if (mag > 0.66f)
    {
        float motion[3] = {newPos[0] - start[0], newPos[1] - start[1], newPos[2] - start[2]};
        const float ml = Length3(motion);
        if (ml > 1.0f)
            for (float& x : motion)
                x /= ml;
        pitch = (0.66f * motion[1] + hv[1]) * 0.9f;
    }
    else
    {
        pitch = 0.9f * hv[1];
    }
    hv[1] = (pitch - fwd[1]) * 0.33f + fwd[1];
    hl = Length3(hv);
    for (float& x : hv)
        x /= hl;
    Transform placed = PlacementOf(s, r);
    for (int i = 0; i < 3; ++i)
        placed.matrix.m[2][i] = fwd[i];
    if (hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2] > 0.1f)
        Transform_SetDirection(placed, Vec4{hv[0], hv[1], hv[2], 0.0f});
    if (heightFactor > 0.0f)
        velocity[1] = std::min((targetHeight - newPos[1]) * heightFactor * 24.0f,
                               std::sqrt(velocity[0] * velocity[0] + velocity[2] * velocity[2]));
    Matrix44& pm = placed.matrix;
    const float turn = pm.m[2][0] * fwd[2] - pm.m[2][2] * fwd[0];
    const float rate = s.rollRate[r] + h.RollDampFactorAccel * turn;
    const float limit = 60.0f * kPi / 180.0f;
    const float angle = std::clamp(s.roll[r] + rate, -limit, limit);
    s.rollRate[r] = rate * h.RollDampFactorVel;
    s.roll[r] = angle * h.RollDampFactorDispl;
    Matrix44 axes;
    Matrix44_SetIdentity(axes);
    for (int a = 0; a < 3; ++a)
        for (int col = 0; col < 3; ++col)
            axes.m[a][col] = pm.m[a][col];
    Matrix44 bank;
    Matrix44_SetRotationZ(bank, -s.roll[r]);
    Matrix44 banked;
    Matrix44_Multiply(bank, axes, banked);
    // 16. Onto the placement.
    for (int a = 0; a < 3; ++a)
        for (int col = 0; col < 3; ++col)
            s.axes[r][a][col] = banked.m[a][col];
    for (int i = 0; i < 3; ++i)
    {
        pos[i] = newPos[i];
        s.prevVel[r][i] = s.vel[r][i];
        s.vel[r][i] = velocity[i];
    }
}

// One tick of both teams, team 0 (the holder's) first.
void SoaTick(Soa& s, int tick, float phase, const float* ball)
{
    const CGameplay& g = CGameplay::Get();
    float a0 = 0.0f, a1 = 0.0f;
    StickAt(tick, a0, a1);
    // The holder's height before its move: the chaser's target height.
    const float holderHeight = s.pos[s.current[0]][1];
    for (int t = 0; t < 2; ++t)
    {
        // The opponent's current player into the history; the move lock.
        const int o = s.current[1 - t];
        float* e = s.history[t][s.newest[t] = (s.newest[t] + 1) % 24];
        std::memcpy(e, s.pos[o], sizeof s.pos[o]);
        std::memcpy(e + 3, s.vel[o], sizeof s.vel[o]);
        std::memcpy(e + 6, s.axes[o], sizeof s.axes[o]);
        s.actionLock[t] = std::max(0, s.actionLock[t] - 1);
        // The holder is current.
        for (int i = 0; i < 7; ++i)
            if (s.holdsBall[t * 7 + i])
                s.current[t] = t * 7 + i;
        // The input: the stick turned by the camera, the button bytes and the hold counter.
        const float x = t == 0 ? a0 : 0.0f, y = t == 0 ? a1 : 0.0f;
        float f[3] = {s.cameraForward[t][0], 0.0f, s.cameraForward[t][2]};
        const float fl = std::sqrt(f[0] * f[0] + f[2] * f[2]);
        if (fl > 0.0f)
        {
            f[0] /= fl;
            f[2] /= fl;
        }
        s.move[t][0] = y * f[2] - x * f[0];
        s.move[t][1] = 0.0f;
        s.move[t][2] = -y * f[0] - x * f[2];
        s.aim[t][0] = s.aim[t][1] = s.aim[t][2] = 0.0f;
        s.stick[t][0] = y;
        s.stick[t][1] = 0.0f;
        s.stick[t][2] = -x;
        std::memset(s.buttons[t], 0, sizeof s.buttons[t]);
        s.holdTicks[t] = s.holdTicks[t] > 0 ? -s.holdTicks[t] : 0;
        // The action blocks.
        const int r = s.current[t];
        std::memset(s.block[t], 0, sizeof s.block[t]);
        if (s.keeper[r])
            std::memset(s.block[t], 1, sizeof s.block[t]);
        const float gx = s.pos[r][0] - (t == 0 ? -1.0f : 1.0f) * PitchScale * Tweaks::Pitch.GoalOffset;
        const float gr = Tweaks::Pitch.GoalRadius * PitchScale;
        if (gx * gx + s.pos[r][2] * s.pos[r][2] >= gr * gr)
            s.block[t][3] = 1;
        if (s.actionDelay[t] >= 0 || s.keeper[s.current[1 - t]])
            s.block[t][1] = 1;
        s.shown[t][0] = s.block[t][0];
        s.shown[t][1] = t == 0 ? 1 : s.block[t][1];
        s.shown[t][2] = t == 0 ? s.block[t][3] : s.block[t][2];
        s.shown[t][3] = t == 0 ? s.block[t][4] : 1;

        // The steering: team 0 carries at its flight height, team 1 chases the ball's holder.
        const Vec4 p{s.pos[r][0], s.pos[r][1], s.pos[r][2], 1.0f};
        if (t == 0)
        {
            // The turn's kick record: the previous speed, signed by the side turned to.
            const float dx = s.vel[r][0] - s.prevVel[r][0], dz = s.vel[r][2] - s.prevVel[r][2];
            const float vx = s.vel[r][0], vz = s.vel[r][2];
            float turn = 0.0f;
            if (dx * dx + dz * dz >= 0.1f && vx * vx + vz * vz >= 0.1f)
            {
                const float px = s.prevVel[r][0], pz = s.prevVel[r][2];
                const float length = std::sqrt(px * px + pz * pz);
                turn = dz * vx - dx * vz > 0.0f ? length : -length;
            }
            s.kicks[s.kickIndex] = Tweaks::HeightGraph.ScaleJoyKick * turn;
            s.kickIndex = (s.kickIndex + 1) % 5;
            Vec4 q = p;
            q.y = g.GetHeightMapHeight(p);
            const float height = g.ClampHeightNearPitchEnds(q) + GraphOffset(g, p, phase);
            Steer(s, t, r, nullptr, height, 0.2f);
        }
        else
        {
            const float d[3] = {ball[0] - p.x, ball[1] - p.y, ball[2] - p.z};
            const float dl = Length3(d);
            const float targetHeight = holderHeight;
            float factor = 1.0f;
            if (dl > 1.0f)
            {
                const float a = dl - 1.0f, bb = std::fabs(6.0f * (targetHeight - p.y));
                factor = a < bb ? (bb - a) / bb : 0.0f;
            }
            Steer(s, t, r, ball, targetHeight, factor);
        }
    }
}

// Times the two teams' updates inside a tick and keeps the height graph's phase they saw.
struct TeamSpan
{
    // The mode raises the notice before the teams' updates; a carrier's control states raise it
    // again inside them, which the running span leaves alone.
    void OnAttacking(AttackingTeamEvent*)
    {
        if (running)
            return;
        running = true;
        cues = 0;
        if (recordPhases)
        {
            const CNormalMatch& m = CNormalMatch::Get();
            g_phases.push_back(m.HeightGraph.phase);
            const Matrix44& b = m.Lobbet->placement.matrix;
            g_balls.push_back({b.m[3][0], b.m[3][1], b.m[3][2]});
        }
        allocationsAtStart = kvtbench::HeapAllocations();
        start = clock->PerfCounter();
    }
    void OnCue(TeamCueEvent*)
    {
        if (running && ++cues == 2)
        {
            counts += clock->PerfCounter() - start;
            allocations += kvtbench::HeapAllocations() - allocationsAtStart;
            running = false;
        }
    }

    host::Time* clock = &host::RealTime();
    std::uint64_t start = 0;
    std::uint64_t counts = 0;
    std::uint64_t allocationsAtStart = 0;
    std::uint64_t allocations = 0; // inside the spans
    int cues = 0;
    bool running = false;
    bool recordPhases = false;
};

TeamSpan g_span;
GameClock g_clock;
int g_tick = 0;

// One game tick as kvt-match run runs it, team 0's stick set for it.
void FullTick()
{
    ++g_tick;
    PlayerControls& pad = GameInput::Get().players[0];
    StickAt(g_tick, pad.axes[0], pad.axes[1]);
    MatchToolTick(g_clock);
}

std::vector<double> g_tickNs;
std::uint64_t g_allocations = 0;
std::uint64_t g_ticksTimed = 0;
int g_snapshotTick = 0;

void BM_TeamTick(benchmark::State& state)
{
    const double nsPerCount = 1e9 / static_cast<double>(g_span.clock->PerfFrequency());
    const std::uint64_t before = g_span.allocations;
    for (auto _ : state)
    {
        const std::uint64_t counts = g_span.counts;
        FullTick();
        const double ns = static_cast<double>(g_span.counts - counts) * nsPerCount;
        g_tickNs.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    g_allocations += g_span.allocations - before;
    g_ticksTimed += state.iterations();
}
BENCHMARK(BM_TeamTick)->Iterations(kTimedTicks)->UseManualTime();

void BM_SoaLoop(benchmark::State& state)
{
    Soa s = g_snapshot;
    int tick = g_snapshotTick;
    std::size_t phase = 0;
    for (auto _ : state)
    {
        SoaTick(s, ++tick, g_phases[phase], g_balls[phase].data());
        phase = (phase + 1) % g_phases.size();
        benchmark::DoNotOptimize(s.pos);
        benchmark::DoNotOptimize(s.shown);
    }
}
BENCHMARK(BM_SoaLoop)->Iterations(kTimedTicks);

bool Prepare(std::string& folder)
{
    bool startedUp = false;
    if (!kvtbench::StartMatchTool("bench_team_tick", folder, startedUp))
        return false;
    std::string error;
    StoreField humans;
    humans.id = kHumanPlayersField;
    humans.type = 2;
    humans.values = {2};
    if (!OpenStore({humans}, &error))
    {
        std::fprintf(stderr, "bench_team_tick: %s\n", error.c_str());
        return false;
    }
    GameInput::Get().Reset();
    Random_Seed(1);
    MatchStartEvent start;
    start.mode = 0;
    Router::Raise(start);
    // Player camera 0's fixed view over the pitch, as kvt-match run gives it.
    CutSceneCameraEvent setup;
    setup.position = Vec4{0.0f, 10.0f, -60.0f, 0.0f};
    setup.look = Vec4{0.0f, -0.15f, 1.0f, 0.0f};
    setup.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    Router::Raise(setup);
    CameraOverrideEvent fixedView;
    fixedView.value = 2;
    fixedView.on = 0;
    Router::Raise(fixedView);
    KickOffChoice kickOff;
    kickOff.kind = KickOffChoice::kGive;
    kickOff.team = 0;
    PlayKickOff(kickOff);
    CNormalMatch& m = CNormalMatch::Get();
    if (m.Teams[0].aiControlled || m.Teams[1].aiControlled)
    {
        std::fprintf(stderr, "bench_team_tick: both teams are not human\n");
        return false;
    }
    Router::Subscribe<AttackingTeamEvent>(&g_span, &TeamSpan::OnAttacking);
    Router::Subscribe<TeamCueEvent>(&g_span, &TeamSpan::OnCue);
    for (int i = 0; i < kWarmTicks; ++i)
        FullTick();

    // Both loops from one snapshot must leave the current players in the same places.
    g_snapshot = Snapshot();
    g_snapshotTick = g_tick;
    g_span.recordPhases = true;
    Soa check = g_snapshot;
    for (int i = 0; i < kCheckTicks; ++i)
    {
        FullTick();
        SoaTick(check, g_snapshotTick + 1 + i, g_phases[static_cast<std::size_t>(i)],
                g_balls[static_cast<std::size_t>(i)].data());
    }
    g_span.recordPhases = false;
    for (int t = 0; t < 2; ++t)
    {
        const CPlayerController* p = m.Teams[t].currentPlayer;
        const int r = check.current[t];
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(check.pos[r][c] - p->placement.matrix.m[3][c]) <= 1e-2f))
            {
                std::fprintf(stderr,
                             "bench_team_tick: team %d's current player differs in %c: %g against %g\n", t,
                             "xyz"[c], static_cast<double>(check.pos[r][c]),
                             static_cast<double>(p->placement.matrix.m[3][c]));
                return false;
            }
    }
    // The peer's timed run starts where the match's does.
    g_snapshot = Snapshot();
    g_snapshotTick = g_tick;
    g_tickNs.reserve(kTimedTicks * 4);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder;
    const bool ready = Prepare(folder);
    int status = ready ? 0 : 1;
    if (ready)
    {
        benchmark::Initialize(&argc, argv);
        kvtbench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        std::vector<double> sorted = g_tickNs;
        std::sort(sorted.begin(), sorted.end());
        const double p99 = sorted.empty() ? 0.0 : sorted[(sorted.size() * 99) / 100];
        double mean = 0.0;
        for (double ns : sorted)
            mean += ns;
        mean = sorted.empty() ? 0.0 : mean / static_cast<double>(sorted.size());
        const double perTick =
            g_ticksTimed ? static_cast<double>(g_allocations) / static_cast<double>(g_ticksTimed) : 0.0;
        const double ours = reporter.real["BM_TeamTick/iterations:10000/manual_time"];
        const double peer = reporter.cpu["BM_SoaLoop/iterations:10000"];
        std::printf("team_tick_mean_ns=%.0f\n", mean);
        std::printf("team_tick_p99_ns=%.0f budget_ns=20000\n", p99);
        std::printf("ratio team_tick/soa_loop=%.4g\n", peer > 0 ? ours / peer : 0.0);
        kvtbench::PrintRatio("allocations per tick", perTick, 0);
        kvtbench::PrintRatio("team tick p99 in ns", p99, 20000);
        kvtbench::PrintRatio("team_tick/soa_loop", peer > 0 ? ours / peer : 0.0, 10);
        if (perTick > 0)
            status = 1;
        Router::UnsubscribeObjectFromAll(&g_span);
        Router::Raise(MatchEndEvent{});
        CloseStore();
        MatchToolShutDown();
    }
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ec);
    return status;
}
