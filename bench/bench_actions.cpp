// One match tick in which a rider acts: the normal match (24 entities, seed 1, both teams human)
// started through kvt-match's start-up path from a freshly written default data set, warmed up
// for 100 ticks, then per tick one action is planned (in turn a pass, a shot, an intercept, a
// loop, a barrel roll, a barge and a Ramball block, each on riders placed where its plan fits)
// and the tick carries out every plan in flight, as kvt-match run runs it. The peer is the same
// tick without the actions. After the table: the per-tick p99 against the match's 0.5 ms share,
// the allocations per tick of the actions' plans (a failure above 0) and of the whole tick, and
// the ratio of the two ticks, and the share of the planning alone in the action tick.
#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "DataSet.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameSystem/GameUpdate.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/Behaviours/SpecialMoves.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/RiderActions.h"
#include "Host/Time.h"
#include "MatchTool.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"
#include "TeamOptions.h"
#include "support/MatchTickSupport.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kTimedTicks = 10000;
constexpr int kWarmUpTicks = 100;
constexpr int kEntities = 24;
constexpr int kActions = 7;

GameClock g_clock;

// One game tick as kvt-match run runs it.
void FullTick()
{
    MatchToolTick(g_clock);
}

CPlayerController* Rider(int slot)
{
    CActor* actor = CGameplay::Get().Records[slot].actor;
    return actor && actor->controller && actor->controller->IsPlayer()
               ? static_cast<CPlayerController*>(actor->controller)
               : nullptr;
}

CActorController* Ball(int slot)
{
    CActor* actor = CGameplay::Get().Records[slot].actor;
    return actor ? actor->controller : nullptr;
}

// Places the entity for its plan with its queues emptied (the roll adds to what is queued).
void Place(CActorController* c, float x, float y, float z, float vx = 0.0f)
{
    CEntityRecord::ClearQueues(c->actor->record);
    Transform t = c->actor->current;
    Transform_SetPosition(t, Vec4{x, y, z, 1.0f});
    Transform_SetHeading(t, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    t.vector = Vec4{vx, 0.0f, 0.0f, 0.0f};
    c->actor->SetTransform(t);
    c->SyncTransformFromActor();
}

// Plans the action of its turn at the start of a tick, before the tick's update.
void PlanAction(int turn)
{
    const std::int32_t now = MatchClock::Now();
    CActorController* lobbet = Ball(0);
    CPlayerController* chaser = Rider(5);
    CPlayerController* mate = Rider(6);
    CPlayerController* opponent = Rider(16);
    switch (turn)
    {
        case 0:
            Place(chaser, 0.0f, 20.0f, 0.0f);
            Place(mate, 10.0f, 20.0f, 10.0f);
            QueuePass(lobbet, now, chaser, mate, nullptr, Vec4{12.0f, 22.0f, 8.0f, 1.0f}, 0, now + 12);
            break;
        case 1:
        {
            Place(mate, 70.0f, 24.0f, 0.0f);
            const HoopEntry& h = CNormalMatch::Get().Hoops[1];
            QueueShot(mate, lobbet, Vec4{h.x, h.y, h.z, 1.0f}, 1, 0, now, now + 12, 1, 1);
            break;
        }
        case 2:
            Place(opponent, 10.0f, 20.0f, 0.0f);
            Place(chaser, 0.0f, 20.0f, 0.0f);
            QueueInterceptSequence(CGameplay::Get().Records, lobbet, opponent, chaser,
                                   Vec4{5.0f, 20.0f, 5.0f, 1.0f}, nullptr, nullptr, now, now + 9);
            break;
        case 3:
            Place(Rider(7), -20.0f, 20.0f, 10.0f, 5.0f);
            QueueLoop(Rider(7), 0, now, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
            break;
        case 4:
            Place(Rider(17), 20.0f, 20.0f, -10.0f, 8.0f);
            QueueBarrelRoll(Rider(17), now, 1);
            break;
        case 5:
        {
            CPlayerController* victim = Rider(15);
            Place(opponent, -30.0f, 20.0f, 0.0f, 6.0f);
            Place(victim, -28.0f, 20.0f, -1.0f);
            const Vec4 offset{2.0f, 0.0f, -1.0f, 0.0f};
            QueueBarge(opponent, victim, offset, now, now + 12);
            break;
        }
        default:
        {
            CActorController* ramball = Ball(1);
            Place(Rider(8), 30.0f, 20.0f, 20.0f);
            Place(ramball, 40.0f, 20.0f, 20.0f, -24.0f);
            QueueRamballBlock(ramball, Rider(8), now, now + 10);
            break;
        }
    }
}

std::vector<double> g_actionNs;
std::uint64_t g_planAllocations = 0; // made by the behaviours planning the actions
std::uint64_t g_allocations = 0;     // made by the whole tick
std::uint64_t g_ticksTimed = 0;

void BM_ActionTick(benchmark::State& state)
{
    host::Time& clock = host::RealTime();
    const double nsPerCount = 1e9 / static_cast<double>(clock.PerfFrequency());
    const std::uint64_t before = kvtbench::HeapAllocations();
    int turn = 0;
    for (auto _ : state)
    {
        const std::uint64_t t0 = clock.PerfCounter();
        const std::uint64_t planning = kvtbench::HeapAllocations();
        PlanAction(turn);
        g_planAllocations += kvtbench::HeapAllocations() - planning;
        FullTick();
        g_actionNs.push_back(static_cast<double>(clock.PerfCounter() - t0) * nsPerCount);
        turn = (turn + 1) % kActions;
    }
    g_allocations += kvtbench::HeapAllocations() - before;
    g_ticksTimed += state.iterations();
}
BENCHMARK(BM_ActionTick)->Iterations(kTimedTicks);

// The planning alone, inside the same ticks: what the behaviours cost of the action tick.
void BM_ActionPlan(benchmark::State& state)
{
    host::Time& clock = host::RealTime();
    const double secondsPerCount = 1.0 / static_cast<double>(clock.PerfFrequency());
    int turn = 0;
    for (auto _ : state)
    {
        const std::uint64_t t0 = clock.PerfCounter();
        PlanAction(turn);
        state.SetIterationTime(static_cast<double>(clock.PerfCounter() - t0) * secondsPerCount);
        FullTick();
        turn = (turn + 1) % kActions;
    }
}
BENCHMARK(BM_ActionPlan)->Iterations(kTimedTicks)->UseManualTime();

void BM_MatchTick(benchmark::State& state)
{
    for (auto _ : state)
        FullTick();
}
BENCHMARK(BM_MatchTick)->Iterations(kTimedTicks);

bool Prepare(std::string& folder)
{
    bool startedUp = false;
    if (!kvtbench::StartMatchTool("bench_actions", folder, startedUp))
        return false;
    std::string error;
    // Both teams human.
    StoreField players;
    if (!ParseStoreField("0x74FD59E6:32=2", &players, &error) || !OpenStore({players}, &error))
    {
        std::fprintf(stderr, "bench_actions: store: %s\n", error.c_str());
        return false;
    }
    Random_Seed(1);
    MatchStartEvent start;
    start.mode = 0;
    Router::Raise(start);
    if (CGameplay::Get().EntityCount != kEntities)
    {
        std::fprintf(stderr, "bench_actions: the match has %d entities\n", CGameplay::Get().EntityCount);
        return false;
    }
    for (int i = 0; i < kWarmUpTicks; ++i)
        FullTick();
    // The first round of actions outside the timing, so every plan's first use is behind it.
    for (int turn = 0; turn < kActions; ++turn)
    {
        PlanAction(turn);
        FullTick();
    }
    g_actionNs.reserve(kTimedTicks * 4);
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
        std::sort(g_actionNs.begin(), g_actionNs.end());
        const double p99 = g_actionNs.empty() ? 0.0 : g_actionNs[(g_actionNs.size() * 99) / 100];
        double mean = 0.0;
        for (double ns : g_actionNs)
            mean += ns;
        mean = g_actionNs.empty() ? 0.0 : mean / static_cast<double>(g_actionNs.size());
        const double ticks = g_ticksTimed ? static_cast<double>(g_ticksTimed) : 1.0;
        const double perTick = static_cast<double>(g_planAllocations) / ticks;
        const double tickAllocations = static_cast<double>(g_allocations) / ticks;
        const double ours = reporter.cpu["BM_ActionTick/iterations:10000"];
        const double peer = reporter.cpu["BM_MatchTick/iterations:10000"];
        std::printf("action_tick_mean_ns=%.0f\n", mean);
        std::printf("action_tick_p99_ns=%.0f budget_ns=500000\n", p99);
        kvtbench::PrintRatio("allocations per tick in the actions", perTick, 0);
        // What the rest of the tick allocates in answer to the actions' events (a goal's scene,
        // a change of possession), a figure without a mark.
        kvtbench::PrintRatio("allocations per tick in the whole tick", tickAllocations);
        kvtbench::PrintRatio("action tick p99 in ns", p99, 500000);
        kvtbench::PrintRatio("action_tick/match_tick", peer > 0 ? ours / peer : 0.0, 1.5);
        // The planning's share of the action tick (both in real time): the rest is the world
        // carrying the plans out.
        const double plan = reporter.real["BM_ActionPlan/iterations:10000/manual_time"];
        const double tick = reporter.real["BM_ActionTick/iterations:10000"];
        kvtbench::PrintRatio("action_plan/action_tick", tick > 0 ? plan / tick : 0.0);
        if (perTick > 0)
            status = 1;
        Router::Raise(MatchEndEvent{});
        CloseStore();
        MatchToolShutDown();
    }
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ec);
    return status;
}
