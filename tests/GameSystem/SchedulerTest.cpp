// The scheduler: phase lists, pause, time scale, input time-out, SetPaused, task switches and
// the cycle statistics.
#include "CLI/CLIRegistry.h"
#include "EventSystem/Router.h"
#include "EventSystem/GameEvents.h"
#include "Core/GameServices.h"
#include "GameRender/Common/DofRender.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/StandIns/StandIns.h"
#include "GameSystem/DataStoreTestSupport.h"
#include "Memory/HeapManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Ids of the tasks in the order their Update ran. It outlives each fixture, so SetUp empties it,
// and a test clears it again before the step it wants to look at.
std::vector<int> g_order;

class RecordingTask final : public GameTask
{
public:
    // The default id is there for the fixture's task array, which is default-constructed. SetUp
    // then assigns each element its slot number as id.
    explicit RecordingTask(int id = 0) : m_id(id) {}
    void Init(IMemory* h) override { heap = h; }
    void Shutdown() override {}
    void Subscribe() override {}
    void Unsubscribe() override {}
    void Update() override { g_order.push_back(m_id); }
    IMemory* heap = nullptr;

private:
    int m_id;
};

class Scheduler : public ::testing::Test
{
protected:
    // The order matters: the heaps come first because the router and the command registry are
    // given the system heap, and the service slots are filled before Init because Init hands each
    // task its heap.
    void SetUp() override
    {
        ASSERT_TRUE(HeapManager::Get().Init());
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        StandIns::Reset();
        GameServices& s = Services();
        s = GameServices{};
        for (int i = 0; i < kTaskSlots; ++i)
        {
            tasks[i] = RecordingTask(i);
            s.tasks[i] = &tasks[i];
        }
        s.depthOfField = &DofRender::Get().Service();
        InstallStandIns(s);
        Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<AutoResumeEvent>();
        Router::RegisterEventType<InputTimeOutEvent>();
        Router::RegisterEventType<PauseEvent>();
        Router::RegisterEventType<LoadScreenActiveEvent>();
        g.Init(0, nullptr);
        g.Start();
        Router::Subscribe<GameTimeEvent>(this, &Scheduler::OnTime);
        Router::Subscribe<PauseEvent>(this, &Scheduler::OnPause);
        g_order.clear();
    }

    // The scheduler is stopped before the router goes, and the heap manager is shut down after the
    // router and registry that were given one of its heaps. The front end is switched on again for
    // the test that turns it off.
    void TearDown() override
    {
        g.Stop();
        g.Shutdown();
        g.Reset();
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        HeapManager::Get().Shutdown();
        Services() = GameServices{};
        SetFrontEndEnabled(true);
    }

    // The event carries an absolute time, not a step. The scheduler works out the difference
    // itself.
    void Tick(std::uint64_t time)
    {
        GameTickEvent e;
        e.current = time;
        Router::Raise(e);
    }

    void OnTime(GameTimeEvent* e) { times.push_back(e->gameTime); }
    void OnPause(PauseEvent* e) { pauses.push_back(e->paused); }

    GameUpdate& g = GameUpdate::Get();
    RecordingTask tasks[kTaskSlots];
    std::vector<std::uint64_t> times;
    std::vector<int> pauses;
};

} // namespace

TEST_F(Scheduler, TasksGetTheirHeaps)
{
    EXPECT_EQ(tasks[TASK_ANIMATION].heap, HeapManager::GetHeap(HEAP_ANIMATION));
    EXPECT_EQ(tasks[TASK_FRONTEND].heap, HeapManager::GetHeap(HEAP_FRONTEND));
    EXPECT_EQ(tasks[TASK_GAMEPLAY].heap, HeapManager::GetHeap(HEAP_GAMEPLAY));
    EXPECT_EQ(tasks[TASK_MATCH].heap, nullptr) << "the MATCH slot stays empty";
}

TEST_F(Scheduler, OddThenEvenLists)
{
    // The first Update after Start is an odd step and runs slot 1 alone. The second is even and
    // runs the long list.
    g.Update();
    EXPECT_EQ(g_order, (std::vector<int>{1}));
    EXPECT_TRUE(times.empty()) << "no GameTimeEvent on an odd step";
    g_order.clear();
    g.Update();
    // The debug camera is the scheduler's own record; slot 11 is empty.
    EXPECT_EQ(g_order, (std::vector<int>{2, 3, 4, 5, 7, 8, 9, 10, 12, 14}));
    EXPECT_EQ(times.size(), 1u);
}

TEST_F(Scheduler, PausedStepsRunThePausedListAndHoldTheTime)
{
    g.Update();
    Tick(42);
    g.Update();
    const std::uint64_t held = g.gameTime;
    g.SetPaused(true);
    g_order.clear();
    times.clear();
    g.Update();
    EXPECT_TRUE(g_order.empty()) << "odd paused steps run nothing";
    // The clock moves on while paused, yet the time event of this step must repeat the held value.
    Tick(84);
    g.Update();
    EXPECT_EQ(g_order, (std::vector<int>{7, 9, 10})) << "TEST and DEBUGCAMERA are the scheduler's own";
    EXPECT_EQ(times, (std::vector<std::uint64_t>{held}));
    g.SetPaused(false);
    g.Update();
    // The last tick seen while paused was 84, so resuming adds 126 - 84 = 42. Adding 84 would mean
    // that the paused span had been counted.
    Tick(126);
    g.Update();
    EXPECT_EQ(g.gameTime, held + 42) << "the time resumes where it stopped";
}

TEST_F(Scheduler, TimeScaleHalvesTheTick)
{
    // A tick from 0 to 42 at scale 0.5 gives 42 * 0.5 = 21.
    g.timeScale = 0.5f;
    g.Update();
    Tick(42);
    g.Update();
    EXPECT_EQ(g.gameTime, 21u);
}

TEST_F(Scheduler, InputTimeOutPausesAfterTheLimit)
{
    TestDataStore store;
    // The field's 60 corresponds to 60000 units of tick time, which the loop below walks through
    // in steps of 42.
    store.Declare(0xDBD85B65, 60);
    InputTimeOutEvent armed;
    armed.value = 1;
    Router::Raise(armed);
    AutoResumeEvent resume;
    resume.value = 0;
    Router::Raise(resume);
    std::uint64_t t = 1000;
    Tick(t);
    g.Update();
    for (; t <= 1000 + 60000; t += 42)
    {
        Tick(t);
        g.Update();
        ASSERT_EQ(g.paused, 0) << t;
    }
    // The last time in the loop was 1000 + 1428 * 42 = 60976. Now t is 61018, which is 60018 after
    // the start and so the first tick past the limit.
    Tick(t);
    g.Update();
    EXPECT_EQ(g.paused, 1);
}

TEST_F(Scheduler, InputTimeOutWaitsWhileAutoResumeIsAllowed)
{
    TestDataStore store;
    store.Declare(0xDBD85B65, 60);
    InputTimeOutEvent armed;
    armed.value = 1;
    Router::Raise(armed);
    Tick(100000);
    g.Update();
    // This is 200000 after the first tick, far beyond the limit, but no AutoResumeEvent with value
    // 0 was raised here, unlike in the test above.
    Tick(300000);
    g.Update();
    EXPECT_EQ(g.paused, 0) << "auto-resume allowed with the front end on";
    SetFrontEndEnabled(false);
    g.Update();
    // Counted from 100000 or from 300000, this time is past the 60000 limit.
    Tick(400000);
    g.Update();
    EXPECT_EQ(g.paused, 1);
}

TEST_F(Scheduler, SetPausedDrivesDepthOfFieldAndRaisesPauseEvent)
{
    DofRender& dof = DofRender::Get();
    // No Update runs in this test, so both the focus values and the PauseEvent must come from
    // SetPaused itself.
    g.SetPaused(true);
    EXPECT_EQ(dof.enable, 1);
    EXPECT_FLOAT_EQ(dof.focusDist, 3.0f);
    EXPECT_FLOAT_EQ(dof.focusRange, 1000.0f);
    // Resuming switches it off and keeps the focus values.
    g.SetPaused(false);
    EXPECT_EQ(dof.enable, 0);
    EXPECT_FLOAT_EQ(dof.focusDist, 3.0f);
    EXPECT_EQ(pauses, (std::vector<int>{1, 0}));
}

TEST_F(Scheduler, EnableVariableSkipsOneTask)
{
    ASSERT_TRUE(
        CLIRegistry::Get().ExecuteString("GameUpdate.GAMEPLAY.Enable 0", &SilentErrorSink::Instance()));
    g.Update();
    g_order.clear();
    g.Update();
    // This is the even list without slot 3, the GAMEPLAY task. The others keep their order.
    EXPECT_EQ(g_order, (std::vector<int>{2, 4, 5, 7, 8, 9, 10, 12, 14}));
}

TEST_F(Scheduler, ALoadingScreenEndsSingleStepping)
{
    // Both values clear the flag: the event itself ends single stepping, whether the screen
    // appears or goes. The flag is set anew in each pass.
    for (std::uint8_t active : {1, 0})
    {
        GameUpdate::Get().singleStep = 1;
        Router::Raise(LoadScreenActiveEvent{active});
        EXPECT_EQ(GameUpdate::Get().singleStep, 0);
    }
}

TEST(CycleStats, StopAndOverflow)
{
    CycleStats s;
    s.Begin(100);
    CycleStats::Stop(s, 150);
    EXPECT_EQ(s.last, 50u);
    EXPECT_EQ(s.sum, 50u);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.average, 50u);
    CycleStats::Stop(s, 999);
    EXPECT_EQ(s.count, 1u) << "a stop without a start does nothing";

    // 0xFFFFFF00 + 0x200 does not fit in 32 bits, so the old sum and its count of 4 are dropped
    // and the average is that of one sample.
    s.sum = 0xFFFFFF00u;
    s.count = 4;
    s.Begin(0);
    CycleStats::Stop(s, 0x200);
    EXPECT_EQ(s.sum, 0x200u) << "an overflowing sum starts again from the sample";
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.average, 0x200u);
    EXPECT_EQ(s.maximum, 0x200u);

    // The end is numerically below the start: 0x10 - 0xFFFFFFF0 is 0x20 in 32-bit unsigned
    // arithmetic.
    s.Begin(0xFFFFFFF0u);
    CycleStats::Stop(s, 0x10);
    EXPECT_EQ(s.last, 0x20u) << "the low word wraps";

    const CycleStats a = CycleStats::Add(s, s);
    EXPECT_EQ(a.sum, 2 * s.sum);
    EXPECT_EQ(a.start, 0u);
}
