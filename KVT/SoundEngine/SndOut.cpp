// The output driver: device probe, open and close, the half-second looping buffer kept filled just
// ahead of the play cursor, rendering with engine ticks, and the service thread.
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/SndPlatform_local.h"
#include "SoundEngine/Snd_local.h"
#include "SoundEngine/SndHw.h"

#include "Common/Assert.h"
#include "Host/Sound.h"
#include "Host/SoundClock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

// Audio is pulled into a looping device buffer: a pass reads the play cursor, works out how many
// frames are missing up to a target ahead of it, and mixes them straight into the locked region,
// running an engine tick whenever the previous tick's frame budget is used up. Passes come from
// the service thread or from callers of SNDOUT_pass, and both take the engine lock first. A host
// back end must be installed before the device is touched, and SNDOUT_stop joins the thread before
// it closes the output. Buffer geometry, writer position and latency estimate are shared through
// g_out; g_stats collects timings.
SNDOUTSTATE g_out;

namespace
{

host::Sound* g_host = nullptr;
host::SoundClock* g_clock = nullptr;
bool g_useThread = true;
std::thread g_thread;
std::thread::id g_threadId;
bool g_exitRegistered = false;
SNDOUTSTATS g_stats;
// Zeroed block, allocated only when some pool kind has both bits of 0x11.
void* g_staticTable = nullptr;
// Two 8224-byte blocks, allocated only when some pool kind has both bits of 0x12.
void* g_decode[2] = {nullptr, nullptr};
bool g_firstWriteDone = false; // a pass has placed the writer since the open
uint32_t g_playMs = 0;         // system time of the open's play

// The installed back end; the entry points check for one before anything reaches this.
host::Sound& device()
{
    KVT_ASSERT(g_host != nullptr, "a sound entry point checks for a back end before using it");
    return *g_host;
}

// Falls back to the system clock on first use, so passing null to SNDOUT_setclock restores that
// default at the next call.
host::SoundClock& outClock()
{
    if (!g_clock)
        g_clock = &host::systemSoundClock();
    return *g_clock;
}

SNDERR createResult(host::SoundCreate r)
{
    switch (r)
    {
        case host::SoundCreate::Ok:
            return SNDERR_OK;
        case host::SoundCreate::NoDriver:
            return SNDERR_NOTRUNNING;
        case host::SoundCreate::Allocated:
            return SNDERR_ALLOCATED;
        default:
            return SNDERR_FAILED;
    }
}

// A single pool entry must carry all the requested bits: kinds 0x10 and 0x01 in separate entries
// do not satisfy 0x11, while one entry of 0x13 satisfies both 0x11 and 0x12. The scan stops after
// 21 entries whatever the count says.
bool hardwareConfigured(uint16_t bits)
{
    for (int i = 0; i < g_config.poolKindCount && i < 21; ++i)
    {
        if ((g_config.poolKinds[i] & bits) == bits)
            return true;
    }
    return false;
}

// Hardware voices after the fill: static ones polled, decoded ones fed.
void serviceHardware()
{
    if (hardwareConfigured(0x11))
        SNDHW_poll();
    if (hardwareConfigured(0x12))
        SNDHW_feed();
}

// Closes any earlier reverb object first, so it can be repeated. The object stays open, with
// eaxAvailable set, only when enable is true and the device reports both get and set support;
// every other path leaves it closed and the flag 0.
void eaxProbe(bool enable)
{
    host::Sound& d = device();
    d.closeReverb();
    g_out.eaxAvailable = 0;
    if (!d.openReverb())
        return;
    if (enable)
    {
        const uint32_t support = d.reverbSupport(0);
        if ((support & host::kSoundPropertyGet) && (support & host::kSoundPropertySet))
        {
            g_out.eaxAvailable = 1;
            return;
        }
    }
    d.closeReverb();
}

void exitHandler()
{
    SNDOUT_exithandler();
}

// Maps an engine environment number to a device one. The two special ranges are tested before the
// table, and a number found in neither becomes 9: 13 gives 19, 110 gives 10, 12 gives 9.
int32_t eaxEnvironment(int32_t e)
{
    struct Row
    {
        int32_t engine, eax;
    };
    static constexpr Row kRows[] = {{2, 1},   {3, 11},  {5, 4},   {10, 2},  {13, 19}, {15, 15}, {17, 17},
                                    {20, 16}, {23, 20}, {25, 12}, {27, 14}, {30, 0},  {32, 5},  {33, 3},
                                    {34, 18}, {35, 21}, {36, 8},  {37, 13}, {38, 6},  {40, 7},  {50, 9},
                                    {55, 10}, {60, 22}, {70, 24}, {73, 23}, {76, 25}};
    if (e == 0 || e == 1)
        return 1;
    if (e >= 100 && e <= 120)
        return 10;
    for (const Row& r : kRows)
    {
        if (r.engine == e)
            return r.eax;
    }
    return 9;
}

} // namespace

bool SNDOUT_onservicethread()
{
    // The joinable test comes first because the stored id outlives the thread, and a finished
    // thread's id may be reused by the system.
    return g_thread.joinable() && std::this_thread::get_id() == g_threadId;
}

void SNDOUT_exithandler()
{
    // Only a running engine is shut down, and the service thread never waits for itself.
    if (!g_snd.running.load())
        return;
    if (SNDOUT_onservicethread())
    {
        // Clearing the flag lets the service loop end after its current pass; a thread that joined
        // itself would deadlock.
        g_out.running = false;
        return;
    }
    SND_shutdown();
}

void SNDOUT_sethost(host::Sound* sound)
{
    g_host = sound;
}

void SND_sethost(host::Sound* sound, host::SoundClock* clock)
{
    SNDOUT_sethost(sound);
    SNDOUT_setclock(clock);
}

host::Sound* SNDOUT_host()
{
    return g_host;
}

void SNDOUT_setclock(host::SoundClock* c)
{
    g_clock = c;
}

host::SoundClock* SNDOUT_clock()
{
    return &outClock();
}

void SNDOUT_usethread(bool use)
{
    g_useThread = use;
}

// Hands out the live object, not a snapshot. Once the mixer is torn down, the first voice frame
// stays at the value SNDOUT_close saved.
const SNDOUTSTATS& SNDOUT_stats()
{
    // Once the output is closed the device's count is gone with its buffer; SNDOUT_close kept it.
    if (g_host && g_out.open)
        g_stats.lateRefills = g_host->lateRefills();
    if (g_mix.ready)
        g_stats.firstVoiceFrame = g_mix.firstVoiceFrame;
    g_stats.latencyMs = g_out.latencyMs;
    return g_stats;
}

uint64_t SNDOUT_passes()
{
    return g_stats.passes.load();
}

namespace
{
// Keeps the longest of a duration (microseconds) in a statistic, saturating.
void KeepLongest(uint32_t* longest, uint64_t us)
{
    const uint32_t v = us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
    if (v > *longest)
        *longest = v;
}
} // namespace

// Milliseconds in 32 bits, wrapping after about 49.7 days. Callers compare times by unsigned
// subtraction, which survives the wrap: from 4294967290 to 4 is 10 ms.
uint32_t SNDOUT_timeGetTime()
{
    return static_cast<uint32_t>(outClock().nowUs() / 1000);
}

// Trial run of the device: it is created, tried with each channel count and released again on
// every path after creation, so SNDOUT_open has to create it afresh. The outputs are zeroed first,
// so an early failure reports nothing available.
SNDERR SNDOUT_probe(uint32_t* maxHard3D, int32_t* eaxAvailable, uint8_t* bestMode, uint8_t avail[4])
{
    *maxHard3D = 0;
    *eaxAvailable = 0;
    *bestMode = 0;
    std::memset(avail, 0, 4);
    if (!g_host)
        return SNDERR_NOTRUNNING;
    host::Sound& d = device();
    const SNDERR created = createResult(d.create());
    if (created < 0)
        return created;
    d.setPriority();
    host::SoundCaps caps{};
    if (!d.caps(caps))
    {
        d.release();
        return SNDERR_FAILED;
    }
    *maxHard3D = caps.hardware3DBuffers;
    g_out.hard3D = caps.hardware3DBuffers;
    g_out.emulatedDriver = caps.emulatedDriver ? 1 : 0;
    if (!d.createPrimary(false))
    {
        d.release();
        return SNDERR_FAILED;
    }
    // The trial rate is capped at 44100, and a device that reports 0 is tried at 11025.
    uint32_t rate = caps.maxSecondaryRate > 44100 ? 44100 : caps.maxSecondaryRate;
    if (rate == 0)
        rate = 11025;
    constexpr int kCounts[4] = {1, 2, 4, 6};
    constexpr uint8_t kModes[4] = {1, 2, 4, 5};
    // Counts are tried in rising order, so bestMode ends as the mode of the largest accepted one.
    // If only 1 and 2 channels work, avail is {1, 1, 0, 0} and bestMode is 2.
    for (int i = 0; i < 4; ++i)
    {
        if (SNDOUT_setformat(kCounts[i], rate) == 0)
        {
            avail[i] = 1;
            *bestMode = kModes[i];
        }
    }
    eaxProbe(true);
    *eaxAvailable = g_out.eaxAvailable;
    d.closeReverb();
    // The flag describes an open reverb object, and this one has just been closed; the caller
    // already has its copy.
    g_out.eaxAvailable = 0;
    d.release();
    std::memcpy(g_out.avail, avail, 4);
    g_out.bestMode = *bestMode;
    return SNDERR_OK;
}

// Sets the device format, then derives the buffer geometry and restarts the tick schedule. A
// refused format leaves the old geometry and looping buffer in place.
int32_t SNDOUT_setformat(int channels, uint32_t rate)
{
    host::Sound& d = device();
    if (!d.setFormat(channels, rate))
        return SNDERR_FAILED;
    d.releaseLooping();
    g_out.blockAlign = static_cast<uint8_t>(channels * 2);
    // Half a second, rounded down to a multiple of 16 frames so that the writer's 16-frame steps
    // fit the buffer exactly. At 44100 that is 22050 rounded to 22048 frames, or 88192 bytes in
    // stereo.
    g_out.bufferFrames = static_cast<int32_t>((rate * 500 / 1000) & ~15u);
    g_out.halfFrames = g_out.bufferFrames / 2;
    g_out.bufferBytes = g_out.bufferFrames * g_out.blockAlign;
    g_out.tickCount = 0;
    g_out.framesScheduled = 0;
    g_out.tickBudget = 0;
    return d.createLooping(static_cast<uint32_t>(g_out.bufferBytes)) ? SNDERR_OK : SNDERR_FAILED;
}

SNDERR SNDOUT_open()
{
    const int outChannels = g_config.channels + g_config.lfe;
    SNDMIXPARAMS mp{};
    mp.outputRate = g_config.outputRate;
    mp.softVoices = g_config.softVoices;
    mp.outChannels = static_cast<uint8_t>(outChannels);
    mp.interleave = outChannels > 1 ? 1 : 0;
    mp.voiceFinished = SNDVOICE_finished;
    // The mixer comes up before the device. Each later failure goes through SNDOUT_close, which
    // tears the mixer down again.
    const SNDERR mixed = SNDMIX_init(mp);
    if (mixed < 0)
        return mixed;
    host::Sound& d = device();
    const SNDERR created = createResult(d.create());
    if (created < 0)
    {
        SNDOUT_close();
        return created;
    }
    d.setPriority();
    const bool hardware = hardwareConfigured(0x10);
    if (!d.createPrimary(hardware))
    {
        SNDOUT_close();
        return SNDERR_FAILED;
    }
    if (SNDOUT_setformat(outChannels, g_config.outputRate) < 0)
    {
        SNDOUT_close();
        return SNDERR_FAILED;
    }
    if (hardware)
    {
        eaxProbe(g_config.useHardReverb != 0);
        // Reapplies the environment remembered in g_out, which may have been set while no reverb
        // was available. The result is ignored, so a device without reverb still opens.
        SNDOUT_environment(g_out.environment[0], g_out.environment[1], g_out.environment[2]);
    }
    // The buffer is silenced before play, because the device starts looping over it before the
    // first pass has written anything. A failed lock does not stop the open.
    void* p = d.lock(0, static_cast<uint32_t>(g_out.bufferBytes));
    if (p)
    {
        std::memset(p, 0, static_cast<size_t>(g_out.bufferBytes));
        d.unlock(p, static_cast<uint32_t>(g_out.bufferBytes));
    }
    if (!d.play())
    {
        SNDOUT_close();
        return SNDERR_FAILED;
    }
    // SNDOUT_fill uses this time and the cleared flag to work out how far the device ran before
    // the first write.
    g_playMs = SNDOUT_timeGetTime();
    g_firstWriteDone = false;
    g_out.open = 1;
    return SNDERR_OK;
}

// Serves both SNDOUT_stop and the failure paths of SNDOUT_open. The statistics are copied first,
// since the release and the teardown end the objects they are read from.
void SNDOUT_close()
{
    if (g_mix.ready)
        g_stats.firstVoiceFrame = g_mix.firstVoiceFrame;
    if (g_host)
        g_stats.lateRefills = g_host->lateRefills();
    host::Sound& d = device();
    d.closeReverb();
    g_out.eaxAvailable = 0;
    d.release();
    g_out.open = 0;
    SNDMIX_teardown();
}

// Allocates the hardware-voice blocks under the engine lock, resets statistics and latency state,
// opens the output and then starts the thread if one is wanted. The blocks stay allocated until
// SNDOUT_stop frees them.
SNDERR SNDOUT_start()
{
    SND_lock();
    bool ok = true;
    if (hardwareConfigured(0x11))
    {
        g_staticTable = SNDHEAP_calloc(256 * 8);
        ok = g_staticTable != nullptr;
    }
    // Room for at least one entry is requested, so that having no voices is not mistaken for a
    // failed allocation.
    g_snd.backends = static_cast<SNDBACKEND*>(SNDHEAP_calloc(
        static_cast<uint32_t>(g_snd.totalVoices > 0 ? g_snd.totalVoices : 1) * sizeof(SNDBACKEND)));
    ok = ok && g_snd.backends;
    if (ok && hardwareConfigured(0x12))
    {
        g_decode[0] = SNDHEAP_alloc(8224);
        g_decode[1] = SNDHEAP_alloc(8224);
        ok = g_decode[0] && g_decode[1];
    }
    SND_unlock();
    if (!ok)
        return SNDERR_NOVOICE;
    for (int i = 0; i < g_snd.totalVoices; ++i)
        g_snd.backends[i].voice = static_cast<int16_t>(i);
    if (!g_exitRegistered)
    {
        // The device and clock exist before the handler is registered, so they outlive it.
        (void)device();
        (void)outClock();
        g_exitRegistered = true;
        std::atexit(exitHandler);
    }
    g_stats.passes = 0;
    g_stats.ticksTotal = 0;
    g_stats.framesMixed = 0;
    g_stats.maxIntervalMs = 0;
    g_stats.maxIntervalAtMs = 0;
    g_stats.maxLockWaitUs = 0;
    g_stats.maxPositionsUs = 0;
    g_stats.maxFillUs = 0;
    g_stats.maxOversleepUs = 0;
    g_stats.firstVoiceFrame = -1;
    g_stats.lateRefills = 0;
    // With the fixed 20 ms that SNDOUT_fill adds, the writer first aims 35 ms ahead of the cursor.
    g_out.latencyMs = 15.0f;
    g_out.latencyMax = 200.0f;
    g_out.latencyPeak = 15;
    g_out.intervalPeak = 10;
    g_out.callbackPhase = 0.1f;
    g_out.phaseNumber = 0;
    const SNDERR r = SNDOUT_open();
    if (r == SNDERR_OK)
    {
        g_out.writeFrame = 0;
        g_out.latencyCountdown = 0;
        g_out.passStart = g_out.previousPassStart = SNDOUT_timeGetTime();
        g_out.threadAlive = g_useThread;
        // Must be set before the thread exists: its loop tests this flag at once and would end
        // immediately.
        g_out.running = true;
        if (g_useThread)
        {
            // Drops a wake request left by an earlier stop before the new thread can sleep.
            outClock().clearWake();
            g_thread = std::thread(SND_servicethread);
            g_threadId = g_thread.get_id();
        }
    }
    return r;
}

// The order matters: clear the flag, wake and join the thread, and only then close the device and
// free the blocks it uses. Called on the service thread itself, it only clears the flag and
// returns, leaving the close and the frees undone.
SNDERR SNDOUT_stop()
{
    g_out.running = false;
    if (g_thread.joinable())
    {
        if (SNDOUT_onservicethread())
            return SNDERR_OK; // the thread ends itself once its pass returns
        outClock().wakeSleepers();
        g_thread.join();
    }
    g_out.threadAlive = false;
    SNDOUT_close();
    SND_lock();
    if (g_snd.backends)
    {
        for (int i = 0; i < g_snd.totalVoices; ++i)
            std::memset(&g_snd.backends[i].ops, 0, sizeof(SNDBACKENDOPS));
    }
    SNDHEAP_free(g_snd.backends);
    g_snd.backends = nullptr;
    SNDHEAP_free(g_staticTable);
    g_staticTable = nullptr;
    SNDHEAP_free(g_decode[0]);
    SNDHEAP_free(g_decode[1]);
    g_decode[0] = g_decode[1] = nullptr;
    SND_unlock();
    return SNDERR_OK;
}

// Mixes the requested frames as interleaved 16-bit samples, cutting the work at tick boundaries.
// The unused part of a tick's budget stays in g_out, so a tick may span several regions or passes.
void SNDOUT_render(void* ptr, int32_t frames)
{
    uint8_t* p = static_cast<uint8_t*>(ptr);
    int32_t left = frames;
    const int outChannels = g_mix.outChannels ? g_mix.outChannels : 1;
    while (left > 0)
    {
        if (g_out.tickBudget <= 0)
        {
            g_out.tickCount += 1;
            g_stats.ticksTotal += 1;
            SND_tick();
            g_out.callbackPhase += g_snd.periodFraction;
            // Rounded before the wrap below, so the periodic callbacks see the number of the
            // unwrapped phase.
            g_out.phaseNumber = static_cast<int32_t>(std::lrint(g_out.callbackPhase));
            if (g_out.callbackPhase > 30.0f)
                g_out.callbackPhase -= 30.0f;
            SND_runperiodic(g_out.phaseNumber);
            // Budgets come from the running total at 100 ticks a second, so frames lost to
            // 16-frame rounding return in later ticks. At 44100, tick 1 is due 441 and gets 432;
            // tick 2 is due 882, 450 remain, and it gets 448.
            const int64_t due = int64_t{g_config.outputRate} * g_out.tickCount / 100;
            g_out.tickBudget = static_cast<int32_t>((due - g_out.framesScheduled) & ~int64_t{15});
            g_out.framesScheduled += g_out.tickBudget;
            // Both counters restart together after about five minutes, which keeps the total and
            // the tick count consistent with each other.
            if (g_out.tickCount > 30000)
            {
                g_out.tickCount = 0;
                g_out.framesScheduled = 0;
            }
            if (g_out.tickBudget <= 0)
                g_out.tickBudget = 16; // never stall on a rate too low to fill a 16-frame step
        }
        const int32_t chunk = g_out.tickBudget < left ? g_out.tickBudget : left;
        g_out.tickBudget -= chunk;
        void* out[1] = {p};
        SNDMIX_render(out, chunk);
        g_stats.framesMixed += static_cast<uint64_t>(chunk);
        // Voice-stream notifications queued during the mix.
        SNDVSTRM_deliver();
        p += static_cast<size_t>(chunk) * outChannels * 2;
        left -= chunk;
    }
}

// Brings the buffer up to the target ahead of the play cursor, then adapts the latency to the
// observed pass interval. Runs with the engine lock held. A lost or stopped buffer is only
// restored or restarted here; filling resumes on a later pass.
void SNDOUT_fill()
{
    if (!g_out.open)
        return;
    host::Sound& d = device();
    const host::SoundStatus st = d.status();
    if (st.lost)
    {
        d.restore();
        return;
    }
    if (!st.playing)
    {
        d.play();
        return;
    }
    uint32_t playBytes = 0;
    const uint64_t askedUs = outClock().nowUs();
    const bool read = d.positions(&playBytes, nullptr);
    KeepLongest(&g_stats.maxPositionsUs, outClock().nowUs() - askedUs);
    if (!read)
        return;
    const int32_t play = static_cast<int32_t>(playBytes / g_out.blockAlign);
    // Lead of 20 ms plus the current latency. At 48000 and 15 ms this is 1680 frames, so a cursor
    // at 1000 gives 2680, rounded down to 2672.
    const int32_t lead = static_cast<int32_t>(
        std::lrint((20.0 + static_cast<double>(g_out.latencyMs)) * 0.001 * g_config.outputRate));
    int32_t target = (play + lead) & ~15;
    if (target >= g_out.bufferFrames)
        target -= g_out.bufferFrames;
    if (!g_firstWriteDone)
    {
        g_firstWriteDone = true;
        // Until the engine's first write the device plays the fill at open. Writing from frame 0
        // once the cursor has moved would put the engine's first frames where the device has
        // already played them (lost), and past half the buffer the writer would wait a whole lap
        // while the mixer counted from 0. The first write starts at the cursor instead, and the
        // mixer's frame count starts at the device frame there (laps included), so mixer frames
        // stay frames of the output.
        const int64_t ran = int64_t{SNDOUT_timeGetTime() - g_playMs} * g_config.outputRate / 1000;
        if (play != 0 || ran > g_out.halfFrames)
        {
            int32_t at = (play + 15) & ~15;
            if (at >= g_out.bufferFrames)
                at -= g_out.bufferFrames;
            // Elapsed time is only an estimate, so adding half a buffer rounds to the nearest lap.
            // With 24000 frames, ran 48960 and at 2000, 58960 / 24000 gives 2 laps and the mixer
            // count starts at 50000.
            const int64_t laps = ran > at ? (ran - at + g_out.halfFrames) / g_out.bufferFrames : 0;
            g_out.writeFrame = at;
            g_mix.framesMixed = static_cast<uint64_t>(at + laps * g_out.bufferFrames);
        }
    }
    const int32_t delta = target - g_out.writeFrame;
    // Distances are circular, and both cases mean the writer is already past the target. With
    // 24000 frames, writer 4800 and target 4640 give -160; writer 160 and target 23840 give 23680,
    // the target lying just behind across the wrap.
    if ((delta > -g_out.halfFrames && delta < 0) || delta > g_out.halfFrames)
        return;
    struct Region
    {
        int32_t start, frames;
    };
    Region regions[2];
    int count = 0;
    if (delta >= 0)
        regions[count++] = {g_out.writeFrame, delta};
    else
    {
        // The target has wrapped, so the tail of the buffer is written first and then its start:
        // writer 23840 and target 160 give two regions of 160 frames. Mixing order must follow
        // playing order.
        regions[count++] = {g_out.writeFrame, g_out.bufferFrames - g_out.writeFrame};
        regions[count++] = {0, target};
    }
    for (int i = 0; i < count; ++i)
    {
        if (regions[i].frames <= 0)
            continue;
        const uint32_t offset = static_cast<uint32_t>(regions[i].start) * g_out.blockAlign;
        const uint32_t bytes = static_cast<uint32_t>(regions[i].frames) * g_out.blockAlign;
        void* p = d.lock(offset, bytes);
        if (!p)
        {
            // Retried by the next pass.
            g_out.writeFrame = regions[i].start;
            return;
        }
        SNDOUT_render(p, regions[i].frames);
        d.unlock(p, bytes);
    }
    const uint32_t elapsed = SNDOUT_timeGetTime() - g_out.previousPassStart;
    uint32_t sample;
    // A gap above 300 ms counts as a stall, not as the normal rhythm, and the interval peak stands
    // in for it so that one hitch does not inflate the latency.
    if (elapsed <= 300)
    {
        if (elapsed > g_out.intervalPeak)
            g_out.intervalPeak = elapsed;
        sample = elapsed;
        if (elapsed > g_stats.maxIntervalMs)
        {
            g_stats.maxIntervalMs = elapsed;
            g_stats.maxIntervalAtMs = SNDOUT_timeGetTime() - g_playMs;
        }
    }
    else
        sample = g_out.intervalPeak;
    // Latency rises at once: a 40 ms interval against a peak of 15 makes the next lead 60 ms.
    if (sample > g_out.latencyPeak)
    {
        g_out.latencyPeak = static_cast<uint16_t>(sample);
        g_out.latencyMs = static_cast<float>(sample);
    }
    g_out.latencyCountdown = static_cast<int16_t>(g_out.latencyCountdown - 1);
    // Latency falls only here, to the longest interval seen since the last reset and never below
    // 10 ms. The countdown starts at 0, so the first completed fill already adjusts it; afterwards
    // it takes 3000 fills, roughly 30 seconds at the thread's pace.
    if (g_out.latencyCountdown <= 0)
    {
        if (g_out.intervalPeak < g_out.latencyPeak)
            g_out.latencyPeak = static_cast<uint16_t>(g_out.intervalPeak);
        g_out.latencyCountdown = 3000;
        g_out.latencyMs = g_out.latencyPeak < 10 ? 10.0f : static_cast<float>(g_out.latencyPeak);
        g_out.intervalPeak = 10;
    }
    // The cap of 200 ms keeps the lead at 220 ms, under half of the half-second buffer, which the
    // circular comparison above depends on.
    if (g_out.latencyMs > g_out.latencyMax)
        g_out.latencyMs = g_out.latencyMax;
    // Moved only after every region is written; a failed lock returned earlier with the writer at
    // the region still to do.
    g_out.writeFrame = target;
}

// One pass for a caller that drives the output without the service thread. The pass times are
// shifted before the fill, which measures its interval from previousPassStart.
void SNDOUT_pass()
{
    g_out.previousPassStart = g_out.passStart;
    g_out.passStart = SNDOUT_timeGetTime();
    SND_lockfn();
    SNDOUT_fill();
    serviceHardware();
    SND_unlockfn();
    g_stats.passes += 1;
}

void SND_servicethread()
{
    SNDPLAT_raisepriority();
    uint32_t due = SNDOUT_timeGetTime();
    g_out.passStart = due;
    while (g_out.running.load())
    {
        g_out.previousPassStart = g_out.passStart;
        g_out.passStart = SNDOUT_timeGetTime();
        // The lock is waited for in slices so a stop requested by a lock holder still ends us.
        const uint64_t lockAskedUs = outClock().nowUs();
        bool locked = false;
        while (g_out.running.load())
        {
            if (SND_trylockfor(4))
            {
                locked = true;
                break;
            }
        }
        if (!locked)
            break;
        const uint64_t lockedUs = outClock().nowUs();
        KeepLongest(&g_stats.maxLockWaitUs, lockedUs - lockAskedUs);
        // A stop may have been requested while the lock was being taken, in which case the pass
        // does no work.
        if (g_out.running.load())
        {
            SNDOUT_fill();
            serviceHardware();
        }
        KeepLongest(&g_stats.maxFillUs, outClock().nowUs() - lockedUs);
        SND_unlockfn();
        g_stats.passes += 1;
        // The deadline moves in fixed 10 ms steps, not from the time the pass ended, so a late
        // pass is followed by a shorter sleep and the average rate holds.
        due += 10;
        const int32_t wait = static_cast<int32_t>(due - SNDOUT_timeGetTime());
        // Due 1010 at time 1004 sleeps 6 ms; at 1025 the wait is -15, so passes run 1 ms apart
        // until caught up. A wait above 200 ms, as after a clock step backwards, is also cut to 1.
        const uint32_t sleep = wait < 0 || wait > 200 ? 1u : static_cast<uint32_t>(wait);
        const uint64_t sleptFromUs = outClock().nowUs();
        outClock().sleepMs(sleep);
        const uint64_t sleptUs = outClock().nowUs() - sleptFromUs;
        KeepLongest(&g_stats.maxOversleepUs, sleptUs > sleep * 1000u ? sleptUs - sleep * 1000u : 0);
    }
    g_out.threadAlive = false;
}

// Stores the values before checking for a reverb, so a call that fails for lack of one still takes
// effect at the next open with hardware voices. A decay or damping of -1 leaves that property as
// the device has it.
SNDERR SNDOUT_environment(int32_t environment, int32_t decay, int32_t damping)
{
    g_out.environment[0] = environment;
    g_out.environment[1] = decay;
    g_out.environment[2] = damping;
    if (!g_out.eaxAvailable || !g_host)
        return SNDERR_FAILED;
    host::Sound& d = device();
    const uint32_t index = static_cast<uint32_t>(eaxEnvironment(environment));
    const bool silent = environment == 0 || environment == 1;
    const float volume = silent ? 0.0f : 1.0f;
    if (!d.setReverb(1, &index, sizeof(index)))
        return SNDERR_FAILED;
    if (!d.setReverb(2, &volume, sizeof(volume)))
        return SNDERR_FAILED;
    // Volume is already 0 here, so decay and damping are not sent.
    if (silent)
        return SNDERR_OK;
    if (decay != -1)
    {
        // Fixed point with 24 fraction bits, scaled by 100: 524288 becomes 3.125. Damping below
        // has the same format without the scale, so 8388608 becomes 0.5.
        const float v = static_cast<float>(static_cast<double>(decay) * 100.0 / 16777216.0);
        if (!d.setReverb(3, &v, sizeof(v)))
            return SNDERR_FAILED;
    }
    if (damping != -1)
    {
        const float v = static_cast<float>(static_cast<double>(damping) / 16777216.0);
        if (!d.setReverb(4, &v, sizeof(v)))
            return SNDERR_FAILED;
    }
    return SNDERR_OK;
}
