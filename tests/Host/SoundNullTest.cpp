#include "Host/Null/NullSound.h"
#include "Host/Sound.h"
#include "Host/SoundClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{

// An open null device: 2 channels at 1000 Hz, a 100-frame looping buffer, playing.
struct OpenDevice
{
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    OpenDevice()
    {
        EXPECT_EQ(device.create(), host::SoundCreate::Ok);
        EXPECT_TRUE(device.createPrimary(false));
        EXPECT_TRUE(device.setFormat(2, 1000));
        EXPECT_TRUE(device.createLooping(400));
        fill(0, 100, 0);
        EXPECT_TRUE(device.play());
    }
    // Writes frames [first, first + n) with sample value `v`.
    void fill(uint32_t first, uint32_t n, int16_t v)
    {
        auto* p = static_cast<int16_t*>(device.lock(first * 4, n * 4));
        ASSERT_NE(p, nullptr);
        for (uint32_t i = 0; i < 2 * n; ++i)
            p[i] = v;
        device.unlock(p, n * 4);
    }
    uint32_t cursor()
    {
        uint32_t play = 0, write = 0;
        EXPECT_TRUE(device.positions(&play, &write));
        return play / 4;
    }
};

} // namespace

TEST(NullSound, CursorFollowsTheClockAndWraps)
{
    OpenDevice d;
    EXPECT_EQ(d.cursor(), 0u);
    d.clock.advanceUs(25000); // 25 frames at 1000 Hz
    EXPECT_EQ(d.cursor(), 25u);
    d.clock.advanceUs(90000);
    EXPECT_EQ(d.cursor(), 15u);
    d.device.advanceFrames(10);
    EXPECT_EQ(d.cursor(), 25u);
    EXPECT_EQ(d.device.consumedFrames(), 125u);
}

TEST(NullSound, KeepsWhatThePlayCursorPasses)
{
    OpenDevice d;
    d.device.keepFrames(true);
    d.fill(0, 50, 7);
    d.clock.advanceUs(30000);
    d.cursor();
    d.fill(50, 50, -3);
    d.clock.advanceUs(40000);
    d.cursor();
    const std::vector<int16_t> kept = d.device.keptFrames();
    ASSERT_EQ(kept.size(), 140u);
    EXPECT_EQ(kept[0], 7);
    EXPECT_EQ(kept[99], 7);
    EXPECT_EQ(kept[100], -3);
    EXPECT_EQ(kept[139], -3);
}

TEST(NullSound, LateRefillsCountStepsThatMeetStaleFrames)
{
    // The writer refills ahead of the cursor, less than half the ring, as the engine's passes do.
    OpenDevice d;
    d.clock.advanceUs(30000);
    d.cursor(); // first lap: the fill at open covers it
    d.fill(30, 40, 1);
    d.clock.advanceUs(30000);
    d.cursor();
    EXPECT_EQ(d.device.lateRefills(), 0u);
    d.fill(70, 30, 1);
    d.fill(0, 10, 1);
    d.clock.advanceUs(40000);
    d.cursor(); // 60..99: refreshed or filled at open and not played before
    EXPECT_EQ(d.device.lateRefills(), 0u);
    d.clock.advanceUs(20000);
    d.cursor(); // 0..19: 10..19 played already and not refreshed
    EXPECT_EQ(d.device.lateRefills(), 1u);
    d.clock.advanceUs(20000);
    d.cursor(); // one step, one count
    EXPECT_EQ(d.device.lateRefills(), 2u);
}

TEST(NullSound, FailuresOnRequest)
{
    host::ScriptedSoundClock clock(host::ScriptedSoundClock::Mode::Stepped);
    host::NullSound device(clock);
    const host::SoundCreate outcomes[] = {host::SoundCreate::NoDriver, host::SoundCreate::Allocated,
                                          host::SoundCreate::Failed};
    for (host::SoundCreate r : outcomes)
    {
        device.setCreateResult(r);
        EXPECT_EQ(device.create(), r);
        EXPECT_FALSE(device.isCreated());
    }
    device.setCreateResult(host::SoundCreate::Ok);
    ASSERT_EQ(device.create(), host::SoundCreate::Ok);
    EXPECT_FALSE(device.setFormat(2, 44100)); // no primary buffer yet
    ASSERT_TRUE(device.createPrimary(true));
    EXPECT_TRUE(device.primaryWith3D());
    device.failFormat(4, true);
    EXPECT_FALSE(device.setFormat(4, 44100));
    EXPECT_FALSE(device.setFormat(3, 44100));
    EXPECT_TRUE(device.setFormat(6, 44100));
    ASSERT_TRUE(device.createLooping(1200));
    EXPECT_EQ(device.lock(1000, 400), nullptr); // past the end
    void* p = device.lock(0, 12);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(device.lock(12, 12), nullptr); // one range at a time
    device.unlock(p, 12);
    device.failLockAt(2);
    void* a = device.lock(0, 12);
    EXPECT_NE(a, nullptr);
    device.unlock(a, 12);
    EXPECT_EQ(device.lock(0, 12), nullptr);
    EXPECT_NE(device.lock(0, 12), nullptr);
    device.unlock(device.lock(0, 0), 0);
    device.setLost(true);
    EXPECT_TRUE(device.status().lost);
    EXPECT_TRUE(device.restore());
    EXPECT_FALSE(device.status().lost);
    ASSERT_TRUE(device.play());
    device.setStopped(true);
    EXPECT_FALSE(device.status().playing);
    device.failPositionAt(1);
    uint32_t play = 0;
    EXPECT_FALSE(device.positions(&play, nullptr));
    EXPECT_TRUE(device.positions(&play, nullptr));
    EXPECT_FALSE(device.openReverb());
    device.offerReverb(true);
    ASSERT_TRUE(device.openReverb());
    EXPECT_EQ(device.reverbSupport(0), host::kSoundPropertyGet | host::kSoundPropertySet);
    const uint32_t v = 5;
    EXPECT_TRUE(device.setReverb(1, &v, 4));
    ASSERT_EQ(device.reverbWrites().size(), 1u);
    EXPECT_EQ(device.reverbWrites()[0].property, 1u);
    device.release();
    EXPECT_FALSE(device.isCreated());
    EXPECT_FALSE(device.hasLooping());
}

TEST(ScriptedSoundClock, VirtualSleepsJumpAndHold)
{
    host::ScriptedSoundClock clock(host::ScriptedSoundClock::Mode::Virtual);
    clock.sleepMs(10);
    EXPECT_EQ(clock.nowUs(), 10000u);
    clock.hold();
    std::atomic<bool> woke{false};
    std::thread sleeper(
        [&]
        {
            clock.sleepMs(10);
            woke = true;
        });
    for (int i = 0; i < 50 && !woke; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(woke.load());
    EXPECT_EQ(clock.nowUs(), 10000u);
    clock.release();
    sleeper.join();
    EXPECT_EQ(clock.nowUs(), 20000u);
    // Held once a sleep would pass the mark; a wake-up cuts the sleep short.
    clock.holdAfterUs(25000);
    std::thread late([&] { clock.sleepMs(10); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!clock.held() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(clock.held());
    clock.wakeSleepers();
    late.join();
    EXPECT_EQ(clock.nowUs(), 20000u);
    clock.sleepMs(10); // woken: later sleeps return at once too
    EXPECT_EQ(clock.nowUs(), 20000u);
    clock.clearWake();
    clock.release();
    clock.holdAfterUs(UINT64_MAX);
    clock.sleepMs(10);
    EXPECT_EQ(clock.nowUs(), 30000u);
}

TEST(ScriptedSoundClock, SteppedSleepsWaitForTheCaller)
{
    host::ScriptedSoundClock clock(host::ScriptedSoundClock::Mode::Stepped);
    std::atomic<uint64_t> wokeAt{0};
    std::thread sleeper(
        [&]
        {
            clock.sleepMs(10);
            wokeAt = clock.nowUs();
        });
    // The sleep lasts 10 ms of this clock from whenever it began: step until it ends.
    while (wokeAt.load() == 0)
    {
        clock.advanceUs(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sleeper.join();
    EXPECT_GE(wokeAt.load(), 10000u);
}

// The writer's side: an unlock that changes frames the cursor already played from an earlier
// refill (here the fill at open) counts once; rewriting them with the bytes they played, or frames
// the consumer already counted stale, or frames ahead of the cursor counts nothing.
TEST(NullSound, LateRefillsCountWritesBehindTheCursor)
{
    OpenDevice d;
    d.clock.advanceUs(30000);
    d.cursor(); // 0..29 played from the fill at open
    d.fill(0, 20, 0);
    EXPECT_EQ(d.device.lateRefills(), 0u); // silence over silence: nothing lost
    d.fill(30, 20, 5);
    EXPECT_EQ(d.device.lateRefills(), 0u); // ahead of the cursor
    d.fill(20, 20, 5);
    EXPECT_EQ(d.device.lateRefills(), 1u); // 20..29 played as silence, meant as 5
    d.fill(20, 20, 6);
    EXPECT_EQ(d.device.lateRefills(), 1u); // refreshed since they played: no second loss
    d.clock.advanceUs(90000);
    d.cursor(); // 30..99 and 0..19, all refreshed or filled at open
    EXPECT_EQ(d.device.lateRefills(), 1u);
    d.clock.advanceUs(30000);
    d.cursor(); // 30..49 played in the step before: stale, counted by this step
    EXPECT_EQ(d.device.lateRefills(), 2u);
    d.fill(30, 20, 9);
    EXPECT_EQ(d.device.lateRefills(), 2u);
}
