/*
 * Takes the engine through its life on a scripted sound device: settings are read, changed and
 * written back to see what the engine accepts, then it is started on a caller's memory block, made
 * to fail in chosen ways, and shut down. Settings count before the start; a running engine takes
 * very few of them. The engine's state is global, in g_snd and g_out, so tests that install their
 * own device and clock must put the fixture's back before those locals go away. A completed
 * shutdown is recognised by a cleared running flag and, in many tests, an empty engine heap.
 */
#include "SndTestFixture.h"
#include "SoundEngine/SndPlatform_local.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Timer.h"

#include <atomic>
#include <chrono>

#include <cmath>
#include <limits>
#include <thread>

using SndConfig = SoundEngineTest;

TEST_F(SndConfig, ChannelRuleLeavesOnlyDeviceFormats)
{
    struct Case
    {
        const char* what;
        bool failSix; // device best mode 4 instead of 5
        uint8_t channels, lfe;
        uint8_t wantChannels, wantLfe;
    };
    const Case cases[] = {
        {"six without lfe", false, 6, 0, 5, 1},
        {"stereo with lfe", false, 2, 1, 2, 0},
        {"three", false, 3, 0, 2, 0},
        {"five on a four-channel device", true, 5, 0, 4, 0},
        {"five with lfe", false, 5, 0, 5, 1},
        {"four with lfe", false, 4, 1, 4, 0},
        {"zero", false, 0, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh settings, and the device limit is set before config() is
        // read, because maxChannels is taken from what the device accepts.
        SND_resetconfig_fortest();
        device.failFormat(6, c.failSix);
        SNDCONFIG cfg = config();
        // The value counts main channels without the low-frequency one, so a device that takes the
        // six-channel format shows 5.
        EXPECT_EQ(cfg.maxChannels, c.failSix ? 4 : 5);
        cfg.channels = c.channels;
        cfg.lfe = c.lfe;
        SND_setconfig(&cfg);
        cfg = config();
        EXPECT_EQ(cfg.channels, c.wantChannels);
        EXPECT_EQ(cfg.lfe, c.wantLfe);
    }
}

// Values out of range are pulled to the nearest limit instead of being refused. Asking for 128
// soft and 200 hard voices gives 128 and 128, 256 together; 8000 Hz becomes 11025 and 65535
// becomes 48000.
TEST_F(SndConfig, ClampsAndSaturation)
{
    device.setCaps(host::SoundCaps{44100, 300, false});
    SNDCONFIG c = config();
    EXPECT_EQ(c.maxHardVoices, 255); // 300 saturates in the byte
    EXPECT_EQ(c.capKindCount, 3);
    c.softVoices = 128;
    c.hardVoices = 200;
    c.poolKindCount = 3;
    c.poolKinds[0] = 0x31;
    c.poolKinds[1] = 0x32;
    c.poolKinds[2] = 0x24;
    c.outputRate = 8000;
    c.streamSlots = 40;
    SND_setconfig(&c);
    c = config();
    EXPECT_EQ(c.hardVoices, 128);
    EXPECT_EQ(c.softVoices + c.hardVoices, 256);
    EXPECT_EQ(c.outputRate, 11025);
    EXPECT_EQ(c.streamSlots, 32);
    c.outputRate = 96000 & 0xFFFF; // a u16 cannot hold 96000; the largest it can is clamped the same way
    c.outputRate = 65535;
    // Without hard voices, just one of the three pool kinds requested earlier may remain, 0x24.
    c.hardVoices = 0;
    SND_setconfig(&c);
    c = config();
    EXPECT_EQ(c.outputRate, 48000);
    ASSERT_EQ(c.poolKindCount, 1);
    EXPECT_EQ(c.poolKinds[0], 0x24);
    EXPECT_EQ(c.hardVoices, 0);
    EXPECT_EQ(SND_setparam(0, 256), 0);
    EXPECT_EQ(config().softVoices, 128); // 255 after saturation, then the 128 cap
}

// The period is held between 10 and 100. Exactly -1 selects the default of 20, while another
// negative such as -7 is clamped to 10. NaN fails ordinary comparisons, so it needs its own check
// that it too ends at 10.
TEST_F(SndConfig, CallbackPeriodAndFeatureMask)
{
    const struct
    {
        float in, want;
    } cases[] = {{5.0f, 10.0f},  {500.0f, 100.0f},
                 {-1.0f, 20.0f}, {std::numeric_limits<float>::quiet_NaN(), 10.0f},
                 {-7.0f, 10.0f}, {40.0f, 40.0f}};
    for (const auto& k : cases)
    {
        SNDCONFIG c = config();
        c.callbackPeriod = k.in;
        SND_setconfig(&c);
        EXPECT_EQ(config().callbackPeriod, k.want) << k.in;
    }
    // With bit 2 missing from the feature mask, a request for SSE is dropped from the settings and
    // stays off in the started engine.
    SND_setfeatures_fortest(1);
    SNDCONFIG c = config();
    c.useSSE = 1;
    SND_setconfig(&c);
    EXPECT_EQ(config().useSSE, 0);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(g_snd.cpuFeatures & 2, 0);
}

// Quality goes straight to the live engine, while the stored settings keep their 25 and the
// channel count stays at 2.
TEST_F(SndConfig, RunningEngineTakesOnlyQuality)
{
    ASSERT_EQ(start(), 0);
    SNDCONFIG c = config();
    c.quality = 60;
    c.channels = 1;
    c.extra[0] = 7;
    SND_setconfig(&c);
    EXPECT_EQ(g_snd.quality, 60);
    c = config();
    EXPECT_EQ(c.quality, 25);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.extra[0], 7u); // extra words are copied in without checking
}

// Each row is judged by itself. A row that does not rise strictly is put back whole, so both
// angles of row 1 return, while the valid change in row 2 from the same call is kept.
TEST_F(SndConfig, SpeakerRowsMustRise)
{
    SNDCONFIG c = config();
    const SNDCONFIG before = c;
    c.speakerAngles[1][0] = 0xC000; // descending
    c.speakerAngles[1][1] = 0x4000;
    c.speakerAngles[3][1] = c.speakerAngles[3][0]; // equal neighbours
    c.speakerAngles[2][0] = 0x1000;                // still rising: kept
    SND_setconfig(&c);
    c = config();
    EXPECT_EQ(c.speakerAngles[1][0], before.speakerAngles[1][0]);
    EXPECT_EQ(c.speakerAngles[1][1], before.speakerAngles[1][1]);
    EXPECT_EQ(c.speakerAngles[3][1], before.speakerAngles[3][1]);
    EXPECT_EQ(c.speakerAngles[2][0], 0x1000);
}

TEST_F(SndConfig, BridgeRefusals)
{
    // Starts at 9 so that the zeros below prove the query wrote its answer. An unknown mode is not
    // an error for a query, just unsupported.
    uint8_t out = 9;
    EXPECT_EQ(SND_setparam(1, 5), SNDERR_BADPARAM);
    EXPECT_EQ(SND_setmemory(1, block.data(), 100), SNDERR_BADPARAM);
    EXPECT_EQ(SND_setchannelmode(8), SNDERR_BADPARAM);
    EXPECT_EQ(SND_querychannelmode(8, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(SND_querychannelmode(-1, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(SND_querychannelmode(1, &out), 0);
    EXPECT_EQ(out, 1);
    // The refused mode 8 must not have replaced the current one.
    EXPECT_EQ(SND_mode_fortest(), 1);
    SND_resetconfig_fortest();
    // Losing the four-channel format rules out mode 2 but leaves mode 3 available.
    device.failFormat(4, true);
    EXPECT_EQ(SND_setchannelmode(2), SNDERR_BADPARAM);
    EXPECT_EQ(SND_setchannelmode(3), 0);
}

// SND_shutdown answers with its own code, SNDERR_NOTSTARTED; the other calls here answer
// SNDERR_NOTRUNNING.
TEST_F(SndConfig, StoppedEngineRefuses)
{
    uint16_t counts[6];
    EXPECT_EQ(SND_shutdown(), SNDERR_NOTSTARTED);
    EXPECT_EQ(SND_stop(0), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_volume(0, 1), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_fade(0, 1, 1), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_timeleft(0), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_voicecount(counts), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_heapusage(), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_hasended(0), SNDERR_NOTRUNNING);
    EXPECT_EQ(SND_addtickcallback([] {}), SNDERR_NOTRUNNING);
}

TEST_F(SndConfig, AudioLibrarySettingsFitTheirBlock)
{
    // 0xA2800 is 665600 bytes. If the engine's tables grow beyond what these voice, bank and
    // stream counts may use, SND_open fails here. The setters have to come before it, as it builds
    // the engine from them.
    std::vector<uint8_t> lib(0xA2800);
    SND_setparam(0, 64);
    SND_setbankcount(60);
    SND_setstreamcount(32);
    SND_setallocmode(1);
    SND_setmemory(0, lib.data(), static_cast<uint32_t>(lib.size()));
    EXPECT_EQ(SND_open(0), 0);
    EXPECT_TRUE(g_snd.running.load());
    EXPECT_EQ(g_snd.totalVoices, 64);
    EXPECT_GE(SND_close(), 0);
    EXPECT_FALSE(g_snd.running.load());
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST_F(SndConfig, SmallBlockFailsCleanlyThenABigOneWorks)
{
    for (uint32_t size : {0u, 16u, 4096u, 30000u})
    {
        SCOPED_TRACE(size);
        // The extra byte gives the vector a real address even for size 0, so the size is what gets
        // refused and not a null pointer.
        std::vector<uint8_t> small(size + 1);
        EXPECT_EQ(SND_init(small.data(), size, 0), SNDERR_NOVOICE);
        EXPECT_FALSE(g_snd.running.load());
        // A failed start must undo itself completely, so there is nothing left to shut down and a
        // later start with enough memory succeeds.
        EXPECT_EQ(SND_shutdown(), SNDERR_NOTSTARTED);
    }
    EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), 0);
    EXPECT_GE(play(50), 0);
    EXPECT_GE(SND_shutdown(), 0);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST_F(SndConfig, DeviceFailuresStopTheEngine)
{
    const struct
    {
        host::SoundCreate result;
        SNDERR want;
    } cases[] = {{host::SoundCreate::NoDriver, SNDERR_NOTRUNNING},
                 {host::SoundCreate::Allocated, SNDERR_ALLOCATED},
                 {host::SoundCreate::Failed, SNDERR_FAILED}};
    (void)config();
    for (const auto& c : cases)
    {
        device.setCreateResult(c.result);
        EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), c.want);
        EXPECT_FALSE(g_snd.running.load());
    }
    device.setCreateResult(host::SoundCreate::Ok);
    // Here the device is created and fails at the next step, so the engine has to release it again
    // before returning the error.
    device.failPlay(true);
    EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), SNDERR_FAILED);
    EXPECT_FALSE(device.isCreated());
    device.failPlay(false);
    EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), 0);
}

TEST_F(SndConfig, TablesRefuseWhenFull)
{
    ASSERT_EQ(start(), 0);
    // The functions have no captures, so they can reach just a static. It is reset by assignment
    // because its initialiser runs once per process.
    static int calls;
    calls = 0;
    // Each function adds its own decimal digit, so the total shows which ones ran and how often:
    // 111110 means that all but the first of six ran once.
    void (*const fns[7])() = {[] { calls += 1; },      [] { calls += 10; },    [] { calls += 100; },
                              [] { calls += 1000; },   [] { calls += 10000; }, [] { calls += 100000; },
                              [] { calls += 1000000; }};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SND_addtickcallback(fns[i]), 0);
    EXPECT_EQ(SND_addtickcallback(fns[6]), SNDERR_NOVOICE);
    tick();
    EXPECT_EQ(calls, 111111);
    SND_removetickcallback(fns[0]);
    calls = 0;
    tick();
    EXPECT_EQ(calls, 111110);
    // Eight entries from seven functions put fns[0] in twice. The table accepts duplicates and
    // runs both, hence the 1 + 1 in the sum below.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SND_addservice(fns[i % 7]), 0);
    EXPECT_EQ(SND_addservice(fns[0]), SNDERR_NOVOICE);
    SND_removeservice(fns[1]);
    calls = 0;
    SND_service();
    EXPECT_EQ(calls, 1 + 1 + 100 + 1000 + 10000 + 100000 + 1000000);
}

// The lock is held by the stopping thread while a service thread runs: stop still completes.
TEST_F(SndConfig, StopWhileHoldingTheLock)
{
    host::ScriptedSoundClock virt(host::ScriptedSoundClock::Mode::Virtual);
    host::NullSound dev(virt);
    SNDOUT_sethost(&dev);
    SNDOUT_setclock(&virt);
    SNDOUT_usethread(true);
    ASSERT_EQ(start(), 0);
    // Waits for three passes, so the service thread is known to be running before the lock is
    // taken.
    while (SNDOUT_passes() < 3)
        std::this_thread::yield();
    SND_lock();
    EXPECT_GE(SND_shutdown(), 0);
    SND_unlock();
    EXPECT_FALSE(g_out.threadAlive.load());
    // The shutdown has to leave the caller's lock as it found it, so that this one SND_unlock
    // brings the count to 0.
    EXPECT_EQ(g_snd.lockCount, 0);
    // A second shutdown (as the exit handler would make) finds nothing to do.
    EXPECT_EQ(SND_shutdown(), SNDERR_NOTSTARTED);
    // dev and virt are destroyed when the test returns, so the engine must stop pointing at them
    // first.
    SNDOUT_sethost(&device);
    SNDOUT_setclock(&clock);
}

TEST_F(SndConfig, HeapUsageAndRestart)
{
    ASSERT_EQ(start(), 0);
    const SNDERR usage = SND_heapusage();
    EXPECT_GE(usage, 0);
    EXPECT_LE(usage, 100);
    EXPECT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), 0); // already running
    EXPECT_GE(SND_shutdown(), 0);
    // A mark in the middle of the block, made while the engine is down, shows whether the next
    // start clears the memory.
    block[block.size() / 2] = 0xAA;
    ASSERT_EQ(SND_init(block.data(), static_cast<uint32_t>(block.size()), 0), 0);
    EXPECT_EQ(block[block.size() / 2], 0); // started again from a zeroed block
}

// A shutdown from inside a pass (here a tick function) cannot wait for its own thread: it stops
// the sounds and the loop, and the shutdown from the owner completes it.
TEST_F(SndConfig, ShutdownOnTheServiceThread)
{
    host::ScriptedSoundClock virt(host::ScriptedSoundClock::Mode::Virtual);
    host::NullSound dev(virt);
    SNDOUT_sethost(&dev);
    SNDOUT_setclock(&virt);
    SNDOUT_usethread(true);
    ASSERT_EQ(start(), 0);
    // Static because the tick function has no captures, and atomic because it runs on the service
    // thread. The exchange lets just one call do the shutdown.
    static std::atomic<int> fromThread;
    fromThread = 1;
    // Both steps are made under the lock, so the sound and the function that will stop it are
    // added as one change.
    SND_lock();
    const SNDHANDLE h = play(50);
    SND_addtickcallback(
        []
        {
            if (fromThread.exchange(0) == 1)
                SND_shutdown();
        });
    SND_unlock();
    // Checked after the unlock, because a failing ASSERT returns at once and would leave the lock
    // held.
    ASSERT_GE(h, 0);
    while (g_out.threadAlive.load())
        std::this_thread::yield();
    // At this point the loop has ended and the sound is over, but the engine still counts as
    // running and its memory is not yet released.
    EXPECT_TRUE(g_snd.running.load());
    EXPECT_EQ(SND_hasended(h), 1);
    EXPECT_GE(SND_shutdown(), 0);
    EXPECT_FALSE(g_snd.running.load());
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
    SNDOUT_exithandler(); // after a shutdown: nothing to do
    EXPECT_FALSE(g_snd.running.load());
    SNDOUT_sethost(&device);
    SNDOUT_setclock(&clock);
}

TEST_F(SndConfig, ExitHandlerShutsARunningEngineDown)
{
    ASSERT_EQ(start(), 0);
    SNDOUT_exithandler();
    EXPECT_FALSE(g_snd.running.load());
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST_F(SndConfig, PlatformHookRegistersItsCleanupOnce)
{
    SND_hookplatform();
    // Compared with the count after the first hook rather than a fixed number, since other
    // cleanups may be registered as well.
    const int count = CLEANUP_count();
    SND_hookplatform();
    SND_hookplatform();
    EXPECT_EQ(CLEANUP_count(), count);
}

// The polled task runs the engine's services from the platform's task list (timer ticks).
using SndPlatformTiming = SoundEngineTest;

TEST_F(SndPlatformTiming, HookRunsTheServicesFromTheTaskList)
{
    ASSERT_EQ(start(), 0);
    static std::atomic<int> runs;
    runs = 0;
    SND_addservice([] { ++runs; });
    TIMER_init(100);
    SND_hookplatform();
    SND_hookplatform();
    // The deadline turns a hook that never runs into a failed check instead of a hang, and a
    // steady clock keeps changes to the system time out of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs.load() < 3 && std::chrono::steady_clock::now() < deadline)
    {
        // The task list is run by hand here; the short sleep lets timer ticks pass, so that the
        // polled task becomes due again.
        SNDPLAT_synctaskrun();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    TIMER_shutdown();
    EXPECT_GE(runs.load(), 3);
}
