// ctest label: files
#include "Platform/Timer.h"
#include "Platform/DebugPrint.h"

#include "Host/Null/ScriptedTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

std::atomic<int> g_calls{0};
void Count(std::uintptr_t argument)
{
    g_calls += static_cast<int>(argument);
}

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = host::SetTime(&clock);
        g_calls = 0;
    }
    void TearDown() override
    {
        Timer::Unregister(Count);
        Timer::Shutdown();
        host::SetTime(previous);
    }
    host::ScriptedTime clock;
    host::Time* previous = nullptr;
};

TEST_F(TimerTest, ElapsedTimeFollowsTheClock)
{
    // The ticker's sleeps move the scripted clock on. Each also holds the ticker for two real
    // seconds, so once its first sleep has moved the clock, only the test moves it.
    clock.SetRealPauseUs(2000000);
    Timer::Start(200, 0, 1);
    while (Timer::GetElapsedMs() < 10)
        std::this_thread::yield();
    EXPECT_EQ(Timer::GetElapsedMs(), 10);
    clock.Jump(1500);
    EXPECT_EQ(Timer::GetElapsedMs(), 1510);
    // A second Start resets the base and starts no second thread.
    Timer::Start(100, 0, 2);
    EXPECT_EQ(Timer::GetElapsedMs(), 0);
    EXPECT_EQ(Timer::StartCount(), 2);
    EXPECT_EQ(Timer::Divisor(), 2);
    EXPECT_TRUE(Timer::Running());
}

// Registered functions run on the ticker; Shutdown stops it and a restart ticks again.
TEST_F(TimerTest, TicksShutdownAndRestart)
{
    ASSERT_TRUE(Timer::Register(Count, 1));
    Timer::Start(200, 0, 1);
    // The ticker sleeps through the scripted clock; each of its sleeps moves the clock on.
    while (g_calls.load() < 3)
        std::this_thread::yield();
    Timer::Shutdown();
    EXPECT_FALSE(Timer::Running());
    const int after = g_calls.load();
    EXPECT_EQ(g_calls.load(), after);
    Timer::Start(200, 0, 1);
    while (g_calls.load() < after + 2)
        std::this_thread::yield();
    EXPECT_TRUE(Timer::Running());
}

} // namespace
