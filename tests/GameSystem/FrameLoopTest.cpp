// The frame loop on the scripted clock: update steps, game ticks, the snap rule, the render
// placement, quitting, the lost device, the 32-bit sample wrap and capture mode.
#include "support/GameScriptedClock.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIRegistry.h"
#include "EventSystem/AnimTriggerDirector.h"
#include "GameUpdate/AnimObjControl/AnimationTasks.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "EventSystem/Router.h"
#include "GameSystem/Application.h"
#include "EventSystem/GameEvents.h"
#include "Core/GameServices.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/KernelSystem.h"
#include "GameSystem/StandIns/StandIns.h"
#include "Memory/HeapManager.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// A system that counts its Update calls.
class CountingSystem final : public EmptySystem
{
public:
    void Update() override { ++updates; }
    int updates = 0;
};

// A game input that counts its polls.
class CountingInput final : public GameInputService
{
public:
    void Init() override {}
    void Update() override { ++polls; }
    // The record stays all zero, so the game sees a player who presses nothing and only the poll
    // count matters.
    const std::uint8_t* Player0Record() override { return record; }
    bool AnyKeyPressed() override { return false; }
    std::uint8_t record[kRecordBytes] = {};
    int polls = 0;
};

// A resource service that records the loadset batches.
class BatchRecorder final : public ResourceService
{
public:
    void Submit(ResourceRequest*, const char*, const char*) override {}
    void Release(ResourceRequest*) override {}
    void LoadLoadset(std::uint32_t i) override { log.push_back("load " + std::to_string(i)); }
    void UnloadLoadset(std::uint32_t i) override { log.push_back("unload " + std::to_string(i)); }
    void WaitForLoads() override {}
    // Any key resolves to 77, which makes the entry looked up by key recognisable as the last
    // "unload 77" and "load 77" of the expected log.
    std::uint32_t IndexOfKey(std::uint32_t) override { return 77; }
    void SetStadiumFolders(const char*) override {}
    void SetTeamFolders(int, const char*) override {}
    const char* EntryFolder(std::uint32_t, int) override { return nullptr; }
    bool FileExists(const char*) override { return false; }
    std::vector<std::string> log;
};

// Drives GameMain::Frame against process-wide singletons, so SetUp rebuilds heaps, services and
// clocks for each test and TearDown takes them down again. Tests place the clock relative to T,
// run frames and compare the game clocks with the counters in the fakes.
class FrameLoop : public ::testing::Test
{
protected:
    // Start time in milliseconds. It is well above zero, which leaves room for unsigned times
    // before it, such as T - 50 in RenderPlacement.
    static constexpr std::uint64_t T = 100000;

    void SetUp() override
    {
        // The heaps come first: the router and the command registry are handed HEAP_SYSTEM before
        // anything is registered or subscribed through them.
        ASSERT_TRUE(HeapManager::Get().Init());
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        StandIns::Reset();
        GameServices& s = Services();
        s = GameServices{};
        // The fakes go in before InstallStandIns, which has to leave them in their slots because
        // the tests read their counters.
        s.resourceSystem = &resource;
        s.gameRender = &render;
        s.input = &input;
        // The animation tasks, as the entry installs them.
        s.tasks[TASK_ANIMATION] = &AnimationTask::Get();
        s.tasks[TASK_ANIMATION1b] = &Animation1bTask::Get();
        s.tasks[TASK_ANIMATION2] = &Animation2Task::Get();
        InstallStandIns(s);
        RegisterCoreEventTypes();
        GameUpdate::Get().Init(0, nullptr);
        GameUpdate::Get().Start();
        PCPlatform::Get().secondsPerCycle = 1.0 / GameScriptedClock::kRate;
        PCPlatform::Get().renderRate = 1000.0f;
        clock.SetMs(T);
        // The clock is set before the reset: Now carries a running total, and the assertion below
        // needs it to start again at exactly T.
        GameMain::ResetNow();
        m = &GameMain::Get();
        m->quit = 0;
        m->captureName[0] = 0;
        m->captureCount = 0;
        const std::uint64_t now = GameMain::Now();
        ASSERT_EQ(now, T);
        // The clocks start level at T. A tick of 42 ms spans two updates of 21 ms, so it falls on
        // every second step. The seconds are stored separately and differ slightly: 1/24 s is
        // about 41.67 ms. The render step of 1 ms gives the candidate T+1 in RenderPlacement.
        m->clocks[CLOCK_START] = GameClock{now, now, 0, 0.0f, 0};
        m->clocks[CLOCK_TICK] = GameClock{now, now, 42, 1.0f / 24.0f, 0};
        m->clocks[CLOCK_UPDATE] = GameClock{now, now, 21, 1.0f / 48.0f, 0};
        m->clocks[CLOCK_RENDER] = GameClock{now, now, 1, 0.001f, 0};
        Router::Subscribe<GameTickEvent>(this, &FrameLoop::OnTick);
    }

    void TearDown() override
    {
        // The game update stops before the router and the registry go, and the heaps those two
        // allocate from are shut down after them.
        GameUpdate::Get().Stop();
        GameUpdate::Get().Shutdown();
        GameUpdate::Get().Reset();
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        HeapManager::Get().Shutdown();
        PCPlatform::Reset();
        PCScreen::Reset();
        // The table still points at members of this fixture, which is destroyed after the test, so
        // it must be emptied here.
        Services() = GameServices{};
        GameMain::ResetNow();
    }

    void OnTick(GameTickEvent* e) { ticks.push_back(e->current); }

    // Runs one frame at now = T + at; returns the update steps it ran.
    int FrameAt(std::uint64_t at)
    {
        clock.SetMs(T + at);
        // The counter runs on between frames, so the steps of this frame are the difference across
        // the call.
        const std::uint32_t before = GameUpdate::Get().stepCounter;
        GameMain::Frame(*m);
        return static_cast<int>(GameUpdate::Get().stepCounter - before);
    }

    GameClock& Tick() { return m->clocks[CLOCK_TICK]; }
    GameClock& Upd() { return m->clocks[CLOCK_UPDATE]; }
    GameClock& Render() { return m->clocks[CLOCK_RENDER]; }

    GameScriptedClock clock;
    CountingSystem resource;
    CountingSystem render;
    CountingInput input;
    GameMain* m = nullptr;
    std::vector<std::uint64_t> ticks;
};

} // namespace

// The trigger director fills its slot and is the trigger channel's director while the game runs.
TEST_F(FrameLoop, TriggerDirectorIsTheInstalledTask)
{
    EXPECT_EQ(Services().tasks[TASK_ANIMTRIGDIR], &AnimTriggerDirector::Get());
    EXPECT_EQ(AnimTriggerEventChannel::GetDirector(), &AnimTriggerDirector::Get());
    EXPECT_NE(EventType<AnimAudioTriggerEvent>::channel, nullptr);
    // Anim.AudioTriggerOffset is the trigger code's own storage.
    char line[] = "Anim.AudioTriggerOffset 0.5\n";
    // The length leaves out the terminating null.
    CLIRegistry::Get().ExecuteBuffer(line, sizeof line - 1, nullptr);
    EXPECT_EQ(AnimSys_AudioTriggerOffset(), 0.5f);
    // This storage is not part of the fixture, so the value is put back by hand for the tests that
    // follow.
    AnimSys_AudioTriggerOffset() = 0.0f;
}

TEST_F(FrameLoop, FirstFrameAt30RunsTwoStepsAndTicksAt42)
{
    // Steps run while the update clock is behind now: T goes to T+21, still short of T+30, then to
    // T+42, which is past it. The second step brings the tick.
    EXPECT_EQ(FrameAt(30), 2);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{T + 42}));
    EXPECT_EQ(input.polls, 1) << "the first step polls input";
}

TEST_F(FrameLoop, LateFrameRunsThreeStepsThenTheNextSnaps)
{
    // Three steps are the limit for a frame, so the update clock gets no further than 3 * 21 = 63
    // ms. Input is polled on the first and third steps, and the tick falls on the second.
    EXPECT_EQ(FrameAt(200), 3);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{T + 42}));
    EXPECT_EQ(input.polls, 2);
    EXPECT_EQ(Upd().current, T + 63) << "no snap after the odd step";
    EXPECT_EQ(Tick().current, T + 42);

    // Steps four to six reach T+126, with ticks on the fourth and sixth. The last step is now an
    // even one and the clocks are still behind, so both jump to T+201 and the remaining 75 ms are
    // dropped.
    EXPECT_EQ(FrameAt(201), 3);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{T + 42, T + 84, T + 126}));
    EXPECT_EQ(Tick().current, T + 201);
    EXPECT_EQ(Upd().current, T + 201);
}

TEST_F(FrameLoop, FrameWithoutStepUsesTheParityReadBeforeTheLoop)
{
    EXPECT_EQ(FrameAt(10), 1);
    EXPECT_EQ(Upd().current, T + 21);
    // The update clock at T+21 is already past T+15, so no step refreshes the parity and the
    // single earlier step still decides the snap.
    EXPECT_EQ(FrameAt(15), 0);
    EXPECT_EQ(Tick().current, T + 15) << "the literal rule snaps after an odd step";
    EXPECT_EQ(Upd().current, T + 15) << "the update clock moves back";
    FrameAt(60);
    ASSERT_FALSE(ticks.empty());
    // The next tick counts from the snapped clock: 15 + 42 = 57.
    EXPECT_EQ(ticks.front(), T + 57);
}

TEST_F(FrameLoop, RenderPlacement)
{
    // now equal to the update clock: no step; the render candidate T+1 is past the tick (T).
    EXPECT_EQ(FrameAt(0), 0);
    EXPECT_EQ(render.updates, 0) << "skipped render";
    EXPECT_EQ(Render().count, 0u);

    // After a tick at T+42 with now T+30: the candidate T+1 is before now, now lies in the
    // tick (T..T+42]: the render time is now.
    FrameAt(30);
    EXPECT_EQ(Render().current, T + 30);
    EXPECT_EQ(render.updates, 1);

    // now again T+30 (no step): the candidate T+31 lies inside the tick and after now.
    FrameAt(30);
    EXPECT_EQ(Render().current, T + 31);

    // A candidate behind the previous tick with now outside the tick takes the tick time.
    Render().current = T - 50;
    // The candidate is T-49, behind the previous tick at T+10, and now at T+5 is before that tick
    // as well. Putting the update clock at T+42 keeps a step from running and moving the tick
    // clock.
    Tick().previous = T + 10;
    Tick().current = T + 42;
    clock.SetMs(T + 5);
    Upd().current = T + 42;
    GameMain::Frame(*m);
    EXPECT_EQ(Render().current, T + 42);
    EXPECT_LE(Render().current, Tick().current);
}

TEST_F(FrameLoop, QuitReturnsBeforeAnyStep)
{
    m->quit = 1;
    const GameClock before = Upd();
    clock.SetMs(T + 500);
    // Steps would be due at T+500, so the unchanged clock shows that quit is tested first. Frame
    // returns true for quit but false for a lost device.
    EXPECT_TRUE(GameMain::Frame(*m));
    EXPECT_EQ(Upd().current, before.current);
    EXPECT_EQ(resource.updates, 0);
}

TEST_F(FrameLoop, LostDeviceEndsTheFrameBeforeTheResourceUpdate)
{
    PCScreen::SetDeviceLost(true);
    clock.SetMs(T + 500);
    EXPECT_FALSE(GameMain::Frame(*m));
    EXPECT_EQ(resource.updates, 0);
    EXPECT_EQ(Upd().current, T);
}

TEST_F(FrameLoop, NowSurvivesTheSampleWrap)
{
    // Each reading moves less than 2^31 ms, so the signed difference carries the total on.
    const std::uint64_t readings[] = {T + 0x7FFFFFF0ull, T + 0xFFFFFFE0ull, T + 0x100000010ull,
                                      T + 0x17FFFFFF0ull};
    // T is 0x186A0, so the second reading, 0x100018680, no longer fits 32 bits and its low half is
    // smaller than the sample before it, 0x80018690. The difference modulo 2^32 is still
    // 0x7FFFFFF0, a positive signed value.
    std::uint64_t last = GameMain::Now();
    for (std::uint64_t r : readings)
    {
        clock.SetMs(r);
        const std::uint64_t now = GameMain::Now();
        EXPECT_GT(now, last);
        EXPECT_NEAR(static_cast<double>(now), static_cast<double>(r), 1.0);
        last = now;
    }
}

TEST_F(FrameLoop, RandomFrameTimesKeepTheLimits)
{
    std::mt19937 rng(7);
    std::uint64_t at = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Gaps run from 0 to 149 ms, so they include frames without a step and frames longer than
        // the 63 ms that three steps cover. The fixed seed repeats the same sequence in each run.
        at += rng() % 150;
        const int steps = FrameAt(at);
        ASSERT_LE(steps, 3);
        ASSERT_LE(Render().current, Tick().current);
    }
}

TEST_F(FrameLoop, MatchBatchesRunInOrderWhenRequested)
{
    BatchRecorder rec;
    Services().resources = &rec;
    // Both requests are raised for the same frame, so the log also proves that unloading finishes
    // before loading starts.
    Application::Get().unloadRequest = 1;
    Application::Get().loadRequest = 1;
    FrameAt(1);
    const std::vector<std::string> want = {"unload 92", "unload 5",  "unload 1", "unload 49", "unload 52",
                                           "unload 99", "unload 77", "load 92",  "load 5",    "load 1",
                                           "load 49",   "load 52",   "load 99",  "load 77"};
    EXPECT_EQ(rec.log, want);
    EXPECT_EQ(Application::Get().unloadRequest, 0);
    FrameAt(2);
    EXPECT_EQ(rec.log.size(), want.size()) << "the requests were cleared";
    // The recorder is a local of this test, so the table must drop it before TearDown runs.
    Services().resources = nullptr;
}

TEST_F(FrameLoop, NoHeapAllocationPerFrame)
{
    // Sums the allocation counts of the heaps that exist; GetHeap may give null for an index. The
    // count is compared across frames, so a block allocated and freed again within a frame would
    // show as well.
    auto allocations = []
    {
        std::uint64_t n = 0;
        for (int h = 0; h < HEAP_COUNT; ++h)
            if (CHeap* heap = HeapManager::GetHeap(h))
                n += heap->GetStats().allocCount;
        return n;
    };
    // One frame runs before the baseline, so first-use allocations are not counted.
    FrameAt(1);
    const std::uint64_t before = allocations();
    for (int i = 0; i < 1000; ++i)
        FrameAt(2 + static_cast<std::uint64_t>(i) * 7);
    EXPECT_EQ(allocations(), before);
}

TEST_F(FrameLoop, CaptureModeAdvances33MsAndNumbersItsFrames)
{
    // Capture keeps its own time in now and adds 33 ms a frame, whatever the scripted clock says.
    m->now = 3600000;
    std::snprintf(m->captureName, sizeof m->captureName, "shot");
    testing::internal::CaptureStderr();
    GameMain::Frame(*m);
    EXPECT_EQ(m->now, 3600033u);
    // The tick clock was still at T, about 3500 seconds behind, and lands on the capture time
    // instead of working through the missed ticks.
    EXPECT_EQ(Tick().current, 3600033u);
    GameMain::Frame(*m);
    EXPECT_EQ(m->now, 3600066u);
    EXPECT_EQ(Render().current, 3600066u);
    EXPECT_EQ(m->captureCount, 2u);
    testing::internal::GetCapturedStderr();
    // GameMain is shared between tests, and a name left here would keep capture mode on.
    m->captureName[0] = 0;
}
