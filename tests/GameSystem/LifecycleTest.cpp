// Whole runs of the game in process: start-up and shutdown order, arguments, the lock, the
// missing device, quitting by window and by signal, and the start-up DataStore values.
#include "GameSystem/GameRunFixture.h"

#include "CLI/CLIRegistry.h"
#include "EventSystem/Router.h"
#include "GameFlow/FlowManager.h"
#include "GameSystem/Application.h"
#include "GameSystem/FrontEndPools.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "GameSystem/StandIns/StandIns.h"
#include "GameSystem/DataStoreTestSupport.h"
#include "GameUpdate/AnimObjControl/AnimationTasks.h"
#include "Host/WindowInstanceLock.h"
#include "Memory/HeapManager.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "datawriters/KeyConfigWriter.h"
#include "Platform/pc/PCLowLevel_local.h"
#include "Resource/ResourceManager.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/Timer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

std::vector<std::string> Journal()
{
    std::vector<std::string> out;
    for (int i = 0; i < GameJournal::Count(); ++i)
        out.push_back(GameJournal::At(i));
    return out;
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The low-level library's modules, started and shut down in their orders.
const std::vector<std::string> kLowLevelSteps = {"THREAD_init",    "PRINT_init",         "CPU_detect",
                                                 "TIMER_init",     "FILE_sethooks",      "FILESYS_init",
                                                 "ASYNCFILE_init", "ASYNCFILE_shutdown", "FILESYS_shutdown",
                                                 "TIMER_shutdown", "PRINT_shutdown",     "THREAD_shutdown"};

std::vector<std::string> LowLevelJournal()
{
    int count = 0;
    const char* const* steps = PCLowLevel::Journal(count);
    return std::vector<std::string>(steps, steps + count);
}

} // namespace

TEST(GameLifecycle, StartsAndShutsDownInTheFixedOrders)
{
    GameRun run;
    bool poolsCarved = false;
    run.onFrame = [&](int frame)
    {
        if (frame == 0)
            poolsCarved = FrontEndPools::Get(POOL_DATASTORE).block &&
                          FrontEndPools::Get(POOL_SCRIPTMANAGER).block &&
                          FrontEndPools::Get(POOL_STRINGMANAGER).block;
    };
    EXPECT_EQ(run.Run(), 0);
    const std::vector<std::string> want = {"Init kernel",        "Init resource",
                                           "Init audio",         "Init ime",
                                           "Init render",        "Init forcefeedback",
                                           "Init scheduler",     "Init bridge",
                                           "Start kernel",       "Start resource",
                                           "Start audio",        "Load LOADSET_SYSTEM",
                                           "Start render",       "Start forcefeedback",
                                           "Start scheduler",    "Start bridge",
                                           "Start ime",          "Stop ime",
                                           "Stop audio",         "Stop render",
                                           "Stop forcefeedback", "Stop scheduler",
                                           "Stop bridge",        "Stop resource",
                                           "Stop kernel",        "Shutdown bridge",
                                           "Shutdown scheduler", "Shutdown forcefeedback",
                                           "Shutdown render",    "Shutdown ime",
                                           "Shutdown audio",     "Shutdown resource",
                                           "Shutdown kernel",    "PadManager::Shutdown",
                                           "Timer::Shutdown",    "LowLevel shutdown",
                                           "PCScreen::Release"};
    EXPECT_EQ(Journal(), want);
    EXPECT_TRUE(poolsCarved);
    EXPECT_EQ(LowLevelJournal(), kLowLevelSteps);
    for (int i = 0; i < POOL_COUNT; ++i)
        EXPECT_EQ(FrontEndPools::Get(i).block, nullptr) << "pool " << i << " given back";
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}

TEST(GameLifecycle, RunsAgainInTheSameProcess)
{
    for (int i = 0; i < 3; ++i)
    {
        GameRun run;
        bool timerRan = false;
        run.onFrame = [&](int) { timerRan = timerRan || Timer::Running(); };
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(run.leaks.empty());
        EXPECT_EQ(GameUpdate::Get().stepCounter, 0u) << "the scheduler is back at its start state";
        EXPECT_EQ(LowLevelJournal(), kLowLevelSteps) << "run " << i;
        EXPECT_TRUE(timerRan) << "run " << i;
        EXPECT_FALSE(Timer::Running()) << "run " << i;
    }
}

// Between two runs another system comes up on heaps of its own, as the animation task does in a
// test of the frame loop: it registers its file type only while the resource manager still has an
// allocator. A run that left the manager its heap made that record in the other system's heap,
// and the next run's resource start-up walked it after that heap was gone.
TEST(GameLifecycle, ASystemStartedBetweenTwoRunsReachesNothingOfTheFirst)
{
    GameRun run;
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(ResourceManager::GetAllocator(), nullptr) << "the resource manager gave up the run's heap";

    ASSERT_TRUE(HeapManager::Get().Init());
    Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    AnimationTask::Get().Init(HeapManager::GetHeap(HEAP_SYSTEM));
    AnimationTask::Get().Shutdown();
    Router::Shutdown();
    CLIRegistry::Get().Reset();
    HeapManager::Get().Shutdown();

    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.leaks.empty());
}

TEST(GameLifecycle, ArgumentsAreSplitIntoEightSlots)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> args;
        int argc;
        bool frontEnd;
    };
    const Case cases[] = {
        {"none", {"kvt"}, 1, true},
        {"upper case", {"kvt", "NOFRONTEND"}, 2, false},
        {"longer word", {"kvt", "nofrontendX"}, 2, false},
        {"seven letters", {"kvt", "nofron"}, 2, true},
        {"one element split", {"kvt", "a b\tc"}, 4, true},
        {"empty tokens dropped", {"kvt", "  ", "\t x  "}, 2, true},
        {"nine tokens", {"kvt", "1 2 3 4 5 6 7 8 9"}, 8, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Application app;
        testing::internal::CaptureStderr();
        Application::SplitArguments(app, static_cast<int>(c.args.size()), c.args.data());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(app.argc, c.argc);
        EXPECT_STREQ(app.argv[0], "KVT.exe");
        Application::ParseCommandLine(app.argc, app);
        EXPECT_EQ(FrontEndEnabled(), c.frontEnd);
        EXPECT_EQ(err.empty(), c.argc < 8 || std::string(c.what) != "nine tokens");
    }
    Application app;
    const char* args[] = {"kvt", "a b\tc"};
    Application::SplitArguments(app, 2, args);
    EXPECT_STREQ(app.argv[1], "a");
    EXPECT_STREQ(app.argv[2], "b");
    EXPECT_STREQ(app.argv[3], "c");
    SetFrontEndEnabled(true);
}

TEST(GameLifecycle, SecondInstanceExits255WithoutTouchingTheWindow)
{
    GameRun run;
    host::InstanceLock other;
    ASSERT_EQ(other.acquire("KVTGAME"), host::InstanceLockResult::Acquired);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 255);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(run.window.calls().empty());
    EXPECT_EQ(run.frames, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    other.release();
    EXPECT_EQ(run.Run(), 0) << "the lock is free again";
}

TEST(GameLifecycle, NoDeviceEndsTheRunWithStatusOne)
{
    GameRun run;
    run.profile.failCreate = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no graphics device"), std::string::npos);
    EXPECT_EQ(run.frames, 1) << "the first frame ends the run";
    EXPECT_EQ(Journal().back(), "PCScreen::Release");
    EXPECT_EQ(FlowManager::Get().LastStartGroup(), 0u) << "the flow does not start";
}

TEST(GameLifecycle, SignalEndsTheRunThroughShutdown)
{
    GameRun run;
    run.scriptedQuit = true;
    run.onFrame = [](int frame)
    {
        if (frame == 3)
            host::RaiseQuitSignal();
    };
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(Journal().back(), "PCScreen::Release");
    EXPECT_EQ(run.frames, 4) << "the pump after the signal turns it into Destroy and Quit";
}

// SIGTERM during start-up (here in the platform's start sleep, before the loadset waits) ends the
// run through the normal shutdown with status 0 at the first frame, also when no device was made.
TEST(GameLifecycle, SignalDuringStartUpEndsTheRunWithStatusZero)
{
    for (const bool failing : {false, true})
    {
        SCOPED_TRACE(failing ? "failing device" : "working device");
        GameRun run;
        run.scriptedQuit = true;
        run.profile.failCreate = failing;
        run.clock.onSleep = [](std::uint32_t) { host::RaiseQuitSignal(); };
        testing::internal::CaptureStderr();
        EXPECT_EQ(run.Run(), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.frames, 1);
        const std::vector<std::string> journal = Journal();
        EXPECT_NE(std::find(journal.begin(), journal.end(), "Stop kernel"), journal.end());
        EXPECT_EQ(journal.back(), "PCScreen::Release");
        EXPECT_EQ(FlowManager::Get().LastStartGroup(), 0u) << "the flow does not start";
    }
}

TEST(GameLifecycle, StartupValuesWithTheFrontEndOff)
{
    for (const bool pack : {false, true})
    {
        SCOPED_TRACE(pack ? "packed" : "loose");
        GameRun run;
        DataSetOptions data;
        data.autoexec = {"Kernel.Stadium japan", "Kernel.Teams 1 England", "Game.InputTimeOut 5"};
        data.pack = pack;
        run.WriteData(data);
        FieldValues ds;
        run.onFrame = TakeFieldsAt(ds);
        ASSERT_EQ(run.Run({"nofrontend"}), 0);
        ASSERT_TRUE(ds.taken);
        for (std::uint32_t f : {0xE5F207C6u, 0x8F972752u, 0x011820B1u, 0x3F476184u, 0xDBD85B65u, 0x96A46E5Bu,
                                0x151D2A14u, 0x5E52580Fu})
            EXPECT_TRUE(ds.Has(f)) << std::hex << f << " declared by the data set's module";
        EXPECT_EQ(ds.GetU32(0xE5F207C6, 0), 15u);
        EXPECT_EQ(ds.GetU32(0x8F972752, 0), 49u);
        EXPECT_EQ(ds.GetU32(0x011820B1, 0), 48u);
        EXPECT_EQ(ds.GetU32(0x3F476184, 0), 99u);
        EXPECT_EQ(ds.GetU32(0xDBD85B65, 0), 5u);
        EXPECT_EQ(ds.GetU32(0x96A46E5B, 0), 60u);
        EXPECT_EQ(ds.GetU32(0x151D2A14, 0), 60u);
        EXPECT_EQ(ds.GetU32(0x5E52580F, 0), 0u) << "left as declared with the front end off";
        EXPECT_EQ(FlowManager::Get().LastStartGroup(), 0x22FE46DCu);
        ResourceService& res = CoreResources::Get();
        EXPECT_STREQ(res.EntryFolder(LOADSET_TEST_STADIUM, 0), "") << "japan is a keyword";
        const char* team[4] = {"Teams\\England", "audio\\Teams\\England", "Teams\\England\\fx",
                               "Teams\\England\\Flags"};
        for (int i = 0; i < 4; ++i)
            EXPECT_STREQ(res.EntryFolder(LOADSET_TEAM_TEST2, i), team[i]);
    }
}

TEST(GameLifecycle, StartupValuesWithTheFrontEndOn)
{
    GameRun run;
    DataSetOptions data;
    data.autoexec = {"Kernel.Stadium japan", "Kernel.Teams 1 England"};
    run.WriteData(data);
    FieldValues ds;
    run.onFrame = TakeFieldsAt(ds);
    ASSERT_EQ(run.Run(), 0);
    ASSERT_TRUE(ds.taken);
    EXPECT_EQ(ds.GetU32(0xE5F207C6, 0), 5u);
    EXPECT_EQ(ds.GetU32(0x8F972752, 0), 0u);
    EXPECT_EQ(ds.GetU32(0x011820B1, 0), 0u);
    EXPECT_EQ(ds.GetU32(0x3F476184, 0), 99u);
    EXPECT_EQ(ds.GetU32(0x5E52580F, 0), 6u);
    EXPECT_EQ(FlowManager::Get().LastStartGroup(), 0x756FBFB5u);
}

TEST(GameLifecycle, UserScreenCliIsWrittenBackAndReadAgain)
{
    GameRun run;
    bool written = false;
    run.onFrame = [&](int frame)
    {
        if (frame != 0)
            return;
        DataStore::Get().SetU32(kFieldGfxDetail, 2);
        DataStore::Get().SetU32(kFieldFxDetail, 0);
        written = PCDisplay::WriteScreenCli(PCPlatform::Get());
    };
    ASSERT_EQ(run.Run(), 0);
    ASSERT_TRUE(written);
    const auto path = run.docs / "Corvane Games Saves" / "KVT" / "screen.cli";
    EXPECT_EQ(ReadFile(path), "Screen.Width\t800\r\nScreen.Height\t600\r\nScreen.BitDepth\t32\r\n"
                              "Screen.GfxDetail\t2\r\nScreen.FxDetail\t0\r\n");

    ScreenSettings seen;
    run.onFrame = [&](int frame)
    {
        if (frame == 0)
            seen = PCDisplay::Screen();
    };
    run.window = host::NullWindow();
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(seen.gfxDetail, 2);
    EXPECT_EQ(seen.fxDetail, 0);
    EXPECT_EQ(seen.maxTexture, 2048);
    EXPECT_EQ(seen.renderToTexture, 0);
}

TEST(GameLifecycle, TheKeyConfigMessageEndsBeforeTheFrameCounters)
{
    GameRun run;
    const auto folder = run.docs / "Corvane Games Saves" / "KVT";
    std::filesystem::create_directories(folder);
    const std::uint32_t* keys = PadManager::DefaultKeyMap();
    ASSERT_TRUE(
        datawriters::WriteKeyConfig((folder / "KeyConfig.data").string(),
                                    datawriters::KeyConfigBytes({keys, keys + PadManager::kKeyMapEntries})));
    testing::internal::CaptureStdout();
    const int status = run.Run();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_NE(out.find("Key config read OK\nVBs: "), std::string::npos) << out;
    EXPECT_EQ(out.find("OKVBs"), std::string::npos);
}
